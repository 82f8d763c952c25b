/*
 * Builds the dialog of one employee in code and runs it through the base template's stages. The
 * constructor creates the list sources, then the two pages that use them; BeforePrepare attaches
 * the teams, AfterPrepare sets the buttons and the focus, InitFormData fills the lists and opens
 * the history, and DoneFormVariables undoes that. The data controls share the template's
 * DataSource, while the history has a query of its own that stays null without a data module. A
 * timer keeps the history actions in step with the selection. The name check is put off through a
 * flag shared by the event filter and CheckDialogValues, so it runs once per departure from the
 * edit.
 */
#include "FormEmployeesProp.h"

#include "AppHelpers.h"
#include "BaseData.h"
#include "BaseDataTemplate.h"
#include "DBEditDateTimePicker.h"
#include "DataSetModel.h"
#include "DictionaryWindow.h"
#include "EmployeesData.h"
#include "ExceptHandler.h"
#include "FormCats.h"
#include "FormHistoryProp.h"
#include "FormPosts.h"
#include "FormStates.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SelectWindow.h"
#include "SqlHelpers.h"

#include <QAction>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Column spans are counted in twelfths of the page: the first row is 2 + 7 + 2 + 1 = 12.
constexpr int kGridColumns = 12;
// Milliseconds between two refreshes of the history actions.
constexpr int kActionInterval = 150;

// The columns of the history grid: field, title (empty: the field's label), width (0: the
// grid's own).
const struct
{
    // The order of the rows is also the order of the columns on screen, see ApplyHistoryColumns.
    // Field names are read as Latin-1 and titles as UTF-8, so a Cyrillic title is fine here but a
    // Cyrillic field name is not.
    const char *field;
    const char *title;
    int width;
} kHistoryGridColumns[] = {
    { "id_records", "№", 30 },
    { "changed", "Дата", 0 },
    { "id_teams", "Бригада", 50 },
    { "posts", "", 165 },
    { "categories", "", 165 },
    { "states", "", 165 },
};

// Creates a data control that is owned by the parent and tied to one field. The object name is
// more than a label: the caption's name is derived from it in BuildPropertyPage.
template <class Control>
Control *bound(QWidget *parent, const char *name, TKDataSource *source, const char *field)
{
    auto *control = new Control(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->SetDataSource(source);
    control->SetDataField(QString::fromLatin1(field));
    return control;
}

// The drop-down lists keep the width of the layout whatever their entries.
void narrowList(QComboBox *combo)
{
    // With this policy the size hint comes from the minimum length below and not from the longest
    // entry, so a long frequent value cannot push the grid columns apart.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(4);
}

// The combo stores the "id" of the chosen list row in the field and shows its "name", so a dataset
// used as a list must have both fields.
TKDbLookupComboBox *lookupCombo(
    QWidget *parent, const char *name, TKDataSource *source, const char *field, TKDataSource *list)
{
    auto *combo = bound<TKDbLookupComboBox>(parent, name, source, field);
    combo->SetListSource(list);
    combo->SetKeyField(QStringLiteral("id"));
    combo->SetListField(QStringLiteral("name"));
    narrowList(combo);
    return combo;
}

// The button only gets its look here; its click is connected at the end of BuildPropertyPage and
// its enabled state comes from CheckButtons.
QToolButton *dictionaryButton(QWidget *parent, const char *name, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(QStringLiteral("..."));
    button->setToolTip(hint);
    // A speed button: the keyboard stays in the data controls.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A control with its dictionary button (or a second control) beside it.
QWidget *pair(
    QWidget *parent, QWidget *first, QWidget *second, int firstStretch = 1, int secondStretch = 0)
{
    // The box takes over both controls, which were created as children of the page, and is itself
    // owned by the parent. The default stretches 1 and 0 give all spare width to the first control
    // and leave the button at its own size.
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    first->setParent(box);
    second->setParent(box);
    layout->addWidget(first, firstStretch);
    layout->addWidget(second, secondStretch);
    return box;
}

} // namespace

// The list sources must exist before BuildPropertyPage, which hands them to the lookup combos. The
// page signal is connected last, when both controls that PageControlChange may focus have been
// created.
TFormEmployeesProp::TFormEmployeesProp(QWidget *parent)
    : TDbAuditDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormEmployeesProp"));
    dsCats = new TKDataSource(this);
    dsCats->setObjectName(QStringLiteral("dsCats"));
    dsPosts = new TKDataSource(this);
    dsPosts->setObjectName(QStringLiteral("dsPosts"));
    dsStates = new TKDataSource(this);
    dsStates->setObjectName(QStringLiteral("dsStates"));
    dsTeams = new TKDataSource(this);
    dsTeams->setObjectName(QStringLiteral("dsTeams"));
    // Without a data module these three lists have no dataset and the dialog is still built. The
    // teams are missing here on purpose: they come from SetTeamsDataSet or BeforePrepare.
    if (TBaseData *module = PersonnelData()) {
        dsCats->SetDataSet(module->Cats());
        dsPosts->SetDataSet(module->Posts());
        dsStates->SetDataSet(module->States());
    }

    BuildPropertyPage();
    BuildHistoryPage();

    // Only prepared here; InitFormData starts it, so nothing is polled before the dialog has its
    // data.
    m_actionTimer = new QTimer(this);
    m_actionTimer->setObjectName(QStringLiteral("ActionTimer"));
    m_actionTimer->setInterval(kActionInterval);
    connect(m_actionTimer, &QTimer::timeout, this, &TFormEmployeesProp::UpdateHistoryActions);
    connect(PageControl, &QTabWidget::currentChanged, this, &TFormEmployeesProp::PageControlChange);
    resize(790, 590);
}

TFormEmployeesProp::~TFormEmployeesProp()
{
    m_actionTimer->stop();
}

// Works in four steps: create the bound controls, place them with their captions, chain the tab
// order, connect the dictionary buttons. A new field needs the first three.
void TFormEmployeesProp::BuildPropertyPage()
{
    QWidget *page = tsProperty;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(1);
    // Equal stretch keeps the twelve columns the same width when the dialog is resized, so fields
    // in different rows stay aligned.
    for (int c = 0; c < kGridColumns; ++c) {
        grid->setColumnStretch(c, 1);
        grid->setColumnMinimumWidth(c, 40);
    }

    // A field takes two grid rows: its caption over its control. `row` counts fields.
    const auto place = [&](const QString &caption, QWidget *control, QWidget *buddy, int row,
                           int column, int span, int controlRows = 1) {
        // The buddy can differ from the placed control: for a pair the control is the box, while
        // the caption must lead to the data control inside it.
        if (!caption.isEmpty()) {
            auto *label = new QLabel(caption, page);
            // The first two letters are replaced, so the caption of deFio is named lbFio. This
            // relies on the "de" prefix of the controls.
            label->setObjectName(QStringLiteral("lb") + buddy->objectName().mid(2));
            label->setBuddy(buddy);
            grid->addWidget(label, 2 * row, column, 1, span, Qt::AlignBottom);
        }
        // Field row r puts its caption in grid row 2r and its control in 2r + 1. A control over n
        // field rows also covers the captions between them, hence 2n - 1: the personnel comments
        // at row 6 with n = 2 take grid rows 13 to 15, level with the end of row 7.
        grid->addWidget(control, 2 * row + 1, column, 2 * controlRows - 1, span);
    };
    const auto edit = [&](const char *name, const char *field) {
        return bound<TKDbEdit>(page, name, DataSource, field);
    };
    const auto combo = [&](const char *name, const char *field) {
        auto *c = bound<TKDbComboBox>(page, name, DataSource, field);
        narrowList(c);
        return c;
    };
    // Set up by hand and not through bound, with the same four settings.
    const auto date = [&](const char *name, const char *field) {
        auto *d = new TDBEditDateTimePicker(page);
        d->setObjectName(QString::fromLatin1(name));
        d->SetDataSource(DataSource);
        d->SetDataField(QString::fromLatin1(field));
        return d;
    };
    const auto memo = [&](const char *name, const char *field) {
        return bound<TKDbMemo>(page, name, DataSource, field);
    };

    // Everything from here on is bound to the template's DataSource by field name. Whether a field
    // really exists is not checked here.
    deId = edit("deId", "id");
    deId->SetReadOnly(true);
    deFio = edit("deFio", "fio");
    deBirthday = date("deBirthday", "birthday");
    deBirthday->SetPastDates(true); // a two-digit year of birth never lies ahead
    deAge = edit("deAge", "age");
    deAge->SetReadOnly(true);
    deCitizens = combo("deCitizens", "citizens");
    deDocType = combo("deDocType", "doc_type");
    deDocNumber = edit("deDocNumber", "doc_number");
    deDocDate = date("deDocDate", "doc_date");
    deDocIssued = edit("deDocIssued", "doc_issued");
    dePhone1 = edit("dePhone1", "phone_1");
    deAddressDocs = edit("deAddressDocs", "address_docs");
    dePhone2 = edit("dePhone2", "phone_2");
    deAddressFact = edit("deAddressFact", "address_fact");
    deCats = lookupCombo(page, "deCats", DataSource, "id_categories", dsCats);
    btnCats = dictionaryButton(page, "btnCats", QStringLiteral("Вызов справочника категорий"));
    // This edit and the combo after it are bound to the same field, so the team can be given by
    // number or by name and both follow one value.
    deTeamsId = edit("deTeamsId", "id_teams");
    deTeams = lookupCombo(page, "deTeams", DataSource, "id_teams", dsTeams);
    dePosts = lookupCombo(page, "dePosts", DataSource, "id_posts", dsPosts);
    btnPosts = dictionaryButton(page, "btnPosts", QStringLiteral("Вызов справочника должностей"));
    deStates = lookupCombo(page, "deStates", DataSource, "id_states", dsStates);
    btnStates = dictionaryButton(page, "btnStates", QStringLiteral("Вызов справочника статусов"));
    deChannel = combo("deChannel", "channel");
    deDateIncoming = date("deDateIncoming", "date_incoming");
    deDateHeader = date("deDateHeader", "date_header");
    deAttestation = date("deAttestation", "attestation");
    deCrossAvg = combo("deCrossAvg", "cross_avg");
    deCrossMax = combo("deCrossMax", "cross_max");
    deCommentsHrm = memo("deCommentsHrm", "comments_hrm");
    deReserveRecs = combo("deReserveRecs", "reserve_recs");
    deLeaving = combo("deLeaving", "leaving");
    deClothings = combo("deClothings", "clothings");
    deNotes = memo("deNotes", "notes");

    // The employee.
    place(QStringLiteral("Код (id):"), deId, deId, 0, 0, 2);
    place(QStringLiteral("Фамилия Имя Отчество:"), deFio, deFio, 0, 2, 7);
    place(QStringLiteral("Дата рождения:"), deBirthday, deBirthday, 0, 9, 2);
    place(QStringLiteral("Возраст:"), deAge, deAge, 0, 11, 1);
    // The identity document.
    place(QStringLiteral("Гражданство:"), deCitizens, deCitizens, 1, 0, 2);
    place(QStringLiteral("Основание:"), deDocType, deDocType, 1, 2, 2);
    place(QStringLiteral("Серия и номер:"), deDocNumber, deDocNumber, 1, 4, 2);
    place(QStringLiteral("Дата выдачи:"), deDocDate, deDocDate, 1, 6, 2);
    place(QStringLiteral("Кем выдан:"), deDocIssued, deDocIssued, 1, 8, 4);
    // Phones and addresses.
    place(QStringLiteral("Телефон 1:"), dePhone1, dePhone1, 2, 0, 3);
    place(QStringLiteral("Адрес регистрации:"), deAddressDocs, deAddressDocs, 2, 3, 9);
    place(QStringLiteral("Телефон 2:"), dePhone2, dePhone2, 3, 0, 3);
    place(QStringLiteral("Адрес фактического проживания:"), deAddressFact, deAddressFact, 3, 3, 9);
    // The place in the company.
    place(QStringLiteral("Категория:"), pair(page, deCats, btnCats), deCats, 4, 0, 4);
    // The stretches are reversed for this pair, 0 and 1: the number stays narrow and the list of
    // names gets the remaining width.
    deTeamsId->setMaximumWidth(70);
    place(QStringLiteral("Бригада:"), pair(page, deTeamsId, deTeams, 0, 1), deTeamsId, 4, 4, 4);
    place(QStringLiteral("Должность:"), pair(page, dePosts, btnPosts), dePosts, 4, 8, 4);
    place(QStringLiteral("Статус:"), pair(page, deStates, btnStates), deStates, 5, 0, 4);
    place(QStringLiteral("Как попал в компанию:"), deChannel, deChannel, 5, 4, 4);
    place(QStringLiteral("Дата выхода:"), deDateIncoming, deDateIncoming, 5, 8, 2);
    place(QStringLiteral("Выход старшим:"), deDateHeader, deDateHeader, 5, 10, 2);
    place(QStringLiteral("Аттестация:"), deAttestation, deAttestation, 6, 0, 2);
    place(QStringLiteral("Средн.переезд:"), deCrossAvg, deCrossAvg, 6, 2, 2);
    place(QStringLiteral("Макс.переезд:"), deCrossMax, deCrossMax, 6, 4, 2);
    // The comments reach down beside the reserve recommendations.
    place(QStringLiteral("Комментарии менеджера по персоналу:"), deCommentsHrm, deCommentsHrm, 6, 6,
        6, 2);
    place(QStringLiteral("Рекомендации в кадровый резерв:"), deReserveRecs, deReserveRecs, 7, 0, 6);
    place(QStringLiteral("Причина увольнения:"), deLeaving, deLeaving, 8, 0, 8);
    place(QStringLiteral("Размер одежды и обуви:"), deClothings, deClothings, 8, 8, 4);
    place(QStringLiteral("Дополнительные сведения:"), deNotes, deNotes, 9, 0, 12);
    deNotes->setMinimumHeight(48);
    // Grid row 19 holds the notes and is the one row with a stretch, so extra height of the dialog
    // goes to them.
    grid->setRowStretch(2 * 9 + 1, 1);
    // Labels keep a little air above them.
    for (int row = 2; row < 2 * 10; row += 2)
        grid->setRowMinimumHeight(row, fontMetrics().height() + 5);

    // The dictionary buttons are left out because they take no focus. A control added to the page
    // has to be put in this list too, or its place in the tab order is left to chance.
    const QList<QWidget *> order = { deId, deFio, deBirthday, deAge, deCitizens, deDocType,
        deDocNumber, deDocDate, deDocIssued, dePhone1, deAddressDocs, dePhone2, deAddressFact,
        deCats, deTeamsId, deTeams, dePosts, deStates, deChannel, deDateIncoming, deDateHeader,
        deAttestation, deCrossAvg, deCrossMax, deCommentsHrm, deReserveRecs, deLeaving, deClothings,
        deNotes };
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    // The numbers name the dictionaries: 1 posts, 2 categories, 3 statuses. SelectIntoLookup picks
    // the window by them and CheckButtons asks the right by them, so the three places must agree.
    connect(btnCats, &QToolButton::clicked, this, [this] { SelectIntoLookup(deCats, 2); });
    connect(btnPosts, &QToolButton::clicked, this, [this] { SelectIntoLookup(dePosts, 1); });
    connect(btnStates, &QToolButton::clicked, this, [this] { SelectIntoLookup(deStates, 3); });
}

// Turns the template's audit page into the history page by putting the caption and the grid above
// its audit fields, then sets up the query, the row viewer and the context menu.
void TFormEmployeesProp::BuildHistoryPage()
{
    PageControl->setTabText(PageControl->indexOf(tsAudit), QStringLiteral("История"));
    // The grid takes the room the template's spacer kept above the audit fields.
    for (int i = 0; i < AuditLayout->count(); ++i) {
        // takeAt hands the item to the caller, so it is deleted here. It also shifts the later
        // items down, which is why the loop ends right after the first spacer.
        if (QLayoutItem *item = AuditLayout->itemAt(i); item && item->spacerItem()) {
            delete AuditLayout->takeAt(i);
            break;
        }
    }
    lbHistory = new QLabel(QStringLiteral("История изменений:"), tsAudit);
    lbHistory->setObjectName(QStringLiteral("lbHistory"));
    dgHistory = new TKDbStyledGrid(tsAudit);
    dgHistory->setObjectName(QStringLiteral("dgHistory"));
    dgHistory->SetOptions(TDbGridOption::dgTitles | TDbGridOption::dgIndicator
        | TDbGridOption::dgColumnResize | TDbGridOption::dgColLines | TDbGridOption::dgRowLines
        | TDbGridOption::dgRowSelect | TDbGridOption::dgAlwaysShowSelection);
    dgHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgHistory->OnGetCellParams = EmployeeStatusCellParams;
    lbHistory->setBuddy(dgHistory);
    // The positions count from the top: caption 0, grid 1, gap 2, and the template's own items
    // follow. The stretch of 1 lets the grid fill the height.
    AuditLayout->insertWidget(0, lbHistory);
    AuditLayout->insertWidget(1, dgHistory, 1);
    AuditLayout->insertSpacing(2, 6);

    // Without a module History stays null and the grid stays empty; the methods below test for
    // that before they use it.
    if (TBaseData *module = PersonnelData()) {
        History = CreateHistoryQuery(this, module);
        // The grid shows the listed columns only.
        for (TKField *f : History->Fields()) {
            // Names are compared without regard to case, as the backend may report them in another
            // case. Visibility is settled before the query is attached to the grid.
            bool listed = false;
            for (const auto &c : kHistoryGridColumns)
                listed = listed
                    || f->FieldName().compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0;
            f->SetVisible(listed);
        }
        dgHistory->SetDataSet(History);
    }
    // A model reset can happen more than once, for example when the query is opened again, so
    // titles, widths and order are applied after each one and not just here.
    connect(dgHistory->DataModel(), &QAbstractItemModel::modelReset, this,
        &TFormEmployeesProp::ApplyHistoryColumns);

    edHistory = new TKDbExportEditor(this);
    edHistory->setObjectName(QStringLiteral("edHistory"));
    edHistory->SetDataSet(History);
    edHistory->SetDbGrid(dgHistory);
    edHistory->SetKeyFieldName(QStringLiteral("id_records"));
    // Viewing a row has no operation tag of its own.
    edHistory->SetCheckTags(false);
    edHistory->SetObjectDesc(QStringLiteral("История"));
    // The right is refused for whatever mode is asked, so the editor can only show a row. That is
    // what makes the history read-only for the user.
    edHistory->OnGetEditRights = [](TKDbEditor *, TEditMode, bool &Enable) { Enable = false; };
    edHistory->OnGetEditorClass = [](TKDbCustomEditor *, TEditorClass &EditorClass) {
        EditorClass = EditorClassOf<TFormHistoryProp>();
    };
    // The flag that could stop the editor from showing is left alone; the handler just prepares
    // the dialog.
    edHistory->OnBeforeShowEditor = [this](TKDbCustomEditor *, QDialog *Editor, TEditMode Mode, int,
                                        bool &) { EdHistoryBeforeShowEditor(Editor, Mode); };

    HistoryProp = new QAction(QStringLiteral("Свойства"), this);
    HistoryProp->setObjectName(QStringLiteral("HistoryProp"));
    HistoryProp->setToolTip(QStringLiteral("Просмотр выделенной записи"));
    HistoryProp->setStatusTip(HistoryProp->toolTip());
    HistoryGridTune = new QAction(QStringLiteral("Настройка столбцов..."), this);
    HistoryGridTune->setObjectName(QStringLiteral("HistoryGridTune"));
    HistoryGridTune->setToolTip(QStringLiteral("Настройка столбцов таблицы"));
    HistoryGridTune->setStatusTip(HistoryGridTune->toolTip());
    connect(HistoryProp, &QAction::triggered, this, &TFormEmployeesProp::HistoryPropExecute);
    connect(
        HistoryGridTune, &QAction::triggered, this, &TFormEmployeesProp::HistoryGridTuneExecute);
    pmHistory = new QMenu(this);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    pmHistory->addAction(HistoryProp);
    pmHistory->addSeparator();
    pmHistory->addAction(HistoryGridTune);
    // The timer may lag by up to 150 ms, so the states are refreshed once more just before the
    // menu appears.
    connect(pmHistory, &QMenu::aboutToShow, this, &TFormEmployeesProp::UpdateHistoryActions);

    dgHistory->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the coordinates of the grid's viewport and has to be mapped from
    // there, or the menu would be off by the height of the header.
    connect(dgHistory, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &pos) { pmHistory->popup(dgHistory->viewport()->mapToGlobal(pos)); });
    // Mouse events of a scrolling view go to its viewport, so a filter on the grid itself would
    // miss the double click.
    dgHistory->viewport()->installEventFilter(this);
    UpdateHistoryActions();
}

void TFormEmployeesProp::SetTeamsDataSet(TKDataSet *teams)
{
    // Held by a guarded pointer: if the dataset is destroyed it reads as null, and BeforePrepare
    // falls back to the lookup field's teams. Passing null has the same effect.
    m_teams = teams;
    dsTeams->SetDataSet(teams);
}

void TFormEmployeesProp::BeforePrepare(bool editing)
{
    TDbAuditDialogTemplate::BeforePrepare(editing);
    if (m_teams)
        return;
    // The register's own teams, through which its employees name their team.
    const TKField *teams = FindDataField(QStringLiteral("teams"));
    // If the dataset has no such field the list is detached, so no teams of an earlier dataset
    // remain in the combo.
    dsTeams->SetDataSet(teams ? teams->LookupDataSet() : nullptr);
}

void TFormEmployeesProp::AfterPrepare(bool editing)
{
    TDbAuditDialogTemplate::AfterPrepare(editing);
    // The buttons depend on the edit mode and on the fields' read-only state, so they are set
    // after the base has prepared the dialog.
    CheckButtons();
    PageControlChange();
}

void TFormEmployeesProp::InitFormData()
{
    TDbAuditDialogTemplate::InitFormData();
    // These combos are bound to free-text fields without a dictionary; their suggestions are taken
    // from the combo's own field.
    for (TKDbComboBox *combo : { deCitizens, deDocType, deChannel, deCrossAvg, deCrossMax,
             deReserveRecs, deLeaving, deClothings })
        FillFrequentValues(combo, combo->Field());
    if (IKDbColumnViews *tuner = gtHistory())
        tuner->LoadToolState();
    OpenHistory();
    // The filter goes on the name edit only now, so focus changes while the dialog is being built
    // start no check.
    deFio->installEventFilter(this);
    m_actionTimer->start();
    UpdateHistoryActions();
}

// Undoes InitFormData. The timer stops first so that no refresh runs during the teardown, the
// column state is saved while the history is still open, and the base comes last.
void TFormEmployeesProp::DoneFormVariables()
{
    m_actionTimer->stop();
    if (IKDbColumnViews *tuner = gtHistory())
        tuner->SaveToolState();
    if (History && History->Active())
        History->Close();
    TDbAuditDialogTemplate::DoneFormVariables();
}

void TFormEmployeesProp::OpenHistory()
{
    if (!History)
        return;
    // The statement is built for the id of the current employee, so the query has to be opened
    // again if the dialog is to show another one.
    const QString sql = HistorySql(FieldIdOrNone(FindDataField(QStringLiteral("id"))));
    TBaseDataTemplate *module = DataModule();
    // The module's own routine is used only when the query runs on the module's connection.
    // Otherwise, or without a module, the same statement is opened on the query's connection.
    if (module && module->Connection() == History->Connection())
        module->OpenFilteredQuery(History, nullptr, 0, QString(), sql, nullptr);
    else
        OpenDataSetFiltered(History->Connection(), History, nullptr, 0, QStringLiteral("id"), true,
            QString(), QString(), QString(), sql, nullptr);
}

void TFormEmployeesProp::ApplyHistoryColumns()
{
    // A reset also arrives while the query is closed, when there are no columns to arrange.
    if (!History || !History->Active())
        return;
    QHeaderView *header = dgHistory->horizontalHeader();
    int visual = 0;
    for (const auto &c : kHistoryGridColumns) {
        TKField *f = History->FindField(QLatin1String(c.field));
        const int column = f ? dgHistory->DataModel()->ColumnOfField(f) : -1;
        if (column < 0)
            continue;
        // An empty title keeps the field's own label.
        if (*c.title)
            dgHistory->DataModel()->SetColumnTitle(f, QString::fromUtf8(c.title));
        if (c.width > 0)
            dgHistory->setColumnWidth(column, c.width);
        // moveSection takes positions on screen, while column is an index in the model, hence
        // visualIndex. The counter moves on only for columns that were found, so a missing one
        // leaves no gap: without "categories" the "states" column lands at 4 and not at 5.
        header->moveSection(header->visualIndex(column), visual++);
    }
}

void TFormEmployeesProp::CheckButtons()
{
    const TBaseData *module = PersonnelData();
    const bool editing = Editing();
    // All conditions must hold: edit mode, a field that exists and is writable, a data module, and
    // the right to open that dictionary. Without a module the three buttons are therefore
    // disabled.
    const auto allowed = [&](const char *field, int kind) {
        const TKField *f = FindDataField(QString::fromLatin1(field));
        return editing && f && !f->ReadOnly() && module && module->CheckOpenRight(kind);
    };
    btnCats->setEnabled(allowed("id_categories", 2));
    btnPosts->setEnabled(allowed("id_posts", 1));
    btnStates->setEnabled(allowed("id_states", 3));
}

void TFormEmployeesProp::SelectIntoLookup(TKDbLookupComboBox *combo, int dictionary)
{
    try {
        // Any number other than 1 and 2 opens the statuses, so a further dictionary needs a branch
        // of its own.
        const TFormClass windowClass = dictionary == 2 ? FormClassOf<TFormCats>()
            : dictionary == 1                          ? FormClassOf<TFormPosts>()
                                                       : FormClassOf<TFormStates>();
        // The choice goes straight into the combo's field. EAbort means the user gave up and is
        // passed over silently; other errors are shown and the dialog stays open.
        SelectIntoField(windowClass, 0, combo->Field(), nullptr, nullptr, nullptr, 0);
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
    // Runs after a failure as well, since the window may have changed what is allowed.
    CheckButtons();
}

void TFormEmployeesProp::CheckFio()
{
    // Existing employees are not checked: only a record being inserted can trigger the warning.
    const TKDataSet *dataSet = DataSource->DataSet();
    if (!dataSet || dataSet->State() != TDataSetState::dsInsert)
        return;
    // Read from the edit and not from the field, which may not have received the typed text yet.
    const QString fio = deFio->text();
    if (fio.trimmed().isEmpty())
        return;
    TKQuery *query = nullptr;
    try {
        // The id keeps the employee's own row out of the count. With the folding below, "Фёдоров"
        // and "ФЕДОРОВ" both become "ФЕДОРОВ" and match. Both values go through one arg call,
        // which fills the places in a single pass, so a "%2" typed in the name is not taken for a
        // placeholder.
        const int id = FieldIdOrNone(FindDataField(QStringLiteral("id")));
        // The backend folds both sides alike (SQLite's upper is the registered Unicode one);
        // Ё is written as Е as often as not.
        const QString sql
            = QStringLiteral("SELECT Count(*) AS cnt FROM employees WHERE "
                             "replace(upper(fio), 'Ё', 'Е') = replace(upper('%1'), 'Ё', 'Е') "
                             "AND id<>%2")
                  .arg(QuoteSql(fio), QString::number(id));
        query = OpenQuery(dataSet->Connection(), sql, kHelperTimeout);
        const int count = query->IsEmpty() ? 0 : query->Field(0)->AsInteger();
        // Freed before the warning, so the query is not held open while the box waits for the
        // user.
        FreeQuery(query);
        // Cleared so that the handler below does not free the same query again if the warning
        // throws.
        query = nullptr;
        if (count > 0)
            WarningBox(QStringLiteral("Работник \"%1\" уже имеется в базе данных!\n\nСовет: если "
                                      "поиск его не находит, попробуйте отключить фильтры")
                           .arg(fio));
    } catch (const std::exception &e) {
        // The error is reported and goes no further: a check that fails does not keep the employee
        // from being saved.
        FreeQuery(query);
        HandleExcept(
            e, this, QStringLiteral("Ошибка проверки уникальности по ФИО!"), ExceptMaskStandard);
    }
}

bool TFormEmployeesProp::CheckDialogValues()
{
    // OK clicked right after typing the name: the warning comes first, the save goes on.
    if (m_fioCheckQueued) {
        // Clearing the flag turns the queued call into a no-op, so the warning is not shown a
        // second time.
        m_fioCheckQueued = false;
        CheckFio();
    }
    return TDbAuditDialogTemplate::CheckDialogValues();
}

void TFormEmployeesProp::PageControlChange()
{
    if (!isVisible())
        return;
    // The casts give both branches one type, as the conditional needs. A page other than the
    // history puts the focus on the full name.
    QWidget *target = PageControl->currentWidget() == tsAudit ? static_cast<QWidget *>(dgHistory)
                                                              : static_cast<QWidget *>(deFio);
    target->setFocus(Qt::OtherFocusReason);
}

void TFormEmployeesProp::UpdateHistoryActions()
{
    // Both actions are also off while the program is busy, whatever is selected.
    const bool idle = IsNotWait();
    HistoryProp->setEnabled(
        idle && History && History->Active() && edHistory->GetSelectedCount() > 0);
    const IKDbColumnViews *tuner = gtHistory();
    HistoryGridTune->setEnabled(idle && tuner && tuner->Active());
}

void TFormEmployeesProp::HistoryPropExecute()
{
    // The double click calls this directly, past the action's own state, so the state is brought
    // up to date and tested here.
    UpdateHistoryActions();
    if (!HistoryProp->isEnabled())
        return;
    // The editor refuses the edit right, so this opens the row for viewing.
    edHistory->EditRecord(false);
    UpdateHistoryActions();
}

void TFormEmployeesProp::HistoryGridTuneExecute()
{
    UpdateHistoryActions();
    // The tool is optional. It is fetched after the refresh and tested again because the enabled
    // state alone does not protect the call below.
    IKDbColumnViews *tuner = gtHistory();
    if (!HistoryGridTune->isEnabled() || !tuner)
        return;
    try {
        tuner->ShowSetupDialog();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
}

void TFormEmployeesProp::EdHistoryBeforeShowEditor(QDialog *editor, TEditMode mode)
{
    // A dialog of another kind has no DataSource to bind and is shown unchanged.
    auto *dialog = qobject_cast<TDbDialogTemplate *>(editor);
    if (!dialog)
        return;
    dialog->setWindowTitle(QStringLiteral("%1: %2").arg(
        edHistory->GetObjectDesc(mode), DataSetStateName(History).toLower()));
    // Shares the grid's query, so the dialog shows the row that is current in the grid.
    dialog->DataSource->SetDataSet(History);
}

bool TFormEmployeesProp::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dgHistory->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // An empty history has no row to open, so the click does nothing.
        if (History && History->Active() && !History->IsEmpty())
            HistoryPropExecute();
        // A left double click is consumed even when nothing was opened, so the grid does not act
        // on it as well.
        return true;
    }
    if (watched == deFio && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Only leaving the edit for another control of the dialog, not a box or menu on top.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason
            && !m_fioCheckQueued) {
            // While this is set, further focus losses queue nothing, so one pending check is
            // enough for several quick moves.
            m_fioCheckQueued = true;
            // After the focus has moved, so that a warning does not come between the two.
            QTimer::singleShot(0, this, [this] {
                // CheckDialogValues may have run the check in the meantime and cleared the flag.
                if (!m_fioCheckQueued)
                    return;
                // Cleared before the check, because its warning box runs an event loop of its own
                // and events handled there must not find a check still pending.
                m_fioCheckQueued = false;
                // If the dialog was closed before the call came, a warning would appear over some
                // other window.
                if (isVisible())
                    CheckFio();
            });
        }
    }
    // The focus event is only watched, not consumed, so the edit still does its own work on losing
    // the focus.
    return TDbAuditDialogTemplate::eventFilter(watched, event);
}
