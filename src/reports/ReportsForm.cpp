/*
 * Keeps the report templates of one window as rows of ss_reports and lets the user design, import,
 * export and print them. One TKReport object, Report, is the workplace for all rows: LoadTemplate
 * fills it from the current row and SaveTemplate writes it back. Printing is split in two: the
 * list loads the template, notes the request and closes, and ShowReportList then shows the report
 * while the closed form still owns it. SetCatalogue must run before the data is loaded, since it
 * supplies the connection, the window's name and the edit right.
 */
#include "ReportsForm.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "ExceptHandler.h"
#include "FormRptName.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbInfoPanel.h"
#include "KField.h"
#include "OpenChildForm.h"
#include "ReportsLogging.h"
#include "RptDesignModel.h"
#include "RptDesigner.h"
#include "RptDialogs.h"
#include "RptReport.h"
#include "SqlHelpers.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// These are UTF-8 bytes, so they go through QString::fromUtf8 where they are shown; %1 takes the
// report's name.
const char kLoadReportError[] = "Ошибка загрузки отчета \"%1\" из базы данных!";
const char kSaveReportError[] = "Ошибка сохранения отчета \"%1\" в базе данных!";

// The file a template of that name is offered under.
QString templateFileName(const QString &reportName)
{
    return RptFileNameOf(reportName) + u'.' + QLatin1String(kRptTemplateExtension);
}

// The designer's commands in the catalogue; save writes where the owner says.
bool runDesigner(QWidget *parent, TKReport &report, const std::function<bool()> &save,
    const std::function<bool(TFormRptDesigner &)> &open)
{
    TFormRptDesigner designer(report, parent);
    designer.CreateForm();
    // The result of save goes back to the designer, so a failed write is not taken for a saved
    // template.
    designer.OnSave = [save](TFormRptDesigner &) { return save(); };
    // Without an opener the designer keeps the OnOpen it came with.
    if (open)
        designer.OnOpen = open;
    // The report is captured by reference; that holds because the designer is local and exec
    // returns before this function does.
    designer.OnSaveAs = [&report, parent](TFormRptDesigner &) {
        const QString file = RptSaveFileName(parent, QStringLiteral("Сохранить шаблон отчета"),
            report.ExportFolder, templateFileName(report.ReportName()), RptTemplateFilter(),
            QLatin1String(kRptTemplateExtension));
        if (file.isEmpty())
            return false;
        try {
            TBusyStatus status(QStringLiteral("Сохранение данных в файле..."));
            report.SaveToFile(file);
        } catch (const std::exception &e) {
            HandleExcept(e, parent,
                QStringLiteral("Ошибка сохранения отчета в файле \"%1\"!")
                    .arg(QDir::toNativeSeparators(file)));
            return false;
        }
        return true;
    };
    // The designer is a window of its own: never under the hour-glass.
    SuspendWait();
    designer.exec();
    ResumeWait();
    designer.DestroyForm();
    // True tells that the designer was run, not that a template was saved.
    return true;
}

} // namespace

TFormReports::TFormReports(QWidget *parent)
    : TQueryCustomTemplate(parent)
{
    setObjectName(QStringLiteral("FormReports"));
    setWindowTitle(QStringLiteral("Список отчетов"));

    qrReports = new TKQuery(this);
    qrReports->setObjectName(QStringLiteral("qrReports"));
    SetDataSet(qrReports);
    SetBaseSql(QStringLiteral("SELECT * FROM ss_reports"));
    TKDbToolSetup setup;
    setup.DefaultOrder = QStringLiteral("name");
    setup.StoreInIniFile = true;
    SetToolSetup(setup);
    Report = new TKReport(this);
    Report->setObjectName(QStringLiteral("Report"));

    // The record editor of the catalogue.
    KDbEditor->SetKeyFieldName(QStringLiteral("id"));
    // The template is copied together with the name and notes, so a copied report opens in the
    // designer with the layout of its source.
    KDbEditor->SetCopiedFields(QStringLiteral("form;report;name;notes"));
    KDbEditor->SetObjectName(QStringLiteral("ss_reports"));
    KDbEditor->SetObjectDesc(QStringLiteral("Отчеты"));
    KDbEditor->SetStatisticFields(QStringLiteral("name"));
    // The record editor handles the name and notes; the template column is changed through the
    // designer or an import.
    KDbEditor->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &EditorClass) {
        EditorClass = EditorClassOf<TFormRptName>();
    };
    KDbEditor->OnGetEditRights = [this](TKDbEditor *, TEditMode Mode, bool &Enable) {
        // Viewing is open to all, other modes need the edit right. The member is read at each
        // call, so the value given later by SetCatalogue counts, not the one at construction.
        Enable = Mode == etView || m_canEdit;
    };
    KDbEditor->OnCreateNewRecord = [this](TKDbCustomEditor *, TEditMode, int, bool &) {
        // A new row must carry the name of this window, or the "form = ?" condition would leave it
        // out of the list.
        if (TKField *form = qrReports->FindField(QStringLiteral("form")))
            form->SetAsString(m_formName);
    };
    // The catalogue writes no log of its own.
    KDbEditor->OnGetInsertLogMsg = [](TKDbCustomEditor *, const TRecordData *, const TRecordData *,
                                       TEditMode, int, QString &) {};
    KDbEditor->OnGetChangeLogMsg = KDbEditor->OnGetInsertLogMsg;
    KDbEditor->OnGetDeleteLogMsg = KDbEditor->OnGetInsertLogMsg;
    KDbEditor->OnSaveToLog = [](TKDbCustomEditor *, int, const QString &) {};

    // The actions of the catalogue.
    DataSetEdit->setShortcuts({ QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Return),
        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Enter) });
    SortUser->setShortcuts({});
    // Both Enter keys are named because Qt tells the main one, Key_Return, from the keypad's
    // Key_Enter. The record's properties use the same keys with Shift added, so the two commands
    // do not compete.
    ReportDesign = AddAction(
        QStringLiteral("ReportDesign"), QStringLiteral("Дизайнер"),
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) },
        QStringLiteral("Изменить шаблон отчета в дизайнере"), diEdit,
        [this] { ReportDesignExecute(); }, [this](QAction *a) { ReportDesignUpdate(a); });
    ReportImport = AddAction(
        QStringLiteral("ReportImport"), QStringLiteral("Импорт"),
        { QKeySequence(Qt::CTRL | Qt::Key_I) }, QStringLiteral("Загрузить шаблон отчета из файла"),
        diImport, [this] { ReportImportExecute(); }, [this](QAction *a) { ReportImportUpdate(a); });
    ReportExport = AddAction(
        QStringLiteral("ReportExport"), QStringLiteral("Экспорт"),
        { QKeySequence(Qt::CTRL | Qt::Key_E) }, QStringLiteral("Сохранить шаблон отчета в файле"),
        diExportFile, [this] { ReportExportExecute(); },
        [this](QAction *a) { ReportExportUpdate(a); });
    ReportPrint = AddAction(
        QStringLiteral("ReportPrint"), QStringLiteral("Печать"), {},
        QStringLiteral("Сформировать выбранный отчет и закрыть окно"), diRecordPrint,
        [this] { ReportPrintExecute(); }, [this](QAction *a) { ReportPrintUpdate(a); });

    // What a grid window has and a catalogue does not.
    for (QAction *a : { ImportDS, Find, FindColumn, FindFast, DbLocate, ExportToExcel, ExportToFile,
             CreateDynamicReport, Attachments, MultiSelectOnOff, SelectAll, SelectDefaultValues,
             DataSetStatistic, ColumnStatistic, DateSetGrouping, DataSetReportList, FilterUser,
             FilterDefault, FilterSelected, FilterNone, CloseSelect, SortDefault }) {
        a->setVisible(false);
        // The shortcuts go too, which frees their keys and keeps the hidden commands out of reach
        // of the keyboard.
        a->setShortcuts({});
    }
    // The item lists name the report actions created above, so the menus are built after them.
    // OperationsMenuItems is empty, hence its menu is hidden.
    BuildMenus();
    menuOperations->menuAction()->setVisible(false);
    // Short labels under the icons, so that the whole bar fits the window; "Печать" is the
    // button under the list.
    SortUser->setIconText(QStringLiteral("Сортировка"));
    DbGridSetup->setIconText(QStringLiteral("Столбцы"));
    // A nullptr marks a break between groups of buttons, as in the menu lists below.
    AddToolButtons({ DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, ReportDesign,
        nullptr, ReportImport, ReportExport, nullptr, Refresh, SortUser, DbGridSetup });

    // The buttons under the grid.
    ButtonsPanel = new QWidget(ClientPanel);
    ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    auto *buttons = new QHBoxLayout(ButtonsPanel);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    btnPrint = new QPushButton(QStringLiteral("Печать"), ButtonsPanel);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setToolTip(QStringLiteral("Сформировать выбранный отчет и закрыть окно"));
    btnPrint->setMinimumWidth(100);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), ButtonsPanel);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setToolTip(QStringLiteral("Закрыть окно"));
    btnClose->setMinimumWidth(100);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);
    // The cast relies on the client panel having a vertical box layout; if the template's layout
    // changes, this line must change with it.
    static_cast<QVBoxLayout *>(ClientPanel->layout())->addWidget(ButtonsPanel);
    connect(btnPrint, &QPushButton::clicked, this, [this] { ExecuteAction(ReportPrint); });
    connect(btnClose, &QPushButton::clicked, this, [this] { ExecuteAction(CloseCancel); });
    // The button follows the action: when its enabled state changes, the button takes the new one.
    connect(ReportPrint, &QAction::changed, this,
        [this] { btnPrint->setEnabled(ReportPrint->isEnabled()); });

    // A scroll area receives mouse events on its viewport, so a filter on the grid itself would
    // miss the double click.
    DbGrid->viewport()->installEventFilter(this);
    // The notes take the rest of the width: a description is read whole.
    DbGrid->horizontalHeader()->setStretchLastSection(true);
    resize(840, 480);
}

TFormReports::~TFormReports() = default;

// Call this before the data is loaded. The condition has one placeholder and gets one parameter:
// with formName "FormUsers" the list holds the rows whose form is "FormUsers". A change to one of
// the two calls needs the same change to the other.
void TFormReports::SetCatalogue(
    TKConnection *connection, const QString &formName, int formTag, bool canEdit)
{
    qrReports->SetConnection(connection);
    m_formName = formName;
    m_formTag = formTag;
    m_canEdit = canEdit;
    // The window's name is a bound value, never part of the statement's text.
    SetExtraCondition(QStringLiteral("form = ?"));
    qrReports->SetParams({ formName });
    SetFormTag(this, formTag);
}

// ---- the list ----------------------------------------------------------------------------------

bool TFormReports::OpenData()
{
    ShowInStatusBar(QStringLiteral("Загрузка списка отчетов..."));
    // A tag of zero or less switches off both the log and the tag checks of the editor.
    KDbEditor->SetLogEnable(m_formTag > 0);
    KDbEditor->SetCheckTags(m_formTag > 0);
    // The stored state of the grid tools is read before the query opens, and only while the column
    // views are inactive, so that reopening the list does not load it over views already in use.
    if (IKDbColumnViews *views = KDbGridTuner(); views && !views->Active())
        views->LoadToolState();
    return TQueryCustomTemplate::OpenData();
}

void TFormReports::GridColumnsRebuilt()
{
    const struct
    {
        const char *name;
        const char *label;
        bool visible;
    } fields[] = {
        { "id", "Идентификатор (id)", false },
        { "form", "Окно", false },
        { "report", "Шаблон", false },
        { "name", "Наименование отчета", true },
        { "notes", "Дополнительные сведения", true },
    };
    // Labels and visibility are set again after each rebuild of the columns; a field the query
    // does not return is skipped. The Cyrillic labels need fromUtf8, while the field names are
    // plain ASCII.
    for (const auto &f : fields) {
        if (TKField *field = qrReports->FindField(QLatin1String(f.name))) {
            field->SetDisplayLabel(QString::fromUtf8(f.label));
            field->SetVisible(f.visible);
        }
    }
}

TGridColumnsLayout TFormReports::DesignedGridLayout()
{
    TGridColumnsLayout layout;
    // The width 0 of the notes is no fixed size: as the last column they stretch over what the
    // name's 300 leaves.
    layout.Columns << TGridColumnsLayout::TColumn { QStringLiteral("name"), 300 }
                   << TGridColumnsLayout::TColumn { QStringLiteral("notes"), 0 };
    return layout;
}

void TFormReports::SetFormStyle()
{
    TQueryCustomTemplate::SetFormStyle();
    // A catalogue: the list and its buttons, no info panel and no quick search.
    InfoPanel->setVisible(false);
    FindPanel->setVisible(false);
}

void TFormReports::InitFormData()
{
    TQueryCustomTemplate::InitFormData();
    // A list, not a register: a window of its own size unless the layout file says otherwise.
    if (isWindow() && isMaximized() && !ReadFormBool(this, QStringLiteral("ShowCmd"), false)) {
        // Only the maximized bit is cleared, other window states stay. With no ShowCmd stored the
        // read gives false, so a window that came up maximized returns to 840 by 480.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        resize(840, 480);
    }
}

void TFormReports::DoneFormData()
{
    ShowInStatusBar(QStringLiteral("Завершение генератора отчетов..."));
    TQueryCustomTemplate::DoneFormData();
    // The message covers the closing work of the base class and is removed once that is done.
    ShowInStatusBar(QString());
}

// ---- the template of the row -------------------------------------------------------------------

QString TFormReports::ReportNameOfRow() const
{
    const TKField *name = qrReports->FindField(QStringLiteral("name"));
    return name ? name->AsString() : QString();
}

bool TFormReports::HasTemplate() const
{
    // The empty list is ruled out first, since there is no row whose field could be read.
    if (!qrReports->Active() || qrReports->IsEmpty())
        return false;
    const TKField *report = qrReports->FindField(QStringLiteral("report"));
    // Null and zero-length data both mean a report that was never designed.
    return report && !report->IsNull() && !report->AsBytes().isEmpty();
}

// Puts the current row into the shared Report and reports a failure itself, so callers just stop
// on false.
bool TFormReports::LoadTemplate()
{
    const QString name = ReportNameOfRow();
    const TKField *id = qrReports->FindField(QStringLiteral("id"));
    try {
        Report->SetReportName(name);
        // The tag keeps the row's id beyond the life of the list: row 17 gives tag 17, and
        // ShowReportList uses it in its UPDATE after printing.
        Report->SetTag(id ? id->AsInteger() : 0);
        Report->ExportFileName = name;
        if (!HasTemplate()) {
            // A report never designed: the engine keeps an empty one.
            Report->Clear();
            return true;
        }
        TBusyStatus status(QStringLiteral("Загрузка отчета..."));
        qCDebug(lcReports) << "loading report" << Report->Tag() << name;
        // The whole template is read from the field into Report, replacing what the previously
        // used row left there.
        Report->LoadFromStream(qrReports->FieldByName(QStringLiteral("report"))->AsBytes());
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString::fromUtf8(kLoadReportError).arg(name));
        return false;
    }
    return true;
}

// Writes Report into the row that is current now, so the cursor must still stand on the row the
// template belongs to. False means the error has been shown.
bool TFormReports::SaveTemplate()
{
    const QString name = ReportNameOfRow();
    try {
        TBusyStatus status(QStringLiteral("Сохранение отчета..."));
        // A refused write is reported here, with the report's name, not by the dataset's own
        // handler.
        TKDataSet::TErrorEvent postError = std::exchange(qrReports->OnPostError, nullptr);
        // The guard gives the handler back on both the normal and the exceptional way out.
        const auto restore = qScopeGuard([&] { qrReports->OnPostError = std::move(postError); });
        // Edit stands outside the inner try: if it fails, no change has been started that would
        // need cancelling.
        qrReports->Edit();
        try {
            qrReports->FieldByName(QStringLiteral("report"))->SetAsBytes(Report->SaveToStream());
            qrReports->Post();
        } catch (...) {
            // A refused Post can leave the row in edit state. Cancel returns it to browsing before
            // the error goes on to the outer handler, which names the report.
            if (qrReports->State() != TDataSetState::dsBrowse)
                qrReports->Cancel();
            throw;
        }
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString::fromUtf8(kSaveReportError).arg(name));
        return false;
    }
    return true;
}

bool TFormReports::Design()
{
    if (!LoadTemplate())
        return false;
    ShowInStatusBar(QStringLiteral("Запуск дизайнера отчетов..."));
    const auto open = [this](TFormRptDesigner &designer) {
        const QString file = RptOpenFileName(&designer, QStringLiteral("Открыть шаблон отчета"),
            Report->ExportFolder, RptTemplateFilter());
        if (file.isEmpty())
            return false;
        try {
            TBusyStatus status(QStringLiteral("Загрузка данных из файла..."));
            // A false result without an exception ends the opening quietly, and the row keeps its
            // template.
            if (!Report->LoadFromFile(file, false))
                return false;
        } catch (const std::exception &e) {
            HandleExcept(e, this,
                QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!")
                    .arg(QDir::toNativeSeparators(file)));
            return false;
        }
        // Loaded: into the row at once. When the row refuses it, the designer holds it as an
        // unsaved change, so that closing asks about it.
        if (SaveTemplate())
            designer.ResetTemplate(Report->Template());
        else
            designer.Model->Change(Report->Template(), QStringLiteral("Открытие шаблона"));
        return true;
    };
    // The designer runs modally on Report, so both callbacks finish their work before this method
    // returns.
    runDesigner(
        this, *Report, [this] { return SaveTemplate(); }, open);
    ShowInStatusBar(QString());
    // The row may have gained its first template, which decides whether export and print are
    // enabled.
    UpdateActions();
    return true;
}

// ---- actions -----------------------------------------------------------------------------------

void TFormReports::DataSetInsertExecute()
{
    // The designer follows only when the properties were accepted. The new row has no template, so
    // LoadTemplate clears Report and the design starts empty.
    if (KDbEditor->InsertRecord(0))
        Design();
}

void TFormReports::DataSetCopyExecute()
{
    // Here the designer starts with the template copied from the source row.
    if (KDbEditor->CopyRecord(0, true))
        Design();
}

void TFormReports::DataSetEditExecute()
{
    KDbEditor->EditRecord(true);
}

// The constructor hides this action once; the update keeps it hidden and disabled whenever the
// action states are refreshed. The next two updates do the same.
void TFormReports::CloseSelectUpdate(QAction *action)
{
    action->setVisible(false);
    action->setEnabled(false);
}

void TFormReports::DbLocateUpdate(QAction *action)
{
    action->setVisible(false);
    action->setEnabled(false);
}

void TFormReports::DataSetStatisticUpdate(QAction *action)
{
    action->setVisible(false);
    action->setEnabled(false);
}

void TFormReports::ReportDesignExecute()
{
    Design();
}

void TFormReports::ReportDesignUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanEdit(true));
}

void TFormReports::ReportImportExecute()
{
    const QString file = RptOpenFileName(
        this, QStringLiteral("Импорт шаблона отчета"), Report->ExportFolder, RptTemplateFilter());
    if (file.isEmpty())
        return;
    // The row's name is set before the load, since Report may still carry that of another row.
    Report->SetReportName(ReportNameOfRow());
    try {
        TBusyStatus status(QStringLiteral("Загрузка данных из файла..."));
        Report->LoadFromFile(file, true);
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!")
                .arg(QDir::toNativeSeparators(file)));
        // After a failed load the row is left as it was, because writing to it comes last.
        return;
    }
    SaveTemplate();
}

void TFormReports::ReportImportUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanEdit(true));
}

void TFormReports::ReportExportExecute()
{
    // The file is asked for first, so a cancelled dialog costs no loading of the template.
    const QString file = RptSaveFileName(this, QStringLiteral("Экспорт шаблона отчета"),
        Report->ExportFolder, templateFileName(ReportNameOfRow()), RptTemplateFilter(),
        QLatin1String(kRptTemplateExtension));
    if (file.isEmpty())
        return;
    TBusyStatus status(QStringLiteral("Сохранение данных в файле..."));
    // LoadTemplate has already shown its error, so no second message is needed.
    if (!LoadTemplate())
        return;
    try {
        Report->SaveToFile(file);
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка сохранения отчета в файле \"%1\"!")
                .arg(QDir::toNativeSeparators(file)));
    }
}

void TFormReports::ReportExportUpdate(QAction *action)
{
    // Export needs the edit right as well as a stored template, so a user who may only view the
    // list cannot export from it.
    action->setEnabled(IsNotWait() && KDbEditor->CanEdit(true) && HasTemplate());
}

// Nothing is printed here. The template is loaded while the row is at hand, and ShowReportList
// shows the report after the window has closed. If loading fails, the list stays open.
void TFormReports::ReportPrintExecute()
{
    if (!LoadTemplate())
        return;
    m_printRequested = true;
    close();
}

void TFormReports::ReportPrintUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbEditor->CanOpen(true) && HasTemplate());
    // The button is set directly too, because QAction::changed is not emitted when the state stays
    // the same, and the button must match from the first update on.
    btnPrint->setEnabled(action->isEnabled());
}

// A double click does the main thing the user may do: design with the edit right, otherwise print
// if the row has a template. During a wait it does nothing.
void TFormReports::GridDoubleClicked()
{
    if (!IsNotWait())
        return;
    if (KDbEditor->CanEdit(true))
        ExecuteAction(ReportDesign);
    else if (KDbEditor->CanOpen(true) && HasTemplate())
        ExecuteAction(ReportPrint);
}

bool TFormReports::eventFilter(QObject *watched, QEvent *event)
{
    // The grid pointer is tested first because a filter may be called for other objects and at
    // times when there is no grid.
    if (DbGrid && watched == DbGrid->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        GridDoubleClicked();
        // Returning true ends the event here, so the grid does not add its own reaction to the
        // double click.
        return true;
    }
    return TQueryCustomTemplate::eventFilter(watched, event);
}

// ---- menus -------------------------------------------------------------------------------------

QList<QAction *> TFormReports::EditMenuItems() const
{
    return { DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, ReportDesign, nullptr,
        ReportImport, ReportExport, nullptr, ReportPrint, nullptr, CloseCancel };
}

QList<QAction *> TFormReports::DataMenuItems() const
{
    return { Refresh, nullptr, DataSetFirst, DataSetPrior, DataSetNext, DataSetLast, nullptr,
        SortUser, nullptr, DbGridSetup, DbGridDefault };
}

QList<QAction *> TFormReports::OperationsMenuItems() const
{
    // Left empty to go with the Operations menu hidden in the constructor.
    return {};
}

QList<QAction *> TFormReports::ReportsMenuItems() const
{
    return { ReportPrint };
}

QList<QAction *> TFormReports::TitleMenuItems() const
{
    return { ColumnLeft, ColumnCenter, ColumnRight, nullptr, SetCurrOrderAsc, SetCurrOrderDesc,
        nullptr, DbGridSetup, DbGridDefault };
}

// ================================================================================================

bool ShowReportList(TKConnection *connection, QWidget *window,
    const QList<QPointer<TKDataSet>> &dataSets, bool canEdit, const QString &exportPath,
    const QStringList &variables, const QString &filterUser, const QString &filterTree, int tag,
    const QString &name)
{
    // The form is declared outside the busy block and held to the end, because it owns the report
    // that is still shown after the list has closed.
    TFormPtr<TFormReports> form;
    {
        TBusyStatus status(QStringLiteral("Подготовка операции..."));
        form = MakeForm<TFormReports>(window);
        // The key of the catalogue is the given name, else the window's object name, else its
        // class name. With an empty name and a window called "FormUsers" it is "FormUsers";
        // without a window it stays empty.
        const QString formName = !name.isEmpty() ? name
            : window && !window->objectName().isEmpty()
            ? window->objectName()
            : (window ? QString::fromLatin1(window->metaObject()->className()) : QString());
        form->SetCatalogue(connection, formName, tag, canEdit);
        TKReport *report = form->Report;
        report->Engine().SetDataSets(dataSets);
        QStringList lines;
        for (const QString &line : variables) {
            // Blank lines are dropped. The two filters are added after the caller's variables and
            // are present even when empty, as in "FilterTree=".
            if (!line.trimmed().isEmpty())
                lines << line;
        }
        lines << QStringLiteral("FilterTree=") + filterTree;
        lines << QStringLiteral("FilterUser=") + filterUser;
        report->Engine().SetVariables(lines);
        report->ExportFolder = exportPath;
    }
    // False means the list could not be loaded. Closing the list without printing still gives
    // true.
    if (!form->LoadData())
        return false;
    form->ShowModal();
    if (form->PrintRequested()) {
        TKReport *report = form->Report;
        // Without the edit right or a connection OnEdit is not set here, so the preview gets no
        // way to write to the catalogue.
        if (canEdit && connection) {
            // The preview's edit after the list is closed: the template goes to its row by id.
            const int id = report->Tag();
            // The id is copied into the handler, so the save does not depend on the list's current
            // row. The report pointer stays valid because the form outlives ShowReport.
            report->OnEdit = [report, connection, id](QWidget *parent) {
                const auto save = [report, connection, id, parent] {
                    try {
                        TBusyStatus status(QStringLiteral("Сохранение отчета..."));
                        // The parameters follow the order of the placeholders: first the
                        // template's bytes, then the id. The statement goes past the list's data
                        // set, so no record state has to be undone on failure.
                        connection->Execute(
                            QStringLiteral("UPDATE ss_reports SET report = ? WHERE id = ?"), 30,
                            { report->SaveToStream(), id });
                    } catch (const std::exception &e) {
                        HandleSqlExcept(e, parent, QString(), ExceptMaskStandard, 0, 0,
                            QStringLiteral("Ошибка сохранения отчета \"%1\" в базе данных!")
                                .arg(report->ReportName()));
                        return false;
                    }
                    return true;
                };
                // No opener is passed, since the catalogue's one writes through the list's current
                // row.
                runDesigner(parent, *report, save, nullptr);
            };
        }
        report->ShowReport(window);
    }
    return true;
}
