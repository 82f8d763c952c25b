/*
 * Builds the data filter dialog and the forms that edit single filter items. The dialog shows each
 * visible item of a TKDbFilter as a row that carries the item's index; ticks and edits go straight
 * to the item, and the row is then redrawn from it. Since redrawing also raises itemChanged,
 * m_filling marks changes made by the code so that RowChanged ignores them. The item forms add
 * their controls to a common Body, and those with a mode list pass the chosen mode to
 * OnModeChange, first when shown and then on each change. InstallFilterDialog registers the dialog
 * with TKDbFilter.
 */
#include "FormDbFilter.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "KDFItem.h"
#include "KDbFilter.h"
#include "KelFloatEdit.h"
#include "KelListView.h"
#include "KelSpin64.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <limits>

namespace {

// Role in column 0 that holds the item's index in the filter's Items(), not the row number.
constexpr int ItemRole = Qt::UserRole + 1;

} // namespace

// ---- the filter dialog --------------------------------------------------------------------------

TFormDbFilter::TFormDbFilter(QWidget *parent)
    : TEditorsTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbFilter"));
    setWindowTitle(QStringLiteral("Фильтр данных..."));
    setMinimumWidth(496);
    // Wide enough at first for the whole tool bar, file buttons included.
    resize(680, 420);
    ListView->SetCheckBoxes(true);
    // Rows stay in the order of the filter's items. That order has a meaning, because an item's
    // operator joins it to the items before it.
    ListView->SetSortColumn(-1);
    ListView->SetSortOnHeaderClick(false);
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({ QStringLiteral("Статус"), QStringLiteral("Столбец таблицы"),
        QStringLiteral("Значение") });
    ListView->header()->setStretchLastSection(true);
    ListView->header()->resizeSection(0, 80);
    ListView->header()->resizeSection(1, 200);

    // Each update callback below passes its own condition through this helper, so an action is
    // also disabled while the application is busy.
    const auto idle = [](QAction *a, bool enabled) { a->setEnabled(enabled && IsNotWait()); };
    const auto hasRows = [this] { return m_filter && ListView->Count() > 0; };
    ClearAll = AddAction(
        QStringLiteral("ClearAll"), QStringLiteral("Очистить"), {},
        QStringLiteral("Отключить все элементы фильтра"), -1, [this] { SetAllChecked(false); },
        [idle, hasRows](QAction *a) { idle(a, hasRows()); });
    // Resets every item to its default state and redraws the rows from the items. Unlike
    // SetAllChecked, it works on the items first and lets the ticks follow.
    ResetAll = AddAction(
        QStringLiteral("ResetAll"), QStringLiteral("Сброс"), {},
        QStringLiteral("Установить фильтр по умолчанию"), -1,
        [this] {
            TBusyScope busy;
            // SetChecked in RefreshRow raises itemChanged; without the flag, RowChanged would run
            // for each row in the middle of the reset.
            m_filling = true;
            for (int i = 0; i < ListView->Count(); ++i) {
                if (TKDFItem *item = ItemOf(ListView->Item(i)))
                    item->ResetState();
                RefreshRow(ListView->Item(i));
            }
            m_filling = false;
            // Done once after the loop, when all items have their final state, since RefreshRow
            // leaves the operator column alone.
            RefreshOperators();
        },
        [idle, hasRows](QAction *a) { idle(a, hasRows()); });
    ActiveAll = AddAction(
        QStringLiteral("ActiveAll"), QStringLiteral("Уст.все"), {},
        QStringLiteral("Включить все элементы фильтра"), -1, [this] { SetAllChecked(true); },
        [idle, hasRows](QAction *a) { idle(a, hasRows()); });
    ItemProperties = AddAction(
        QStringLiteral("ItemProperties"), QStringLiteral("Свойства"), {},
        QStringLiteral("Изменить свойства выделенного элемента"), -1, [this] { EditSelected(); },
        [this, idle](QAction *a) {
            TKDFItem *item = ItemOf(ListView->Selected());
            idle(a, item && item->Enabled() && !item->Blocked());
        });
    // The file actions need a dataset behind the filter as well as rows, a stricter condition than
    // hasRows.
    const auto hasDataSet
        = [this] { return m_filter && m_filter->DataSet() && ListView->Count() > 0; };
    LoadFromFile = AddAction(
        QStringLiteral("LoadFromFile"), QStringLiteral("Загрузить из файла"), {},
        QStringLiteral("Загрузить параметры фильтра из файла"), -1, [this] { LoadFilterFile(); },
        [idle, hasDataSet](QAction *a) { idle(a, hasDataSet()); });
    LoadFromFile->setIconText(QStringLiteral("Из файла"));
    SaveToFile = AddAction(
        QStringLiteral("SaveToFile"), QStringLiteral("Сохранить в файл"), {},
        QStringLiteral("Сохранить параметры фильтра в файле"), -1, [this] { SaveFilterFile(); },
        [idle, hasDataSet](QAction *a) { idle(a, hasDataSet()); });
    SaveToFile->setIconText(QStringLiteral("В файл"));
    // The exclusive-or flips just this one option and keeps the others. The tick is not kept here:
    // the update callback reads it back from the filter's options, so the action also follows
    // changes made elsewhere.
    RestoreFilter = AddAction(
        QStringLiteral("RestoreFilter"), QStringLiteral("Автосохранение состояния"), {},
        QStringLiteral("Восстановить параметры фильтра при следующем запросе данных"), -1,
        [this] { m_filter->SetOptions(m_filter->Options() ^ foStoreItemsState); },
        [this](QAction *a) {
            // Remembering the state has an effect only for a filter that stores itself, so the
            // action is disabled when StoreInIniFile is off.
            a->setEnabled(m_filter && m_filter->StoreInIniFile() && IsNotWait());
            a->setChecked(m_filter && m_filter->Options().testFlag(foStoreItemsState));
        });
    RestoreFilter->setCheckable(true);
    RequeryFilter = AddAction(
        QStringLiteral("RequeryFilter"), QStringLiteral("Вызов диалога при старте"), {},
        QStringLiteral("Вызов диалога выбора параметров фильтра при каждом запросе данных с "
                       "сервера"),
        -1, [this] { m_filter->SetOptions(m_filter->Options() ^ foDialogOnActivate); },
        [this](QAction *a) {
            a->setEnabled(m_filter && IsNotWait());
            a->setChecked(m_filter && m_filter->Options().testFlag(foDialogOnActivate));
        });
    RequeryFilter->setCheckable(true);

    AddToolButtons({ ClearAll, ResetAll, ActiveAll, nullptr, ItemProperties, nullptr, LoadFromFile,
        SaveToFile, nullptr, CloseOk, CloseCancel });
    // Inserting each entry before the same old first action keeps the order of the calls: load,
    // save, separator, then the former entries. For an empty menu value(0) is null, and Qt then
    // appends.
    QAction *fileFirst = menuFile->actions().value(0);
    menuFile->insertAction(fileFirst, LoadFromFile);
    menuFile->insertAction(fileFirst, SaveToFile);
    menuFile->insertSeparator(fileFirst);
    menuEdit->addActions({ ClearAll, ResetAll });
    // The menu needs a longer text than the tool button's "Уст.все", and a QAction has one text
    // for menus, so a second action forwards its trigger to ActiveAll.
    QAction *activeAllEntry = menuEdit->addAction(QStringLiteral("Включить все"));
    activeAllEntry->setToolTip(ActiveAll->toolTip());
    connect(activeAllEntry, &QAction::triggered, this, [this] { ExecuteAction(ActiveAll); });
    // The forwarding action has no update callback of its own; it copies the enabled state
    // whenever ActiveAll reports a change.
    connect(ActiveAll, &QAction::changed, activeAllEntry,
        [this, activeAllEntry] { activeAllEntry->setEnabled(ActiveAll->isEnabled()); });
    menuEdit->addSeparator();
    menuEdit->addAction(ItemProperties);
    QAction *serviceFirst = menuService->actions().value(0);
    menuService->insertAction(serviceFirst, RestoreFilter);
    menuService->insertAction(serviceFirst, RequeryFilter);
    menuService->insertSeparator(serviceFirst);
    QAction *popupFirst = PopupMenu->actions().value(0);
    QAction *popupActiveAll = new QAction(QStringLiteral("Включить все"), PopupMenu);
    connect(popupActiveAll, &QAction::triggered, this, [this] { ExecuteAction(ActiveAll); });
    connect(ActiveAll, &QAction::changed, popupActiveAll,
        [this, popupActiveAll] { popupActiveAll->setEnabled(ActiveAll->isEnabled()); });
    // A null entry stands for a separator. The casts are needed because the element type of a
    // braced list in a range-for is deduced, and a bare nullptr would not match QAction*.
    for (QAction *a : { ClearAll, ResetAll, popupActiveAll, static_cast<QAction *>(nullptr),
             ItemProperties, static_cast<QAction *>(nullptr), LoadFromFile, SaveToFile,
             static_cast<QAction *>(nullptr), RestoreFilter, RequeryFilter,
             static_cast<QAction *>(nullptr) }) {
        if (a)
            PopupMenu->insertAction(popupFirst, a);
        else
            PopupMenu->insertSeparator(popupFirst);
    }
    // Shows the entry in bold, in line with the double click, which runs the same action.
    PopupMenu->setDefaultAction(ItemProperties);

    connect(ListView, &QTreeWidget::itemChanged, this, &TFormDbFilter::RowChanged);
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row) {
        // Double clicks also arrive for rows that can't be selected, so the item under the mouse
        // is checked here and not the selected one.
        TKDFItem *item = ItemOf(row);
        if (item && item->Enabled() && !item->Blocked())
            ExecuteAction(ItemProperties);
    });
}

TFormDbFilter::~TFormDbFilter() = default;

// Maps a row to its filter item through the stored index. Gives null for a null row, for no filter
// and for an index outside the current list, so callers test just the result.
TKDFItem *TFormDbFilter::ItemOf(QTreeWidgetItem *row) const
{
    if (!row || !m_filter)
        return nullptr;
    const int index = row->data(0, ItemRole).toInt();
    const QList<TKDFItem *> &items = m_filter->Items();
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

// Searches the rows instead of using the item's index, because hidden items have no row and shift
// the numbers: with item 1 hidden, item 2 is in row 1. Returns null for an item without a row.
QTreeWidgetItem *TFormDbFilter::RowOf(TKDFItem *item) const
{
    for (int i = 0; i < ListView->Count(); ++i) {
        if (ItemOf(ListView->Item(i)) == item)
            return ListView->Item(i);
    }
    return nullptr;
}

// Rebuilds the list for another filter; setting the same filter again does nothing, so it can't
// serve as a refresh. A null filter leaves the list empty. The filter isn't taken over and must
// outlive its use by the dialog.
void TFormDbFilter::SetFilter(TKDbFilter *filter)
{
    if (filter == m_filter)
        return;
    TBusyScope busy;
    // Rows raise itemChanged while they are being set up, and until ItemRole is set a row's index
    // reads as 0, which would point to the first item.
    m_filling = true;
    // The old rows go before m_filter changes, as their indexes belong to the old filter's items.
    ListView->clear();
    m_filter = filter;
    if (m_filter) {
        const QList<TKDFItem *> &items = m_filter->Items();
        for (int i = 0; i < items.size(); ++i) {
            TKDFItem *item = items.at(i);
            if (!item->Visible())
                continue;
            QTreeWidgetItem *row = ListView->AddItem(
                item->OperatorText(false), { item->FieldCaption(), item->GetText() });
            // The index counts hidden items too. With items 0, 1 and 2 and item 1 hidden, the two
            // rows carry 0 and 2.
            row->setData(0, ItemRole, i);
            ListView->SetChecked(row, item->IsUsed());
            // Disabled and blocked items are listed, but neither switched nor selected.
            if (!item->Enabled() || item->Blocked())
                row->setFlags(row->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable));
        }
    }
    m_filling = false;
    ShowItemsCount();
}

// Reads the operator text of every row anew, not only of the row that changed, because an operator
// describes how an item joins the others.
void TFormDbFilter::RefreshOperators()
{
    TBusyScope busy;
    // The previous value is restored at the end, so the method can be called both inside a longer
    // fill and on its own.
    const bool filling = m_filling;
    m_filling = true;
    for (int i = 0; i < ListView->Count(); ++i) {
        QTreeWidgetItem *row = ListView->Item(i);
        if (TKDFItem *item = ItemOf(row))
            row->setText(0, item->OperatorText(false));
    }
    m_filling = filling;
}

// Copies the item's state into the tick and the value column. The item is the source here, never
// the row; the operator column is left to RefreshOperators.
void TFormDbFilter::RefreshRow(QTreeWidgetItem *row)
{
    TKDFItem *item = ItemOf(row);
    if (!item)
        return;
    // Saved and restored, not simply cleared: callers such as ResetAll and LoadFilterFile loop
    // over rows with the flag set, and clearing it after the first row would let the next changes
    // through to RowChanged.
    const bool filling = m_filling;
    m_filling = true;
    ListView->SetChecked(row, item->IsUsed());
    row->setText(2, item->GetText());
    m_filling = filling;
}

// Only changes the ticks. m_filling stays off on purpose, so each changed tick raises itemChanged
// and RowChanged switches the item, with its error handling. Disabled and blocked items are passed
// over.
void TFormDbFilter::SetAllChecked(bool checked)
{
    TBusyScope busy;
    for (int i = 0; i < ListView->Count(); ++i) {
        QTreeWidgetItem *row = ListView->Item(i);
        TKDFItem *item = ItemOf(row);
        if (item && item->Enabled() && !item->Blocked())
            ListView->SetChecked(row, checked);
    }
}

// Carries a tick made by the user or by SetAllChecked over to the item, then redraws the row from
// what the item has become.
void TFormDbFilter::RowChanged(QTreeWidgetItem *row, int column)
{
    Q_UNUSED(column)
    if (m_filling)
        return;
    TKDFItem *item = ItemOf(row);
    if (!item)
        return;
    const bool checked = ListView->Checked(row);
    // itemChanged also comes for changes of text or other data. If tick and item agree, there is
    // nothing to switch.
    if (checked == item->IsUsed())
        return;
    // Puts the tick back to the item's state, since such an item can't be switched here.
    if (!item->Enabled() || item->Blocked()) {
        RefreshRow(row);
        return;
    }
    try {
        item->SetCurActive(checked);
    } catch (const std::exception &e) {
        // The row is redrawn before the message appears, so the tick already shows the item's real
        // state behind it.
        RefreshRow(row);
        HandleExcept(e, this, QStringLiteral("Ошибка настройки фильтра данных!"));
        return;
    }
    // The item has the last word: if it didn't take the requested state, the tick goes back to
    // IsUsed().
    RefreshRow(row);
    RefreshOperators();
}

// Opens the item's own editor next to its value cell. The checks repeat those of the
// ItemProperties update callback, so the method holds even if the action's state is out of date.
void TFormDbFilter::EditSelected()
{
    QTreeWidgetItem *row = ListView->Selected();
    TKDFItem *item = ItemOf(row);
    if (!item || !item->Enabled() || item->Blocked())
        return;
    try {
        // With this option an unused item is switched on before editing, provided that it is
        // ready; otherwise it stays off.
        if (m_filter->Options().testFlag(foItemActivateOnChange) && !item->IsUsed())
            item->SetCurActive(item->IsReady());
        // The editor is placed at the left edge of the value column, near the bottom of the row.
        // With the row starting at 0 and columns of 80 and 200 pixels, x is 281. The rectangle is
        // in viewport coordinates, hence the mapping through viewport() and not the list itself.
        const QRect rect = ListView->visualItemRect(row);
        const QPoint local(rect.left() + ListView->columnWidth(0) + ListView->columnWidth(1) + 1,
            rect.bottom() - 1);
        const QPoint screen = ListView->viewport()->mapToGlobal(local);
        // A true result redraws this row, then the operators of all rows.
        if (item->Edit(screen.x(), screen.y())) {
            ListView->BeginUpdate();
            RefreshRow(row);
            ListView->EndUpdate();
            RefreshOperators();
        }
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка настройки фильтра данных!"));
    }
}

// Asks for a filter file, to save or to load. An empty string means that the user cancelled, and
// both callers then stop without a message.
QString TFormDbFilter::AskFilterFile(bool save)
{
    QFileDialog dialog(this,
        save ? QStringLiteral("Сохранить в файл") : QStringLiteral("Загрузить из файла"),
        QCoreApplication::applicationDirPath());
    dialog.setObjectName(QStringLiteral("FilterFileDialog"));
    // Qt's own dialog: the same on every desktop, and answerable offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Saving into an existing file adds a section to it; the question about the section is ours.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Loading accepts only a file that exists; saving also takes a new name, which gets the flt
    // suffix if it has none.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Фильтры, наборы фильтров (*.flt)"));
    dialog.setDefaultSuffix(QStringLiteral("flt"));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(
        QFileDialog::Accept, save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

// Loads the settings into the present filter. Its rows are kept and only redrawn, as their stored
// indexes still lead to the same list of items.
void TFormDbFilter::LoadFilterFile()
{
    const QString fileName = AskFilterFile(false);
    if (fileName.isEmpty())
        return;
    try {
        // The busy scope starts after the file dialog and ends with the try block. On an exception
        // it is already gone when the handler shows its message.
        TBusyScope busy;
        m_filter->LoadFromFile(fileName);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки фильтра из файла!"));
        return;
    }
    m_filling = true;
    for (int i = 0; i < ListView->Count(); ++i)
        RefreshRow(ListView->Item(i));
    m_filling = false;
    RefreshOperators();
}

void TFormDbFilter::SaveFilterFile()
{
    // The name is asked for outside the busy scope, as in LoadFilterFile, so the scope covers the
    // writing alone.
    const QString fileName = AskFilterFile(true);
    if (fileName.isEmpty())
        return;
    try {
        TBusyScope busy;
        m_filter->SaveToFile(fileName);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка сохранения фильтра в файл!"));
    }
}

// When the dialog opens at the start of a data request, it can't be cancelled. The base class goes
// first, so its update can't enable the action again after this.
void TFormDbFilter::CloseCancelUpdate(QAction *action)
{
    TEditorsTemplate::CloseCancelUpdate(action);
    if (m_atStart)
        action->setEnabled(false);
}

// Runs the dialog modally for one filter and returns true only if it was accepted. Items change
// while the dialog is open, not when OK is pressed, so the result tells how it was closed and not
// whether anything changed.
bool TFormDbFilter::ShowFilterDialog(TKDbFilter &filter, bool atStart)
{
    TFormDbFilter dialog(QApplication::activeWindow());
    {
        // The inner block ends the busy scope before exec(). Otherwise it would last as long as
        // the dialog, whose actions are enabled only when the application isn't busy.
        TBusyScope busy;
        dialog.SetFilter(&filter);
    }
    dialog.SetAtStart(atStart);
    return dialog.exec() == QDialog::Accepted;
}

// Registers a static function with the filter class, so the filter reaches the form through a
// plain function.
void InstallFilterDialog()
{
    TKDbFilter::SetDialogForm(&TFormDbFilter::ShowFilterDialog);
}

// ---- the item editors ---------------------------------------------------------------------------

TFormDbFilterItem::TFormDbFilterItem(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem"));
    setWindowTitle(QStringLiteral("Свойства фильтра"));
    SetEnterAsTab(true);
    auto *layout = new QVBoxLayout(ClientArea());
    auto *fieldPanel = new QGroupBox(QStringLiteral("Столбец таблицы:"), ClientArea());
    auto *fieldLayout = new QVBoxLayout(fieldPanel);
    FieldLabel = new QLabel(fieldPanel);
    FieldLabel->setObjectName(QStringLiteral("FieldLabel"));
    QFont bold = FieldLabel->font();
    bold.setBold(true);
    FieldLabel->setFont(bold);
    fieldLayout->addWidget(FieldLabel);
    layout->addWidget(fieldPanel);

    auto *flags = new QHBoxLayout;
    cbActive = new QCheckBox(QStringLiteral("Фильтр активен"), ClientArea());
    cbActive->setObjectName(QStringLiteral("cbActive"));
    cbActive->setToolTip(QStringLiteral("Использовать отбор данных по данному полю"));
    cbInvert = new QCheckBox(QStringLiteral("Инвертировать"), ClientArea());
    cbInvert->setObjectName(QStringLiteral("cbInvert"));
    cbInvert->setToolTip(QStringLiteral("Выбрать данные, не удовлетворяющие заданному условию"));
    flags->addWidget(cbActive);
    flags->addWidget(cbInvert);
    flags->addStretch();
    layout->addLayout(flags);

    auto *operation = new QHBoxLayout;
    auto *operationLabel = new QLabel(QStringLiteral("Режим слияния:"), ClientArea());
    cbOperation = new QComboBox(ClientArea());
    cbOperation->setObjectName(QStringLiteral("cbOperation"));
    cbOperation->setToolTip(
        QStringLiteral("Оператор сложения с другими (предыдущими) элементами фильтра"));
    operationLabel->setBuddy(cbOperation);
    operation->addWidget(operationLabel);
    operation->addWidget(cbOperation, 1);
    layout->addLayout(operation);

    // Derived forms put their controls into Body through BodyLayout. It takes all spare height, so
    // the common part above keeps its size.
    Body = new QWidget(ClientArea());
    BodyLayout = new QVBoxLayout(Body);
    BodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Body, 1);
    if (OkBtn)
        OkBtn->setDefault(true);
}

TFormDbFilterItem::~TFormDbFilterItem() = default;

// Adds the mode combo with its label; an empty caption selects the standard text. The entries go
// in before the signal is connected, so filling them doesn't call OnModeChange.
void TFormDbFilterItem::AddModeList(const QStringList &entries, const QString &caption)
{
    ModeLabel
        = new QLabel(caption.isEmpty() ? QStringLiteral("Режим отбора записей:") : caption, Body);
    cbMode = new QComboBox(Body);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    cbMode->setToolTip(QStringLiteral("Режим отбора записей"));
    cbMode->setMaxVisibleItems(20);
    cbMode->addItems(entries);
    ModeLabel->setBuddy(cbMode);
    BodyLayout->addWidget(ModeLabel);
    BodyLayout->addWidget(cbMode);
    // StartControl and EndControl are read when the signal comes, not when it is connected,
    // because derived constructors set them after this call. Until the form has been shown, mode
    // changes made while it is being prepared are ignored.
    connect(cbMode, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_shown && OnModeChange)
            OnModeChange(StartControl, EndControl, index);
    });
}

// On the first show only, adjusts the tool buttons and applies the current mode once. This makes
// up for the mode changes that m_shown held back, so the controls match the mode from the
// beginning.
void TFormDbFilterItem::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // A font 16 pixels high gives buttons of 24; buttons of 20 pixels or less keep their height.
    const int height = fontMetrics().height() + 8;
    for (QToolButton *button : findChildren<QToolButton *>()) {
        if (button->height() > 20)
            button->setFixedHeight(height);
    }
    if (OnModeChange && cbMode)
        OnModeChange(StartControl, EndControl, cbMode->currentIndex());
}

TFormDbFilterItem_String::TFormDbFilterItem_String(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_String"));
    setWindowTitle(QStringLiteral("Фильтр по строке"));
    auto *label = new QLabel(QStringLiteral("Условие отбора:"), Body);
    cbValue = new QComboBox(Body);
    cbValue->setObjectName(QStringLiteral("cbValue"));
    cbValue->setEditable(true);
    // Text typed by the user stays in the edit field and isn't added to the list when Enter is
    // pressed.
    cbValue->setInsertPolicy(QComboBox::NoInsert);
    cbValue->setToolTip(QStringLiteral("Строка или часть строки"));
    label->setBuddy(cbValue);
    cbCaseSensitive = new QCheckBox(QStringLiteral("Учитывать регистр символов"), Body);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    BodyLayout->addWidget(label);
    BodyLayout->addWidget(cbValue);
    BodyLayout->addWidget(cbCaseSensitive);
    StartControl = cbValue;
    EndControl = cbCaseSensitive;
}

TFormDbFilterItem_Date::TFormDbFilterItem_Date(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Date"));
    setWindowTitle(QStringLiteral("Фильтр по дате"));
    // The mode list comes first, so it stands above the pickers; AddPeriodPickers then sets the
    // two controls that OnModeChange receives.
    AddModeList(DateModeEntries());
    AddPeriodPickers(this, deStart, deEnd);
    cbDays = AddAnniversaryDays(this);
}

// Adds the row with the number of days and returns its combo box, for the caller to keep. Shared
// by the date form and the combined value and date form.
QComboBox *AddAnniversaryDays(TFormDbFilterItem *form)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(QStringLiteral("Годовщина в ближайшие (дней):"), form->Body);
    auto *days = new QComboBox(form->Body);
    days->setObjectName(QStringLiteral("cbDays"));
    days->setToolTip(QStringLiteral("Число дней для режима \"годовщина в ближайшие N дней\""));
    // The number is stored as item data besides the text, so it can be read without parsing.
    for (int n : kAnniversaryDays)
        days->addItem(QString::number(n), n);
    label->setBuddy(days);
    row->addWidget(label);
    row->addWidget(days);
    row->addStretch();
    form->BodyLayout->addLayout(row);
    return days;
}

// Creates the two date fields, returns them through the reference parameters and makes them the
// form's StartControl and EndControl. Captions stand above the fields, one column for each end of
// the period.
void AddPeriodPickers(TFormDbFilterItem *form, QDateEdit *&start, QDateEdit *&end)
{
    QWidget *body = form->Body;
    auto *grid = new QHBoxLayout;
    const auto picker = [body, grid](const QString &caption, const QString &name) {
        auto *column = new QVBoxLayout;
        auto *label = new QLabel(caption, body);
        auto *edit = new QDateEdit(body);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        label->setBuddy(edit);
        column->addWidget(label);
        column->addWidget(edit);
        grid->addLayout(column);
        return edit;
    };
    start = picker(QStringLiteral("Начало периода:"), QStringLiteral("deStart"));
    end = picker(QStringLiteral("Окончание периода:"), QStringLiteral("deEnd"));
    form->BodyLayout->addLayout(grid);
    form->StartControl = start;
    form->EndControl = end;
    // Leaving one end of an open period keeps the period the right way round.
    QDateEdit *s = start, *e = end;
    // The field just left wins and pulls the other along: with a start on the 10th and an end on
    // the 1st, leaving the start moves the end to the 10th. A disabled end isn't touched, as the
    // mode doesn't use it. setDate doesn't raise editingFinished, so the two handlers can't call
    // each other.
    QObject::connect(s, &QDateEdit::editingFinished, form, [s, e] {
        if (e->isEnabled() && s->date() > e->date())
            e->setDate(s->date());
    });
    QObject::connect(e, &QDateEdit::editingFinished, form, [s, e] {
        if (s->isEnabled() && s->date() > e->date())
            s->setDate(e->date());
    });
}

// The position of a text in this list is what OnModeChange gets as the mode, so the order is part
// of the meaning: an entry put in the middle shifts all modes after it.
QStringList NumbersModeEntries()
{
    return { QStringLiteral("значение не задано (null)"), QStringLiteral("равно указанному (=)"),
        QStringLiteral("больше укзанного (>)"), QStringLiteral("больше или равно указанного (>=)"),
        QStringLiteral("меньше указанного (<)"), QStringLiteral("меньше или равно указанного (<=)"),
        QStringLiteral("диапазон значений включительно (>.<)") };
}

// Decides by mode which value can be entered. A lower bound and the value for "equal" go into
// start, an upper bound into end: "less than" enables only end, a range both, and a mode not named
// here, such as null, neither.
void ApplyNumbersModeRules(QWidget *start, QWidget *end, int mode)
{
    start->setEnabled(
        mode == emnEqual || mode == emnMore || mode == emnMoreEq || mode == emnBetween);
    end->setEnabled(mode == emnLess || mode == emnLessEq || mode == emnBetween);
}

// Fills both pickers with the dates that the mode implies, then enables those the user may set. A
// disabled picker still shows its date, so the user can see the period a fixed mode stands for.
void ApplyDateModeRules(
    QDateEdit *start, QDateEdit *end, int mode, const QDate &value1, const QDate &value2)
{
    // The item's day 0 (none given) shows as today.
    const auto shown
        = [](const QDate &day) { return day.isValid() && day != kKDFZeroDate ? day : KDFToday(); };
    // Both ends are worked out from one reading of the current day.
    const QDate today = KDFToday();
    start->setDate(shown(KDFStartDate(mode, value1, today)));
    end->setDate(shown(KDFEndDate(mode, value2, today)));
    // A single day and "after" are entered in start, "before" in end, a period in both; in all
    // other modes the dates are for display.
    start->setEnabled(mode == emdEqual || mode == emdAfter || mode == emdPeriod);
    end->setEnabled(mode == emdBefore || mode == emdPeriod);
}

TFormDbFilterItem_Null::TFormDbFilterItem_Null(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Null"));
    setWindowTitle(QStringLiteral("Фильтр по пустому значению"));
    // Radio buttons with the same parent exclude each other, so the group box is all that's needed
    // to allow one choice.
    auto *group = new QGroupBox(QStringLiteral(" Режим отбора записей "), Body);
    auto *layout = new QVBoxLayout(group);
    rbNull = new QRadioButton(QStringLiteral("Значение не задано (null)"), group);
    rbNull->setObjectName(QStringLiteral("rbNull"));
    rbNotNull
        = new QRadioButton(QStringLiteral("Любое действительное значение (кроме null)"), group);
    rbNotNull->setObjectName(QStringLiteral("rbNotNull"));
    layout->addWidget(rbNull);
    layout->addWidget(rbNotNull);
    BodyLayout->addWidget(group);
}

TFormDbFilterItem_Boolean::TFormDbFilterItem_Boolean(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Boolean"));
    setWindowTitle(QStringLiteral("Фильтр по логическому полю"));
    // The mode combo starts without entries here, so its current index is -1 until some are added.
    AddModeList({});
}

TFormDbFilterItem_Integer::TFormDbFilterItem_Integer(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Integer"));
    setWindowTitle(QStringLiteral("Фильтр по числовым значениям"));
    AddModeList(NumbersModeEntries());
    auto *row = new QHBoxLayout;
    const auto spin = [this, row](const QString &caption, const QString &name) {
        auto *column = new QVBoxLayout;
        auto *label = new QLabel(caption, Body);
        auto *edit = new QSpinBox(Body);
        edit->setObjectName(name);
        // A QSpinBox covers only 0 to 99 by default and would cut a filter value such as -5 or
        // 1000 to that range.
        edit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        label->setBuddy(edit);
        column->addWidget(label);
        column->addWidget(edit);
        row->addLayout(column);
        return edit;
    };
    seStart = spin(QStringLiteral("Начальное значение:"), QStringLiteral("seStart"));
    seEnd = spin(QStringLiteral("Конечное значение:"), QStringLiteral("seEnd"));
    BodyLayout->addLayout(row);
    StartControl = seStart;
    EndControl = seEnd;
    // Keeps the range in order as the date pickers do. With 10 and 5, leaving the start field
    // raises the end to 10, while leaving the end field lowers the start to 5. A disabled field is
    // neither changed nor compared.
    connect(seStart, &QSpinBox::editingFinished, this, [this] {
        if (seEnd->isEnabled() && seEnd->value() < seStart->value())
            seEnd->setValue(seStart->value());
    });
    connect(seEnd, &QSpinBox::editingFinished, this, [this] {
        if (seStart->isEnabled() && seEnd->value() < seStart->value())
            seStart->setValue(seEnd->value());
    });
}

TFormDbFilterItem_LinkList::TFormDbFilterItem_LinkList(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_LinkList"));
    setWindowTitle(QStringLiteral("Фильтр по списку"));
    resize(520, 440);
    auto *label = new QLabel(QStringLiteral("Выберите необходимые записи:"), Body);
    ListView = new TKSortListView(Body);
    ListView->setObjectName(QStringLiteral("lvValues"));
    ListView->SetCheckBoxes(true);
    ListView->SetGridLines(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->SetSortColumn(0);
    ListView->SetSortDirection(sdAscending);
    label->setBuddy(ListView);
    BodyLayout->addWidget(label);
    BodyLayout->addWidget(ListView, 1);
    auto *buttons = new QHBoxLayout;
    // One helper makes all three buttons; mode 0 ticks every row, 1 clears every row and 2 turns
    // each tick into its opposite.
    const auto button = [this, buttons](const QString &caption, const QString &hint,
                            const QString &name, int mode) {
        auto *b = new QPushButton(caption, Body);
        b->setObjectName(name);
        b->setToolTip(hint);
        // In a dialog push buttons are auto-default, so a focused one would answer Enter in place
        // of the OK button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, mode] {
            for (int i = 0; i < ListView->Count(); ++i) {
                QTreeWidgetItem *row = ListView->Item(i);
                ListView->SetChecked(row,
                    mode == 0       ? true
                        : mode == 1 ? false
                                    : !ListView->Checked(row));
            }
        });
        return b;
    };
    btnSelectAll = button(QStringLiteral("Выбрать все записи"),
        QStringLiteral("Отметить все записи"), QStringLiteral("btnSelectAll"), 0);
    btnClearAll = button(QStringLiteral("Снять все отметки"), QStringLiteral("Снять все отметки"),
        QStringLiteral("btnClearAll"), 1);
    btnInvert = button(QStringLiteral("Инвертировать"), QStringLiteral("Инвертировать выделение"),
        QStringLiteral("btnInvertList"), 2);
    BodyLayout->addLayout(buttons);
}

namespace {

// Two value controls side by side under "Начальное значение:" and "Конечное значение:".
template <class Edit> void addValuePair(TFormDbFilterItem *form, Edit *&start, Edit *&end)
{
    // Edit can be any widget type that is constructed from a parent alone. Both fields get object
    // names starting with "se", which a caller may change afterwards.
    QWidget *body = form->Body;
    auto *row = new QHBoxLayout;
    const auto add = [body, row](const QString &caption, const QString &name) {
        auto *column = new QVBoxLayout;
        auto *label = new QLabel(caption, body);
        auto *edit = new Edit(body);
        edit->setObjectName(name);
        label->setBuddy(edit);
        column->addWidget(label);
        column->addWidget(edit);
        row->addLayout(column);
        return edit;
    };
    start = add(QStringLiteral("Начальное значение:"), QStringLiteral("seStart"));
    end = add(QStringLiteral("Конечное значение:"), QStringLiteral("seEnd"));
    form->BodyLayout->addLayout(row);
    form->StartControl = start;
    form->EndControl = end;
}

} // namespace

TFormDbFilterItem_Int64::TFormDbFilterItem_Int64(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Int64"));
    setWindowTitle(QStringLiteral("Фильтр по числовым значениям"));
    AddModeList(NumbersModeEntries());
    addValuePair(this, seStart, seEnd);
}

TFormDbFilterItem_Float::TFormDbFilterItem_Float(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_Float"));
    setWindowTitle(QStringLiteral("Фильтр по числовым значениям"));
    AddModeList(NumbersModeEntries());
    addValuePair(this, feStart, feEnd);
    // Replaces the names given by addValuePair, so the fields are found under the names of their
    // members.
    feStart->setObjectName(QStringLiteral("feStart"));
    feEnd->setObjectName(QStringLiteral("feEnd"));
    // Same rule as for whole numbers: the field left last sets the other if the range would run
    // backwards and the other is enabled.
    connect(feStart, &TKFloatEdit::editingFinished, this, [this] {
        if (feEnd->isEnabled() && feEnd->Value() < feStart->Value())
            feEnd->SetValue(feStart->Value());
    });
    connect(feEnd, &TKFloatEdit::editingFinished, this, [this] {
        if (feStart->isEnabled() && feEnd->Value() < feStart->Value())
            feStart->SetValue(feEnd->Value());
    });
}

// withControls set to false lets a derived form add its own controls first and call
// AddLinkControls when their place in the layout has come.
TFormDbFilterItem_LinkCombo::TFormDbFilterItem_LinkCombo(QWidget *parent, bool withControls)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_LinkCombo"));
    setWindowTitle(QStringLiteral("Фильтр по значению из таблицы"));
    if (withControls)
        AddLinkControls(QString());
}

// Adds the value combo and its clear button, straight into Body or, with a caption, into a group
// box of its own. Only the parent widget and the target layout differ between the two cases.
void TFormDbFilterItem_LinkCombo::AddLinkControls(const QString &caption)
{
    QVBoxLayout *layout = BodyLayout;
    QWidget *owner = Body;
    if (!caption.isEmpty()) {
        auto *group = new QGroupBox(caption, Body);
        layout = new QVBoxLayout(group);
        owner = group;
        BodyLayout->addWidget(group);
    }
    LinkLabel = new QLabel(QStringLiteral("Выберите значение:"), owner);
    cbLink = new QComboBox(owner);
    cbLink->setObjectName(QStringLiteral("cbLink"));
    cbLink->setToolTip(QStringLiteral("Выберите значение из справочника"));
    cbLink->setMaxVisibleItems(20);
    LinkLabel->setBuddy(cbLink);
    btnClear = new QToolButton(owner);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnClear->setText(QStringLiteral("X"));
    btnClear->setToolTip(QStringLiteral("Очистить (установить \"пустое\" значение NULL)"));
    auto *row = new QHBoxLayout;
    row->addWidget(cbLink, 1);
    row->addWidget(btnClear);
    layout->addWidget(LinkLabel);
    layout->addLayout(row);
    // Index -1 means no choice, which SelectedKey reports as false.
    connect(btnClear, &QToolButton::clicked, this, [this] { cbLink->setCurrentIndex(-1); });
}

// Returns false and leaves key untouched if nothing is chosen or the link controls were not added.
// The separate result is needed because 0 may be a real key.
bool TFormDbFilterItem_LinkCombo::SelectedKey(int &key) const
{
    if (!cbLink || cbLink->currentIndex() < 0)
        return false;
    key = cbLink->currentData().toInt();
    return true;
}

// Needs the link controls to exist. findData gives -1 for a key that isn't in the list, so an
// unknown key clears the choice.
void TFormDbFilterItem_LinkCombo::SelectKey(int key)
{
    cbLink->setCurrentIndex(cbLink->findData(key));
}

TFormDbFilterItem_LinkComboDate::TFormDbFilterItem_LinkComboDate(QWidget *parent)
    : TFormDbFilterItem_LinkCombo(parent, false)
{
    setObjectName(QStringLiteral("FormDbFilterItem_LinkComboDate"));
    setWindowTitle(QStringLiteral("Фильтр по значению и дате"));
    AddModeList(DateModeEntries(), QStringLiteral("Субфильтр по дате:"));
    AddPeriodPickers(this, deStart, deEnd);
    cbDays = AddAnniversaryDays(this);
    // The caption puts the value list into its own group box, apart from the date controls.
    AddLinkControls(QStringLiteral("Субфильтр по значению из списка:"));
}

TFormDbFilterItem_LinkProc::TFormDbFilterItem_LinkProc(QWidget *parent)
    : TFormDbFilterItem(parent)
{
    setObjectName(QStringLiteral("FormDbFilterItem_LinkProc"));
    setWindowTitle(QStringLiteral("Фильтр по значению из справочника"));
    auto *label = new QLabel(QStringLiteral("Нажмите на кнопку для выбора записи:"), Body);
    btnSelect = new QPushButton(Body);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    btnSelect->setToolTip(QStringLiteral("Нажмите кнопку для выбора записи из справочника"));
    // Keeps Enter for the OK button when this button has the focus.
    btnSelect->setAutoDefault(false);
    label->setBuddy(btnSelect);
    BodyLayout->addWidget(label);
    BodyLayout->addWidget(btnSelect);
}
