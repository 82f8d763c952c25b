/*
 * Runs a modal dialog that scans a list or tree for a text and lists copies of the matching rows
 * or nodes. FindInListView and FindInTreeView create the form on the stack, call SetSource before
 * exec, and after acceptance ask ChosenSource which source item to select and scroll to. Each
 * result row carries the index of its source, which links the copy back to the original. FindState
 * and ListState move the default button between SearchBtn and OkBtn as the focus goes from the
 * inputs to the list, so Enter first searches and then jumps.
 */
#include "KFind.h"

#include "AppHelpers.h"
#include "KDbCustomSearch.h"
#include "KelListView.h"
#include "KelTreeView.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Kept in column 0 of each result row. RunSearch writes it and ChosenSource reads it back, so both
// must use the same role and column.
constexpr int kSourceRole = Qt::UserRole + 92; // index of the source row or node

} // namespace

TFormFind::TFormFind(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormFind"));
    setWindowTitle(QStringLiteral("Поиск"));
    SetEnterAsTab(false);
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 4);
    ParamsBox = new QGroupBox(QStringLiteral(" Параметры поиска "), ClientArea());
    ParamsBox->setObjectName(QStringLiteral("ParamsBox"));
    auto *grid = new QGridLayout(ParamsBox);
    auto *lbText = new QLabel(QStringLiteral("Строка поиска:"), ParamsBox);
    edText = new QLineEdit(ParamsBox);
    edText->setObjectName(QStringLiteral("edText"));
    edText->setToolTip(QStringLiteral("Искомая последовательность символов"));
    lbText->setBuddy(edText);
    chCase = new QCheckBox(QStringLiteral("Учитывать регистр символов"), ParamsBox);
    chCase->setObjectName(QStringLiteral("chCase"));
    chWhole = new QCheckBox(QStringLiteral("Только строка целиком"), ParamsBox);
    chWhole->setObjectName(QStringLiteral("chWhole"));
    grid->addWidget(lbText, 0, 0, 1, 2);
    grid->addWidget(edText, 1, 0, 1, 2);
    grid->addWidget(chCase, 2, 0);
    grid->addWidget(chWhole, 2, 1);
    layout->addWidget(ParamsBox);
    lbResult = new QLabel(QStringLiteral("Результаты поиска:"), ClientArea());
    layout->addWidget(lbResult);
    ListView = new QTreeWidget(ClientArea());
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setHeaderHidden(true);
    ListView->setAlternatingRowColors(false);
    ListView->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid);"
                                           " border-bottom: 1px solid palette(mid); }"));
    lbResult->setBuddy(ListView);
    layout->addWidget(ListView, 1);

    // The panel's layout has to be a QHBoxLayout: with another kind the cast gives null, and
    // insertWidget below would be called on it.
    auto *moved = qobject_cast<QHBoxLayout *>(ButtonsMovedPanel->layout());
    SearchBtn = new QPushButton(QStringLiteral("Поиск"), ButtonsMovedPanel);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setToolTip(QStringLiteral("Начать поиск"));
    SearchBtn->setMinimumWidth(OkBtn->minimumWidth());
    moved->insertWidget(0, SearchBtn);
    OkBtn->setText(QStringLiteral("Перейти"));
    OkBtn->setToolTip(QStringLiteral("Перейти к выбранной записи"));

    connect(SearchBtn, &QPushButton::clicked, this, [this] { RunSearch(); });
    connect(edText, &QLineEdit::textChanged, this, [this] { FindState(); });
    connect(chCase, &QCheckBox::toggled, this, [this] { FindState(); });
    connect(chWhole, &QCheckBox::toggled, this, [this] { FindState(); });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListState(); });
    // Going through the button gives a double click the same path as pressing it, and a disabled
    // OkBtn blocks both.
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (OkBtn->isEnabled())
            OkBtn->click();
    });
    // The filter watches FocusIn on these four, because the meaning of Enter depends on which of
    // them has the focus.
    for (QWidget *w : std::initializer_list<QWidget *> { edText, chCase, chWhole, ListView })
        w->installEventFilter(this);
    resize(480, 400);
}

TFormFind::~TFormFind() = default;

// Setting one source clears the other, since RunSearch and ChosenSource test m_tree first and a
// leftover tree would win over the list. The source is only pointed to, so it must outlive the
// dialog.
void TFormFind::SetSource(TKSortListView *List)
{
    m_list = List;
    m_tree = nullptr;
    ListView->setColumnCount(List->columnCount());
    for (int c = 0; c < List->columnCount(); ++c)
        ListView->setColumnWidth(c, List->columnWidth(c));
    ListView->setIconSize(List->iconSize());
}

void TFormFind::SetSource(TKTreeView *Tree)
{
    m_tree = Tree;
    m_list = nullptr;
    ListView->setColumnCount(1);
    // A provisional width, as the dialog has not been laid out yet; showEvent sets it again from
    // the real size. The result never drops below 40: a width of 456 gives 435, a width of 30
    // gives 40.
    ListView->setColumnWidth(0, qMax(40, ListView->viewport()->width() - 21));
    ListView->setIconSize(Tree->iconSize());
}

void TFormFind::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    if (m_tree)
        ListView->setColumnWidth(0, qMax(40, ListView->width() - 21));
    FindState();
    edText->setFocus(Qt::OtherFocusReason);
}

bool TFormFind::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == ListView)
            ListState();
        else
            FindState();
    }
    return TDialogTemplate::eventFilter(watched, event);
}

// The state for typing: Enter searches, and only when there is text. OkBtn is off even if old
// results are still listed, until the list gets the focus again.
void TFormFind::FindState()
{
    SearchBtn->setEnabled(!edText->text().isEmpty());
    SearchBtn->setDefault(true);
    OkBtn->setDefault(false);
    OkBtn->setEnabled(false);
}

// The state for choosing: Enter accepts the selected row, and with no selection OkBtn stays off.
// SearchBtn comes back when an input gets the focus or changes.
void TFormFind::ListState()
{
    SearchBtn->setDefault(false);
    SearchBtn->setEnabled(false);
    OkBtn->setDefault(true);
    OkBtn->setEnabled(!ListView->selectedItems().isEmpty());
}

bool TFormFind::Matches(const QString &text) const
{
    return SearchTextMatches(text, edText->text(), chWhole->isChecked(), chCase->isChecked());
}

// Scans the source in one pass without handling events, gathers the matches in rows and adds them
// to the list in one go. The rows of the previous run are deleted by clear.
void TFormFind::RunSearch()
{
    const TBusyScope busy;
    ShowInStatusBar(QStringLiteral("Поиск данных..."));
    ListView->setUpdatesEnabled(false);
    ListView->clear();
    SetDialogControlsEnabled(false);
    QList<QTreeWidgetItem *> rows;
    if (m_tree) {
        for (int i = 0, n = m_tree->Count(); i < n; ++i) {
            TKTreeNode *node = m_tree->NodeByIndex(i);
            if (!node || !Matches(node->text(0)))
                continue;
            auto *row = new QTreeWidgetItem(QStringList { node->text(0) });
            row->setIcon(0, node->icon(0));
            // The index in the source, not the position among the results: if nodes 2 and 7 match,
            // result rows 0 and 1 hold 2 and 7. Skipped nodes still count.
            row->setData(0, kSourceRole, i);
            rows << row;
        }
    } else if (m_list) {
        for (int i = 0, n = m_list->Count(); i < n; ++i) {
            QTreeWidgetItem *item = m_list->Item(i);
            bool found = false;
            // Each cell is compared on its own and the loop ends at the first hit, so a row
            // matching in several columns is listed once.
            for (int c = 0; c < item->columnCount() && !found; ++c)
                found = Matches(item->text(c));
            if (!found)
                continue;
            QStringList texts;
            for (int c = 0; c < item->columnCount(); ++c)
                texts << item->text(c);
            // A copy is needed because a QTreeWidgetItem can belong to only one tree widget; the
            // original stays in its list.
            auto *row = new QTreeWidgetItem(texts);
            row->setIcon(0, item->icon(0));
            for (int c = 0; c < item->columnCount(); ++c)
                row->setTextAlignment(c, Qt::Alignment(item->textAlignment(c)));
            row->setData(0, kSourceRole, i);
            rows << row;
        }
    }
    ListView->addTopLevelItems(rows);
    // Must come before the setFocus calls below, as Qt gives no keyboard focus to a disabled
    // widget.
    SetDialogControlsEnabled(true);
    QApplication::processEvents();
    if (rows.isEmpty()) {
        InfoBox(QStringLiteral("Строка \"%1\" не найдена!").arg(edText->text()));
        edText->setFocus(Qt::OtherFocusReason);
    } else {
        // Making the first match current also selects it, so Enter can jump to it at once.
        ListView->setCurrentItem(rows.first());
        ListView->setFocus(Qt::OtherFocusReason);
    }
    ListView->setUpdatesEnabled(true);
    ShowInStatusBar(QString());
    // The focused list keeps "Перейти" at hand.
    if (rows.isEmpty())
        FindState();
    else
        ListState();
}

// Turns the stored index back into an item of the source, which keeps ownership. The index holds
// only while the source keeps the order it had during RunSearch.
QTreeWidgetItem *TFormFind::ChosenSource() const
{
    const QList<QTreeWidgetItem *> selected = ListView->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int index = selected.first()->data(0, kSourceRole).toInt();
    if (m_tree)
        return m_tree->NodeByIndex(index);
    return m_list ? m_list->Item(index) : nullptr;
}

bool FindInListView(TKSortListView *ListView)
{
    if (!ListView)
        return false;
    TFormFind form(ListView->window());
    form.SetSource(ListView);
    if (form.exec() != QDialog::Accepted)
        return false;
    // Read while form still exists: the result rows holding the index are destroyed with it.
    QTreeWidgetItem *item = form.ChosenSource();
    if (!item)
        return false;
    ListView->SetSelected(item);
    ListView->scrollToItem(item);
    return true;
}

bool FindInTreeView(TKTreeView *TreeView)
{
    if (!TreeView)
        return false;
    TFormFind form(TreeView->window());
    form.SetSource(TreeView);
    if (form.exec() != QDialog::Accepted)
        return false;
    // The cast is valid because SetSource was given a tree, so ChosenSource returns what
    // NodeByIndex gave, a TKTreeNode.
    auto *node = static_cast<TKTreeNode *>(form.ChosenSource());
    if (!node)
        return false;
    TreeView->SetSelected(node);
    TreeView->scrollToItem(node);
    return true;
}
