/*
 * Gives list windows their quick search, sorting menus, row marking, printing and export. The
 * constructor creates the quick-search panel and the list, then the actions, and finally the menus
 * and buttons that refer to them. Sorting entries depend on the columns, so InitFormData() builds
 * them later, and MarkSortMenus() keeps their marks equal to the list's sort column. A reload is
 * bracketed by BeforeLoadData() and AfterLoadData(), which share the remembered row position and
 * the list's update lock. Find, print and export call functions from the shared hook table, and
 * their update handlers test that the function is there.
 */
#include "TmplList.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "FormStorage.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "ListWindowHooks.h"
#include "MessageBoxes.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char kFastFindHint[] = "Введите текст для поиска и нажмите [ Enter ] (или кнопку \"Поиск\")\n"
                             "Очистить поле - клавиша [ Esc ]";

// The entries BuildSortMenus puts into a sorting menu.
const char kSortEntryProperty[] = "kadrixSortEntry";

// The quick-search line: the edit fills the width less the button and 10 pixels, the button sits
// 4 pixels from the right edge with the edit's height; the panel is the edit's height plus 10.
class TListFindPanel : public QWidget
{
public:
    explicit TListFindPanel(QWidget *parent)
        : QWidget(parent)
    {
        // The fixed vertical policy makes the layout use the height from sizeHint() and give any
        // spare height to the list.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QLineEdit *edit = nullptr; // owned by the panel
    QToolButton *button = nullptr; // owned by the panel

    QSize sizeHint() const override
    {
        // The children are assigned after the panel is constructed, so a layout request may come
        // before they exist; the default hint serves until then.
        if (!edit || !button)
            return QWidget::sizeHint();
        return QSize(edit->sizeHint().width() + button->sizeHint().width() + 10,
            edit->sizeHint().height() + 10);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    void LayoutChildren()
    {
        if (!edit || !button)
            return;
        const int height = edit->sizeHint().height();
        const int buttonWidth = button->sizeHint().width();
        // In a panel 300 wide with a button of 60, the edit starts at 4 and is 300 - 60 - 10 = 230
        // wide, ending at 234. The button starts at 300 - 4 - 60 = 236, which leaves a gap of 2.
        // In a very narrow panel qMax() keeps the edit's width from going negative.
        edit->setGeometry(4, 5, qMax(0, width() - buttonWidth - 10), height);
        button->setGeometry(width() - 4 - buttonWidth, 5, buttonWidth, height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        LayoutChildren();
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            // A new font or style changes the children's size hints. updateGeometry() makes the
            // parent layout ask for the new height, and the explicit layout call covers the case
            // where the panel's size stays the same and no resize event follows.
            updateGeometry();
            LayoutChildren();
        }
    }
};

QMenu *sortMenu(QWidget *owner, const char *name)
{
    // The object name matters beyond lookup: BuildSortMenus() uses it as the prefix of the entry
    // names, and MarkSortMenus() recognises the entries by that prefix.
    auto *menu = new QMenu(QStringLiteral("Сортировка списка"), owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setToolTip(QStringLiteral("Сортировка списка"));
    menu->menuAction()->setStatusTip(QStringLiteral("Сортировка списка"));
    menu->setToolTipsVisible(true);
    return menu;
}

} // namespace

TListTemplate::TListTemplate(QWidget *parent)
    : TDataTemplate(parent)
{
    // The cast is unchecked: it relies on ClientPanel having a QVBoxLayout from the base class.
    // The panel is added before the list, which puts it on top.
    auto *client = static_cast<QVBoxLayout *>(ClientPanel->layout());
    auto *findPanel = new TListFindPanel(ClientPanel);
    FindPanel = findPanel;
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    edFastFind = new QLineEdit(FindPanel);
    edFastFind->setObjectName(QStringLiteral("edFastFind"));
    edFastFind->setToolTip(QString::fromUtf8(kFastFindHint));
    edFastFind->setStatusTip(QString::fromUtf8(kFastFindHint));
    btnFastFind = new QToolButton(FindPanel);
    btnFastFind->setObjectName(QStringLiteral("btnFastFind"));
    btnFastFind->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Until both pointers are set, the panel's size and layout methods do nothing of their own.
    findPanel->edit = edFastFind;
    findPanel->button = btnFastFind;
    client->addWidget(FindPanel);

    ListView = new TKSortListView(ClientPanel);
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->SetSortColumn(-1);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The states are refreshed before the popup opens, so its entries match the row under the
        // current selection.
        UpdateActions();
        PopupMenu->popup(ListView->viewport()->mapToGlobal(pos));
    });
    ListView->OnColumnClick = [this](TKSortListView *, int column) { ListViewColumnClick(column); };
    client->addWidget(ListView, 1);
    // Giving focus to the window as a whole passes it on to the list.
    setFocusProxy(ListView);

    // The order is fixed: CreateMenus() and setDefaultAction() use the action pointers that
    // CreateActions() fills, and the drop-down buttons use menus filled by CreateMenus().
    CreateActions();
    CreateMenus();
    // With a default action the button takes its text, icon and enabled state from FindFast, and a
    // click triggers that action.
    btnFastFind->setDefaultAction(FindFast);
    // The filter lets this window see the edit's keys and focus changes in eventFilter() without a
    // subclass of QLineEdit.
    edFastFind->installEventFilter(this);

    AddToolButtons({ Find, nullptr });
    AddDropDownButton(
        QStringLiteral("btnData"), QStringLiteral("Данные"), diDataMenu, DataPopupMenu);
    AddDropDownButton(QStringLiteral("btnOperations"), QStringLiteral("Операции"), diOperationsMenu,
        OperationsPopupMenu);
    AddDropDownButton(
        QStringLiteral("btnReports"), QStringLiteral("Отчеты"), diReportsMenu, ReportsPopupMenu);
    AddToolButtons({ nullptr, CloseSelect, CloseCancel });
}

TListTemplate::~TListTemplate() = default;

void TListTemplate::CreateActions()
{
    using T = TListTemplate;
    using K = QKeySequence;
    // Each row names the member that receives the action, then its texts, keys, picture and two
    // handlers. Lambdas are used where one method serves several actions, as with the sort
    // direction and the check mode; the three check actions share CheckUpdate().
    const TActionRow<T> actions[] = {
        { &T::Find, "Find", "Поиск", { K(Qt::Key_F7) }, "Поиск записи", diFind, &T::FindExecute,
            &T::FindUpdate },
        { &T::FindFast, "FindFast", "Поиск", {}, "Быстрый поиск", diFindFast, &T::FindFastExecute,
            &T::FindFastUpdate },
        { &T::ListSortAsc, "ListSortAsc", "по возрастанию", { K(Qt::CTRL | Qt::Key_B) },
            "Упорядочить по возрастанию", diSortAsc, [](T &w) { w.ListSortExecute(sdAscending); },
            [](T &w, QAction *a) { w.ListSortUpdate(a, sdAscending); } },
        { &T::ListSortDesc, "ListSortDesc", "по убыванию", { K(Qt::CTRL | Qt::Key_D) },
            "Упорядочить по убыванию", diSortDesc, [](T &w) { w.ListSortExecute(sdDescending); },
            [](T &w, QAction *a) { w.ListSortUpdate(a, sdDescending); } },
        { &T::ListGrid, "ListGrid", "Линии сетки", { K(Qt::CTRL | Qt::ALT | Qt::Key_L) },
            "Отображать линии сетки", -1, &T::ListGridExecute, &T::ListGridUpdate },
        { &T::MultiSelectOnOff, "MultiSelectOnOff", "Мультиобработка",
            { K(Qt::CTRL | Qt::ALT | Qt::Key_M) },
            "Переключение режима выделения и обработки нескольких записей одной командой",
            diMultiSelect, &T::MultiSelectOnOffExecute, &T::MultiSelectOnOffUpdate },
        { &T::SelectAll, "SelectAll", "Выделить все", { K(Qt::CTRL | Qt::Key_A) },
            "Выделить все строки", diSelectAll, &T::SelectAllExecute, &T::SelectAllUpdate },
        { &T::CheckAll, "CheckAll", "Отметить все", {}, "Отметить все строки", -1,
            [](T &w) { w.CheckExecute(TCheckMode::All); }, &T::CheckUpdate },
        { &T::CheckNone, "CheckNone", "Снять все", {}, "Снять отметки со всех строк", -1,
            [](T &w) { w.CheckExecute(TCheckMode::None); }, &T::CheckUpdate },
        { &T::CheckInverse, "CheckInverse", "Инвертировать", {},
            "Инвертировать отметки (отмеченные - снять, не отмеченные - установить)", -1,
            [](T &w) { w.CheckExecute(TCheckMode::Inverse); }, &T::CheckUpdate },
        { &T::ListCreateDynamicReport, "ListCreateDynamicReport", "Печать записи",
            { K(Qt::CTRL | Qt::Key_R) }, "Генерация текстового отчета для выделенной записи",
            diRecordPrint, &T::ListCreateDynamicReportExecute, &T::ListCreateDynamicReportUpdate },
        { &T::ListExportToExcel, "ListExportToExcel", "Экспорт в Excel",
            { K(Qt::CTRL | Qt::Key_E) }, "Экспорт данных в Microsoft Excel", diExportExcel,
            &T::ListExportToExcelExecute, &T::ListExportToExcelUpdate },
        { &T::ListExportToFile, "ListExportToFile", "Экспорт в файл", { K(Qt::CTRL | Qt::Key_F) },
            "Экспорт данных в файл CSV (текстовый файл с разделителями)", diExportFile,
            &T::ListExportToFileExecute, &T::ListExportToFileUpdate },
    };
    AddActions(*this, actions);
    // These four show a state, which their update handlers set through setChecked().
    for (QAction *a : { ListSortAsc, ListSortDesc, ListGrid, MultiSelectOnOff })
        a->setCheckable(true);
    for (QAction *a :
        { Find, FindFast, ListSortAsc, ListSortDesc, SelectAll, CheckAll, CheckNone, CheckInverse })
        a->setProperty("Category", QStringLiteral("Данные"));
    ListGrid->setProperty("Category", QStringLiteral("Вид"));
    MultiSelectOnOff->setProperty("Category", QStringLiteral("Правка"));
    for (QAction *a : { ListCreateDynamicReport, ListExportToExcel, ListExportToFile })
        a->setProperty("Category", QStringLiteral("Отчеты"));
}

void TListTemplate::CreateMenus()
{
    menuDataSort = sortMenu(this, "menuDataSort");
    popupDataSort = sortMenu(this, "popupDataSort");
    DataPopupSort = sortMenu(this, "DataPopupSort");
    // Three separate menus are needed because each gets entries of its own, with different names
    // and different shortcut handling. The leading null produces the separator above which
    // BuildSortMenus() later inserts the column entries.
    for (QMenu *menu : { menuDataSort, popupDataSort, DataPopupSort }) {
        FillMenu(menu, { nullptr, ListSortAsc, ListSortDesc });
        connect(menu, &QMenu::aboutToShow, this, &TListTemplate::UpdateActions);
    }

    FillMenu(menuEdit, { MultiSelectOnOff, SelectAll, nullptr, CloseSelect, CloseCancel });
    // The main menu and the context menu get the same contents but separate sorting submenus,
    // passed in as the second argument.
    const auto fillData = [this](QMenu *menu, QMenu *sort) {
        FillMenu(menu, { Find, Refresh, nullptr });
        menu->addMenu(sort);
        menu->addSeparator();
        menu->addActions({ CheckAll, CheckInverse, CheckNone });
    };
    fillData(menuData, menuDataSort);
    fillData(popupData, popupDataSort);
    const QList<QAction *> reports { ListCreateDynamicReport, ListExportToExcel, ListExportToFile };
    for (QMenu *menu : { menuReports, popupReports, OperationsPopupMenu, ReportsPopupMenu })
        FillMenu(menu, reports);

    FillMenu(PopupMenu, {});
    PopupMenu->addMenu(popupData);
    PopupMenu->addMenu(popupReports);
    PopupMenu->addSeparator();
    PopupMenu->addActions({ ListGrid, MultiSelectOnOff, SelectAll });

    DataPopupMenu->clear();
    DataPopupMenu->addMenu(DataPopupSort);
    DataPopupMenu->addSeparator();
    DataPopupMenu->addActions({ CheckAll, CheckInverse, CheckNone });
}

// ---- the sorting menus --------------------------------------------------------------------------

void TListTemplate::BuildSortMenus()
{
    // Rebuilds the column entries of all three sorting menus from the current header. Old entries
    // are removed first, so the method can be called again after the columns change.
    const int columns = ListView->columnCount();
    for (QMenu *menu : { menuDataSort, popupDataSort, DataPopupSort }) {
        const auto old = menu->actions();
        for (QAction *a : old) {
            // The property marks entries made by this method. The fixed ascending and descending
            // actions and the separator lack it, so they survive the rebuild.
            if (a->property(kSortEntryProperty).toBool()) {
                // Entries with a key were also added to the window, so they are taken out of it
                // along with the menu.
                removeAction(a);
                delete a;
            }
        }
        // The first separator is the insertion point. Inserting each new entry before the same
        // separator keeps them in the order of creation, above the direction actions. Without a
        // separator the pointer stays null and entries are appended.
        QAction *before = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator()) {
                before = a;
                break;
            }
        }
        // The keys a person presses reach the main menu's entries: the first entry with a key
        // takes it for the whole window, the others show it only.
        const bool keysHere = menu == menuDataSort;
        QList<QKeySequence> taken;
        const auto addEntry = [&](int tag, int nameIndex, const QString &caption,
                                  const QString &hint, const QKeySequence &key) {
            // The name is the menu's name plus an index. With three columns, menuDataSort gets
            // menuDataSort0 to menuDataSort2 for the columns and menuDataSort3 for the entry
            // without sorting, which takes the column count so that it cannot collide with a
            // column.
            auto *entry = new QAction(caption, menu);
            entry->setObjectName(menu->objectName() + QString::number(nameIndex));
            entry->setProperty(kSortEntryProperty, true);
            // The data holds the column to sort by, or -1 for none. SortEntryChosen() and
            // MarkSortMenus() read it back.
            entry->setData(tag);
            entry->setCheckable(true);
            entry->setToolTip(hint);
            entry->setStatusTip(hint);
            if (!key.isEmpty()) {
                entry->setShortcut(key);
                if (keysHere && !taken.contains(key)) {
                    taken << key;
                    // Adding the entry to the window makes its shortcut work while the menu is
                    // closed.
                    addAction(entry);
                } else {
                    // Widget context restricts the key to the menu itself, so the repeated text in
                    // the menu does not make the window's shortcut ambiguous.
                    entry->setShortcutContext(Qt::WidgetShortcut);
                }
            }
            connect(entry, &QAction::triggered, this, [this, entry] { SortEntryChosen(entry); });
            menu->insertAction(before, entry);
        };
        // This entry comes first in the menu although its name carries the highest index.
        addEntry(-1, columns, QStringLiteral("без сортировки"),
            QStringLiteral("Отключить сортировку данных"), QKeySequence());
        for (int i = 0; i < columns; ++i) {
            const QString caption = ListView->headerItem()->text(i);
            // The key comes from the first digit of the column index: column 3 gets Ctrl+3, and
            // column 12 gives "12", hence digit 1 and Ctrl+1. Column 1 has taken that key already,
            // so the entry for column 12 just displays it. Columns 0 to 9 each have a key of their
            // own.
            const int digit = QString::number(i).at(0).digitValue();
            addEntry(i, i, QStringLiteral("по столбцу '%1'").arg(caption),
                QStringLiteral("Упорядочить данные по столбцу '%1'").arg(caption),
                QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + digit)));
        }
    }
    // The new entries start unchecked, so the mark for the current sort column is set here.
    MarkSortMenus();
}

void TListTemplate::MarkSortMenus()
{
    for (QMenu *menu : { menuDataSort, popupDataSort, DataPopupSort }) {
        const QString name = menu->objectName();
        const auto entries = menu->actions();
        for (QAction *a : entries) {
            // The name prefix separates the column entries from the ascending and descending
            // actions, whose marks belong to ListSortUpdate().
            if (!a->isSeparator() && a->objectName().startsWith(name)) {
                a->setCheckable(true);
                // Comparing the stored column with SortColumn() leaves one entry marked in each
                // menu; when the list is unsorted, both values are -1 and the first entry gets the
                // mark.
                a->setChecked(a->data().toInt() == ListView->SortColumn());
            }
        }
    }
}

void TListTemplate::SortEntryChosen(QAction *entry)
{
    // Qt has already toggled the checkable entry by the time this runs. If the window is busy, the
    // sort is refused and the marks must be put back to the real sort column.
    if (!IsNotWait()) {
        MarkSortMenus();
        return;
    }
    {
        // The inner block ends the busy status before UpdateActions() below. Handlers that test
        // IsNotWait() would otherwise see the window as busy and disable their actions.
        TBusyStatus status(QStringLiteral("Сортировка данных..."));
        ListView->SetSortColumn(entry->data().toInt());
    }
    MarkSortMenus();
    UpdateActions();
}

void TListTemplate::ListViewColumnClick(int)
{
    // The clicked column is not used: the marks are read from the list's own sort column, whatever
    // the click did to it.
    MarkSortMenus();
}

// ---- window life --------------------------------------------------------------------------------

void TListTemplate::InitFormData()
{
    // The sorting menus are filled even when the base initialisation throws, and the exception is
    // then passed on unchanged. On that path the focus is not moved to the list.
    try {
        TDataTemplate::InitFormData();
    } catch (...) {
        BuildSortMenus();
        throw;
    }
    BuildSortMenus();
    ListView->setFocus(Qt::OtherFocusReason);
}

void TListTemplate::SetFormStyle()
{
    TDataTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    const QColor color = StyleColorToQColor(style.GridColor);
    // With an invalid style colour the list keeps its present background.
    if (color.isValid()) {
        QPalette p = ListView->palette();
        p.setColor(QPalette::Base, color);
        ListView->setPalette(p);
    }
    ApplyFont(style.GridFont, ListView);
    // The panel's visibility follows the style, so applying a changed style shows or hides quick
    // search.
    FindPanel->setVisible(style.DataFindPanel);
}

void TListTemplate::LoadFormSettings()
{
    TDataTemplate::LoadFormSettings();
    RestoreListView(this, ListView, true);
}

void TListTemplate::SaveFormSettings()
{
    // The list's layout is saved before the base settings, the reverse of the order used in
    // loading.
    SaveListView(this, ListView, true);
    TDataTemplate::SaveFormSettings();
}

void TListTemplate::BeforeLoadData()
{
    TDataTemplate::BeforeLoadData();
    // This opens an update block that AfterLoadData() closes with EndUpdate(); the two calls have
    // to stay paired.
    ListView->BeginUpdate();
    QTreeWidgetItem *selected = ListView->Selected();
    // The row is remembered by its position in the list, or -1 when none is selected.
    m_rememberedPosition = selected ? ListView->IndexOf(selected) : -1;
}

void TListTemplate::AfterLoadData()
{
    // The rows come in the order they were made; the list shows them in its sort order.
    if (ListView->SortColumn() >= 0)
        ListView->Sort();
    // The position applies to the sorted list, so it may now hold another record. If position 5
    // was remembered and six or more rows came back, the row at 5 is selected; with five rows or
    // fewer nothing is. A window that must return to a given record uses LocateRecord().
    if (m_rememberedPosition >= 0 && m_rememberedPosition < ListView->Count())
        ListView->SetSelected(ListView->Item(m_rememberedPosition));
    else
        ListView->SetSelected(nullptr);
    ListView->EndUpdate();
    // Scrolling waits until the update block is closed and the selection is final.
    ScrollSelectedIntoView(ListView);
    TDataTemplate::AfterLoadData();
}

void TListTemplate::LoadDataDone()
{
    TDataTemplate::LoadDataDone();
    // Written after the base step, so this count replaces any text that step put in the status
    // line.
    StatusBar->setSimpleText(QStringLiteral("Объектов: %1").arg(ListView->Count()));
}

void TListTemplate::LocateRecord(int Id)
{
    // The search result is handed on without a test; SetSelected() is given a null row in
    // AfterLoadData() too.
    ListView->SetSelected(FindItemByKey(ListView, Id));
    ScrollSelectedIntoView(ListView);
}

int TListTemplate::CurrentRecordId()
{
    return ItemKey(ListView->Selected());
}

QString TListTemplate::ExportTitle() const
{
    return windowTitle();
}

QString TListTemplate::ExportSheetName() const
{
    // The sheet is named after the list's object name, which the constructor sets to "ListView";
    // the visible title comes from ExportTitle().
    return ListView->objectName();
}

int TListTemplate::ExportOrientation() const
{
    return 0;
}

QString TListTemplate::ExportNotes() const
{
    return QString();
}

bool TListTemplate::RowsPresent() const
{
    // The common condition for actions that need rows: false while the window is busy, even if the
    // list is full.
    return IsNotWait() && ListView->Count() > 0;
}

// ---- the quick-search edit ----------------------------------------------------------------------

bool TListTemplate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edFastFind) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // Enter and Esc are consumed here, so neither the edit nor the window behind it acts
            // on them. Other keys are passed on, and so are the focus events after they are noted.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                FastFindKey(key);
                return true;
            }
            break;
        }
        case QEvent::FocusIn:
            FastFindFocus(true);
            break;
        case QEvent::FocusOut:
            FastFindFocus(false);
            break;
        default:
            break;
        }
    }
    return TDataTemplate::eventFilter(watched, event);
}

void TListTemplate::FastFindKey(int key)
{
    // Esc clears the text and leaves the focus in the edit.
    if (key == Qt::Key_Escape) {
        edFastFind->clear();
        return;
    }
    // With an empty list or empty text Enter does nothing. Otherwise the search goes through
    // ExecuteAction(), so the action's update handler still decides whether it may run.
    if (ListView->Count() > 0 && !edFastFind->text().isEmpty())
        ExecuteAction(FindFast);
}

void TListTemplate::FastFindFocus(bool in)
{
    if (in) {
        // The flag protects the saved shortcuts: a second focus-in without a focus-out between
        // them would store the already emptied list, and the original keys would be lost.
        if (m_selectKeysSuspended)
            return;
        m_selectKeysSuspended = true;
        m_suspendedSelectKeys = CloseSelect->shortcuts();
        // Window shortcuts are handled before an ordinary key press reaches the edit. While the
        // edit has the focus, the keys of CloseSelect are therefore removed, so that pressing one
        // of them does not choose a row and close the window.
        CloseSelect->setShortcuts(QList<QKeySequence>());
        return;
    }
    if (!m_selectKeysSuspended)
        return;
    m_selectKeysSuspended = false;
    CloseSelect->setShortcuts(m_suspendedSelectKeys);
}

// ---- action handlers
// ------------------------------------------------------------------------------

void TListTemplate::CloseSelectUpdate(QAction *action)
{
    // The base handler decides first, and the test below can just narrow its answer: an action the
    // base has disabled is not enabled again.
    TDataTemplate::CloseSelectUpdate(action);
    if (action->isEnabled()) {
        QTreeWidgetItem *row = ListView->Selected();
        // Choosing needs single-selection mode, a selected row and a key of zero or more; a row
        // with a negative key cannot be returned as the choice.
        action->setEnabled(!ListView->MultiSelect() && row && ItemKey(row) >= 0);
    }
}

void TListTemplate::FindExecute()
{
    // The hook is called without a test, and an empty std::function would throw. FindUpdate()
    // disables the action in that case, so the call has to come through ExecuteAction().
    KListWindowHooks().FindInListView(ListView);
}

void TListTemplate::FindUpdate(QAction *action)
{
    action->setEnabled(RowsPresent() && bool(KListWindowHooks().FindInListView));
}

void TListTemplate::FindFastExecute()
{
    const QString text = edFastFind->text();
    if (QTreeWidgetItem *row = FindItemByText(ListView, text)) {
        ListView->SetSelected(row);
        ScrollSelectedIntoView(ListView);
        // Moving the focus to the list also triggers the edit's focus-out, which gives CloseSelect
        // its shortcuts back. When nothing is found, the focus is not moved, so the text can be
        // corrected.
        ListView->setFocus(Qt::OtherFocusReason);
    } else {
        ErrorBox(QStringLiteral("Строка \"%1\" не найдена!").arg(text));
    }
}

void TListTemplate::FindFastUpdate(QAction *action)
{
    // Empty text disables the action and with it the button, since FindFast is the button's
    // default action.
    action->setEnabled(RowsPresent() && !edFastFind->text().isEmpty());
}

void TListTemplate::ListSortExecute(TSortDirection direction)
{
    TBusyStatus status(QStringLiteral("Сортировка данных..."));
    // Changes the direction alone; the sort column stays as it was.
    ListView->SetSortDirection(direction);
}

void TListTemplate::ListSortUpdate(QAction *action, TSortDirection direction)
{
    action->setEnabled(IsNotWait());
    // Both direction actions compare themselves with the list, so exactly the one that matches its
    // direction is marked.
    action->setChecked(ListView->SortDirection() == direction);
}

void TListTemplate::ListGridExecute()
{
    TBusyScope busy;
    ListView->SetGridLines(!ListView->GridLines());
}

void TListTemplate::ListGridUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
    action->setChecked(ListView->GridLines());
}

void TListTemplate::MultiSelectOnOffExecute()
{
    TBusyScope busy;
    // This also changes what other actions allow: SelectAll needs multiple selection, while
    // CloseSelect is disabled by it.
    ListView->SetMultiSelect(!ListView->MultiSelect());
}

void TListTemplate::MultiSelectOnOffUpdate(QAction *action)
{
    action->setEnabled(IsNotWait());
    action->setChecked(ListView->MultiSelect());
}

void TListTemplate::SelectAllExecute()
{
    TBusyStatus status(QStringLiteral("Подождите пожалуйста..."));
    // The update block lets the list take the whole selection change as one step.
    ListView->BeginUpdate();
    ListView->selectAll();
    ListView->EndUpdate();
}

void TListTemplate::SelectAllUpdate(QAction *action)
{
    action->setEnabled(RowsPresent() && ListView->MultiSelect());
}

void TListTemplate::CheckExecute(TCheckMode mode)
{
    TBusyStatus status(QStringLiteral("Подождите пожалуйста..."));
    ListView->BeginUpdate();
    for (int i = 0; i < ListView->Count(); ++i) {
        QTreeWidgetItem *row = ListView->Item(i);
        // All gives true for each row and None gives false. Inverse negates the present mark, so
        // rows ticked yes, no, yes become no, yes, no.
        const bool ticked
            = mode == TCheckMode::All || (mode == TCheckMode::Inverse && !ListView->Checked(row));
        ListView->SetChecked(row, ticked);
    }
    ListView->EndUpdate();
}

void TListTemplate::CheckUpdate(QAction *action)
{
    // Serves the three check actions alike: they need rows and a list that shows check boxes.
    action->setEnabled(RowsPresent() && ListView->CheckBoxes());
}

void TListTemplate::ListCreateDynamicReportExecute()
{
    KListWindowHooks().ShowListItemPrint(ListView->Selected());
}

void TListTemplate::ListCreateDynamicReportUpdate(QAction *action)
{
    // The selected row is tested here because the execute method passes it to the hook without
    // looking at it.
    action->setEnabled(
        IsNotWait() && ListView->Selected() && bool(KListWindowHooks().ShowListItemPrint));
}

void TListTemplate::ListExportToExcelExecute()
{
    // The true asks for the parameters to be restored, and the last argument, the attribution, is
    // left empty.
    KListWindowHooks().ExportListToExcel(ListView, ExportTitle(), ExportSheetName(), true,
        ExportOrientation(), ExportNotes(), QString());
}

void TListTemplate::ListExportToExcelUpdate(QAction *action)
{
    // Rows are not required, unlike for Find: an empty list can be exported as well, here and in
    // the CSV export.
    action->setEnabled(IsNotWait() && bool(KListWindowHooks().ExportListToExcel));
}

void TListTemplate::ListExportToFileExecute()
{
    // The empty name makes the export ask for one. The name written back is not used afterwards,
    // so the next export asks again.
    QString fileName;
    KListWindowHooks().ExportListToCsv(ListView, fileName, true);
}

void TListTemplate::ListExportToFileUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && bool(KListWindowHooks().ExportListToCsv));
}
