/*
 * Runs one window class for several dictionaries, with the differences held in TDictionarySetup.
 * The constructor picks the table, configures the record editor, translates the group-updater
 * settings and builds the info panel. OpenData opens the table and then applies labels, visibility
 * and alignment, after which GridColumnsRebuilt puts the column titles on. Without a data module
 * the window is still built, but it has no data set and OpenData reports this and refuses.
 * Deleting first counts the employees that refer to the entry.
 */
#include "DictionaryWindow.h"

#include "BaseData.h"
#include "DataSetModel.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KField.h"
#include "SqlHelpers.h"

#include <QHeaderView>
#include <QLabel>

namespace {

// The display labels of the dictionaries' fields.
const struct
{
    const char *field;
    const char *label;
} kLabels[] = {
    { "id", "Идентификатор (id)" },
    { "name", "Наименование" },
    { "visible", "Видимый \"по умолчанию\"" },
    { "notes", "Дополнительные сведения" },
    { "cell_color", "Цвет фона" },
    { "font_color", "Цвет текста" },
    { "font_style", "Стиль шрифта" },
};

} // namespace

QList<TUpdaterItemSetting> AppearanceUpdaterItems()
{
    // The initial values are a white background, black text and style 0. A zero is still a valid
    // QVariant, so the window's constructor passes it on instead of treating it as none.
    return {
        { QStringLiteral("cell_color"), TUpdaterItemKind::Color, QStringLiteral("Цвет фона"),
            0x00FFFFFF, {}, {} },
        { QStringLiteral("font_color"), TUpdaterItemKind::Color, QStringLiteral("Цвет текста"),
            0x00000000, {}, {} },
        { QStringLiteral("font_style"), TUpdaterItemKind::Integer, QStringLiteral("Стиль шрифта"),
            0, {}, {} },
    };
}

TBaseData *PersonnelData()
{
    return dynamic_cast<TBaseData *>(DataModule());
}

void ReportNoPersonnelData(QWidget *window)
{
    // The exception object is only handed to the handler, not thrown, so control returns to the
    // caller, which must stop by itself.
    HandleExcept(EKadrixException(QStringLiteral("Модуль данных программы не создан!")), window,
        QStringLiteral("Ошибка открытия окна \"%1\"!").arg(window->windowTitle()));
}

// The table comes as a pointer to a getter such as &TBaseData::Posts, so it can be named before a
// module is known to exist. The setup is moved into m_setup, so the body must read m_setup and not
// the emptied parameter.
TDictionaryWindow::TDictionaryWindow(
    QWidget *parent, TDictionarySetup setup, TKTable *(TBaseData::*table)() const)
    : TDbTemplate(parent)
    , m_setup(std::move(setup))
{
    setWindowTitle(m_setup.Caption);
    // With no module the data set stays unset, and OpenData tests for that later.
    if (TBaseData *module = PersonnelData())
        SetDataSet((module->*table)());

    KDbEditor->SetCheckTags(false);
    KDbEditor->SetLogEnable(false);
    KDbEditor->SetStatisticFields(QStringLiteral("name"));
    KDbEditor->SetCopiedFields(m_setup.CopiedFields);
    KDbEditor->SetObjectName(m_setup.TableName);
    KDbEditor->OnGetEditorClass = [this](TKDbCustomEditor *, TEditorClass &EditorClass) {
        KDbEditorGetEditorClass(EditorClass);
    };
    KDbEditor->OnGetEditRights = [this](TKDbEditor *, TEditMode Mode, bool &Enable) {
        KDbEditorGetEditRights(Mode, Enable);
    };

    // The group updater's items, as the other windows declare theirs.
    QList<TKDbUpdaterItemDef> updaterItems;
    for (const TUpdaterItemSetting &setting : std::as_const(m_setup.Tools.UpdaterItems)) {
        TKDbUpdaterItemDef def;
        def.FieldName = setting.Field;
        def.Caption = setting.Caption;
        // Item classes are chosen by name. A kind added to the enum needs its own case here, as
        // there is no default branch to give it a class.
        switch (setting.Kind) {
        case TUpdaterItemKind::Text:
            def.ItemClass = QStringLiteral("TKDUStringItem");
            break;
        case TUpdaterItemKind::Boolean:
            def.ItemClass = QStringLiteral("TKDUBooleanItem");
            def.TrueText = setting.TrueText;
            def.FalseText = setting.FalseText;
            break;
        case TUpdaterItemKind::Color:
            def.ItemClass = QStringLiteral("TKDUColorItem");
            break;
        case TUpdaterItemKind::Integer:
            def.ItemClass = QStringLiteral("TKDUIntegerItem");
            break;
        }
        // Only an invalid variant means no initial value. The test must not be for zero, since 0
        // is the black text colour.
        if (setting.InitialValue.isValid())
            def.InitialValue = setting.InitialValue.toInt();
        updaterItems << def;
    }
    SetUpdaterItems(updaterItems);

    BuildInfoPanel();
    resize(720, 460);
}

TDictionaryWindow::~TDictionaryWindow() = default;

void TDictionaryWindow::BuildInfoPanel()
{
    auto *caption = new QLabel(m_setup.InfoCaption, InfoPanel);
    caption->setObjectName(QStringLiteral("lbInfoCaption"));
    caption->setGeometry(8, 8, 80, 20);
    // Adds one data-bound text to the panel. The positions leave 4 pixels between neighbours: the
    // id ends at 92 + 60 = 152 and the name starts at 156, ends at 396, and the notes start at
    // 400.
    const auto text = [this](const char *name, const QString &field, int x, int width,
                          Qt::Alignment alignment, int stretch) {
        TKDbText *t = InfoPanel->AddFieldText(
            DataSource, field, QRect(x, 6, width, 22), alignment, stretch);
        t->setObjectName(QLatin1String(name));
    };
    text("dtId", QStringLiteral("id"), 92, 60, Qt::AlignCenter, 0);
    text("dtName", QStringLiteral("name"), 156, 240, Qt::AlignLeft | Qt::AlignVCenter, 0);
    // Stretched to 6 pixels from the panel's right edge.
    text("dtNotes", QStringLiteral("notes"), 400, 200, Qt::AlignLeft | Qt::AlignVCenter, 6);
    InfoPanel->setMinimumHeight(36);
    // Called last, when the caption and all three texts are in the panel.
    InfoPanel->Loaded();
}

void TDictionaryWindow::KDbEditorGetEditRights(TEditMode, bool &Enable)
{
    // The right is asked for on every call, so a change of user counts at once. With no module the
    // answer is no.
    const TBaseData *module = PersonnelData();
    Enable = module && module->CheckEditRight(m_setup.ObjectKind);
}

void TDictionaryWindow::KDbEditorGetEditorClass(TEditorClass &EditorClass)
{
    EditorClass = m_setup.EditorClass;
}

void TDictionaryWindow::KDbEditorBeforeDelete(bool &Complete)
{
    TKDataSet *ds = DataSet();
    // The count is skipped when deletion has already been turned down or when the setup names no
    // employees column.
    if (Complete && ds && !m_setup.EmployeesField.isEmpty()) {
        // Asked of the database: the data module's employees are not loaded, and another
        // workstation may have assigned the entry a moment ago.
        const int used = CountReferences(ds->Connection(), QStringLiteral("employees"),
            m_setup.EmployeesField, ds->FieldByName(QStringLiteral("id"))->AsInteger());
        // Throwing here leaves the method before the template's step runs, and the message carries
        // the entry's name and the number of employees.
        if (used > 0)
            throw EKDbEditorError(
                m_setup.InUseText.arg(ds->FieldByName(QStringLiteral("name"))->AsString())
                    .arg(used));
    }
    TDbTemplate::KDbEditorBeforeDelete(Complete);
}

bool TDictionaryWindow::OpenData()
{
    if (!DataSet()) {
        ReportNoPersonnelData(this);
        return false;
    }
    // Field settings are applied only after a successful opening; a failed one leaves the fields
    // as they were.
    const bool opened = TDbTemplate::OpenData();
    if (opened)
        ApplyFieldSettings();
    return opened;
}

void TDictionaryWindow::ApplyFieldSettings()
{
    TKDataSet *ds = DataSet();
    if (!ds)
        return;
    // One label list serves all the dictionaries, so a field that this table lacks is passed over.
    for (const auto &l : kLabels)
        if (TKField *f = ds->FindField(QLatin1String(l.field)))
            f->SetDisplayLabel(QString::fromUtf8(l.label));
    if (TKField *visible = ds->FindField(QStringLiteral("visible")))
        visible->SetDisplayValues(QStringLiteral("+;-"));
    // A field is shown only if Columns names it, in either letter case. The rest are hidden but
    // stay in the data set, so code such as the delete check can still read them.
    for (TKField *f : ds->Fields()) {
        bool shown = false;
        for (const TDictionaryColumn &c : m_setup.Columns) {
            if (c.Field.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                shown = true;
                f->SetAlignment(c.Alignment);
            }
        }
        f->SetVisible(shown);
    }
    // Runs after the labels are set, so that a column's own title replaces the field's display
    // label in the grid.
    GridColumnsRebuilt();
}

void TDictionaryWindow::GridColumnsRebuilt()
{
    TKDataSet *ds = DataSet();
    // The columns can be rebuilt while the table is closed, and then there is nothing to title.
    if (!ds || !ds->Active())
        return;
    for (const TDictionaryColumn &c : m_setup.Columns) {
        if (TKField *f = ds->FindField(c.Field); f && !c.Title.isEmpty())
            DbGrid->DataModel()->SetColumnTitle(f, c.Title);
    }
}

TGridColumnsLayout TDictionaryWindow::DesignedGridLayout()
{
    TGridColumnsLayout layout;
    for (const TDictionaryColumn &c : m_setup.Columns)
        layout.Columns.append({ c.Field, c.Width });
    return layout;
}
