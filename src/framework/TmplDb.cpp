/*
 * Builds a window that lists the records of one dataset: a quick-search line, a grid with view
 * tabs, an info panel, status panels, and the actions and menus that work on them. The constructor
 * makes the widgets first and the optional tools last, because later steps use the pointers set by
 * earlier ones. SetDataSet gives one dataset to the editor, grid, status and data source, and the
 * handlers then ask the editor for it. Clicks and keys come in through eventFilter, which stores
 * the name of the clicked column for the column actions to look up again. Tools may be absent, so
 * handlers and update methods test for them before use.
 */
#include "TmplDb.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseDataTemplate.h"
#include "DataSetModel.h"
#include "DbDialogTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KDbSettings.h"
#include "KDbStatus.h"
#include "KField.h"
#include "KImageList.h"
#include "KStatusBar.h"
#include "MessageBoxes.h"
#include "SqlHelpers.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Draws the grid's titles with the alignment the window gave them; everything else is the
// application style's.
class TTitleAlignmentStyle : public QProxyStyle
{
public:
    using TLookup = std::function<bool(int section, Qt::Alignment &alignment)>;

    // Making the base style from a key gives this proxy a style object of its own. QProxyStyle
    // takes ownership of a style object passed to it, so passing the application's style would
    // take that one over. The owner becomes the parent because QWidget::setStyle does not take
    // ownership of the style it is given.
    TTitleAlignmentStyle(const QString &baseKey, TLookup lookup, QObject *owner)
        : QProxyStyle(baseKey)
        , m_lookup(std::move(lookup))
    {
        setParent(owner);
    }

    // The option is const, so the new alignment goes into a copy that is passed to the base style.
    // The V2 type must be tried first: a V2 option also passes the cast to QStyleOptionHeader, and
    // a copy made as that type would lose the V2 fields. When the lookup answers false, the option
    // is drawn as it came.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        Qt::Alignment alignment;
        if (element == CE_Header) {
            if (const auto *v2 = qstyleoption_cast<const QStyleOptionHeaderV2 *>(option)) {
                if (m_lookup(v2->section, alignment)) {
                    QStyleOptionHeaderV2 copy(*v2);
                    // The lookup supplies the horizontal part only, so vertical centring is added
                    // here; AlignRight becomes AlignRight | AlignVCenter.
                    copy.textAlignment = alignment | Qt::AlignVCenter;
                    QProxyStyle::drawControl(element, &copy, painter, widget);
                    return;
                }
            } else if (const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option)) {
                if (m_lookup(header->section, alignment)) {
                    QStyleOptionHeader copy(*header);
                    copy.textAlignment = alignment | Qt::AlignVCenter;
                    QProxyStyle::drawControl(element, &copy, painter, widget);
                    return;
                }
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    TLookup m_lookup;
};

namespace {

const char kFastFindHint[] = "Введите текст для поиска и нажмите [ Enter ] (или кнопку \"Поиск\")\n"
                             "Отменить фильтр - клавиша [ Esc ] или очистить поле и [ Enter ]";

// The quick-search line: the edit fills the width less the button and 10 pixels, the button sits
// 4 pixels from the right edge with the edit's height; the panel is the edit's height plus 10.
class TFastFindPanel : public QWidget
{
public:
    explicit TFastFindPanel(QWidget *parent)
        : QWidget(parent)
    {
        // The fixed vertical policy holds the panel at the height from sizeHint, so spare window
        // height goes to the data panel.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QLineEdit *edit = nullptr; // owned by the panel
    QToolButton *button = nullptr; // owned by the panel

    // With an edit hint of 120 x 22 and a button hint 80 wide the result is 210 x 32. Until both
    // children are set, the plain QWidget hint is returned.
    QSize sizeHint() const override
    {
        if (!edit || !button)
            return QWidget::sizeHint();
        return QSize(edit->sizeHint().width() + button->sizeHint().width() + 10,
            edit->sizeHint().height() + 10);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    // At a panel width of 400 and a button width of 80 the edit starts at 4 and is 310 wide,
    // ending at 314, and the button starts at 316, which leaves a gap of 2. In a panel narrower
    // than the button plus 10, qMax holds the edit's width at zero instead of letting it go
    // negative.
    void LayoutChildren()
    {
        if (!edit || !button)
            return;
        const int height = edit->sizeHint().height();
        const int buttonWidth = button->sizeHint().width();
        edit->setGeometry(4, 5, qMax(0, width() - buttonWidth - 10), height);
        button->setGeometry(width() - 4 - buttonWidth, 5, buttonWidth, height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        LayoutChildren();
    }
    // A new font or style changes the children's size hints without necessarily resizing the
    // panel, so resizeEvent cannot be relied on here. updateGeometry makes the outer layout ask
    // for the new height, and LayoutChildren places the children at once.
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            updateGeometry();
            LayoutChildren();
        }
    }
};

// The data module serves a dataset when it holds the dataset's connection.
TBaseDataTemplate *ModuleOf(const TKDataSet *dataSet)
{
    TBaseDataTemplate *module = DataModule();
    // Null is returned for a missing module, a null dataset or a different connection. Callers
    // read null as the sign to use the free functions with the dataset's own connection.
    return module && dataSet && module->Connection() == dataSet->Connection() ? module : nullptr;
}

// Removes the vertical bits so an alignment can be compared with a bare horizontal one: AlignRight
// | AlignVCenter gives AlignRight.
Qt::Alignment horizontal(Qt::Alignment alignment)
{
    return alignment & Qt::AlignHorizontal_Mask;
}

} // namespace

// The order matters. CreateEditor needs DbGrid, CreateStatusPanels numbers panels it has just
// added, BuildMenus needs both the pop-up menus and the actions, and WatchInput needs the widgets.
// TakeGridTools comes last because a tool's setter may already use the window; SetKDbGridTuner,
// for one, refills TabViews.
TDbCustomTemplate::TDbCustomTemplate(QWidget *parent)
    : TDataTemplate(parent)
{
    CreateContent();
    CreateEditor();
    CreateStatusPanels();
    CreatePopupMenus();
    CreateActions();
    BuildMenus();
    CreateTitleStyle();
    WatchInput();
    TakeGridTools();
}

void TDbCustomTemplate::CreateContent()
{
    // The cast is unchecked, so ClientPanel must already carry a QVBoxLayout when this runs.
    auto *client = static_cast<QVBoxLayout *>(ClientPanel->layout());

    auto *findPanel = new TFastFindPanel(ClientPanel);
    FindPanel = findPanel;
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    edFastFind = new QLineEdit(FindPanel);
    edFastFind->setObjectName(QStringLiteral("edFastFind"));
    edFastFind->setToolTip(QString::fromUtf8(kFastFindHint));
    edFastFind->setStatusTip(QString::fromUtf8(kFastFindHint));
    btnFastFind = new QToolButton(FindPanel);
    btnFastFind->setObjectName(QStringLiteral("btnFastFind"));
    btnFastFind->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The panel measures and places its children through these two pointers, and lays out nothing
    // until both are set.
    findPanel->edit = edFastFind;
    findPanel->button = btnFastFind;
    client->addWidget(FindPanel);

    DataPanel = new QWidget(ClientPanel);
    DataPanel->setObjectName(QStringLiteral("DataPanel"));
    auto *dataLayout = new QVBoxLayout(DataPanel);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    dataLayout->setSpacing(0);
    DbGrid = new TKDbStyledGrid(DataPanel);
    DbGrid->setObjectName(QStringLiteral("DbGrid"));
    DbGrid->SetOptions(TDbGridOption::dgTitles | TDbGridOption::dgIndicator
        | TDbGridOption::dgColumnResize | TDbGridOption::dgColLines | TDbGridOption::dgRowLines
        | TDbGridOption::dgTabs | TDbGridOption::dgRowSelect
        | TDbGridOption::dgAlwaysShowSelection);
    DbGrid->SetImages(DataWindowImages());
    DbGrid->SetAttachImage(diAttachment);
    // This name has two more uses: LoadFormSettings shows the Attachments action only when the
    // grid's attachment field is not empty, and GridDoubleClick compares the clicked column with
    // the same name, ignoring case. A change here has to be made there as well.
    DbGrid->SetAttachField(QStringLiteral("ATTACHS_CNT"));
    DbGrid->SetFieldFontStyle(QStringLiteral("FONT_STYLE"));
    DbGrid->SetFieldFontColor(QStringLiteral("FONT_COLOR"));
    DbGrid->SetFieldCellColor(QStringLiteral("CELL_COLOR"));
    dataLayout->addWidget(DbGrid, 1);
    // A model reset is the signal that the columns were built anew; GridColumnsReset then lets the
    // window adjust them and applies the designed layout the first time.
    connect(DbGrid->DataModel(), &QAbstractItemModel::modelReset, this,
        &TDbCustomTemplate::GridColumnsReset);
    TabViews = new QTabBar(DataPanel);
    TabViews->setObjectName(QStringLiteral("TabViews"));
    TabViews->setShape(QTabBar::RoundedSouth);
    TabViews->setDrawBase(false);
    // One placeholder tab exists before any tool supplies views. Adding it does not reach
    // TabChanged, because currentChanged is connected later, in WatchInput. The bar stays hidden
    // until ViewsChanged counts at least two tabs.
    TabViews->addTab(QStringLiteral("По умолчанию"));
    TabViews->hide();
    dataLayout->addWidget(TabViews, 0, Qt::AlignLeft);
    client->addWidget(DataPanel, 1);

    InfoPanel = new TKDbInfoPanel(ClientPanel);
    InfoPanel->setObjectName(QStringLiteral("InfoPanel"));
    client->addWidget(InfoPanel);
    InfoPanelPopupMenu = InfoPanel->CreateCopyMenu();
    InfoPanelPopupMenu->setObjectName(QStringLiteral("InfoPanelPopupMenu"));

    DataSource = new TKDataSource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    DataSource->SetAutoEdit(false);
}

// Creates the editor for the window's grid and turns its events into calls to the window's own
// methods. The handlers drop the sender, since they work with the KDbEditor member. Results travel
// back through the references: Value carries a key or a caption, and Complete tells the editor
// whether to go on.
void TDbCustomTemplate::CreateEditor()
{
    KDbEditor = new TKDbExportEditor(this);
    KDbEditor->setObjectName(QStringLiteral("KDbEditor"));
    KDbEditor->SetKeyFieldName(QStringLiteral("id"));
    KDbEditor->SetDbGrid(DbGrid);
    KDbEditor->OnGetNewKey = [this](TKDbCustomEditor *, int &Value) { KDbEditorGetNewKey(Value); };
    KDbEditor->OnFreeNewKey
        = [this](TKDbCustomEditor *, int &Value) { KDbEditorFreeNewKey(Value); };
    KDbEditor->OnCreateSetDefault = [this](TKDbCustomEditor *, TEditMode, int, bool &Complete) {
        KDbEditorCreateSetDefault(Complete);
    };
    KDbEditor->OnBeforeShowEditor
        = [this](TKDbCustomEditor *, QDialog *Editor, TEditMode Mode, int, bool &Complete) {
              KDbEditorBeforeShowEditor(Editor, Mode, Complete);
          };
    KDbEditor->OnBeforeDelete
        = [this](TKDbCustomEditor *, const TRecordData *, const TRecordData *, TEditMode, int,
              bool &Complete) { KDbEditorBeforeDelete(Complete); };
    KDbEditor->OnGetExcelCaption
        = [this](TKDbExportEditor *, QString &Value) { KDbEditorGetExcelCaption(Value); };
}

void TDbCustomTemplate::CreateStatusPanels()
{
    StatusBar->addPanel(StatusPanelWidth, QStringLiteral("Нет данных"));
    StatusBar->addPanel(StatusPanelWidth, QStringLiteral("Набор данных закрыт"));
    KDbFilterStatus = new TKDbFilterStatus(this);
    KDbFilterStatus->setObjectName(QStringLiteral("KDbFilterStatus"));
    // The panel numbers follow the order of the two addPanel calls above: 0 is the record panel, 1
    // the dataset state. Adding a panel before them means renumbering here.
    KDbFilterStatus->SetPanel_RecNum(0);
    KDbFilterStatus->SetPanel_DbState(1);
    KDbFilterStatus->SetPanel_DbFilter(-1);
    KDbFilterStatus->SetOptions(
        TKDSOption::soRecordCount | TKDSOption::soRecordNum | TKDSOption::soShowCaptions);
    KDbFilterStatus->SetStatusBar(StatusBar);
}

void TDbCustomTemplate::CreatePopupMenus()
{
    TitleGridPopupMenu = new QMenu(this);
    TitleGridPopupMenu->setObjectName(QStringLiteral("TitleGridPopupMenu"));
    ViewsPopupMenu = new QMenu(this);
    ViewsPopupMenu->setObjectName(QStringLiteral("ViewsPopupMenu"));
    // The actions are brought up to date just before either menu appears, so their enabled,
    // visible and checked states match the current record and column.
    for (QMenu *menu : { TitleGridPopupMenu, ViewsPopupMenu })
        connect(menu, &QMenu::aboutToShow, this, &TDataTemplate::UpdateActions);
}

void TDbCustomTemplate::CreateActions()
{
    using T = TDbCustomTemplate;
    // The row keeps a pointer to the member, not the QAction pointer itself. The member is read
    // when the action runs, so the table does not depend on what it holds while the table is being
    // built.
    const auto navigate = [](QAction *T::*member) {
        return [member](T &w) { w.DataSetNavigateExecute(w.*member); };
    };
    const auto align = [](Qt::Alignment alignment) {
        return [alignment](T &w) { w.ColumnAlignExecute(alignment); };
    };
    const auto aligned = [](Qt::Alignment alignment) {
        return [alignment](T &w, QAction *a) { w.ColumnAlignUpdate(a, alignment); };
    };
    // A row ties a window member to its object name, caption, shortcuts, hint, image, execute
    // handler and update handler. DataSetEdit has two shortcuts because Qt reports the main Return
    // key and the keypad's Enter as different keys. DbGridDefault shares the update handler of
    // DbGridSetup, so the two are enabled under the same conditions.
    const TActionRow<T> actions[] = {
        { &T::DataSetFirst, "DataSetFirst", "В начало", { Qt::Key_Home }, "Перейти к первой записи",
            diFirst, navigate(&T::DataSetFirst), &T::DataSetNavigateUpdate },
        { &T::DataSetPrior, "DataSetPrior", "Назад", {}, "Перейти к предыдущей записи", diPrior,
            navigate(&T::DataSetPrior), &T::DataSetNavigateUpdate },
        { &T::DataSetNext, "DataSetNext", "Вперед", {}, "Перейти к следующей записи", diNext,
            navigate(&T::DataSetNext), &T::DataSetNavigateUpdate },
        { &T::DataSetLast, "DataSetLast", "В конец", { Qt::Key_End }, "Перейти к последней записи",
            diLast, navigate(&T::DataSetLast), &T::DataSetNavigateUpdate },
        { &T::DataSetInsert, "DataSetInsert", "Создать", { Qt::CTRL | Qt::Key_Insert },
            "Создать новую запись", diInsert, &T::DataSetInsertExecute, &T::DataSetInsertUpdate },
        { &T::DataSetCopy, "DataSetCopy", "Клонировать", { Qt::CTRL | Qt::Key_K },
            "Создать новую запись по образцу текущей", diCopy, &T::DataSetCopyExecute,
            &T::DataSetCopyUpdate },
        { &T::DataSetEdit, "DataSetEdit", "Свойства",
            { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter },
            "Просмотр и изменение свойств записи", diEdit, &T::DataSetEditExecute,
            &T::DataSetEditUpdate },
        { &T::DataSetDelete, "DataSetDelete", "Удалить", { Qt::CTRL | Qt::Key_Delete },
            "Удалить выделенные записи", diDelete, &T::DataSetDeleteExecute,
            &T::DataSetDeleteUpdate },
        { &T::ImportDS, "ImportDS", "Мастер импорта...", {},
            "Импорт записей из книги Microsoft Excel", diImport, &T::ImportDSExecute,
            &T::ImportDSUpdate },
        { &T::Find, "Find", "Поиск", { Qt::Key_F7 }, "Поиск записей по условиям", diFind,
            &T::FindExecute, &T::FindUpdate },
        { &T::FindColumn, "FindColumn", "Поиск...", {}, "Поиск записей по значению в столбце",
            diFind, &T::FindColumnExecute, &T::FindColumnUpdate },
        { &T::FindFast, "FindFast", "Поиск", {}, kFastFindHint, diFindFast, &T::FindFastExecute,
            &T::FindFastUpdate },
        { &T::DbLocate, "DbLocate", "Перейти к...", { Qt::ALT | Qt::Key_F7 },
            "Перейти к записи с заданным значением", diLocate, &T::DbLocateExecute,
            &T::DbLocateUpdate },
        { &T::DbGridSetup, "DbGridSetup", "Настройка столбцов...", {},
            "Настройка состава и вида столбцов таблицы", diGridSetup, &T::DbGridSetupExecute,
            &T::DbGridSetupUpdate },
        { &T::DbGridDefault, "DbGridDefault", "Столбцы \"по умолчанию\"", {},
            "Восстановить столбцы таблицы по умолчанию", diGridDefault, &T::DbGridDefaultExecute,
            &T::DbGridSetupUpdate },
        { &T::DataSetReportList, "DataSetReportList", "Настраиваемые отчеты",
            { Qt::CTRL | Qt::Key_P }, "Печать отчетов по данным окна", diReportList,
            &T::DataSetReportListExecute, &T::DataSetReportListUpdate },
        { &T::ExportToExcel, "ExportToExcel", "Экспорт в Excel", { Qt::CTRL | Qt::Key_E },
            "Экспорт записей в книгу Microsoft Excel", diExportExcel, &T::ExportToExcelExecute,
            &T::ExportToExcelUpdate },
        { &T::ExportToFile, "ExportToFile", "Экспорт в файл", { Qt::CTRL | Qt::Key_F },
            "Экспорт записей в CSV файл", diExportFile, &T::ExportToFileExecute,
            &T::ExportToFileUpdate },
        { &T::CreateDynamicReport, "CreateDynamicReport", "Печать записи", { Qt::CTRL | Qt::Key_R },
            "Печать текущей записи", diRecordPrint, &T::CreateDynamicReportExecute,
            &T::CreateDynamicReportUpdate },
        { &T::Attachments, "Attachments", "Прикрепленные файлы", { Qt::Key_F12 },
            "Файлы, прикрепленные к записи", diAttachment, &T::AttachmentsExecute,
            &T::AttachmentsUpdate },
        { &T::MultiSelectOnOff, "MultiSelectOnOff", "Мультиобработка",
            { Qt::CTRL | Qt::ALT | Qt::Key_M },
            "Включить или выключить выделение нескольких записей", diMultiSelect,
            &T::MultiSelectOnOffExecute, &T::MultiSelectOnOffUpdate },
        { &T::SelectAll, "SelectAll", "Выделить все", { Qt::CTRL | Qt::Key_A },
            "Выделить все записи", diSelectAll, &T::SelectAllExecute, &T::SelectAllUpdate },
        { &T::SelectDefaultValues, "SelectDefaultValues", "Значения \"по умолчанию\"",
            { Qt::CTRL | Qt::ALT | Qt::Key_D }, "Выбор значений полей для новых записей",
            diDefaultValues, &T::SelectDefaultValuesExecute, &T::SelectDefaultValuesUpdate },
        { &T::ColumnLeft, "ColumnLeft", "По левому краю", {}, "Выровнять столбец по левому краю",
            diAlignLeft, align(Qt::AlignLeft), aligned(Qt::AlignLeft) },
        { &T::ColumnCenter, "ColumnCenter", "По центру", {}, "Выровнять столбец по центру",
            diAlignCenter, align(Qt::AlignHCenter), aligned(Qt::AlignHCenter) },
        { &T::ColumnRight, "ColumnRight", "По правому краю", {},
            "Выровнять столбец по правому краю", diAlignRight, align(Qt::AlignRight),
            aligned(Qt::AlignRight) },
        { &T::DataSetStatistic, "DataSetStatistic", "Статистика", { Qt::CTRL | Qt::Key_U },
            "Статистика записей", diStatistic, &T::DataSetStatisticExecute,
            &T::DataSetStatisticUpdate },
        { &T::ColumnStatistic, "ColumnStatistic", "Статистика", {}, "Статистика значений столбца",
            diStatistic, &T::ColumnStatisticExecute, &T::ColumnStatisticUpdate },
        { &T::DateSetGrouping, "DateSetGrouping", "Группировка", { Qt::CTRL | Qt::Key_G },
            "Группировка записей", diGrouping, &T::DateSetGroupingExecute,
            &T::DateSetGroupingUpdate },
    };
    AddActions(*this, actions);

    // The update handlers of these four call setChecked to show the current mode or alignment,
    // which needs checkable actions.
    for (QAction *a : { MultiSelectOnOff, ColumnLeft, ColumnCenter, ColumnRight })
        a->setCheckable(true);
    // Both stay hidden until LoadFormSettings decides. Their visibility is also a condition
    // elsewhere: the update handlers, LoadDetails, PrepareAttachments and KDbEditorBeforeDelete
    // treat a hidden Attachments or DataSetReportList action as a feature that is off.
    DataSetReportList->setVisible(false);
    Attachments->setVisible(false);
    // This must follow AddActions, which sets FindFast. From here on the button takes its text,
    // icon, hints and enabled state from the action.
    btnFastFind->setDefaultAction(FindFast);
}

void TDbCustomTemplate::CreateTitleStyle()
{
    // Titles take the alignment the window gave them.
    const QString styleKey = QApplication::style() ? QApplication::style()->name() : QString();
    m_titleStyle = new TTitleAlignmentStyle(
        styleKey,
        [this](int section, Qt::Alignment &alignment) {
            // The lookup runs while the header paints, so a changed entry shows at the next
            // repaint. A section without a field, or a field without an entry, answers false and
            // keeps the alignment the header asked for.
            const TKField *field = DbGrid ? DbGrid->FieldOfColumn(section) : nullptr;
            if (!field)
                return false;
            // Names are stored and looked up in upper case, so "Name" and "NAME" find the same
            // entry.
            const auto it = m_titleAlignments.constFind(field->FieldName().toUpper());
            if (it == m_titleAlignments.constEnd())
                return false;
            alignment = *it;
            return true;
        },
        this);
    DbGrid->horizontalHeader()->setStyle(m_titleStyle);
}

void TDbCustomTemplate::WatchInput()
{
    // The grid's own pop-up is off: mouse-up decides which menu opens.
    DbGrid->viewport()->installEventFilter(this);
    // A scroll area gets its mouse events at the viewport, so the viewports of the grid and of its
    // header are watched for clicks. The grid itself is watched as well, for the context menu
    // event that the menu key sends to the widget with the focus.
    DbGrid->horizontalHeader()->viewport()->installEventFilter(this);
    DbGrid->installEventFilter(this);
    edFastFind->installEventFilter(this);
    TabViews->installEventFilter(this);
    connect(TabViews, &QTabBar::currentChanged, this, &TDbCustomTemplate::TabChanged);
}

// Asks each registered factory for its tool and hands the result to the matching setter; an empty
// factory leaves that tool unset and its actions disabled, hidden or without effect. The factories
// get the window while this class's constructor is still running, so they cannot count on anything
// a derived constructor sets up.
void TDbCustomTemplate::TakeGridTools()
{
    // The tools the higher layers provide.
    const TKDbGridToolFactories &factories = KDbGridToolFactories();
    if (factories.Search)
        SetKDbFind(factories.Search(*this));
    if (factories.Locate)
        SetKDbLocate(factories.Locate(*this));
    if (factories.ColumnViews)
        SetKDbGridTuner(factories.ColumnViews(*this));
    if (factories.GroupUpdater)
        SetKDbUpdater(factories.GroupUpdater(*this));
    if (factories.Attachments)
        SetKDbAttachments(factories.Attachments(*this));
    if (factories.ImportWizard)
        SetKDbImport(factories.ImportWizard(*this));
    if (factories.ReportCatalogue)
        SetKDbReports(factories.ReportCatalogue(*this));
    if (factories.RecordPrint)
        SetKDbRecordPrint(factories.RecordPrint(*this));
}

TDbCustomTemplate::~TDbCustomTemplate()
{
    // The title style goes with the window; the header must not keep it.
    if (DbGrid)
        DbGrid->horizontalHeader()->setStyle(nullptr);
}

// One table serves the whole program and is created at the first call. The reference lets other
// code fill it in. Windows read it once, during construction, so a factory registered later
// reaches only windows built after that.
TKDbGridToolFactories &KDbGridToolFactories()
{
    static TKDbGridToolFactories factories;
    return factories;
}

// ---- dataset and tools -------------------------------------------------------------------------

TKDataSet *TDbCustomTemplate::DataSet() const
{
    // The editor is the holder that counts; the grid, the status and the data source are kept in
    // step with it by SetDataSet.
    return KDbEditor->DataSet();
}

// All four holders must change together. If one were set alone, the grid could show one dataset
// while the editor changed records in another.
void TDbCustomTemplate::SetDataSet(TKDataSet *dataSet)
{
    KDbEditor->SetDataSet(dataSet);
    DbGrid->SetDataSet(dataSet);
    KDbFilterStatus->SetDataSet(dataSet);
    DataSource->SetDataSet(dataSet);
}

// The item definitions are kept in the window, so the tool and the items may arrive in either
// order. TakeGridTools usually comes first, before a derived constructor can call SetUpdaterItems;
// a tool set later is given the stored items here.
void TDbCustomTemplate::SetKDbUpdater(IKDbGroupUpdater *tool)
{
    m_updater.set(tool);
    if (tool && !m_updaterItems.isEmpty())
        tool->DefineItems(m_updaterItems);
}

// The list replaces the earlier one and goes straight to the present tool, if there is one. An
// empty list is passed on too, which SetKDbUpdater does not do.
void TDbCustomTemplate::SetUpdaterItems(const QList<TKDbUpdaterItemDef> &items)
{
    m_updaterItems = items;
    if (IKDbGroupUpdater *updater = KDbUpdater())
        updater->DefineItems(items);
}

// ViewsChanged is called for a null tool as well, so the tabs of the previous tool give way to the
// single default tab. With a tool set, the handler repeats this whenever the tool reports a change
// in its views.
void TDbCustomTemplate::SetKDbGridTuner(IKDbColumnViews *tool)
{
    m_gridTuner.set(tool);
    if (tool)
        tool->SetViewsChangedHandler([this] { ViewsChanged(); });
    ViewsChanged();
}

// The clicked column is stored by name and looked up anew each time, so no field pointer has to
// outlive a reopened dataset. Null is returned when nothing is remembered, the dataset lacks the
// field, or the grid no longer has a column for it. The column actions are then disabled.
TKField *TDbCustomTemplate::RememberedField() const
{
    if (m_rememberedColumn.isEmpty() || !DataSet())
        return nullptr;
    TKField *field = DataSet()->FindField(m_rememberedColumn);
    return field && DbGrid->DataModel()->ColumnOfField(field) >= 0 ? field : nullptr;
}

// Gives one column its own right-click menu in place of PopupMenu; a null menu removes the entry,
// and GridMouseUp falls back to PopupMenu.
void TDbCustomTemplate::SetColumnPopupMenu(const QString &fieldName, QMenu *menu)
{
    if (menu)
        m_columnMenus.insert(fieldName.toUpper(), menu);
    else
        m_columnMenus.remove(fieldName.toUpper());
}

QMenu *TDbCustomTemplate::ColumnPopupMenu(const QString &fieldName) const
{
    return m_columnMenus.value(fieldName.toUpper()).data();
}

// The centred answer for an unset field belongs to this getter alone. The title style does not use
// it and leaves such a title as the header asked.
Qt::Alignment TDbCustomTemplate::TitleAlignment(const QString &fieldName) const
{
    return m_titleAlignments.value(fieldName.toUpper(), Qt::AlignHCenter);
}

void TDbCustomTemplate::SetTitleAlignment(const QString &fieldName, Qt::Alignment alignment)
{
    m_titleAlignments.insert(fieldName.toUpper(), alignment);
    // The style reads the table only while painting, so without this repaint the old alignment
    // would stay on screen.
    DbGrid->horizontalHeader()->viewport()->update();
}

// The common condition of the actions that need at least one record and a window that is not busy.
bool TDbCustomTemplate::RecordsPresent() const
{
    return IsNotWait() && KDbEditor->HasRecords();
}

// ---- menus -------------------------------------------------------------------------------------

QList<QAction *> TDbCustomTemplate::EditMenuItems() const
{
    return { DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, MultiSelectOnOff,
        SelectAll, nullptr, SelectDefaultValues, nullptr, CloseSelect, CloseCancel };
}

QList<QAction *> TDbCustomTemplate::DataMenuItems() const
{
    return { Refresh, nullptr, DataSetFirst, DataSetPrior, DataSetNext, DataSetLast, nullptr, Find,
        DbLocate, nullptr, DbGridSetup, DbGridDefault };
}

QList<QAction *> TDbCustomTemplate::OperationsMenuItems() const
{
    return { ImportDS, nullptr, ExportToExcel, ExportToFile, nullptr, Attachments, nullptr,
        DataSetStatistic, DateSetGrouping };
}

QList<QAction *> TDbCustomTemplate::ReportsMenuItems() const
{
    return { CreateDynamicReport, nullptr, DataSetReportList };
}

QList<QAction *> TDbCustomTemplate::TitleMenuItems() const
{
    return { ColumnLeft, ColumnCenter, ColumnRight, nullptr, FindColumn, ColumnStatistic, nullptr,
        DbGridSetup, DbGridDefault };
}

// Places the same QAction objects in the main menu, in the submenus of the grid's pop-up and in
// the toolbar pop-ups, so one update changes them in all three. When the constructor calls this,
// the item lists come from this class, since C++ does not dispatch to a derived class at that
// stage.
void TDbCustomTemplate::BuildMenus()
{
    FillMenu(menuEdit, EditMenuItems());
    for (QMenu *menu : { menuData, popupData, DataPopupMenu })
        FillMenu(menu, DataMenuItems());
    for (QMenu *menu : { menuOperations, popupOperations, OperationsPopupMenu })
        FillMenu(menu, OperationsMenuItems());
    for (QMenu *menu : { menuReports, popupReports, ReportsPopupMenu })
        FillMenu(menu, ReportsMenuItems());
    FillMenu(PopupMenu,
        { DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, MultiSelectOnOff,
            SelectAll, nullptr, Refresh, nullptr });
    // The submenus are added after FillMenu, so they stand below the record actions.
    PopupMenu->addMenu(popupData);
    PopupMenu->addMenu(popupOperations);
    PopupMenu->addMenu(popupReports);
    FillMenu(TitleGridPopupMenu, TitleMenuItems());
    FillMenu(ViewsPopupMenu, { DbGridSetup, DbGridDefault });
}

// ---- the load lifecycle and window life ------------------------------------------------------

bool TDbCustomTemplate::OpenWindowDataSet(TKDataSet *dataSet, bool keepPosition)
{
    // A dataset on the data module's connection is opened through the module; one on another
    // connection takes the free function. RefreshExecute makes the same choice but shows a waiting
    // message.
    if (TBaseDataTemplate *module = ModuleOf(dataSet))
        return module->OpenDataSet(dataSet, keepPosition, 0);
    return OpenDataSetAndLookups(nullptr, dataSet, keepPosition, 0);
}

bool TDbCustomTemplate::OpenData()
{
    // The position is kept, so a reload returns to the current record where possible. Without a
    // dataset the base class decides the result.
    if (TKDataSet *ds = DataSet())
        return OpenWindowDataSet(ds, true);
    return TDataTemplate::OpenData();
}

void TDbCustomTemplate::LoadDetails()
{
    TDataTemplate::LoadDetails();
    IKDbAttachments *attachments = KDbAttachments();
    if (!attachments || !Attachments->isVisible())
        return;
    try {
        // An error in the attachment counter is reported and goes no further, so it does not break
        // off the loading of the window. The counter is then released rather than left half
        // loaded.
        attachments->LoadCounter();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки счетчика прикрепленных файлов!"));
        attachments->FreeCounter();
    }
}

void TDbCustomTemplate::LocateRecord(int Id)
{
    KDbEditor->LocateKey(Id);
}

int TDbCustomTemplate::CurrentRecordId()
{
    return KDbEditor->GetKeyValue();
}

void TDbCustomTemplate::PrepareAttachments()
{
    TKDataSet *ds = DataSet();
    // The dataset is prepared only while it is closed, so this has to run before the data are
    // opened. It also needs the visibility of Attachments to be settled, which is why
    // LoadFormSettings calls it after setting that.
    if (Attachments->isVisible() && KDbAttachments() && ds && !ds->Active())
        KDbAttachments()->PrepareDataSet(ds);
}

QString TDbCustomTemplate::GetFilterTreeText()
{
    return QString();
}

QString TDbCustomTemplate::GetFilterUserText()
{
    return QString();
}

// DataSetReportListExecute reads this text as one variable per line.
QString TDbCustomTemplate::GetReportVariables()
{
    return QString();
}

QString TDbCustomTemplate::GetExportPath()
{
    return QString();
}

void TDbCustomTemplate::InitFormData()
{
    TDataTemplate::InitFormData();
    // The focus starts in the grid and not in the quick-search edit, where FastFindFocus would
    // take the Home and End shortcuts away from the record navigation.
    DbGrid->setFocus(Qt::OtherFocusReason);
}

// The order is part of the logic: the visibility of Attachments is set before PrepareAttachments
// tests it, and the stored columns are applied after the column tool has loaded its state, so they
// have the last word.
void TDbCustomTemplate::LoadFormSettings()
{
    TDataTemplate::LoadFormSettings();
    ShowInStatusBar(QStringLiteral("Загрузка параметров %1...").arg(QStringLiteral("поиска")));
    DataSetReportList->setVisible(true);
    // Attachments need an integer record key and a grid with an attachment field; without either
    // the action stays hidden and the feature is off for this window.
    Attachments->setVisible(KDbEditor->KeyIsInteger() && !DbGrid->AttachField().isEmpty());
    for (IKDbSearchTool *tool : { KDbFind(), KDbLocate() }) {
        if (tool && tool->HasDataSet())
            tool->LoadToolState();
    }
    ShowInStatusBar(QStringLiteral("Загрузка параметров %1...").arg(QStringLiteral("таблицы")));
    PrepareAttachments();
    if (IKDbColumnViews *tuner = KDbGridTuner())
        tuner->LoadToolState();
    // The user's columns from an earlier session take the place of the designed ones.
    if (const TGridColumnsLayout stored = RestoreGridColumns(this, DbGrid->objectName());
        !stored.IsEmpty()) {
        DbGrid->SetColumnLayout(stored);
        // Marks the layout as decided, so GridColumnsReset does not put the designed columns over
        // the user's. With nothing stored the flag is left alone and the designed layout can still
        // be applied.
        m_gridLayoutSettled = true;
    }
}

// Stores the state of the tools and of the grid. An empty column layout is not written, so a
// window that has no columns to show leaves the layout stored earlier as it was.
void TDbCustomTemplate::SaveFormSettings()
{
    TDataTemplate::SaveFormSettings();
    ShowInStatusBar(QStringLiteral("Сохранение параметров %1...").arg(QStringLiteral("поиска")));
    // The text is not empty only while the quick search has a filter on the dataset. That filter
    // is switched off before the search tools save their state; a filter set by other means is not
    // touched here.
    if (!m_fastFindText.isEmpty()) {
        m_fastFindText.clear();
        if (TKDataSet *ds = DataSet())
            ds->SetFiltered(false);
    }
    for (IKDbSearchTool *tool : { KDbFind(), KDbLocate() }) {
        if (tool)
            tool->SaveToolState();
    }
    ShowInStatusBar(QStringLiteral("Сохранение параметров %1...").arg(QStringLiteral("таблицы")));
    if (IKDbColumnViews *tuner = KDbGridTuner())
        tuner->SaveToolState();
    // The grid keeps the columns as last shown, also now that the data are closed.
    if (const TGridColumnsLayout layout = DbGrid->ColumnLayout(); !layout.IsEmpty())
        SaveGridColumns(this, DbGrid->objectName(), layout);
}

// Called after a column rebuild with the dataset open. The caller's guard is set, so changing
// field visibility from here does not start the hook again.
void TDbCustomTemplate::GridColumnsRebuilt() { }

// An empty layout means that the columns stay as the grid built them.
TGridColumnsLayout TDbCustomTemplate::DesignedGridLayout()
{
    return {};
}

void TDbCustomTemplate::GridColumnsReset()
{
    // Fields the window hides or shows here rebuild the columns once more: the grid itself
    // puts the remembered order and widths back in that inner round.
    TKDataSet *ds = DbGrid->DataSet();
    // The guard ends the inner round at once; without it, a hook that changes fields would call
    // itself again through modelReset. A closed dataset is skipped because its fields are not
    // ready for the hook.
    if (m_rebuildingColumns || !ds || !ds->Active())
        return;
    {
        // The rollback restores the flag at the end of the block even if the hook throws. A flag
        // left set would block all later rebuilds.
        const QScopedValueRollback<bool> rebuilding(m_rebuildingColumns, true);
        GridColumnsRebuilt();
    }
    // The designed layout is applied once at most, at the first reset that yields columns: a reset
    // with 0 columns changes nothing, and a following one with 8 settles it. The flag is set
    // before SetColumnLayout, so a reset caused by that call does not apply the layout again.
    if (!m_gridLayoutSettled && DbGrid->model()->columnCount() > 0) {
        m_gridLayoutSettled = true;
        if (const TGridColumnsLayout designed = DesignedGridLayout(); !designed.IsEmpty())
            DbGrid->SetColumnLayout(designed);
    }
}

void TDbCustomTemplate::CloseData()
{
    TDataTemplate::CloseData();
    if (IKDbAttachments *attachments = KDbAttachments())
        attachments->FreeCounter();
}

void TDbCustomTemplate::SetFormStyle()
{
    TDataTemplate::SetFormStyle();
    const TAppStyleRecord &style = AppStyle();
    DbGrid->ApplyStyle(style);
    InfoPanel->ApplyStyle(style);
    InfoPanel->setVisible(style.InfoPanel);
    FindPanel->setVisible(style.DataFindPanel);
    // The view tabs look like the grid.
    QFont font = TabViews->font();
    ApplyFont(style.GridFont, font);
    TabViews->setFont(font);
    const QColor color = StyleColorToQColor(style.GridColor);
    // An invalid colour leaves the tab bar's palette as it is.
    if (color.isValid()) {
        QPalette palette = TabViews->palette();
        palette.setColor(QPalette::Window, color);
        TabViews->setPalette(palette);
    }
}

// ---- editor events ---------------------------------------------------------------------------

void TDbCustomTemplate::EditorNewKey(TKDbCustomEditor *editor, int &Value)
{
    TKDataSet *ds = editor->DataSet();
    const QString table = editor->GetObjectName(etView);
    if (TBaseDataTemplate *module = ModuleOf(ds))
        Value = module->GetNewId(table, editor->KeyFieldName());
    else
        Value = GetNewId(ds ? ds->Connection() : nullptr, table, editor->KeyFieldName());
}

void TDbCustomTemplate::EditorFreeKey(TKDbCustomEditor *editor, int &Value)
{
    TKDataSet *ds = editor->DataSet();
    const QString table = editor->GetObjectName(etView);
    if (TBaseDataTemplate *module = ModuleOf(ds))
        module->FreeNewId(table, Value);
    else
        FreeNewId(ds ? ds->Connection() : nullptr, table, Value);
}

void TDbCustomTemplate::PrepareEditorDialog(
    TKDbCustomEditor *editor, QDialog *Editor, TEditMode Mode)
{
    auto *dialog = qobject_cast<TDbDialogTemplate *>(Editor);
    // A dialog of another class is left as it is, with its own title and data source.
    if (!dialog)
        return;
    const QString description = editor->GetObjectDesc(Mode);
    const QString state = DataSetStateName(editor->DataSet());
    // With the description "Order" and the state "Edit" the title reads "Order: edit"; without a
    // description it is just "Edit".
    dialog->setWindowTitle(
        description.isEmpty() ? state : QStringLiteral("%1: %2").arg(description, state.toLower()));
    if (dialog->DataSource)
        dialog->DataSource->SetDataSet(editor->DataSet());
}

void TDbCustomTemplate::KDbEditorGetNewKey(int &Value)
{
    EditorNewKey(KDbEditor, Value);
}

void TDbCustomTemplate::KDbEditorFreeNewKey(int &Value)
{
    EditorFreeKey(KDbEditor, Value);
}

// Without an updater Complete keeps the value the editor passed in.
void TDbCustomTemplate::KDbEditorCreateSetDefault(bool &Complete)
{
    if (IKDbGroupUpdater *updater = KDbUpdater())
        updater->WriteDefaultValues(Complete);
}

void TDbCustomTemplate::KDbEditorBeforeShowEditor(QDialog *Editor, TEditMode Mode, bool &)
{
    PrepareEditorDialog(KDbEditor, Editor, Mode);
}

void TDbCustomTemplate::KDbEditorBeforeDelete(bool &Complete)
{
    IKDbAttachments *attachments = KDbAttachments();
    // DeleteAttachments stands last in the condition because it acts, not just tests: it runs only
    // if the deletion is still wanted and attachments are in use. When it answers false, Complete
    // is cleared so that the record is not deleted while its files remain.
    if (Complete && attachments && Attachments->isVisible() && !attachments->DeleteAttachments())
        Complete = false;
}

void TDbCustomTemplate::KDbEditorGetExcelCaption(QString &Value)
{
    Value = windowTitle();
}

// ---- action handlers -------------------------------------------------------------------------

void TDbCustomTemplate::CloseSelectUpdate(QAction *action)
{
    // The select action appears only in a modal window that can return a choice, and only for
    // integer keys. It is enabled with exactly one record selected, so there is no doubt which
    // record is meant.
    const bool visible = ShowingModal() && SelectCapable() && KDbEditor->KeyIsInteger();
    action->setVisible(visible);
    action->setEnabled(visible && IsNotWait() && KDbEditor->GetSelectedCount() == 1);
}

void TDbCustomTemplate::RefreshExecute()
{
    TKDataSet *ds = DataSet();
    if (!ds)
        return;
    if (TBaseDataTemplate *module = ModuleOf(ds)) {
        module->OpenDataSetWait(ds, true, 0);
    } else {
        // The message stays up until the end of this block, which covers the whole load; the
        // module's call in the other branch is its own waiting variant.
        TBusyStatus status(QStringLiteral("Загрузка данных. Подождите пожалуйста..."));
        OpenDataSetAndLookups(nullptr, ds, true, 0);
    }
    // This follows the reload because the selection was made on the records as they were before
    // it.
    KDbEditor->RefreshSelection();
}

void TDbCustomTemplate::RefreshUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && DataSet() != nullptr);
}

void TDbCustomTemplate::DataSetNavigateExecute(QAction *action)
{
    TKDataSet *ds = DataSet();
    if (!ds)
        return;
    if (action == DataSetFirst)
        ds->First();
    else if (action == DataSetPrior)
        ds->Prior();
    else if (action == DataSetNext)
        ds->Next();
    else if (action == DataSetLast)
        ds->Last();
}

void TDbCustomTemplate::DataSetNavigateUpdate(QAction *action)
{
    const TKDataSet *ds = DataSet();
    // ds may be null, so the tests of the window and the editor come before the first use of it.
    bool enabled
        = IsNotWait() && KDbEditor->DataSetActive() && !KDbEditor->IsEditing() && !ds->IsEmpty();
    if (enabled) {
        // At record 1 the first two actions are off. At record 50 of 50 loaded, the other two stay
        // on while the dataset is still reading, since more records may follow, and go off once
        // reading has ended.
        if (action == DataSetFirst || action == DataSetPrior)
            enabled = ds->RecNo() > 1;
        else
            enabled = ds->RecNo() < ds->LoadedRecordCount() || ds->Reading();
    }
    action->setEnabled(enabled);
}

void TDbCustomTemplate::DataSetInsertExecute()
{
    KDbEditor->InsertRecord(0);
}

void TDbCustomTemplate::DataSetInsertUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanInsert(true));
}

void TDbCustomTemplate::DataSetCopyExecute()
{
    KDbEditor->CopyRecord(0, true);
}

void TDbCustomTemplate::DataSetCopyUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanCopy(true));
}

void TDbCustomTemplate::DataSetEditExecute()
{
    IKDbGroupUpdater *updater = KDbUpdater();
    // Group editing needs an updater with items and more than one selected record. With 3 records
    // selected and no items defined, the ordinary editor opens.
    if (updater && updater->HasItems() && KDbEditor->GetSelectedCount() > 1)
        updater->GroupEdit();
    else
        KDbEditor->EditRecord(true);
}

void TDbCustomTemplate::DataSetEditUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanOpen(true));
}

void TDbCustomTemplate::DataSetDeleteExecute()
{
    KDbEditor->DeleteRecords(true);
}

void TDbCustomTemplate::DataSetDeleteUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanDelete(true));
}

void TDbCustomTemplate::ImportDSExecute()
{
    if (IKDbImportWizard *wizard = KDbImport())
        wizard->Execute(KDbEditor, 0);
}

void TDbCustomTemplate::ImportDSUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbImport() && KDbEditor->CanImport(true));
}

void TDbCustomTemplate::FindExecute()
{
    if (IKDbSearchTool *find = KDbFind())
        find->Execute(QString());
}

void TDbCustomTemplate::FindUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && KDbFind() && KDbFind()->Active());
}

void TDbCustomTemplate::FindColumnExecute()
{
    // The column may have left the grid since it was clicked; RememberedField then gives null and
    // no search starts.
    const TKField *field = RememberedField();
    if (IKDbSearchTool *find = KDbFind(); find && field)
        find->Execute(field->FieldName());
}

void TDbCustomTemplate::FindColumnUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && KDbFind() && KDbFind()->Active() && RememberedField());
}

// Applies the quick search, or removes it when the text is empty or only blanks. The answer is
// false without a dataset or after an error, which has by then been reported to the user.
bool TDbCustomTemplate::ApplyFastFind(const QString &text)
{
    TKDataSet *ds = DataSet();
    if (!ds)
        return false;
    const QString value = text.trimmed();
    if (value.isEmpty()) {
        ds->SetFiltered(false);
        m_fastFindText.clear();
        return true;
    }
    try {
        ApplySearchFilter(ds, value, AppStyle().FindAnywhere, QString());
        // The text is kept only if the dataset really ended up filtered, because SaveFormSettings
        // takes a stored text as the sign that there is a filter to switch off.
        m_fastFindText = ds->Filtered() ? value : QString();
        return true;
    } catch (const std::exception &e) {
        m_fastFindText.clear();
        // The failed condition must not stay on the dataset. Clearing it can fail too, and this
        // inner handler keeps such an error from replacing the first one, which is what the user
        // is told about.
        try {
            ds->SetFiltered(false);
            ds->SetFilter(QString());
        } catch (const std::exception &) {
            // the report below is about the search; the dataset stays unfiltered
        }
        HandleExcept(
            e, this, QStringLiteral("Ошибка применения фильтра для условия '%1'!").arg(value));
        return false;
    }
}

void TDbCustomTemplate::FindFastExecute()
{
    ApplyFastFind(edFastFind->text());
}

void TDbCustomTemplate::FindFastUpdate(QAction *action)
{
    // Records are not required here, unlike for Find: a search that matches nothing can leave the
    // grid empty, and the user must still be able to search again.
    action->setEnabled(IsNotWait() && KDbEditor->DataSetActive());
}

void TDbCustomTemplate::DbLocateExecute()
{
    if (IKDbSearchTool *locate = KDbLocate())
        locate->Execute(QString());
}

void TDbCustomTemplate::DbLocateUpdate(QAction *action)
{
    const bool visible = KDbLocate() && KDbLocate()->Active();
    // Without an active locate tool the action disappears; with one but no records it stays
    // visible and disabled.
    action->setVisible(visible);
    action->setEnabled(visible && RecordsPresent());
}

void TDbCustomTemplate::DbGridSetupExecute()
{
    // After the dialog has changed the columns, the remembered one may no longer be among them. A
    // cancelled dialog keeps it.
    if (IKDbColumnViews *tuner = KDbGridTuner(); tuner && tuner->ShowSetupDialog())
        ForgetColumn();
}

void TDbCustomTemplate::DbGridSetupUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && DataSet() && KDbGridTuner() && KDbGridTuner()->Active());
}

void TDbCustomTemplate::DbGridDefaultExecute()
{
    IKDbColumnViews *tuner = KDbGridTuner();
    if (!tuner)
        return;
    // Any answer but Yes, closing the box included, leaves the user's columns alone.
    if (QueryBoxNo(QStringLiteral("Удалить пользовательские настройки столбцов таблицы?"))
        != QMessageBox::Yes)
        return;
    tuner->RestoreDefaultColumns();
    ForgetColumn();
}

void TDbCustomTemplate::DataSetReportListExecute()
{
    IKDbReportCatalogue *reports = KDbReports();
    if (!reports)
        return;
    TKDbReportRequest request;
    // Gathers datasets in order of first appearance, dropping nulls and repeats. The editor's
    // dataset comes first; SetDataSet also gives it to DataSource, so the search over the children
    // meets it again and skips it.
    const auto add = [&request](TKDataSet *ds) {
        if (ds && !request.DataSets.contains(ds))
            request.DataSets << ds;
    };
    add(KDbEditor->DataSet());
    for (TKDataSource *source : findChildren<TKDataSource *>())
        add(source->DataSet());
    for (TKDataSet *ds : findChildren<TKDataSet *>())
        add(ds);
    request.Connection = DataSet() ? DataSet()->Connection() : nullptr;
    request.Window = this;
    if (TBaseDataTemplate *module = DataModule())
        request.ReportsEditable = module->ReportsEditable();
    request.ExportPath = GetExportPath();
    // The text "A=1\n\n B=2 " becomes two entries, "A=1" and "B=2": empty lines are dropped by the
    // split, and blanks at the ends are trimmed afterwards. A line holding only blanks passes the
    // split and stays as an empty entry.
    request.Variables = GetReportVariables().split(u'\n', Qt::SkipEmptyParts);
    for (QString &line : request.Variables)
        line = line.trimmed();
    request.FilterUser = GetFilterUserText();
    request.FilterTree = GetFilterTreeText();
    request.Tag = FormTag(this);
    // The window's object name identifies it to the catalogue; an unnamed window goes by its class
    // name.
    request.Name
        = objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
    reports->Execute(request);
}

void TDbCustomTemplate::DataSetReportListUpdate(QAction *action)
{
    action->setEnabled(
        IsNotWait() && action->isVisible() && KDbReports() && KDbEditor->DataSetActive());
}

void TDbCustomTemplate::ExportToExcelExecute()
{
    KDbEditor->DoExportToExcel();
}

void TDbCustomTemplate::ExportToExcelUpdate(QAction *action)
{
    // The export itself is supplied through KDbEditorTools, so the action stays disabled while
    // that slot is empty, even with records present. The CSV export, statistics and grouping
    // follow the same rule.
    action->setEnabled(RecordsPresent() && bool(KDbEditorTools().ExportToExcel));
}

void TDbCustomTemplate::ExportToFileExecute()
{
    KDbEditor->DoExportToCsv();
}

void TDbCustomTemplate::ExportToFileUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && bool(KDbEditorTools().ExportToCsv));
}

void TDbCustomTemplate::CreateDynamicReportExecute()
{
    if (IKDbRecordPrint *print = KDbRecordPrint())
        print->Execute(DataSet());
}

void TDbCustomTemplate::CreateDynamicReportUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && KDbRecordPrint());
}

void TDbCustomTemplate::AttachmentsExecute()
{
    IKDbAttachments *attachments = KDbAttachments();
    if (!attachments)
        return;
    // The second argument tells the tool whether the record may be modified. A false answer ends
    // the handler without a reload.
    if (!attachments->ShowAttachments(FormTag(this), KDbEditor->CanModify(true)))
        return;
    // The counter is loaded again first, then the dataset is reopened at the same record, so that
    // both reflect the changed files.
    LoadDetails();
    if (TKDataSet *ds = DataSet())
        OpenWindowDataSet(ds, true);
}

void TDbCustomTemplate::AttachmentsUpdate(QAction *action)
{
    action->setEnabled(
        IsNotWait() && action->isVisible() && KDbAttachments() && KDbEditor->CanOpen(true));
}

void TDbCustomTemplate::MultiSelectOnOffExecute()
{
    KDbEditor->SetMultiSelect(!KDbEditor->GetMultiSelect());
}

void TDbCustomTemplate::MultiSelectOnOffUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->DbGrid());
    // The mark follows the editor's mode and not the click, so it is also right when the mode was
    // changed elsewhere.
    action->setChecked(KDbEditor->GetMultiSelect());
}

void TDbCustomTemplate::SelectAllExecute()
{
    IKDbSelection *grid = KDbEditor->DbGrid();
    TKDataSet *ds = DataSet();
    if (!grid || !ds)
        return;
    TBusyStatus status(QStringLiteral("Подождите пожалуйста..."));
    grid->ClearSelection();
    // The position is saved before SelectAll and restored after it, so the user stays on the same
    // record whatever the selection does to the cursor.
    const TDataSetPosition position = SavePosition(ds, KDbEditor->KeyFieldName());
    grid->SelectAll();
    RestorePosition(ds, KDbEditor->KeyFieldName(), position);
}

void TDbCustomTemplate::SelectAllUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && KDbEditor->GetMultiSelect());
}

void TDbCustomTemplate::SelectDefaultValuesExecute()
{
    if (IKDbGroupUpdater *updater = KDbUpdater())
        updater->SelectDefaultValues();
}

void TDbCustomTemplate::SelectDefaultValuesUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbUpdater() && KDbUpdater()->HasItems());
}

void TDbCustomTemplate::ColumnAlignExecute(Qt::Alignment alignment)
{
    TKField *field = RememberedField();
    if (!field)
        return;
    TBusyScope wait;
    // The cells take their alignment from the field and the title takes it from the table below,
    // so both are set to keep them alike.
    field->SetAlignment(alignment);
    m_titleAlignments.insert(field->FieldName().toUpper(), alignment);
    DbGrid->horizontalHeader()->viewport()->update();
}

void TDbCustomTemplate::ColumnAlignUpdate(QAction *action, Qt::Alignment alignment)
{
    const TKField *field = RememberedField();
    action->setEnabled(IsNotWait() && field);
    // The field's alignment may carry vertical bits, so only its horizontal part is compared. At
    // most one of the three actions is checked, and none when no column is remembered.
    action->setChecked(field && horizontal(field->Alignment()) == alignment);
}

void TDbCustomTemplate::DataSetStatisticExecute()
{
    KDbEditor->ShowStatistic(KDbEditor->StatisticFields(), false);
}

void TDbCustomTemplate::DataSetStatisticUpdate(QAction *action)
{
    // A window whose editor names no statistic fields hides the action altogether; the one for a
    // single column does not depend on that list.
    action->setVisible(!KDbEditor->StatisticFields().trimmed().isEmpty());
    action->setEnabled(RecordsPresent() && bool(KDbEditorTools().ShowStatistics));
}

void TDbCustomTemplate::ColumnStatisticExecute()
{
    if (const TKField *field = RememberedField())
        KDbEditor->ShowStatistic(field->FieldName(), true);
}

void TDbCustomTemplate::ColumnStatisticUpdate(QAction *action)
{
    action->setEnabled(
        RecordsPresent() && RememberedField() && bool(KDbEditorTools().ShowStatistics));
}

void TDbCustomTemplate::DateSetGroupingExecute()
{
    KDbEditor->ShowGrouping();
}

void TDbCustomTemplate::DateSetGroupingUpdate(QAction *action)
{
    action->setEnabled(RecordsPresent() && bool(KDbEditorTools().ShowGrouping));
}

// ---- grid mouse, quick search, view tabs -----------------------------------------------------

bool TDbCustomTemplate::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops an event here, while break passes it on to the base class and then
    // normally to the widget. Mouse releases are passed on, so the grid and its header still do
    // their own work after the window has noted the column.
    if (DbGrid && watched == DbGrid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            GridMouseUp(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonDblClick:
            if (auto *mouse = static_cast<QMouseEvent *>(event);
                mouse->button() == Qt::LeftButton) {
                // The cell of the double click is the remembered one, as after its mouse-up.
                const QModelIndex index = DbGrid->indexAt(mouse->position().toPoint());
                const TKField *field
                    = index.isValid() ? DbGrid->FieldOfColumn(index.column()) : nullptr;
                m_rememberedColumn = field ? field->FieldName() : QString();
                GridDoubleClick();
                // The event ends here, so the grid's own double-click handling does not run on top
                // of the action.
                return true;
            }
            break;
        case QEvent::ContextMenu:
            // Mouse-up opens the menu; the press that asks for the grid's own is dropped.
            if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse)
                return true;
            break;
        default:
            break;
        }
    } else if (DbGrid && watched == DbGrid->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease)
            TitleMouseUp(static_cast<QMouseEvent *>(event));
        else if (event->type() == QEvent::ContextMenu)
            return true;
    } else if (DbGrid && watched == DbGrid && event->type() == QEvent::ContextMenu) {
        // The menu key: the grid's pop-up at the current cell.
        const QModelIndex current = DbGrid->currentIndex();
        const QRect cell = DbGrid->visualRect(current);
        // With no current cell the rectangle is invalid, and the menu opens at the top left corner
        // of the grid's viewport.
        const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
        ForgetColumn();
        UpdateActions();
        PopupMenu->popup(DbGrid->viewport()->mapToGlobal(at));
        return true;
    } else if (watched == edFastFind) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // These keys are consumed after handling, so they do not travel on to the parent
            // widgets, where Enter or Escape could have another meaning.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                FastFindKey(key);
                return true;
            }
            break;
        }
        // Focus changes are only observed; the edit still has to receive them to show its cursor.
        case QEvent::FocusIn:
            FastFindFocus(true);
            break;
        case QEvent::FocusOut:
            FastFindFocus(false);
            break;
        default:
            break;
        }
    } else if (watched == TabViews && event->type() == QEvent::ContextMenu) {
        UpdateActions();
        ViewsPopupMenu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return TDataTemplate::eventFilter(watched, event);
}

void TDbCustomTemplate::GridMouseUp(QMouseEvent *event)
{
    const QModelIndex index = DbGrid->indexAt(event->position().toPoint());
    const TKField *field = index.isValid() ? DbGrid->FieldOfColumn(index.column()) : nullptr;
    // A button other than the right one just remembers the column, or clears the name when the
    // click misses the cells. The right button goes on to the menu: the column's own if one was
    // set, otherwise PopupMenu, which also opens over the empty part of the grid.
    if (event->button() != Qt::RightButton) {
        m_rememberedColumn = field ? field->FieldName() : QString();
        return;
    }
    ForgetColumn();
    QMenu *menu = field ? ColumnPopupMenu(field->FieldName()) : nullptr;
    if (!menu)
        menu = PopupMenu;
    // The actions are updated before the menu appears, so its items show the state for the record
    // now current.
    UpdateActions();
    menu->popup(event->globalPosition().toPoint());
}

void TDbCustomTemplate::TitleMouseUp(QMouseEvent *event)
{
    QHeaderView *header = DbGrid->horizontalHeader();
    const int column = header->logicalIndexAt(event->position().toPoint());
    const TKField *field = DbGrid->FieldOfColumn(column);
    // The name is stored before UpdateActions, because the items of the title menu are enabled and
    // checked through RememberedField. A click beside the columns clears the name and opens no
    // menu.
    m_rememberedColumn = field ? field->FieldName() : QString();
    if (event->button() != Qt::RightButton || !field)
        return;
    UpdateActions();
    TitleGridPopupMenu->popup(event->globalPosition().toPoint());
}

void TDbCustomTemplate::GridDoubleClick()
{
    if (m_rememberedColumn.compare(QLatin1String("attachs_cnt"), Qt::CaseInsensitive) == 0) {
        // The action's state may be out of date at this moment, so it is refreshed before being
        // tested. If attachments are not available, the double click goes on to open the record as
        // in any other column.
        AttachmentsUpdate(Attachments);
        if (Attachments->isVisible() && Attachments->isEnabled()) {
            ExecuteAction(Attachments);
            return;
        }
    }
    if (IsNotWait() && KDbEditor->CanOpen(true)) {
        // This runs inside event handling, and Qt does not support exceptions leaving an event
        // handler, so they are reported here.
        try {
            DataSetEditExecute();
        } catch (const std::exception &e) {
            HandleExcept(e, this, QString());
        }
        UpdateActions();
    }
}

// Escape empties the edit and removes the filter directly, without asking whether the dataset is
// open. Enter needs an open dataset and goes through the FindFast action.
void TDbCustomTemplate::FastFindKey(int key)
{
    if (key == Qt::Key_Escape) {
        edFastFind->clear();
        ApplyFastFind(QString());
        if (AppStyle().FindFocusGrid)
            DbGrid->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!KDbEditor->DataSetActive())
        return;
    ExecuteAction(FindFast);
    // With the style option on, the focus moves to the grid only if there are records; after a
    // search without matches it stays in the edit, where the text can be corrected.
    if (AppStyle().FindFocusGrid && KDbEditor->HasRecords())
        DbGrid->setFocus(Qt::OtherFocusReason);
}

// While the edit has the focus, the shortcuts of three actions are taken away. Home and End belong
// to the first and last record and would otherwise be caught before the edit could move its
// cursor. They are given back when the focus leaves.
void TDbCustomTemplate::FastFindFocus(bool in)
{
    if (in) {
        // A second focus-in without a focus-out between would save the lists already emptied and
        // lose the real shortcuts.
        if (!m_suspendedShortcuts.isEmpty())
            return;
        for (QAction *action : { CloseSelect, DataSetFirst, DataSetLast }) {
            m_suspendedShortcuts.append({ action, action->shortcuts() });
            action->setShortcuts(QList<QKeySequence>());
        }
        return;
    }
    for (const auto &[action, shortcuts] : std::as_const(m_suspendedShortcuts)) {
        if (action)
            action->setShortcuts(shortcuts);
    }
    // The empty list is also the sign that nothing is suspended, so the next focus-in saves the
    // shortcuts afresh.
    m_suspendedShortcuts.clear();
}

void TDbCustomTemplate::ViewsChanged()
{
    // Removing and adding tabs emits currentChanged. With views A, B and C and view 2 current,
    // adding A to the empty bar makes tab 0 current, and without this flag TabChanged would switch
    // the tool to view 0.
    m_fillingTabs = true;
    while (TabViews->count() > 0)
        TabViews->removeTab(0);
    IKDbColumnViews *tuner = KDbGridTuner();
    const QStringList names = tuner ? tuner->ViewNames() : QStringList();
    if (names.isEmpty())
        TabViews->addTab(QStringLiteral("По умолчанию"));
    for (const QString &name : names)
        TabViews->addTab(name);
    // The index is checked against the tabs just made, so a tool with no current view, or one out
    // of range, leaves the bar's own choice.
    if (tuner && tuner->CurrentView() >= 0 && tuner->CurrentView() < TabViews->count())
        TabViews->setCurrentIndex(tuner->CurrentView());
    // A single tab offers no choice, so the bar is shown from two tabs on.
    TabViews->setVisible(TabViews->count() >= 2);
    m_fillingTabs = false;
}

void TDbCustomTemplate::TabChanged(int index)
{
    // A negative index means the bar has no current tab, as after the last one is removed.
    if (m_fillingTabs || index < 0)
        return;
    // The comparison avoids setting the view that is already current, for example when the tab
    // merely follows the tool.
    if (IKDbColumnViews *tuner = KDbGridTuner(); tuner && index != tuner->CurrentView())
        tuner->SetCurrentView(index);
}

// =================================================================================================

TDbTemplate::TDbTemplate(QWidget *parent)
    : TDbCustomTemplate(parent)
{
    // Adds the toolbar to the window. The base constructor has finished by now, so the actions
    // exist and the three drop-down buttons can take the pop-up menus that BuildMenus has filled.
    // The order of the calls is the order on the toolbar, with the closing actions at the end.
    AddToolButtons({ DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, Refresh,
        nullptr, Find, DbLocate, nullptr });
    AddDropDownButton(
        QStringLiteral("btnData"), QStringLiteral("Данные"), diDataMenu, DataPopupMenu);
    AddDropDownButton(QStringLiteral("btnOperations"), QStringLiteral("Операции"), diOperationsMenu,
        OperationsPopupMenu);
    AddDropDownButton(
        QStringLiteral("btnReports"), QStringLiteral("Отчеты"), diReportsMenu, ReportsPopupMenu);
    AddToolButtons({ nullptr, CloseSelect, CloseCancel });
}

TDbTemplate::~TDbTemplate() = default;
