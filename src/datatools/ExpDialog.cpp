/*
 * Builds the frame shared by the export dialogs and uses the column list itself as the working
 * data: a row carries a whole TExpColumn in its text, check state and item data, put there by
 * FillList or SetRow and read back by RowColumn. Derived dialogs add their part through overrides
 * such as ShowRowTexts, LoadSettings and FirstPageFocus. Prepare calls some of these, so it has to
 * run after the derived object is constructed, not from this constructor. After a tick or a load
 * the checked rows are gathered at the top, and m_filling keeps the dialog's own changes to rows
 * from being taken for the user's.
 */
#include "ExpDialog.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "FileNameEdit.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "SysUtils.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Beside the row's key (its source index, ItemKey), caption and check box.
enum TRowRole : int {
    // Values that the row does not show through its caption or check box. They travel with the
    // item, so RowColumn can rebuild the column wherever the row has been moved.
    rrPhysical = Qt::UserRole + 1,
    rrAlign,
    rrWidth,
};

const QString kLoadText = QStringLiteral("Загрузка данных. Подождите пожалуйста...");
const QString kSaveText = QStringLiteral("Сохранение данных. Подождите пожалуйста...");

} // namespace

TExpDialogTemplate::TExpDialogTemplate(TExpSource &source, bool restoreParameters, QWidget *parent)
    : TDialogTemplate(parent)
    , m_source(source)
    , m_restoreParameters(restoreParameters)
{
    auto *client = new QVBoxLayout(ClientArea());
    client->setContentsMargins(8, 8, 8, 4);
    PageControl = new QTabWidget(ClientArea());
    PageControl->setObjectName(QStringLiteral("PageControl"));
    client->addWidget(PageControl, 1);

    tsParams = new QWidget(PageControl);
    tsParams->setObjectName(QStringLiteral("tsParams"));
    PageControl->addTab(tsParams, QString());

    // The records to send, shown on the first page by the dialogs.
    gbRecords = new QGroupBox(QStringLiteral("Экспортируемые записи"), tsParams);
    gbRecords->setObjectName(QStringLiteral("gbRecords"));
    auto *records = new QGridLayout(gbRecords);
    rbSelected = new QRadioButton(QStringLiteral("Экспортировать выделенные записи"), gbRecords);
    rbSelected->setObjectName(QStringLiteral("rbSelected"));
    rbAll = new QRadioButton(QStringLiteral("Экспортировать все отображенные записи"), gbRecords);
    rbAll->setObjectName(QStringLiteral("rbAll"));
    lbCount = new QLabel(QStringLiteral("Количество записей:"), gbRecords);
    edCount = new QLineEdit(gbRecords);
    edCount->setObjectName(QStringLiteral("edCount"));
    edCount->setReadOnly(true);
    // The number follows from the radio buttons, so the field is kept out of the tab order as well
    // as read-only.
    edCount->setFocusPolicy(Qt::NoFocus);
    edCount->setAlignment(Qt::AlignRight);
    edCount->setMaximumWidth(110);
    lbCount->setBuddy(edCount);
    records->addWidget(rbSelected, 0, 0);
    records->addWidget(rbAll, 1, 0);
    records->addWidget(lbCount, 0, 1, Qt::AlignRight);
    records->addWidget(edCount, 1, 1, Qt::AlignRight);
    records->setColumnStretch(0, 1);
    // Switching between the two buttons fires toggled on both. ShowCount reads the state afresh
    // each time, so the later call leaves the right number.
    connect(rbSelected, &QRadioButton::toggled, this, [this] { ShowCount(); });
    connect(rbAll, &QRadioButton::toggled, this, [this] { ShowCount(); });

    tsColumns = new QWidget(PageControl);
    tsColumns->setObjectName(QStringLiteral("tsColumns"));
    PageControl->addTab(tsColumns, QStringLiteral("Столбцы таблицы"));
    auto *columns = new QGridLayout(tsColumns);
    lbColumns = new QLabel(QStringLiteral("Перечень экспортируемых полей"), tsColumns);
    lvColumns = new TKSortListView(tsColumns);
    lvColumns->setObjectName(QStringLiteral("lvColumns"));
    lvColumns->SetCheckBoxes(true);
    lvColumns->SetSortColumn(-1); // the list's order is the export's
    lvColumns->SetSortOnHeaderClick(false);
    lvColumns->header()->setSectionsMovable(false);
    lbColumns->setBuddy(lvColumns);
    btnUp = new QPushButton(QStringLiteral("Вверх"), tsColumns);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btnDown = new QPushButton(QStringLiteral("Вниз"), tsColumns);
    btnDown->setObjectName(QStringLiteral("btnDown"));
    columns->addWidget(lbColumns, 0, 0);
    // The list spans grid rows 1 to 4 while the buttons take rows 1 and 2; the stretch on row 4
    // takes up the spare height and keeps the buttons at the top.
    columns->addWidget(lvColumns, 1, 0, 4, 1);
    columns->addWidget(btnUp, 1, 1);
    columns->addWidget(btnDown, 2, 1);
    columns->setRowStretch(4, 1);
    columns->setColumnStretch(0, 1);
    connect(lvColumns, &QTreeWidget::itemChanged, this, &TExpDialogTemplate::ItemChanged);
    // Lets eventFilter see the space key before the list does.
    lvColumns->installEventFilter(this);

    MoveUp = new QAction(QStringLiteral("Вверх"), this);
    MoveUp->setObjectName(QStringLiteral("MoveUp"));
    MoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    MoveUp->setToolTip(QStringLiteral("Переместить поле вверх по списку"));
    MoveDown = new QAction(QStringLiteral("Вниз"), this);
    MoveDown->setObjectName(QStringLiteral("MoveDown"));
    MoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    MoveDown->setToolTip(QStringLiteral("Переместить поле вниз по списку"));
    // Added to the dialog itself, so the shortcuts do not depend on the buttons having the focus.
    // The buttons only trigger these actions, which leaves one place for the wait check.
    addAction(MoveUp);
    addAction(MoveDown);
    btnUp->setToolTip(MoveUp->toolTip());
    btnDown->setToolTip(MoveDown->toolTip());
    connect(MoveUp, &QAction::triggered, this, [this] {
        if (IsNotWait())
            MoveSelectedUp(lvColumns);
    });
    connect(MoveDown, &QAction::triggered, this, [this] {
        if (IsNotWait())
            MoveSelectedDown(lvColumns);
    });
    connect(btnUp, &QPushButton::clicked, MoveUp, &QAction::trigger);
    connect(btnDown, &QPushButton::clicked, MoveDown, &QAction::trigger);

    cbSaveParams = new QCheckBox(
        QStringLiteral("Сохранить параметры экспорта в файле конфигурации"), ClientArea());
    cbSaveParams->setObjectName(QStringLiteral("cbSaveParams"));
    client->addWidget(cbSaveParams);

    btnParams = new QPushButton(QStringLiteral("Параметры"), ButtonsPanel);
    btnParams->setObjectName(QStringLiteral("btnParams"));
    btnParams->setMinimumWidth(90);
    ParamsMenu = new QMenu(btnParams);
    ParamsMenu->setObjectName(QStringLiteral("ParamsMenu"));
    LoadParams = new QAction(QStringLiteral("Загрузить из файла"), this);
    LoadParams->setObjectName(QStringLiteral("LoadParams"));
    LoadParams->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    LoadParams->setToolTip(QStringLiteral("Загрузить параметры экспорта из файла"));
    SaveParams = new QAction(QStringLiteral("Сохранить в файле"), this);
    SaveParams->setObjectName(QStringLiteral("SaveParams"));
    SaveParams->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    SaveParams->setToolTip(QStringLiteral("Сохранить параметры экспорта в файле"));
    ParamsMenu->addAction(LoadParams);
    ParamsMenu->addAction(SaveParams);
    addAction(LoadParams);
    addAction(SaveParams);
    btnParams->setMenu(ParamsMenu);
    // Beside the help button, left of OK and Cancel.
    if (auto *buttons = qobject_cast<QHBoxLayout *>(ButtonsPanel->layout()))
        buttons->insertWidget(1, btnParams);
    // The enabled state is worked out just before the menu opens, as a wait may have begun or
    // ended since the last time.
    connect(ParamsMenu, &QMenu::aboutToShow, this, &TExpDialogTemplate::UpdateActions);
    connect(LoadParams, &QAction::triggered, this, &TExpDialogTemplate::LoadParamsExecute);
    connect(SaveParams, &QAction::triggered, this, &TExpDialogTemplate::SaveParamsExecute);

    OkBtn->setToolTip(QStringLiteral("Начать экспорт"));
    connect(PageControl, &QTabWidget::currentChanged, this, &TExpDialogTemplate::PageChanged);

    // From here on the enabled state of this box is the switch for parameter files: UpdateActions
    // and both Execute methods ask it, not m_restoreParameters. Whether the box is checked makes
    // no difference to them.
    cbSaveParams->setEnabled(m_restoreParameters);
    cbSaveParams->setChecked(m_restoreParameters);
    btnParams->setVisible(m_restoreParameters);
    UpdateActions();
}

TExpDialogTemplate::~TExpDialogTemplate() = default;

// Reads the one button only, so All is also the answer while neither is checked, as before
// Prepare.
TExpSendMode TExpDialogTemplate::SendMode() const
{
    return rbSelected->isChecked() ? TExpSendMode::Selected : TExpSendMode::All;
}

// Picks between the two numbers Prepare took from the source; the source is not asked again here.
int TExpDialogTemplate::SendCount() const
{
    return SendMode() == TExpSendMode::Selected ? m_selectedCount : m_allCount;
}

void TExpDialogTemplate::ShowCount()
{
    edCount->setText(QString::number(SendCount()));
}

// Goes from the top row down and includes unticked rows, so the result has the order the user sees
// and can be given back to FillList.
TExpColumns TExpDialogTemplate::ListColumns() const
{
    TExpColumns columns;
    for (int i = 0; i < lvColumns->Count(); ++i)
        columns.append(RowColumn(lvColumns->Item(i)));
    return columns;
}

// Replaces every row. Setting a check state or item data raises itemChanged, so m_filling stays on
// until the last row is complete; otherwise ItemChanged would start gathering rows in a
// half-filled list.
void TExpDialogTemplate::FillList(const TExpColumns &columns, int currentKey)
{
    m_filling = true;
    lvColumns->clear();
    for (const TExpColumn &c : columns) {
        QTreeWidgetItem *item = lvColumns->AddItem(c.Caption, {}, c.SourceIndex);
        item->setCheckState(0, c.Ticked ? Qt::Checked : Qt::Unchecked);
        item->setData(0, rrPhysical, c.PhysicalName);
        item->setData(0, rrAlign, c.AlignCode);
        item->setData(0, rrWidth, c.WidthText);
        ShowRowTexts(item, c);
    }
    // The clear above destroyed the old items, so the current row can be found only by its key.
    // When no row has that key, the first one is selected.
    QTreeWidgetItem *current = FindItemByKey(lvColumns, currentKey);
    m_filling = false;
    SelectItem(lvColumns, current ? current : lvColumns->Item(0));
    ScrollSelectedIntoView(lvColumns);
}

int TExpDialogTemplate::CurrentKey() const
{
    return ItemKey(lvColumns->Selected());
}

// Sets the starting state in layers: the counts, the source's own columns, then the stored
// settings over them. The list is filled before LoadSettings, so there are columns to show also
// when restoring is off or the loading fails.
void TExpDialogTemplate::Prepare()
{
    StartWait();
    ShowInStatusBar(QStringLiteral("Подготовка операции..."));
    RunThenAlways(
        [this] {
            m_allCount = m_source.AllCount();
            m_selectedCount = m_source.SelectedCount();
            // A single selected record is not enough to preselect this mode: 1 gives all records,
            // 2 gives the selected ones.
            if (m_selectedCount > 1)
                rbSelected->setChecked(true);
            else
                rbAll->setChecked(true);
            ShowCount();
            FillList(m_source.Columns());
            if (m_restoreParameters) {
                ShowInStatusBar(kLoadText);
                try {
                    LoadSettings();
                } catch (const std::exception &e) {
                    // A failed load is reported and goes no further, so the preparation carries on
                    // with the list as it then stands.
                    HandleExcept(e, this,
                        QStringLiteral("Ошибка загрузки параметров экспорта из файла \"%1\"!")
                            .arg(SettingsFileName()));
                }
            }
            // Gathering can change which row comes first, so the first row is selected only after
            // it.
            GatherTicked(-1);
            SelectItem(lvColumns, lvColumns->Item(0));
            UpdateActions();
        },
        [] {
            // Runs also when the preparation throws, so the StartWait above is matched by a
            // StopWait.
            ShowInStatusBar(QString());
            StopWait();
        });
}

QString TExpDialogTemplate::SettingsFileName() const
{
    return GetProgramIniName();
}

void TExpDialogTemplate::ItemChanged(QTreeWidgetItem *item, int column)
{
    // Rows change only through their check box while the list is not being filled.
    if (m_filling || column != 0)
        return;
    // The key is passed on so that the row just ticked is selected again wherever the gathering
    // has put it.
    GatherTicked(ItemKey(item));
}

// Moves the checked rows above the others, then selects the row with keepKey. If no row has that
// key, the selection is not touched here. The flag keeps an itemChanged raised by the move from
// starting another gathering through ItemChanged.
void TExpDialogTemplate::GatherTicked(int keepKey)
{
    // The rows move, never made anew: the row just ticked is still in the list's hands.
    m_filling = true;
    GatherCheckedToTop(lvColumns);
    m_filling = false;
    if (QTreeWidgetItem *keep = FindItemByKey(lvColumns, keepKey))
        SelectItem(lvColumns, keep);
    ScrollSelectedIntoView(lvColumns);
}

// Rewrites one row in place, its key included. A tick changed here does not gather the rows,
// because m_filling is on; a caller that changes ticks has to see to that with GatherTicked. The
// flag is off on return, so this is not for use inside another filling.
void TExpDialogTemplate::SetRow(QTreeWidgetItem *item, const TExpColumn &column)
{
    m_filling = true;
    item->setText(0, column.Caption);
    item->setCheckState(0, column.Ticked ? Qt::Checked : Qt::Unchecked);
    SetItemKey(item, column.SourceIndex);
    item->setData(0, rrPhysical, column.PhysicalName);
    item->setData(0, rrAlign, column.AlignCode);
    item->setData(0, rrWidth, column.WidthText);
    ShowRowTexts(item, column);
    m_filling = false;
}

// The reverse of FillList and SetRow. A further field of TExpColumn has to be handled in all
// three, or it is lost on its way through the list.
TExpColumn TExpDialogTemplate::RowColumn(const QTreeWidgetItem *item) const
{
    TExpColumn c;
    c.SourceIndex = ItemKey(item);
    c.PhysicalName = item->data(0, rrPhysical).toString();
    c.Caption = item->text(0);
    c.Ticked = item->checkState(0) == Qt::Checked;
    c.AlignCode = item->data(0, rrAlign).toInt();
    c.WidthText = item->data(0, rrWidth).toString();
    return c;
}

// The UpdateActions call in Prepare falls within its own wait and so leaves the two parameter
// actions disabled; the call here can enable them.
void TExpDialogTemplate::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    // Made and prepared under the hour-glass, shown without it.
    UpdateActions();
}

bool TExpDialogTemplate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvColumns && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Space toggles the selected row and goes no further, so the list cannot toggle it a
        // second time. The new check state raises itemChanged and takes the same path as a click
        // on the box. Without a selected row the key is swallowed too, while Space with a modifier
        // goes on to the list.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            if (QTreeWidgetItem *item = lvColumns->Selected())
                item->setCheckState(
                    0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            return true;
        }
    }
    return TDialogTemplate::eventFilter(watched, event);
}

void TExpDialogTemplate::UpdateActions()
{
    const bool enabled = cbSaveParams->isEnabled() && IsNotWait();
    LoadParams->setEnabled(enabled);
    SaveParams->setEnabled(enabled);
}

// Serves both loading and saving. An empty result means that the user cancelled, and both callers
// then stop without a message.
QString TExpDialogTemplate::ChooseParamFile(bool save)
{
    QFileDialog dialog(this,
        save ? QStringLiteral("Сохранить параметры экспорта")
             : QStringLiteral("Загрузить параметры экспорта"));
    dialog.setObjectName(QStringLiteral("ParamFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QtFileFilter(ParamFileFilter()));
    // A name typed without an extension gets this one.
    dialog.setDefaultSuffix(ParamFileExt());
    dialog.setDirectory(GetProgramFolder());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Loading accepts only a file that exists; saving also takes a new name.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void TExpDialogTemplate::LoadParamsExecute()
{
    // Asked again although UpdateActions disables the action: its state is refreshed only at
    // certain moments, and the shortcut may come in between.
    if (!cbSaveParams->isEnabled() || !IsNotWait())
        return;
    const QString fileName = ChooseParamFile(false);
    if (fileName.isEmpty())
        return;
    // Made after the file is chosen, so the busy text does not cover the time the file dialog is
    // open.
    TBusyStatus busy(kLoadText);
    try {
        LoadParamFile(fileName);
        // The same finish as in Prepare. It is skipped when LoadParamFile throws, and the error is
        // shown instead.
        GatherTicked(-1);
        SelectItem(lvColumns, lvColumns->Item(0));
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка загрузки параметров экспорта из файла \"%1\"!").arg(fileName));
    }
}

void TExpDialogTemplate::SaveParamsExecute()
{
    if (!cbSaveParams->isEnabled() || !IsNotWait())
        return;
    const QString fileName = ChooseParamFile(true);
    if (fileName.isEmpty())
        return;
    TBusyStatus busy(kSaveText);
    try {
        // What goes into the file is up to the derived dialog; an exception from it ends in a
        // message naming the file, and the export dialog stays open.
        SaveParamFile(fileName);
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка сохранения параметров экспорта в файле \"%1\"!").arg(fileName));
    }
}

// Puts the focus inside the page just shown. Any page other than the column list takes the widget
// from FirstPageFocus; when that returns null the focus is left alone.
void TExpDialogTemplate::PageChanged(int index)
{
    if (index == PageControl->indexOf(tsColumns))
        lvColumns->setFocus(Qt::TabFocusReason);
    else if (QWidget *w = FirstPageFocus())
        w->setFocus(Qt::TabFocusReason);
}
