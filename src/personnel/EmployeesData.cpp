/*
 * Builds the queries for employees and their change history, and writes the history rows. Each
 * query gets its stored columns first and then lookup fields over the reference tables, so that
 * rows store ids and show names. Opening the employees query applies the current formats, and its
 * calculation handler fills the row number and age. HistoryNeeded tells whether a change deserves
 * a history row and WriteHistoryRow inserts it. The query builders return unopened queries that
 * belong to the given owner, and throw when the data module is missing.
 */
#include "EmployeesData.h"

#include "AppStyleRecord.h"
#include "BaseData.h"
#include "BaseDataTemplate.h"
#include "DictionaryWindow.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbGrids.h"
#include "KDbSettings.h"
#include "KField.h"
#include "RecordData.h"
#include "SqlHelpers.h"

#include <QColor>
#include <cmath>
#include <cstdint>

namespace {

// Here nn stands for the minutes, because mm is already the month.
const QString kAuditFormat = QStringLiteral("dd.mm.yyyy hh:nn:ss");
const QString kAuditMask = QStringLiteral("!99/99/9999 99:99:99;1;_");

// One stored column. The name is read as Latin-1 and must stay plain ASCII, while the label is
// read as UTF-8 and may be Russian.
struct TColumnSetting
{
    const char *name;
    const char *label;
    bool required;
};

// The columns of employees in table order, with their labels.
const TColumnSetting kEmployeeColumns[] = {
    { "id", "Идентификатор (id)", true },
    { "id_teams", "Номер бригады", true },
    { "fio", "Фамилия Имя Отчество", true },
    { "birthday", "Дата рождения", true },
    { "citizens", "Гражданство", false },
    { "id_categories", "Категория [#]", true },
    { "id_posts", "Должность [#]", true },
    { "doc_type", "Основание", false },
    { "doc_number", "Серия и номер", false },
    { "doc_date", "Дата выдачи", false },
    { "doc_issued", "Кем выдан", false },
    { "phone_1", "Телефон 1", false },
    { "phone_2", "Телефон 2", false },
    { "address_docs", "Адрес регистрации", false },
    { "address_fact", "Адрес проживания", false },
    { "id_states", "Статус [#]", false },
    { "date_incoming", "Дата выхода", false },
    { "channel", "Как попал в компанию", false },
    { "date_header", "Дата выхода старшим", false },
    { "attestation", "Дата аттестации", false },
    { "cross_avg", "Размер среднего переезда", false },
    { "cross_max", "Размер максимального переезда", false },
    { "leaving", "Причина увольнения", false },
    { "comments_hrm", "Комментарий от менеджера по подбору персонала", false },
    { "reserve_recs", "Рекомендации в кадровый резерв", false },
    { "clothings", "Размер одежды", false },
    { "notes", "Дополнительные сведения", false },
    { "created", "Дата создания записи", false },
    { "id_creator", "Пользователь, создавший запись [#]", false },
    { "changed", "Дата изменения записи", false },
    { "id_changer", "Пользователь, изменивший запись [#]", false },
};

// No column is marked as required, since both history queries are read-only and rows arrive
// through WriteHistoryRow.
const TColumnSetting kHistoryColumns[] = {
    { "id_employees", "Идентификатор (id)", false },
    { "id_records", "Номер записи", false },
    { "id_categories", "Категория [#]", false },
    { "id_teams", "Номер бригады", false },
    { "id_posts", "Должность [#]", false },
    { "id_states", "Статус [#]", false },
    { "changed", "Дата изменения записи", false },
    { "id_changer", "Пользователь, изменивший запись [#]", false },
};

// These dates follow the date format and mask of the system parameters. The created and changed
// columns are left out because they keep the audit format with the time.
const char *const kEmployeeDates[]
    = { "birthday", "doc_date", "date_incoming", "date_header", "attestation" };

// The list also names the calculated age, so it can only be applied once the calculated fields
// have been added.
const char *const kEmployeeCentred[] = { "birthday", "age", "doc_type", "doc_number", "doc_date",
    "phone_1", "phone_2", "date_incoming", "date_header", "attestation", "cross_avg", "cross_max",
    "created", "changed" };

// The ids are hidden because lookup fields show the matching names. The marking values are hidden
// too: they only feed the painting of cells.
const char *const kEmployeeHidden[] = { "id_categories", "id_posts", "id_states", "id_creator",
    "id_changer", "font_style", "font_color", "cell_color", "states_font_style",
    "states_font_color", "states_cell_color" };

// id_teams is not hidden here, since the history query has no team name to show in its place.
const char *const kHistoryHidden[] = { "id_employees", "id_categories", "id_posts", "id_states",
    "id_changer", "font_style", "font_color", "cell_color", "states_font_style",
    "states_font_color", "states_cell_color" };

const QString kHistoryError = QStringLiteral("Ошибка добавления записи в историю изменений!");

QString latin(const char *text)
{
    return QString::fromLatin1(text);
}

// Adds the columns from begin up to, but not including, end, so the fields keep the order of the
// array. Columns other than the key are added with an unknown type.
void addColumns(TKDataSet *dataSet, const TColumnSetting *begin, const TColumnSetting *end)
{
    for (const TColumnSetting *c = begin; c != end; ++c) {
        // The key is an integer from the start: the register's attachments are offered (and
        // their count column added) before the first opening.
        const bool key = qstrcmp(c->name, "id") == 0;
        TKField *f = dataSet->AddDataField(
            latin(c->name), key ? TFieldType::ftInteger : TFieldType::ftUnknown);
        f->SetDisplayLabel(QString::fromUtf8(c->label));
        if (c->required)
            f->SetRequired(true);
    }
}

// Names that are not found are skipped without a word, so calling this before the fields are added
// would change nothing. The array size is deduced from the argument.
template <std::size_t N> void setVisible(TKDataSet *dataSet, const char *const (&names)[N], bool on)
{
    for (const char *name : names)
        if (TKField *f = dataSet->FindField(latin(name)))
            f->SetVisible(on);
}

template <std::size_t N> void setCentred(TKDataSet *dataSet, const char *const (&names)[N])
{
    for (const char *name : names)
        if (TKField *f = dataSet->FindField(latin(name)))
            f->SetAlignment(Qt::AlignHCenter);
}

void setAuditFormat(TKField *field)
{
    field->SetDisplayFormat(kAuditFormat);
    field->SetEditMask(kAuditMask);
}

// Adds a field that takes the value of keyField, finds the source row with the same id and shows
// its name. With id_posts equal to 3, the posts field shows the name of the post whose id is 3.
TKField *addName(TKDataSet *dataSet, const QString &name, const QString &label,
    const QString &keyField, TKDataSet *source)
{
    TKField *f = dataSet->AddLookupField(name, TFieldType::ftString, 64, keyField, source,
        QStringLiteral("id"), QStringLiteral("name"));
    f->SetDisplayLabel(label);
    return f;
}

// The marking values of the category and of the status, for the styled grid and the status cells.
void addMarkings(TKDataSet *dataSet, TKDataSet *categories, TKDataSet *states)
{
    // Categories and statuses use the same three column names in their own tables. The states_
    // prefix keeps the two sets apart once both sit in one data set.
    const struct
    {
        const char *name;
        const char *label;
        const char *key;
        const char *column;
        bool ofStatus;
    } marks[] = {
        { "font_style", "Cтиль шрифта [#]", "id_categories", "font_style", false },
        { "font_color", "Цвет текста [#]", "id_categories", "font_color", false },
        { "cell_color", "Цвет фона [#]", "id_categories", "cell_color", false },
        { "states_font_style", "Cтиль шрифта статуса [#]", "id_states", "font_style", true },
        { "states_font_color", "Цвет текста статуса [#]", "id_states", "font_color", true },
        { "states_cell_color", "Цвет фона статуса [#]", "id_states", "cell_color", true },
    };
    for (const auto &m : marks) {
        TKField *f = dataSet->AddLookupField(latin(m.name), TFieldType::ftInteger, 0, latin(m.key),
            m.ofStatus ? states : categories, QStringLiteral("id"), latin(m.column));
        f->SetDisplayLabel(QString::fromUtf8(m.label));
    }
}

// The names of the record's category, post and status.
void addDictionaryNames(TKDataSet *q, TBaseData *module)
{
    addName(q, QStringLiteral("categories"), QStringLiteral("Категория"),
        QStringLiteral("id_categories"), module->Cats());
    addName(q, QStringLiteral("posts"), QStringLiteral("Должность"), QStringLiteral("id_posts"),
        module->Posts());
    addName(q, QStringLiteral("states"), QStringLiteral("Статус"), QStringLiteral("id_states"),
        module->States());
}

void checkModule(const TBaseData *module)
{
    if (!module)
        throw EKadrixException(QStringLiteral("Модуль данных программы не создан!"));
}

// A marking value of the record: false for a missing field, null, -1 or an unreadable value.
bool markingAt(const TKDataSet *dataSet, const char *name, int recIndex, int &value)
{
    // The result must be checked before value is used: on an early exit value is untouched, and
    // for -1 it has been overwritten although the answer is false.
    const TKField *f = dataSet->FindField(latin(name));
    if (!f || f->IsNullAt(recIndex))
        return false;
    bool ok = false;
    // Read as 64 bits first, because a colour may be stored as an unsigned number. For example
    // 4278190093 (0xFF00000D) does not fit a signed 32-bit int and becomes -16777203 after the
    // narrowing below.
    const qlonglong raw = f->ValueAt(recIndex).toLongLong(&ok);
    if (!ok)
        return false;
    // Colours are 32-bit values: the system colours have the high bit set.
    value = int(std::int32_t(std::uint32_t(raw)));
    // Compared after the narrowing, so 4294967295 counts as -1 as well and means no marking.
    return value != -1;
}

// Packs the font's current style into bits, so that a status can add its own style with a plain
// OR.
int fontStyleBits(const QFont &font)
{
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0)
        | (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
}

} // namespace

// ---- the employees query -------------------------------------------------------------------

const QStringList &EmployeeColumns()
{
    // Built once, on the first call, and then returned by reference. It lists stored columns only,
    // without the calculated and lookup fields.
    static const QStringList columns = [] {
        QStringList list;
        for (const TColumnSetting &c : kEmployeeColumns)
            list << latin(c.name);
        return list;
    }();
    return columns;
}

TKQuery *CreateEmployeesQuery(QObject *owner, TKDataSet *teams, TBaseData *module)
{
    // Both checks come before the query is created, so a refusal leaves no half-built object with
    // the owner.
    checkModule(module);
    if (!teams)
        throw EKadrixException(QStringLiteral("Не задан набор данных бригад!"));
    auto *q = new TKQuery(owner);
    q->setObjectName(QStringLiteral("employees"));
    q->SetConnection(module->Connection());
    q->SetSQL(QStringLiteral("SELECT * FROM employees"));
    addColumns(q, std::begin(kEmployeeColumns), std::end(kEmployeeColumns));
    // The result is used without a null check because addColumns has just added both fields from
    // kEmployeeColumns.
    setAuditFormat(q->FindField(QStringLiteral("created")));
    setAuditFormat(q->FindField(QStringLiteral("changed")));

    q->AddCalcField(QStringLiteral("number"), TFieldType::ftInteger)
        ->SetDisplayLabel(QStringLiteral("Номер"));
    q->AddCalcField(QStringLiteral("age"), TFieldType::ftInteger)
        ->SetDisplayLabel(QStringLiteral("Возраст"));
    addName(
        q, QStringLiteral("teams"), QStringLiteral("Бригада"), QStringLiteral("id_teams"), teams);
    addDictionaryNames(q, module);
    addName(q, QStringLiteral("creator"), QStringLiteral("Пользователь, создавший запись"),
        QStringLiteral("id_creator"), module->Users());
    addName(q, QStringLiteral("changer"), QStringLiteral("Пользователь, изменивший запись"),
        QStringLiteral("id_changer"), module->Users());
    addMarkings(q, module->Cats(), module->States());

    // Visibility and alignment come last, since their lists name lookup and calculated fields
    // added above.
    setVisible(q, kEmployeeHidden, false);
    setCentred(q, kEmployeeCentred);

    // The clock is read at each calculation, so ages stay current while the query is open.
    q->OnCalcFields = [](TKDataSet &ds) { CalcEmployeeFields(ds, QDateTime::currentDateTime()); };
    // The settings may have changed since the last opening.
    q->AfterOpen = [](TKDataSet &ds) { ApplyEmployeesFormats(&ds, SystemParameters()); };
    return q;
}

TKQuery *CreateEmployeesQuery(QObject *owner, TKDataSet *teams)
{
    // PersonnelData() may be null here, and the call then throws through checkModule.
    return CreateEmployeesQuery(owner, teams, PersonnelData());
}

int EmployeeAge(const QDateTime &birthday, const QDateTime &now)
{
    // Calendar days and the time of day, so that a change of the clock does not shift a day.
    const double days = double(now.date().toJulianDay() - birthday.date().toJulianDay())
        + (now.time().msecsSinceStartOfDay() - birthday.time().msecsSinceStartOfDay()) / 86400000.0;
    // Whole years of 365.25 days, with the fraction dropped: 7305 days give exactly 20, while 7304
    // give 19.99 and so 19. The absolute value makes the order of the two dates irrelevant.
    return int(std::trunc(std::fabs(days) / 365.25));
}

void CalcEmployeeFields(TKDataSet &dataSet, const QDateTime &now)
{
    // The row number is the record's position, held at 1 or more for a record whose position is
    // reported as 0 or less.
    if (TKField *number = dataSet.FindField(QStringLiteral("number")))
        number->SetAsInteger(qMax(1, dataSet.RecNo()));
    TKField *age = dataSet.FindField(QStringLiteral("age"));
    const TKField *birthday = dataSet.FindField(QStringLiteral("birthday"));
    // Without a birthday the age is left unset instead of becoming 0. An invalid date has the same
    // effect below.
    if (!age || !birthday || birthday->IsNull())
        return;
    const QDateTime born = birthday->AsDateTime();
    if (born.isValid())
        age->SetAsInteger(EmployeeAge(born, now));
}

// Accepts null and skips missing fields. The employees query calls it after every opening, so
// changed settings reach a query when it is reopened.
void ApplyEmployeesFormats(TKDataSet *employees, const TSystemParameters &params)
{
    if (!employees)
        return;
    for (const char *name : kEmployeeDates) {
        if (TKField *f = employees->FindField(latin(name))) {
            f->SetDisplayFormat(params.DateFormat);
            f->SetEditMask(params.DateMask);
        }
    }
    if (TKField *f = employees->FindField(QStringLiteral("doc_number")))
        f->SetEditMask(params.DocNumberMask);
    for (const char *name : { "phone_1", "phone_2" })
        if (TKField *f = employees->FindField(latin(name)))
            f->SetEditMask(params.PhoneMask);
}

// Paints the status column in the status's own colours and style. Highlighted cells and other
// columns keep what the caller passed in. Colours replace the given ones, while the style is
// added: the low four bits of the value are joined with the font's current style, so a bold row
// stays bold.
void EmployeeStatusCellParams(TKDbColorGrid &Sender, TKField *Field, int RecIndex, TCellFont &AFont,
    QColor &Background, bool Highlight, bool MultiSelected)
{
    Q_UNUSED(MultiSelected)
    if (Highlight || !Field || RecIndex < 0)
        return;
    const QString &name = Field->FieldName();
    if (name.compare(QLatin1String("id_states"), Qt::CaseInsensitive) != 0
        && name.compare(QLatin1String("states"), Qt::CaseInsensitive) != 0)
        return;
    const TKDataSet *ds = Field->DataSet();
    // Reads the row being painted by RecIndex, not the current record. A row without a status is
    // left as it came.
    const TKField *status = ds->FindField(QStringLiteral("id_states"));
    if (!status || status->IsNullAt(RecIndex))
        return;
    int value = 0;
    if (markingAt(ds, "states_cell_color", RecIndex, value)) {
        // A value that gives no valid colour is ignored, so the cell keeps its background.
        const QColor color = StyleColorToQColor(value);
        if (color.isValid())
            Background = color;
    }
    if (markingAt(ds, "states_font_color", RecIndex, value)) {
        const QColor color = StyleColorToQColor(value);
        if (color.isValid())
            AFont.Color = color;
    }
    // A negative style is no style at all.
    if (markingAt(ds, "states_font_style", RecIndex, value) && value >= 0)
        AFont.Font = Sender.StyledFont(fontStyleBits(AFont.Font) | (value & 15));
}

// ---- the change history --------------------------------------------------------------------

QString HistoryFieldList()
{
    // These are the fields whose change is recorded. Tracking another one also means extending the
    // INSERT in WriteHistoryRow and the list in kHistoryColumns.
    return QStringLiteral("id_categories;id_teams;id_posts;id_states");
}

bool HistoryNeeded(TEditMode mode, const TRecordData *oldData, const TRecordData *newData)
{
    // A new or imported employee always gets a first row. An edit gets one only if a tracked field
    // differs: a new post is recorded, a new phone number is not. Other modes record nothing.
    switch (mode) {
    case etInsert:
    case etImport:
        return true;
    case etEdit:
    case etMove:
    case etModify:
        return AnyFieldChanged(oldData, newData, HistoryFieldList());
    default:
        return false;
    }
}

bool WriteHistoryRow(
    TKConnection *connection, const QString &dateFormat, const TRecordData *newData)
{
    const int id = FieldAsInteger(newData, QStringLiteral("id"));
    // Declared outside the try so that the handler can tell the cases apart: while it is empty,
    // the failure came before the statement was built.
    QString sql;
    try {
        // Thrown inside the try on purpose of sharing one path: a missing connection or a negative
        // id is reported like a database error and returns false.
        if (!connection)
            throw EKadrixException(QStringLiteral("Не задано соединение с базой данных!"));
        if (id < 0)
            throw EKadrixException(QStringLiteral("Не определен код работника!"));
        // The condition limits the numbering to this employee, so each employee's records are
        // numbered separately from the others'.
        const int number = GetMaxIdWhere(connection, QStringLiteral("history"),
            QStringLiteral("id_records"), QStringLiteral("id_employees=%1").arg(id));
        const QDateTime changed = FieldAsDateTime(newData, QStringLiteral("changed"));
        // A negative changer and an invalid date are written as NULL. All eight texts go into one
        // arg() call, which fills the places in a single pass, so a percent sign inside a value is
        // not taken for a placeholder as it could be with chained calls.
        const int changer = FieldAsInteger(newData, QStringLiteral("id_changer"));
        // The time of the change is kept with its date: the rows of one day stay apart.
        sql = QStringLiteral("INSERT INTO history (id_employees, id_records, id_categories, "
                             "id_teams, id_posts, id_states, changed, id_changer) "
                             "VALUES (%1, %2, %3, %4, %5, %6, %7, %8)")
                  .arg(QString::number(id), QString::number(number),
                      FieldAsSqlText(newData, QStringLiteral("id_categories")),
                      FieldAsSqlText(newData, QStringLiteral("id_teams")),
                      FieldAsSqlText(newData, QStringLiteral("id_posts")),
                      FieldAsSqlText(newData, QStringLiteral("id_states")),
                      changed.isValid() ? DateTimeToSql(dateFormat, changed)
                                        : QStringLiteral("NULL"),
                      changer < 0 ? QStringLiteral("NULL") : QString::number(changer));
        return ExecCommand(connection, sql, kHelperTimeout);
    } catch (const EAbort &) {
        // An EAbort ends the work quietly: the caller gets false and nothing is reported here.
        return false;
    } catch (const std::exception &e) {
        // With a statement at hand the report includes it; without one only the error and the
        // general message are passed on.
        if (sql.isEmpty())
            HandleExcept(e, connection, kHistoryError, ExceptMaskStandard);
        else
            HandleSqlExcept(e, connection, sql, ExceptMaskStandard, 0, 0, kHistoryError);
        return false;
    }
}

bool WriteHistoryRow(TKConnection *connection, const TRecordData *newData)
{
    // The module's date format is used only if the row goes to the module's own connection. Any
    // other connection gets the default format of TConnectionOptions, because the module's options
    // do not describe it.
    const TBaseDataTemplate *module = DataModule();
    const QString format = module && module->Connection() == connection
        ? module->Options().DateFormat
        : TConnectionOptions().DateFormat;
    return WriteHistoryRow(connection, format, newData);
}

bool DeleteEmployeeHistory(TKConnection *connection, int employeeId)
{
    // The condition names the employee alone, so the whole history of that person goes, not one
    // record.
    return DeleteWhere(connection, QStringLiteral("history"), QString(),
        QStringLiteral("id_employees=%1").arg(employeeId));
}

TKQuery *CreateHistoryQuery(QObject *owner, TBaseData *module)
{
    checkModule(module);
    auto *q = new TKQuery(owner);
    q->setObjectName(QStringLiteral("history"));
    q->SetConnection(module->Connection());
    q->SetSQL(QStringLiteral("SELECT * FROM history"));
    // The history is for viewing only; rows are added by WriteHistoryRow with its own statement,
    // not through this query.
    q->SetReadOnly(true);
    addColumns(q, std::begin(kHistoryColumns), std::end(kHistoryColumns));
    setAuditFormat(q->FindField(QStringLiteral("changed")));
    // All three names are in kHistoryColumns, so the fields exist and no null check is made. A
    // name added here must be in that list too.
    for (const char *name : { "id_records", "id_teams", "changed" })
        q->FindField(latin(name))->SetAlignment(Qt::AlignHCenter);

    addDictionaryNames(q, module);
    addName(q, QStringLiteral("changer"), QStringLiteral("Пользователь, изменивший запись"),
        QStringLiteral("id_changer"), module->Users());
    addMarkings(q, module->Cats(), module->States());
    setVisible(q, kHistoryHidden, false);
    return q;
}

// Differs from CreateHistoryQuery in what the report shows: the employee's and the team's names
// are added, while the marking fields and the hiding of columns are left out.
TKQuery *CreateHistoryReportQuery(QObject *owner, TKDataSet *teams, TBaseData *module)
{
    checkModule(module);
    if (!teams)
        throw EKadrixException(QStringLiteral("Не задан набор данных бригад!"));
    auto *q = new TKQuery(owner);
    q->setObjectName(QStringLiteral("history"));
    q->SetConnection(module->Connection());
    // The left join keeps history rows whose employee no longer exists; their fio is then null. An
    // inner join would drop them from the report.
    q->SetSQL(QStringLiteral("SELECT history.*, employees.fio AS fio FROM history "
                             "LEFT JOIN employees ON employees.id = history.id_employees"));
    q->SetReadOnly(true);
    addColumns(q, std::begin(kHistoryColumns), std::end(kHistoryColumns));
    // Added separately because fio comes from the joined employees table and is not a column of
    // history.
    q->AddDataField(QStringLiteral("fio"))->SetDisplayLabel(QStringLiteral("Фамилия Имя Отчество"));
    setAuditFormat(q->FindField(QStringLiteral("changed")));
    addName(
        q, QStringLiteral("teams"), QStringLiteral("Бригада"), QStringLiteral("id_teams"), teams);
    addDictionaryNames(q, module);
    addName(q, QStringLiteral("changer"), QStringLiteral("Пользователь, изменивший запись"),
        QStringLiteral("id_changer"), module->Users());
    return q;
}

QString HistorySql(int employeeId)
{
    // Gives one employee's records in the order of their numbers. The id is an integer, so it can
    // be put into the text without quoting.
    return QStringLiteral("SELECT * FROM history WHERE id_employees=%1 ORDER BY id_records")
        .arg(employeeId);
}
