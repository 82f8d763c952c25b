/*
 * Keeps named views of a grid's columns: which fields are shown, in what order, and with what
 * width, alignment and title. A view is a list of texts, one per column, written by
 * TKDGItemData::ToText() and read by ItemFromText(). GetGridItems() turns the live grid into such
 * a list and ApplyItems() turns a list back into the grid. TKDbGridTuner holds the views and
 * exchanges them with the ini file. TFormDbGridTuner edits a copy that Execute() takes over only
 * on OK. The grid may be ahead of the active view, so StoreGridToActiveView() comes before the
 * views are switched, saved or copied.
 */
#include "KDbGridTuner.h"

#include "AppHelpers.h"
#include "DataSetModel.h"
#include "DialogTemplate.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KField.h"
#include "KelListView.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The position in the array is the alignment code. AlignmentFromText() reads the same texts back
// from the dialog rows, so they must stay distinct and in this order.
const char *const kAlignmentTexts[] = { "по левому краю", "по правому краю", "по центру" };
constexpr int kFieldRole = Qt::UserRole + 93; // the field name of a dialog row

} // namespace

// A field NAME, 80 pixels wide, aligned right with a centred title, becomes "NAME;80;1;2;Name".
// The order of the pieces is the one ItemFromText() expects by position. The caption is
// substituted last, so percent markers in it stay as they are.
QString TKDGItemData::ToText() const
{
    return QStringLiteral("%1;%2;%3;%4;%5")
        .arg(FieldName)
        .arg(Width)
        .arg(Alignment)
        .arg(TitleAlignment)
        .arg(Caption);
}

// A code outside 0..2, such as one from an edited ini file or the -1 of an empty combo box, gives
// the text of code 0.
QString AlignmentText(int alignment)
{
    return QString::fromUtf8(kAlignmentTexts[alignment >= 0 && alignment <= 2 ? alignment : 0]);
}

// Code 0 is both the answer for its own text and the fallback for a text that is not recognised.
int AlignmentFromText(const QString &text)
{
    if (text.compare(AlignmentText(1), Qt::CaseInsensitive) == 0)
        return 1;
    if (text.compare(AlignmentText(2), Qt::CaseInsensitive) == 0)
        return 2;
    return 0;
}

// Only the horizontal part counts: AlignRight with AlignVCenter gives 1, AlignVCenter alone gives
// 0. AlignmentOfCode() therefore returns a horizontal flag without any vertical one.
int AlignmentCode(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return 1;
    if (alignment & Qt::AlignHCenter)
        return 2;
    return 0;
}

Qt::Alignment AlignmentOfCode(int code)
{
    return code == 1 ? Qt::AlignRight : code == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}

// ---- TKDbGridTuner ------------------------------------------------------------------------------

TKDbGridTuner::TKDbGridTuner(QObject *owner)
    : TKDbCustomDG(owner)
{
    // Runs in the constructor body, so that virtual calls made from it reach the overrides of this
    // class. The destructor calls its counterpart for the same reason, while this part of the
    // object still exists.
    AfterConstruction();
}

TKDbGridTuner::~TKDbGridTuner()
{
    BeforeDestruction();
}

void TKDbGridTuner::InitData()
{
    m_views.clear();
    m_defaultColumns.clear();
    m_storeMultiSelect = true;
    m_options = ogStoreItemsState | ogChangeOptions;
}

void TKDbGridTuner::DoneData()
{
    m_views.clear();
    m_defaultColumns.clear();
}

// Takes the grid's present columns as the defaults and as the only view. It has to run before a
// stored view is applied, or the user's own columns would become what RestoreDefaultColumns() and
// the dialog's reset go back to.
void TKDbGridTuner::PrepareData()
{
    m_defaultColumns = GetGridItems();
    m_views = { TKDGView { QStringLiteral("По умолчанию"), m_defaultColumns } };
    m_activeView = 0;
}

// Either option is enough: one keeps the columns, the other lets SaveState() write the
// LoadOnActivate choice.
bool TKDbGridTuner::NeedsStorage() const
{
    return (m_options & (ogStoreItemsState | ogChangeOptions)) != 0;
}

QString TKDbGridTuner::GetSectionName()
{
    return GridSectionName(TKDbToolKind::Columns);
}

// An empty FieldName in the result means that the dataset has no such field, or that there is no
// dataset or text. ApplyItems(), LoadState() and the dialog all test for this before they use the
// item.
TKDGItemData TKDbGridTuner::ItemFromText(const QString &Text) const
{
    TKDGItemData item;
    QStringList pieces;
    for (const QString &p : Text.split(u';', Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            pieces << p.trimmed();
    TKDataSet *ds = DataSet();
    // The field is looked up first because the fallbacks below, width and alignment, are taken
    // from it.
    const TKField *field = ds && !pieces.isEmpty() ? ds->FindField(pieces[0]) : nullptr;
    if (!field)
        return item;
    item.FieldName = field->FieldName();
    item.Caption = pieces.size() > 4 ? pieces[4] : QString();
    bool ok = false;
    item.Width = pieces.size() > 1 ? pieces[1].toInt(&ok) : 0;
    // A text with the name alone, "NAME", gets the default width here and the field's own
    // alignment for data and title.
    if (!ok)
        item.Width = DefaultColumnWidth(field);
    const int own = AlignmentCode(field->Alignment());
    item.Alignment = pieces.size() > 2 ? pieces[2].toInt(&ok) : 0;
    // A piece that is present but is not a number gives way to the field's alignment:
    // "NAME;80;x;2" keeps the width 80 and the title code 2 and takes only the data alignment from
    // the field.
    if (!ok)
        item.Alignment = own;
    item.TitleAlignment = pieces.size() > 3 ? pieces[3].toInt(&ok) : 0;
    if (!ok)
        item.TitleAlignment = own;
    return item;
}

// Without a grid there is no font to measure, so 6.4 pixels per character are assumed: 10
// characters give 64 and 7 give 44, the fraction being cut off. With a grid whose "0" is 7 pixels
// wide, 10 characters give 7 * 10 + 4 = 74.
int TKDbGridTuner::DefaultColumnWidth(const TKField *Field) const
{
    if (!DbGrid())
        return int(std::trunc(Field->DisplayWidth() * 6.4));
    const QFontMetrics fm(DbGrid()->font());
    return fm.horizontalAdvance(u'0') * Field->DisplayWidth() + 4;
}

// Lists the columns from left to right as the user sees them. Without a grid the list is empty.
QStringList TKDbGridTuner::GetGridItems() const
{
    QStringList items;
    TKDbColorGrid *grid = DbGrid();
    if (!grid)
        return items;
    QHeaderView *header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // A dragged column changes its visual position but keeps its logical index. The loop
        // follows the visual order, while the field, title and width are asked for by the logical
        // index.
        const int logical = header->logicalIndex(visual);
        const TKField *field = grid->FieldOfColumn(logical);
        if (!field)
            continue;
        TKDGItemData item;
        item.FieldName = field->FieldName();
        // The title comes from the grid's model, not from the field's label, so that a title set
        // by ApplyItems() is kept.
        item.Caption
            = grid->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        item.Width = header->sectionSize(logical);
        item.Alignment = AlignmentCode(field->Alignment());
        // Title alignment lives outside the grid and is reached through a callback. With no
        // callback set, the title is recorded as centred, code 2.
        item.TitleAlignment
            = GetTitleAlignment ? AlignmentCode(GetTitleAlignment(item.FieldName)) : 2;
        items << item.ToText();
    }
    return items;
}

// The list is complete: a field that it does not name is hidden. Entries for unknown fields are
// skipped.
void TKDbGridTuner::ApplyItems(const QStringList &Items)
{
    TKDbColorGrid *grid = DbGrid();
    TKDataSet *ds = DataSet();
    if (!grid || !ds)
        return;
    QList<TKDGItemData> shown;
    for (const QString &text : Items) {
        const TKDGItemData item = ItemFromText(text);
        if (!item.FieldName.isEmpty())
            shown << item;
    }
    // A list without a single known field leaves the grid alone, since applying it would hide
    // every column. Leaving here, before DisableControls(), also keeps the calls paired.
    if (shown.isEmpty())
        return;
    // The fields' visibility decides the columns; one rebuild for all of them.
    ds->DisableControls();
    for (TKField *f : ds->Fields()) {
        bool wanted = false;
        for (const TKDGItemData &item : std::as_const(shown))
            wanted = wanted || item.FieldName.compare(f->FieldName(), Qt::CaseInsensitive) == 0;
        if (f->Visible() != wanted)
            f->SetVisible(wanted);
    }
    TGridColumnsLayout layout;
    for (const TKDGItemData &item : std::as_const(shown)) {
        // The result needs no null test: ItemFromText() gave a name only after finding the field
        // in this same dataset.
        TKField *f = ds->FindField(item.FieldName);
        f->SetAlignment(AlignmentOfCode(item.Alignment));
        // A caption equal to the label follows the label.
        grid->DataModel()->SetColumnTitle(
            f, item.Caption == f->DisplayLabel() ? QString() : item.Caption);
        if (SetTitleAlignment)
            SetTitleAlignment(f->FieldName(), AlignmentOfCode(item.TitleAlignment));
        // The order of the list becomes the order of the columns. Zero or negative widths, which
        // the column dialog accepts, are raised to 1, so a column that is listed cannot vanish.
        layout.Columns << TGridColumnsLayout::TColumn { f->FieldName(), qMax(1, item.Width) };
    }
    ds->EnableControls();
    // The layout follows EnableControls() because it has to meet the columns of the new
    // visibility, not the former ones.
    grid->SetColumnLayout(layout);
    // The title alignments went out through the callback, so the header is told to repaint itself.
    grid->horizontalHeader()->viewport()->update();
}

// The user moves and resizes columns directly in the grid, and nothing here writes that to the
// view at once. This call catches up; an index outside the list is ignored.
void TKDbGridTuner::StoreGridToActiveView()
{
    if (m_activeView >= 0 && m_activeView < m_views.size())
        m_views[m_activeView].Items = GetGridItems();
}

void TKDbGridTuner::ViewChanged()
{
    if (OnViewChange)
        OnViewChange(this);
}

// An index outside the list, or the view already active, changes nothing and raises no
// OnViewChange.
void TKDbGridTuner::SetActiveView(int Index)
{
    if (Index == m_activeView || Index < 0 || Index >= m_views.size())
        return;
    // Must come before the index changes. Going from view 0 to view 1, the grid still shows view
    // 0; stored after the change, those columns would overwrite view 1.
    StoreGridToActiveView();
    m_activeView = Index;
    ApplyItems(m_views[Index].Items);
    ViewChanged();
}

// Resets the active view only, both its stored list and the grid; the other views keep their
// columns.
void TKDbGridTuner::RestoreDefaultColumns()
{
    CheckLinks();
    const TBusyScope busy;
    if (m_activeView >= 0 && m_activeView < m_views.size())
        m_views[m_activeView].Items = m_defaultColumns;
    ApplyItems(m_defaultColumns);
}

// The item key holds "%1" for a number counted from 1: "Item_%1" with a count of 3 reads Item_1,
// Item_2 and Item_3. Blank entries are skipped, so the result may be shorter than the count.
QStringList TKDbGridTuner::ReadItems(const TKIniFile &ini, const QString &section,
    const QString &countKey, const QString &itemKey) const
{
    QStringList items;
    const int count = ini.ReadInteger(section, countKey, 0);
    if (DbGrid())
        for (int j = 1; j <= count; ++j) {
            const QString text = ini.ReadString(section, itemKey.arg(j), QString()).trimmed();
            if (!text.isEmpty())
                items << text;
        }
    return items;
}

// Replaces the views with the stored ones and applies the active one. Each value absent from the
// ini file falls back to the present state, so a first run with no section keeps the grid's
// columns as a single view.
void TKDbGridTuner::LoadState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    const TBusyScope busy;
    const TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    if (m_storeMultiSelect)
        DbGrid()->SetMultiSelect(
            ini.ReadBool(section, QStringLiteral("MultiSelect"), DbGrid()->MultiSelect()));
    if (ini.ReadBool(section, QStringLiteral("LoadOnActivate"), m_options & ogStoreItemsState))
        m_options |= ogStoreItemsState;
    else
        m_options &= ~ogStoreItemsState;
    // Read before anything is applied, because these are the columns the grid has now and the
    // fallback for unusable views.
    const QStringList current = GetGridItems();
    // The list without a view number is the active view's, as SaveState() writes it. It serves a
    // single view and also any numbered view that has no list of its own.
    const QStringList common
        = ReadItems(ini, section, QStringLiteral("Count"), QStringLiteral("Item_%1"));
    const auto orCurrent = [&](const QStringList &items) {
        // A view whose items name no known field falls back to the grid's columns.
        for (const QString &t : items)
            if (!ItemFromText(t).FieldName.isEmpty())
                return items;
        return current;
    };
    const int count = ini.ReadInteger(section, QStringLiteral("ViewCount"), 1);
    const QString defaultName = QStringLiteral("По умолчанию");
    m_views.clear();
    if (count < 2) {
        m_views << TKDGView { ini.ReadString(section, QStringLiteral("View_1"), defaultName),
            orCurrent(common) };
        m_activeView = 0;
    } else {
        for (int i = 1; i <= count; ++i) {
            QStringList own
                = ini.ReadInteger(section, QStringLiteral("View_%1_Count").arg(i), 0) > 0
                ? ReadItems(ini, section, QStringLiteral("View_%1_Count").arg(i),
                    QStringLiteral("View_%1_Item_").arg(i) + QStringLiteral("%1"))
                : common;
            m_views << TKDGView { ini.ReadString(
                                      section, QStringLiteral("View_%1").arg(i), defaultName),
                orCurrent(own) };
        }
        // The file counts views from 1 and the list from 0: a stored 2 selects index 1.
        m_activeView = ini.ReadInteger(section, QStringLiteral("ViewActive"), m_activeView + 1) - 1;
        // An active view outside the list: the first one.
        if (m_activeView < 0 || m_activeView >= m_views.size())
            m_activeView = 0;
    }
    // Fields named in the stored views that the dataset no longer has: their columns are
    // dropped, and the user is told once.
    QStringList unknown;
    // A view that got this far may still mix known and unknown fields. Only the known ones stay,
    // and a name found in several views is collected once for the message.
    for (TKDGView &view : m_views) {
        QStringList kept;
        for (const QString &text : std::as_const(view.Items)) {
            if (!ItemFromText(text).FieldName.isEmpty()) {
                kept << text;
                continue;
            }
            const QString name = text.split(u';', Qt::SkipEmptyParts).value(0).trimmed();
            if (!name.isEmpty() && !unknown.contains(name))
                unknown << name;
        }
        view.Items = kept;
    }
    // At least one view was added on either branch above and the index is within the list, so this
    // access is valid.
    ApplyItems(m_views[m_activeView].Items);
    ViewChanged();
    if (!unknown.isEmpty())
        WarningBox(QStringLiteral("В настройках столбцов таблицы названы поля, которых нет в "
                                  "наборе данных \"%1\": %2. Эти столбцы не показываются.")
                       .arg(DataSet()->objectName(), unknown.join(QStringLiteral(", "))));
}

// Writes the section anew from the views and the grid as it stands. The keys are the ones
// LoadState() reads, so names and numbering have to change in both together.
void TKDbGridTuner::SaveState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    const TBusyScope busy;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    // Old keys must go first. If the last save had 8 columns and this one has 5, Item_6 to Item_8
    // would otherwise stay in the section.
    ini.EraseSection(section);
    if (m_options & ogChangeOptions)
        ini.WriteBool(section, QStringLiteral("LoadOnActivate"), m_options & ogStoreItemsState);
    if (m_storeMultiSelect)
        ini.WriteBool(section, QStringLiteral("MultiSelect"), DbGrid()->MultiSelect());
    ini.WriteInteger(section, QStringLiteral("ViewCount"), int(m_views.size()));
    for (int i = 0; i < m_views.size(); ++i)
        ini.WriteString(section, QStringLiteral("View_%1").arg(i + 1), m_views[i].Name);
    ini.WriteInteger(section, QStringLiteral("ViewActive"), m_activeView + 1);
    // Brings the active view up to date before either of the lists below is written from it.
    StoreGridToActiveView();
    const QStringList active = m_activeView >= 0 && m_activeView < m_views.size()
        ? m_views[m_activeView].Items
        : QStringList();
    ini.WriteInteger(section, QStringLiteral("Count"), int(active.size()));
    for (int j = 0; j < active.size(); ++j)
        ini.WriteString(section, QStringLiteral("Item_%1").arg(j + 1), active[j]);
    // A single view is already complete in the unnumbered list. From two views on, each gets its
    // own numbered list, and the active one is then stored in both forms.
    if (m_views.size() >= 2)
        for (int i = 0; i < m_views.size(); ++i) {
            const QStringList &items = m_views[i].Items;
            ini.WriteInteger(
                section, QStringLiteral("View_%1_Count").arg(i + 1), int(items.size()));
            for (int j = 0; j < items.size(); ++j)
                ini.WriteString(
                    section, QStringLiteral("View_%1_Item_%2").arg(i + 1).arg(j + 1), items[j]);
        }
    ini.UpdateFile();
}

// Returns true when the user accepted the dialog and the result was applied. On cancel the views
// stay as they were, apart from the active one having caught up with the grid.
bool TKDbGridTuner::Execute()
{
    CheckLinks();
    CheckActive();
    TFormDbGridTuner form(this, DbGrid() ? DbGrid()->window() : nullptr);
    {
        const TBusyScope busy;
        // Lets the dialog start from the widths and order that the grid shows now.
        StoreGridToActiveView();
        form.StoreItemsState = m_options & ogStoreItemsState;
        form.SetViewsCopy(m_views, m_activeView);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    const TBusyScope busy;
    m_views = form.Views;
    // A combo box without a selection reports -1, which is bounded to the first view.
    m_activeView = qBound(0, form.SelectedView(), int(m_views.size()) - 1);
    if (form.StoreItemsState)
        m_options |= ogStoreItemsState;
    else
        m_options &= ~ogStoreItemsState;
    ApplyItems(m_views[m_activeView].Items);
    ViewChanged();
    return true;
}

// ---- the column dialog --------------------------------------------------------------------------

namespace {

// The properties of one column. It only holds the widgets: EditProperties() fills them from the
// row and reads them back after OK.
class TFormDbGridTunerItem : public TDialogTemplate
{
public:
    explicit TFormDbGridTunerItem(QWidget *parent)
        : TDialogTemplate(parent)
    {
        setObjectName(QStringLiteral("FormDbGridTunerItem"));
        setWindowTitle(QStringLiteral("Столбец"));
        auto *form = new QFormLayout(ClientArea());
        cbCaption = new QComboBox(ClientArea());
        cbCaption->setObjectName(QStringLiteral("cbCaption"));
        cbCaption->setEditable(true);
        cbCaption->setToolTip(QStringLiteral("Наименование столбца таблицы (заголовок)"));
        edField = new QLineEdit(ClientArea());
        edField->setObjectName(QStringLiteral("edField"));
        edField->setReadOnly(true);
        edField->setToolTip(QStringLiteral("Физическое поле таблицы"));
        seWidth = new QSpinBox(ClientArea());
        seWidth->setObjectName(QStringLiteral("seWidth"));
        // A spin box is limited to 0..99 unless told otherwise, which would cut ordinary column
        // widths. Values below 1 can be entered and are raised to 1 when the view is applied.
        seWidth->setRange(-1000000, 1000000);
        seWidth->setToolTip(QStringLiteral("Ширина столбца с пикселях"));
        cbAlign = new QComboBox(ClientArea());
        cbAlign->setObjectName(QStringLiteral("cbAlign"));
        cbAlign->setToolTip(QStringLiteral("Режим выравнивания данных"));
        cbTitleAlign = new QComboBox(ClientArea());
        cbTitleAlign->setObjectName(QStringLiteral("cbTitleAlign"));
        cbTitleAlign->setToolTip(QStringLiteral("Режим выравнивания заголовка"));
        // Items are added in code order, so the current index of either combo box is the alignment
        // code itself.
        for (int a : { 0, 1, 2 }) {
            cbAlign->addItem(AlignmentText(a));
            cbTitleAlign->addItem(AlignmentText(a));
        }
        form->addRow(QStringLiteral("Заголовок столбца:"), cbCaption);
        form->addRow(QStringLiteral("Поле таблицы:"), edField);
        form->addRow(QStringLiteral("Ширина, пикс.:"), seWidth);
        form->addRow(QStringLiteral("Выравнив. данных:"), cbAlign);
        form->addRow(QStringLiteral("Выравнив. заголовка:"), cbTitleAlign);
        OkBtn->setText(QStringLiteral("ОК"));
        OkBtn->setToolTip(QStringLiteral("Сохранить изменения и закрыть окно"));
        CancelBtn->setToolTip(QStringLiteral("Закрыть окно"));
        HelpBtn->setToolTip(QStringLiteral("Вызов справочной информации"));
    }

    QComboBox *cbCaption;
    QLineEdit *edField;
    QSpinBox *seWidth;
    QComboBox *cbAlign;
    QComboBox *cbTitleAlign;
};

} // namespace

// ---- TFormDbGridTuner ---------------------------------------------------------------------------

TFormDbGridTuner::TFormDbGridTuner(TKDbGridTuner *Tuner, QWidget *parent)
    : TEditorsTemplate(parent)
    , m_tuner(Tuner)
{
    setObjectName(QStringLiteral("FormDbGridTuner"));
    setWindowTitle(QStringLiteral("Настройка представления"));
    setMinimumWidth(512);
    ListView->SetCheckBoxes(true);
    // Sorting stays off in both ways, because the order of the rows is what the user is setting.
    ListView->SetSortColumn(-1);
    ListView->SetSortOnHeaderClick(false);
    ListView->setColumnCount(5);
    ListView->setHeaderLabels({ QStringLiteral("Наименование столбца"),
        QStringLiteral("Поле таблицы"), QStringLiteral("Ширина поля"),
        QStringLiteral("Выравнивание данных"), QStringLiteral("Выравнивание заголовка") });
    ListView->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    ListView->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    ListView->headerItem()->setTextAlignment(4, Qt::AlignCenter);
    ListView->setColumnWidth(0, 200);
    ListView->setColumnWidth(1, 100);
    ListView->setColumnWidth(2, 95);
    ListView->setColumnWidth(3, 160);
    ListView->setColumnWidth(4, 170);

    const auto K = [](QKeyCombination key) { return QKeySequence(key); };
    const bool hasGrid = Tuner && Tuner->DbGrid();
    SetDefault = AddAction(
        QStringLiteral("SetDefault"), QStringLiteral("Сброс"), { K(Qt::CTRL | Qt::Key_D) },
        QStringLiteral("Восстановить значения \"по умолчанию\""), -1,
        [this] {
            if (QueryBoxNo(QStringLiteral("Удалить пользовательские настройки столбцов таблицы?"))
                != QMessageBox::Yes)
                return;
            // Changes only the copy of the selected view; the grid follows when the dialog is
            // accepted.
            Views[SelectedView()].Items = m_tuner->DefaultColumns();
            FillList();
        },
        [hasGrid](QAction *a) { a->setEnabled(hasGrid); });
    Properties = AddAction(
        QStringLiteral("Properties"), QStringLiteral("Свойства"), { K(Qt::CTRL | Qt::Key_Return) },
        QStringLiteral("Изменить настройки выделенного столбца"), -1, [this] { EditProperties(); },
        [this, hasGrid](QAction *a) { a->setEnabled(hasGrid && ListView->Selected()); });
    MoveUp = AddAction(
        QStringLiteral("MoveUp"), QStringLiteral("Вверх"), { K(Qt::CTRL | Qt::Key_Up) },
        QStringLiteral("Переместить элемент вверх"), -1, [this] { MoveRow(-1); },
        [this](QAction *a) {
            QTreeWidgetItem *row = ListView->Selected();
            a->setEnabled(row && ListView->IndexOf(row) > 0);
        });
    MoveDown = AddAction(
        QStringLiteral("MoveDown"), QStringLiteral("Вниз"), { K(Qt::CTRL | Qt::Key_Down) },
        QStringLiteral("Переместить элемент вниз"), -1, [this] { MoveRow(1); },
        [this](QAction *a) {
            QTreeWidgetItem *row = ListView->Selected();
            a->setEnabled(row && ListView->IndexOf(row) < ListView->Count() - 1);
        });
    // The action flips the flag, and its update function sets the tick from the flag, so
    // StoreItemsState alone holds the choice. It is disabled when nothing is kept in the ini file.
    RestoreColumns = AddAction(
        QStringLiteral("RestoreColumns"), QStringLiteral("Автосохранение состояния"), {},
        QStringLiteral("Восстановить поля таблицы при следующем открытии окна"), -1,
        [this] { StoreItemsState = !StoreItemsState; },
        [this](QAction *a) {
            a->setEnabled(m_tuner->StoreInIniFile());
            a->setChecked(StoreItemsState);
        });
    RestoreColumns->setCheckable(true);
    ViewNew = AddAction(
        QStringLiteral("ViewNew"), QStringLiteral("Создать"), { K(Qt::CTRL | Qt::Key_Insert) },
        QStringLiteral("Создать новое представление"), -1,
        [this] {
            bool ok = false;
            const QString name
                = QInputDialog::getText(this, QStringLiteral("Переменование представления"),
                    QStringLiteral("Укажите название представления:"), QLineEdit::Normal, QString(),
                    &ok);
            if (!ok)
                return;
            // Puts the rows on screen into the old view first, since the new one is copied from
            // it.
            WriteBack();
            // A new view starts as a copy of the one shown before.
            Views << TKDGView { name, Views[SelectedView()].Items };
            // The view is already in Views at this point, so the index picked next has an entry
            // for FillList() to show. Both lists grow at the end and keep equal positions.
            cbViews->addItem(name);
            cbViews->setCurrentIndex(cbViews->count() - 1);
        },
        [this](QAction *a) { a->setEnabled(m_tuner->Active()); });
    ViewRename = AddAction(
        QStringLiteral("ViewRename"), QStringLiteral("Переименовать"), { K(Qt::CTRL | Qt::Key_E) },
        QStringLiteral("Переименовать текущее представление"), -1,
        [this] {
            bool ok = false;
            const int index = SelectedView();
            const QString name
                = QInputDialog::getText(this, QStringLiteral("Создание представления"),
                    QStringLiteral("Укажите название представления:"), QLineEdit::Normal,
                    Views[index].Name, &ok);
            if (!ok)
                return;
            Views[index].Name = name;
            cbViews->setItemText(index, name);
        },
        [this](QAction *a) { a->setEnabled(m_tuner->Active() && SelectedView() >= 0); });
    ViewDelete = AddAction(
        QStringLiteral("ViewDelete"), QStringLiteral("Удалить"), { K(Qt::CTRL | Qt::Key_Delete) },
        QStringLiteral("Удалить текущее представление из списка"), -1,
        [this] {
            if (QueryBoxCaption(QStringLiteral("Удаление представления"),
                    QStringLiteral("Вы действительно хотите удалить текущее представление?"))
                != QMessageBox::Yes)
                return;
            const int index = SelectedView();
            Views.removeAt(index);
            // Removing an item can change the current index. The handler is held back so that the
            // list is filled once, after both lists have lost the entry.
            m_filling = true;
            cbViews->removeItem(index);
            m_filling = false;
            cbViews->setCurrentIndex(0);
            // Called directly, because setCurrentIndex(0) emits nothing when the index is already
            // 0, as it is after the first of several views is removed.
            FillList();
        },
        [this](QAction *a) {
            // With fewer than two views the action is off, so deleting cannot empty the list.
            a->setEnabled(m_tuner->Active() && SelectedView() >= 0 && Views.size() >= 2);
        });

    AddToolButtons({ SetDefault, nullptr, Properties, nullptr, MoveUp, MoveDown, nullptr });
    for (QAction *a : ToolBar->actions())
        if (QWidget *w = ToolBar->widgetForAction(a); w && !a->isSeparator())
            w->setMinimumWidth(55);
    // The second tool-bar row: the view list with its buttons.
    auto *viewsBar = new QToolBar(this);
    viewsBar->setObjectName(QStringLiteral("ViewsBar"));
    cbViews = new QComboBox(viewsBar);
    cbViews->setObjectName(QStringLiteral("cbViews"));
    cbViews->setToolTip(QStringLiteral("Список представлений"));
    cbViews->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewsBar->addWidget(cbViews);
    viewsBar->addSeparator();
    viewsBar->addActions({ ViewNew, ViewRename, ViewDelete });
    viewsBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The views row goes right below the tool bar. This needs a box layout, the kind that can
    // insert a widget at a position.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertWidget(box->indexOf(CoolBar) + 1, viewsBar);

    QMenu *menuViews = MainMenu->addMenu(QStringLiteral("Представления"));
    menuViews->addActions({ ViewNew, ViewRename, ViewDelete });
    QMenu *menuColumns = MainMenu->addMenu(QStringLiteral("Столбцы"));
    menuColumns->addActions({ MoveUp, MoveDown });
    menuColumns->addSeparator();
    menuColumns->addAction(Properties);
    menuColumns->addSeparator();
    menuColumns->addAction(SetDefault);
    // Moves both menus, so far at the end of the bar, to a place before the service menu.
    MainMenu->insertMenu(menuService->menuAction(), menuViews);
    MainMenu->insertMenu(menuService->menuAction(), menuColumns);
    // With an empty service menu this is null, and inserting before null appends; otherwise the
    // action and its separator come out on top.
    QAction *first = menuService->actions().isEmpty() ? nullptr : menuService->actions().first();
    menuService->insertAction(first, RestoreColumns);
    menuService->insertSeparator(first);
    PopupMenu->addActions({ MoveUp, MoveDown });
    PopupMenu->addSeparator();
    PopupMenu->addAction(Properties);
    PopupMenu->addSeparator();
    PopupMenu->addAction(SetDefault);
    PopupMenu->addSeparator();
    PopupMenu->addAction(RestoreColumns);

    // Nothing has to be saved from the view being left, because each edit has already been written
    // back.
    connect(cbViews, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling) {
            const TBusyScope busy;
            FillList();
        }
    });
    connect(ListView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        // Column 0 carries the tick box, so only its changes can show or hide a column.
        if (m_filling || column != 0)
            return;
        const TBusyScope busy;
        // Ticking a box need not select its row. It is selected here so that GatherTicked() keeps
        // it selected and the scroll below follows it to its new place.
        ListView->SetSelected(item);
        GatherTicked();
        ListView->scrollToItem(ListView->Selected());
        WriteBack();
    });
    // A double click does the same as the Properties action and obeys its enabled state, so it
    // does nothing without a grid.
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (Properties->isEnabled())
            EditProperties();
    });
    resize(740, 420);
}

TFormDbGridTuner::~TFormDbGridTuner() = default;

// Clearing and filling the combo box would fire the index handler at half-filled stages. It is
// held back, and the list is built once at the end.
void TFormDbGridTuner::SetViewsCopy(const QList<TKDGView> &views, int active)
{
    Views = views;
    m_filling = true;
    cbViews->clear();
    for (const TKDGView &v : std::as_const(Views))
        cbViews->addItem(v.Name);
    cbViews->setCurrentIndex(qBound(0, active, int(Views.size()) - 1));
    m_filling = false;
    FillList();
}

int TFormDbGridTuner::SelectedView() const
{
    return cbViews->currentIndex();
}

// Shows the selected view as ticked rows in their stored order, then the dataset's other fields
// unticked with default settings. A view "B, A" on a dataset with A, B and C gives B and A ticked
// and C unticked.
void TFormDbGridTuner::FillList()
{
    // Setting ticks and row data emits itemChanged. Unguarded, the handler would write the
    // half-built list over the very view being read here.
    m_filling = true;
    ListView->BeginUpdate();
    ListView->clear();
    const int index = SelectedView();
    QStringList listed;
    if (index >= 0 && index < Views.size())
        for (const QString &text : std::as_const(Views[index].Items)) {
            const TKDGItemData item = m_tuner->ItemFromText(text);
            // Unknown fields are passed over, and a field named twice is shown once, by its first
            // entry.
            if (item.FieldName.isEmpty() || listed.contains(item.FieldName, Qt::CaseInsensitive))
                continue;
            QTreeWidgetItem *row = ListView->AddItem(item.Caption,
                { item.FieldName, QString::number(item.Width), AlignmentText(item.Alignment),
                    AlignmentText(item.TitleAlignment) });
            // The field name is kept as row data, from where WriteBack() and EditProperties() take
            // it to identify the column.
            row->setData(0, kFieldRole, item.FieldName);
            ListView->SetChecked(row, true);
            listed << item.FieldName;
        }
    if (TKDataSet *ds = m_tuner->DataSet())
        for (const TKField *f : ds->Fields()) {
            // Blob fields are not offered as new columns; one already named in the view is listed
            // above all the same.
            if (f->IsBlob() || listed.contains(f->FieldName(), Qt::CaseInsensitive))
                continue;
            const QString align = AlignmentText(AlignmentCode(f->Alignment()));
            QTreeWidgetItem *row = ListView->AddItem(f->DisplayLabel(),
                { f->FieldName(), QString::number(m_tuner->DefaultColumnWidth(f)), align, align });
            row->setData(0, kFieldRole, f->FieldName());
        }
    for (int i = 0; i < ListView->Count(); ++i) {
        ListView->Item(i)->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        ListView->Item(i)->setTextAlignment(3, Qt::AlignCenter);
        ListView->Item(i)->setTextAlignment(4, Qt::AlignCenter);
    }
    GatherTicked();
    ListView->EndUpdate();
    m_filling = false;
    ShowItemsCount();
}

// Moves the ticked rows to the top and keeps the order within both groups: A ticked, B, C ticked,
// D becomes A, C, B, D.
void TFormDbGridTuner::GatherTicked()
{
    // FillList() calls this with the guard already set and still needs it afterwards, so the
    // former value is restored instead of false.
    const bool wasFilling = m_filling;
    m_filling = true;
    QTreeWidgetItem *selected = ListView->Selected();
    QList<QTreeWidgetItem *> ticked, unticked;
    while (ListView->Count() > 0) {
        // Taking a row out does not delete it; the form holds the rows until they are added again.
        // The selection is lost on the way, which is why the row was noted before.
        QTreeWidgetItem *row = ListView->takeTopLevelItem(0);
        (ListView->Checked(row) ? ticked : unticked) << row;
    }
    ListView->addTopLevelItems(ticked + unticked);
    if (selected)
        ListView->SetSelected(selected);
    m_filling = wasFilling;
}

// Rebuilds the selected view from the ticked rows. Unticked rows are left out, and that is how a
// column gets hidden.
void TFormDbGridTuner::WriteBack()
{
    const int index = SelectedView();
    if (index < 0 || index >= Views.size())
        return;
    QStringList items;
    for (int i = 0; i < ListView->Count(); ++i) {
        QTreeWidgetItem *row = ListView->Item(i);
        if (!ListView->Checked(row))
            continue;
        TKDGItemData item;
        item.FieldName = row->data(0, kFieldRole).toString();
        item.Caption = row->text(0);
        bool ok = false;
        item.Width = row->text(2).trimmed().toInt(&ok);
        // A width that is not a number is replaced by the field's default. If the field is not
        // found either, it stays 0, which ApplyItems() raises to 1.
        if (!ok)
            if (const TKField *f = m_tuner->DataSet()->FindField(item.FieldName))
                item.Width = m_tuner->DefaultColumnWidth(f);
        item.Alignment = AlignmentFromText(row->text(3));
        item.TitleAlignment = AlignmentFromText(row->text(4));
        items << item.ToText();
    }
    Views[index].Items = items;
}

void TFormDbGridTuner::MoveRow(int delta)
{
    QTreeWidgetItem *row = ListView->Selected();
    if (!row)
        return;
    const int from = ListView->IndexOf(row);
    const int to = from + delta;
    if (to < 0 || to >= ListView->Count())
        return;
    m_filling = true;
    // Inserting by the target index works in both directions after the row is taken out. With A,
    // B, C, moving B down means taking index 1, leaving A, C, and inserting at 2 to get A, C, B.
    ListView->takeTopLevelItem(from);
    ListView->insertTopLevelItem(to, row);
    m_filling = false;
    // Ticked rows stay above unticked ones, so a move across that border is undone here: the last
    // ticked row moved down returns to its place.
    GatherTicked();
    ListView->SetSelected(row);
    ListView->scrollToItem(row);
    WriteBack();
    ShowItemsCount();
    ListView->setFocus(Qt::OtherFocusReason);
}

// Opens the properties of the selected row and writes them back on OK. Values given to an unticked
// row stay in the row and enter the view once it is ticked.
void TFormDbGridTuner::EditProperties()
{
    QTreeWidgetItem *row = ListView->Selected();
    if (!row)
        return;
    TFormDbGridTunerItem form(this);
    const TKField *field = m_tuner->DataSet()
        ? m_tuner->DataSet()->FindField(row->data(0, kFieldRole).toString())
        : nullptr;
    // The list offers the present caption and, where it differs, the field's label, so the user
    // can return to the label without typing it.
    form.cbCaption->addItem(row->text(0));
    if (field && field->DisplayLabel() != row->text(0))
        form.cbCaption->addItem(field->DisplayLabel());
    form.cbCaption->setEditText(row->text(0));
    form.edField->setText(row->text(1));
    bool ok = false;
    const int width = row->text(2).toInt(&ok);
    // The width comes from the row, else from the field's default, else it is 0.
    form.seWidth->setValue(ok ? width : field ? m_tuner->DefaultColumnWidth(field) : 0);
    form.cbAlign->setCurrentIndex(AlignmentFromText(row->text(3)));
    form.cbTitleAlign->setCurrentIndex(AlignmentFromText(row->text(4)));
    // Under the row, right of its caption and field columns.
    const QRect rect = ListView->visualItemRect(row);
    form.move(ListView->viewport()->mapToGlobal(QPoint(
        rect.left() + ListView->columnWidth(0) + ListView->columnWidth(1) + 1, rect.bottom() - 1)));
    if (form.exec() != QDialog::Accepted)
        return;
    // Changing the text of column 0 would fire the itemChanged handler before the other columns
    // are set, so the row is written back once, when it is complete.
    m_filling = true;
    row->setText(0, form.cbCaption->currentText());
    row->setText(2, QString::number(form.seWidth->value()));
    row->setText(3, AlignmentText(form.cbAlign->currentIndex()));
    row->setText(4, AlignmentText(form.cbTitleAlign->currentIndex()));
    m_filling = false;
    WriteBack();
}
