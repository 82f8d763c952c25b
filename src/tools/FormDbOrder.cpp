/*
 * Lets the user edit a sort order as rows of a list and turns the rows back into an order string.
 * The constructor leaves the list empty: LoadFromOrder parses a string into rows, the actions add,
 * move and delete them, and ReadOrder formats what is there from top to bottom. A row keeps its
 * field name and direction as item data, while its texts and icon are for the eye. The small
 * dialog serves the add action; its Prepare has to run before exec, since that fills the column
 * list.
 */
#include "FormDbOrder.h"

#include "AppHelpers.h"
#include "KDataSet.h"
#include "KDbOrder.h"
#include "KField.h"
#include "KImageList.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "MessageBoxes.h"
#include "TmplData.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Both roles sit on column 0. The field name needs its own place because the column shows the
// field's display label, which may differ from the name and could not be put into the order.
constexpr int FieldNameRole = Qt::UserRole + 1;
constexpr int DescendingRole = Qt::UserRole + 2;

QString DirectionText(bool descending)
{
    return descending ? QStringLiteral("по убыванию") : QStringLiteral("по возрастанию");
}

} // namespace

TFormDbOrder::TFormDbOrder(TKDbOrder *order, QWidget *parent)
    : TEditorsTemplate(parent)
    , m_order(order)
{
    setObjectName(QStringLiteral("FormDbOrder"));
    setWindowTitle(QStringLiteral("Выбор направления сортировки..."));
    setMinimumWidth(382);
    ListView->setColumnCount(2);
    ListView->setHeaderLabels(
        { QStringLiteral("Наименование столбца"), QStringLiteral("Направление") });
    // With the last section stretching, the direction column would take the spare width; with this
    // off it keeps its 150 pixels and the name column grows instead.
    ListView->header()->setStretchLastSection(false);
    ListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView->header()->resizeSection(1, 150);

    // Captured by value below, since the callbacks outlive the constructor. The IsNotWait part
    // keeps the action off during a wait, whatever its own condition says.
    const auto idle = [](QAction *a, bool enabled) { a->setEnabled(enabled && IsNotWait()); };
    // Taken once, here: a dataset given to the order after the dialog is built does not switch on
    // the add and reset actions.
    const bool hasDataSet = m_order && m_order->DataSet();
    AddItem = AddAction(
        QStringLiteral("AddItem"), QStringLiteral("Добавить"),
        { QKeySequence(Qt::CTRL | Qt::Key_Insert) },
        QStringLiteral("Добавить поле в список сортировки"), diInsert,
        [this] {
            TFormDbOrderItem dialog(this);
            dialog.Prepare(m_order, QString(), false);
            if (dialog.exec() != QDialog::Accepted || dialog.FieldName().isEmpty())
                return;
            TBusyScope busy;
            // A column that is already listed keeps its row and place and just takes the new
            // direction, so adding it again makes no second row.
            QTreeWidgetItem *row = RowOfField(dialog.FieldName());
            if (!row) {
                const TKField *field = m_order->DataSet()->FindField(dialog.FieldName());
                row = ListView->AddItem(field->DisplayLabel(), { QString() });
                row->setData(0, FieldNameRole, field->FieldName());
            }
            SetRowDirection(row, dialog.Descending());
            ListView->SetSelected(row);
            RowsChanged();
        },
        [idle, hasDataSet](QAction *a) { idle(a, hasDataSet); });
    DelItem = AddAction(
        QStringLiteral("DelItem"), QStringLiteral("Удалить"),
        { QKeySequence(Qt::CTRL | Qt::Key_Delete) },
        QStringLiteral("Удалить выделенное поле из списка сортировки"), diDelete,
        [this] {
            QTreeWidgetItem *row = ListView->Selected();
            if (!row
                || !AskUser(
                    QStringLiteral("Удалить поле \"%1\" из списка сортировки?").arg(row->text(0))))
                return;
            // The index must be read before the delete, which takes the row out of the tree. The
            // next row then moves into it: of A, B, C, deleting B at 1 selects C.
            const int index = ListView->IndexOf(row);
            delete row;
            ListView->SetSelected(ListView->Item(index));
            RowsChanged();
        },
        [this, idle](QAction *a) { idle(a, ListView->Selected() != nullptr); });
    ClearAll = AddAction(
        QStringLiteral("ClearAll"), QStringLiteral("Удалить все"),
        { QKeySequence(Qt::CTRL | Qt::Key_R) }, QStringLiteral("Очистить список сортировки"), -1,
        [this] {
            if (!AskUser(QStringLiteral("Очистить список сортировки?")))
                return;
            ListView->clear();
            RowsChanged();
        },
        [this, idle](QAction *a) { idle(a, ListView->Count() > 0); });
    ResetAll = AddAction(
        QStringLiteral("ResetAll"), QStringLiteral("Сброс"), { QKeySequence(Qt::CTRL | Qt::Key_D) },
        QStringLiteral("Установить сортировку \"по умолчанию\""), diSortDefault,
        [this] {
            // Edits made so far are dropped: the rows are rebuilt from the string m_order holds at
            // this moment.
            if (AskUser(QStringLiteral("Загрузить список сортировки \"по умолчанию\"?")))
                LoadFromOrder(m_order->OrderString());
        },
        [idle, hasDataSet](QAction *a) { idle(a, hasDataSet); });
    const auto move = [this](bool up) {
        if (up)
            MoveSelectedUp(ListView);
        else
            MoveSelectedDown(ListView);
        ListView->setFocus();
    };
    MoveUp = AddAction(
        QStringLiteral("MoveUp"), QStringLiteral("Вверх"), { QKeySequence(Qt::CTRL | Qt::Key_Up) },
        QStringLiteral("Переместить элемент вверх"), -1, [move] { move(true); },
        [this, idle](QAction *a) {
            QTreeWidgetItem *row = ListView->Selected();
            idle(a, row && ListView->IndexOf(row) > 0);
        });
    MoveDown = AddAction(
        QStringLiteral("MoveDown"), QStringLiteral("Вниз"),
        { QKeySequence(Qt::CTRL | Qt::Key_Down) }, QStringLiteral("Переместить элемент вниз"), -1,
        [move] { move(false); },
        [this, idle](QAction *a) {
            QTreeWidgetItem *row = ListView->Selected();
            idle(a, row && ListView->IndexOf(row) < ListView->Count() - 1);
        });
    // The XOR flips this one option and leaves the others alone. It goes straight to m_order, not
    // by way of the rows, and the check mark is read back from there.
    RestoreOrder = AddAction(
        QStringLiteral("RestoreOrder"), QStringLiteral("Автосохранение состояния"), {},
        QStringLiteral("Автоматическая запись состояния на диск"), -1,
        [this] { m_order->SetOptions(m_order->Options() ^ ooStoreItemsState); },
        [this](QAction *a) {
            a->setEnabled(m_order && m_order->StoreInIniFile());
            a->setChecked(m_order && (m_order->Options() & ooStoreItemsState));
        });
    RestoreOrder->setCheckable(true);
    MoveUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    MoveDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));

    AddToolButtons({ AddItem, DelItem, nullptr, MoveUp, MoveDown, nullptr, CloseOk, CloseCancel });
    menuEdit->addActions({ MoveUp, MoveDown });
    menuEdit->addSeparator();
    menuEdit->addActions({ AddItem, DelItem });
    menuEdit->addSeparator();
    menuEdit->addActions({ ClearAll, ResetAll });
    // value(0) gives null for an empty menu, and inserting before null appends, so both cases
    // work. Successive inserts before the same action keep the order they are made in.
    QAction *serviceFirst = menuService->actions().value(0);
    menuService->insertAction(serviceFirst, RestoreOrder);
    menuService->insertSeparator(serviceFirst);
    QAction *popupFirst = PopupMenu->actions().value(0);
    // The casts give the braced list a single element type; a bare nullptr would stop its
    // deduction. A null entry becomes a separator, the last one parting these actions from those
    // already there.
    for (QAction *a : { MoveUp, MoveDown, static_cast<QAction *>(nullptr), AddItem, DelItem,
             static_cast<QAction *>(nullptr), ClearAll, ResetAll, static_cast<QAction *>(nullptr),
             RestoreOrder, static_cast<QAction *>(nullptr) }) {
        if (a)
            PopupMenu->insertAction(popupFirst, a);
        else
            PopupMenu->insertSeparator(popupFirst);
    }
}

TFormDbOrder::~TFormDbOrder() = default;

bool TFormDbOrder::AskUser(const QString &text) const
{
    return QueryBoxCaptionNo(QGuiApplication::applicationDisplayName(), text) == QMessageBox::Yes;
}

// Belongs after a change in the set of rows: the count shown and the enabled state of the actions,
// which test Count and Selected, depend on it.
void TFormDbOrder::RowsChanged()
{
    ShowItemsCount();
    UpdateActions();
}

// Compares without case, so a name spelled ID finds the row of Id. Null when no row matches.
QTreeWidgetItem *TFormDbOrder::RowOfField(const QString &fieldName) const
{
    for (int i = 0; i < ListView->Count(); ++i) {
        QTreeWidgetItem *row = ListView->Item(i);
        if (row->data(0, FieldNameRole).toString().compare(fieldName, Qt::CaseInsensitive) == 0)
            return row;
    }
    return nullptr;
}

// The one place that writes a direction, so that the stored value, the icon and the text agree;
// ReadOrder looks at the stored value alone.
void TFormDbOrder::SetRowDirection(QTreeWidgetItem *row, bool descending)
{
    row->setData(0, DescendingRole, descending);
    row->setIcon(0, DataWindowImages()->Icon(descending ? diSortDesc : diSortAsc));
    row->setText(1, DirectionText(descending));
}

// Without an order or a dataset no part finds its field and the list ends up empty. A field named
// twice in the string gets two rows, as RowOfField is not asked here.
void TFormDbOrder::LoadFromOrder(const QString &orderText)
{
    ListView->clear();
    TKDataSet *ds = m_order ? m_order->DataSet() : nullptr;
    for (const TKDbOrderPart &part : TKDbOrder::ParseOrder(orderText)) {
        const TKField *field = ds ? ds->FindField(part.FieldName) : nullptr;
        if (!field)
            continue;
        QTreeWidgetItem *row = ListView->AddItem(field->DisplayLabel(), { QString() });
        row->setData(0, FieldNameRole, field->FieldName());
        SetRowDirection(row, part.Descending);
    }
    RowsChanged();
}

QString TFormDbOrder::ReadOrder() const
{
    QList<TKDbOrderPart> parts;
    for (int i = 0; i < ListView->Count(); ++i) {
        const QTreeWidgetItem *row = ListView->Item(i);
        parts << TKDbOrderPart { row->data(0, FieldNameRole).toString(),
            row->data(0, DescendingRole).toBool() };
    }
    return TKDbOrder::FormatOrder(parts);
}

// =================================================================================================

TFormDbOrderItem::TFormDbOrderItem(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbOrderItem"));
    setWindowTitle(QStringLiteral("Сортировка данных"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    auto *fieldLabel = new QLabel(QStringLiteral("Столбец таблицы:"), ClientArea());
    cbField = new QComboBox(ClientArea());
    cbField->setObjectName(QStringLiteral("cbField"));
    cbField->setToolTip(QStringLiteral("Наименование столбца таблицы"));
    fieldLabel->setBuddy(cbField);
    auto *directionLabel = new QLabel(QStringLiteral("Направление сортировки:"), ClientArea());
    rbAsc = new QRadioButton(QStringLiteral("по возрастанию"), ClientArea());
    rbAsc->setObjectName(QStringLiteral("rbAsc"));
    rbAsc->setToolTip(QStringLiteral("Установить сортировку по возрастанию"));
    rbDesc = new QRadioButton(QStringLiteral("по убыванию"), ClientArea());
    rbDesc->setObjectName(QStringLiteral("rbDesc"));
    rbDesc->setToolTip(QStringLiteral("Установить сортировку по убыванию"));
    // Radio buttons with one parent exclude each other in Qt, so with one checked from the start a
    // direction is set and Descending need test rbDesc alone.
    rbAsc->setChecked(true);
    layout->addWidget(fieldLabel);
    layout->addWidget(cbField);
    layout->addSpacing(6);
    layout->addWidget(directionLabel);
    layout->addWidget(rbAsc);
    layout->addWidget(rbDesc);
    layout->addStretch();
    connect(cbField, &QComboBox::currentIndexChanged, this, [this] { UpdateOkButton(); });
    resize(320, 200);
}

TFormDbOrderItem::~TFormDbOrderItem() = default;

void TFormDbOrderItem::Prepare(TKDbOrder *order, const QString &fieldName, bool descending)
{
    TKDbCustom::FillFieldCombo(
        cbField, order ? order->DataSet() : nullptr, fieldName, true, false, false);
    (descending ? rbDesc : rbAsc)->setChecked(true);
    // Called outright because currentIndexChanged is not sent when the index stays as it was, as
    // with an empty list left at -1.
    UpdateOkButton();
}

QString TFormDbOrderItem::FieldName() const
{
    const TKField *field = TKDbCustom::ComboField(cbField);
    return field ? field->FieldName() : QString();
}

bool TFormDbOrderItem::Descending() const
{
    return rbDesc->isChecked();
}

void TFormDbOrderItem::UpdateOkButton()
{
    OkBtn->setEnabled(cbField->count() > 0 && cbField->currentIndex() >= 0);
}
