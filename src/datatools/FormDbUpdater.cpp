/*
 * Shows the updater's items as rows and carries ticks and edits straight to them. LoadItems stores
 * the item's pointer in its row, and ItemOf gets it back for the handlers. A tick arrives in
 * RowChanged, which switches the item and goes on to EditRow when there is no value text to show;
 * the EditItem action reaches EditRow directly. m_loading marks the changes made by the code
 * itself, so that they are not taken for the user's.
 */
#include "FormDbUpdater.h"

#include "AppHelpers.h"
#include "KDbUpdater.h"
#include "KelListView.h"
#include "TmplData.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

namespace {

// Data role of column 0 under which a row keeps its item's pointer.
constexpr int kItemRole = Qt::UserRole + 10;

} // namespace

TFormDbUpdater::TFormDbUpdater(TKDbUpdater *updater, QWidget *parent)
    : TEditorsTemplate(parent)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("FormDbUpdater"));
    setWindowTitle(QStringLiteral("Мультиредактор"));
    CloseOk->setText(QStringLiteral("Ввод"));
    CloseOk->setStatusTip(QStringLiteral("Сохранить изменения"));
    CloseOk->setToolTip(CloseOk->statusTip());
    CloseCancel->setText(QStringLiteral("Отмена"));
    ListView->SetCheckBoxes(true);
    ListView->setColumnCount(2);
    ListView->setHeaderLabels({ QStringLiteral("Столбец таблицы"), QStringLiteral("Значение") });
    ListView->header()->setStretchLastSection(true);
    ListView->header()->resizeSection(0, 200);

    EditItem = AddAction(
        QStringLiteral("EditItem"), QStringLiteral("Свойства"),
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) },
        QStringLiteral("Изменить свойства выделенного элемента"), diEdit,
        [this] {
            if (QTreeWidgetItem *row = ListView->Selected())
                EditRow(row);
        },
        [this](QAction *a) {
            const QTreeWidgetItem *row = ListView->Selected();
            const TKDUItem *item = row ? ItemOf(row) : nullptr;
            a->setEnabled(IsNotWait() && item && item->Enabled());
        });
    ClearAll = AddAction(
        QStringLiteral("ClearAll"), QStringLiteral("Очистить"),
        { QKeySequence(Qt::CTRL | Qt::Key_N) }, QStringLiteral("Отключить все элементы"), diDelete,
        [this] {
            // m_loading is clear here, so a box that changes reaches RowChanged, which switches
            // the item off.
            const TBusyScope busy;
            for (int i = 0; i < ListView->Count(); ++i)
                ListView->SetChecked(ListView->Item(i), false);
        },
        [this](QAction *a) { a->setEnabled(IsNotWait() && ListView->Count() > 0); });
    AddToolButtons({ EditItem, ClearAll });
    menuEdit->addActions({ EditItem, ClearAll });
    PopupMenu->addActions({ EditItem, ClearAll });

    connect(ListView, &QTreeWidget::itemChanged, this, &TFormDbUpdater::RowChanged);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row, int) {
        // EditItem works on the selected row, so the clicked one is selected first.
        ListView->SetSelected(row);
        ExecuteAction(EditItem);
    });
    resize(520, 420);
}

TFormDbUpdater::~TFormDbUpdater() = default;

// The cast is unchecked, so the role must hold nothing but a TKDUItem. A row without the role
// gives null. The row does not own the item: the pointer is good only while the item lives.
TKDUItem *TFormDbUpdater::ItemOf(const QTreeWidgetItem *row)
{
    return row ? static_cast<TKDUItem *>(row->data(0, kItemRole).value<QObject *>()) : nullptr;
}

// Null when the item has no row, as for one that was not available at loading.
QTreeWidgetItem *TFormDbUpdater::RowOf(const TKDUItem *item) const
{
    for (int i = 0; i < ListView->Count(); ++i) {
        if (ItemOf(ListView->Item(i)) == item)
            return ListView->Item(i);
    }
    return nullptr;
}

void TFormDbUpdater::LoadItems()
{
    // Filling a row raises itemChanged, which RowChanged would otherwise treat as a tick.
    m_loading = true;
    ListView->BeginUpdate();
    ListView->clear();
    for (TKDUItem *item : m_updater->Items()) {
        if (!item->IsAvailable())
            continue;
        QTreeWidgetItem *row = ListView->AddItem(item->FieldCaption(), { item->DisplayText() });
        row->setData(0, kItemRole, QVariant::fromValue<QObject *>(item));
        row->setCheckState(0, item->IsApplied() ? Qt::Checked : Qt::Unchecked);
        // A disabled item is shown, and refuses every change.
        if (!item->Enabled())
            row->setFlags(Qt::NoItemFlags);
    }
    ListView->EndUpdate();
    m_loading = false;
    // NoUpdate makes the row current without selecting it; a disabled first row is not made
    // current.
    if (ListView->Count() > 0 && ListView->Item(0)->flags() != Qt::NoItemFlags)
        ListView->setCurrentItem(ListView->Item(0), 0, QItemSelectionModel::NoUpdate);
    ShowItemsCount();
}

void TFormDbUpdater::SetRowChecked(QTreeWidgetItem *row, bool checked)
{
    // The flag is put back rather than cleared, so a call made during loading would not end the
    // guard early.
    const bool loading = m_loading;
    m_loading = true;
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    m_loading = loading;
}

// The row must have an item: the result of ItemOf is used untested.
void TFormDbUpdater::RefreshRow(QTreeWidgetItem *row)
{
    const bool loading = m_loading;
    m_loading = true;
    row->setText(1, ItemOf(row)->DisplayText());
    m_loading = loading;
}

void TFormDbUpdater::RowChanged(QTreeWidgetItem *row, int column)
{
    if (m_loading || column != 0)
        return;
    TKDUItem *item = ItemOf(row);
    if (!item)
        return;
    const bool checked = row->checkState(0) == Qt::Checked;
    if (!item->Enabled()) {
        SetRowChecked(row, item->IsApplied());
        return;
    }
    // Changes of text or flags in column 0 land here too; only a real difference between box and
    // item goes on.
    if (item->IsApplied() == checked)
        return;
    {
        // The busy state ends with this block, before the value dialog may open.
        const TBusyScope busy;
        item->SetActive(checked);
        RefreshRow(row);
    }
    if (checked && row->text(1).isEmpty()) {
        // An item without a value to show asks for one now; without it the row stays off.
        if (!EditRow(row)) {
            item->SetActive(false);
            SetRowChecked(row, false);
            RefreshRow(row);
        }
    }
}

// A cancel switches nothing here, so RowChanged has to undo its own tick. Confirming switches the
// item on even if the row was unticked.
bool TFormDbUpdater::EditRow(QTreeWidgetItem *row)
{
    TKDUItem *item = ItemOf(row);
    if (!item || !item->Enabled())
        return false;
    // Screen point at the left edge of the value column, near the row's bottom: with the row
    // starting at 0 and a caption column of 200, x is 201 before mapping.
    const QRect rect = ListView->visualItemRect(row);
    const QPoint at = ListView->viewport()->mapToGlobal(
        QPoint(rect.left() + ListView->header()->sectionSize(0) + 1, rect.bottom() - 1));
    if (!item->Edit(at.x(), at.y()))
        return false;
    // The item goes first, because RefreshRow reads the text from it.
    item->SetActive(true);
    SetRowChecked(row, true);
    RefreshRow(row);
    return true;
}
