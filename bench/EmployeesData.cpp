/*
 * Generates a personnel database from a seed and writes it to SQLite through a prepared INSERT or
 * to PostgreSQL through COPY. Both writers run the statements of schemaStatements first, which
 * create the tables and fill the dictionaries, and then ask one TEmployeeGenerator for row after
 * row, with ids from 1 up. The row travels as a TRow of text values and null flags whose positions
 * follow kColumns, so the column table, the generator's indexes and both writers have to agree on
 * the order. Each writer does its work in one transaction and also gathers the figures for
 * TBenchDataInfo.
 */
#include "EmployeesData.h"

#include <QDate>
#include <QStringList>
#include <array>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// splitmix64: small, fast and the same on every platform (std distributions are not).
class TRandom
{
public:
    // The seed is the whole starting state, so equal seeds give equal sequences of next().
    explicit TRandom(quint64 seed) : m_state(seed) { }
    quint64 next()
    {
        // The state moves on by a fixed step and wraps around at 64 bits; only the copy in z is
        // scrambled, so the scrambling never feeds back into the sequence.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must be positive, as zero would divide by zero. The modulo is taken
    // unsigned, so the result cannot be negative.
    int below(int n) { return int(next() % quint64(n)); }
    // Both ends are included: range(1, 8) is 1 + below(8), that is 1 to 8.
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    // chance(25) holds for the draws 0 to 24 out of 0 to 99; 0 never holds and 100 always does.
    bool chance(int percent) { return below(100) < percent; }
    template<size_t N>
    const char *pick(const std::array<const char *, N> &a)
    {
        return a[size_t(below(int(N)))];
    }

private:
    quint64 m_state;
};

// Each surname here forms its feminine by adding "а" (Никитин, Никитина), which is what the
// generator does. A surname that declines otherwise, such as one in "ий", would need its own rule.
constexpr std::array<const char *, 48> kSurnames = {
    "Иванов",   "Смирнов",  "Кузнецов", "Попов",    "Васильев", "Петров",   "Соколов",
    "Михайлов", "Новиков",  "Фёдоров",  "Морозов",  "Волков",   "Алексеев", "Лебедев",
    "Семёнов",  "Егоров",   "Павлов",   "Козлов",   "Степанов", "Николаев", "Орлов",
    "Андреев",  "Макаров",  "Никитин",  "Захаров",  "Зайцев",   "Соловьёв", "Борисов",
    "Яковлев",  "Григорьев", "Романов", "Воробьёв", "Сергеев",  "Кузьмин",  "Фролов",
    "Александров", "Дмитриев", "Королёв", "Гусев",  "Киселёв",  "Ильин",    "Максимов",
    "Поляков",  "Сорокин",  "Виноградов", "Ковалёв", "Белов",   "Медведев"};
constexpr std::array<const char *, 24> kMaleNames = {
    "Александр", "Сергей", "Дмитрий", "Андрей",  "Алексей", "Максим",  "Евгений", "Иван",
    "Михаил",    "Артём",  "Николай", "Владимир", "Павел",  "Роман",   "Олег",    "Виктор",
    "Юрий",      "Игорь",  "Денис",   "Антон",   "Кирилл",  "Григорий", "Борис",  "Пётр"};
constexpr std::array<const char *, 24> kFemaleNames = {
    "Елена",  "Ольга",   "Наталья", "Татьяна", "Ирина",    "Светлана", "Анна",   "Мария",
    "Юлия",   "Екатерина", "Марина", "Галина", "Людмила",  "Валентина", "Нина",  "Дарья",
    "Ксения", "Алёна",   "Вера",    "Надежда", "Любовь",   "Полина",   "Софья",  "Лариса"};
// Fathers' names as patronymic stems.
constexpr std::array<const char *, 20> kFatherNames = {
    "Александр", "Сергеев", "Дмитриев", "Андреев", "Алексеев", "Максимов", "Евгеньев",
    "Иванов",    "Михайлов", "Николаев", "Владимиров", "Павлов", "Романов", "Олегов",
    "Викторов",  "Юрьев",    "Игорев",   "Борисов",  "Петров",  "Григорьев"};
constexpr std::array<const char *, 12> kCities = {
    "г. Москва", "г. Санкт-Петербург", "г. Казань", "г. Нижний Новгород", "г. Самара",
    "г. Екатеринбург", "г. Новосибирск", "г. Тверь", "г. Рязань", "г. Тула", "г. Ярославль",
    "г. Подольск"};
constexpr std::array<const char *, 16> kStreets = {
    "ул. Ленина", "ул. Гагарина", "пр-т Мира", "ул. Садовая", "ул. Школьная", "ул. Лесная",
    "ул. Советская", "ул. Молодёжная", "ул. Центральная", "Ленинградское ш.", "ул. Победы",
    "ул. Набережная", "ул. Заводская", "ул. Пушкина", "ул. Новая", "пер. Строителей"};
// A repeated entry is a weight: with "Россия" in two of the four places, about half of the rows
// get it. kDocTypes uses the same device.
constexpr std::array<const char *, 4> kCitizenships = {"Россия", "Россия", "Беларусь",
                                                       "Казахстан"};
constexpr std::array<const char *, 4> kDocTypes = {"Паспорт", "Паспорт", "Вид на жительство",
                                                   "Загранпаспорт"};
constexpr std::array<const char *, 8> kIssuers = {
    "ОВД района Хамовники г. Москвы", "ТП УФМС России по г. Москве в районе Митино",
    "Отделом УФМС России по Московской обл.", "ГУ МВД России по г. Санкт-Петербургу",
    "ОУФМС России по Республике Татарстан", "МВД по Республике Беларусь",
    "Отделением по вопросам миграции ОМВД России по району", "УВД Центрального округа"};
constexpr std::array<const char *, 6> kChannels = {"Объявление", "Рекомендация", "Сайт",
                                                   "Кадровое агентство", "Ярмарка вакансий",
                                                   "Повторно"};
constexpr std::array<const char *, 6> kSizes = {"44-46", "48-50", "52-54", "56-58", "46/170",
                                                "50/176"};
constexpr std::array<const char *, 10> kNotes = {
    "Опыт работы на складе", "Водительское удостоверение категории B", "Нужен пропуск",
    "Работает только в выходные", "Перевёлся из другой бригады", "Хорошие отзывы заказчиков",
    "Просил перевести в дневную смену", "Медицинская книжка до конца года",
    "Знает такелажные работы", "Есть опыт сборки мебели"};
constexpr std::array<const char *, 5> kLeaving = {"По собственному желанию",
                                                  "Переезд в другой город", "Нарушение дисциплины",
                                                  "Окончание договора", "Учёба"};
// The position in the list, counted from 1, becomes the id in the posts table and the range of
// id_posts. The names go into SQL literals without escaping, so they must not contain a single
// quote; the same holds for kCategories and kStates.
constexpr std::array<const char *, 8> kPosts = {"Грузчик", "Водитель", "Старший бригады",
                                                "Упаковщик", "Сборщик мебели", "Такелажник",
                                                "Кладовщик", "Диспетчер"};
constexpr std::array<const char *, 6> kCategories = {"Штатный", "Стажёр", "Совместитель",
                                                     "Резерв", "Временный", "Архив"};
// schemaStatements gives the fourth and fifth entries their own style and colour by index, so
// reordering this list moves those settings to other states.
constexpr std::array<const char *, 5> kStates = {"Работает", "В отпуске", "На больничном",
                                                 "Уволен", "Чёрный список"};

// Sets both the number of rows in teams and the upper bound of id_teams, so every employee refers
// to an existing team.
constexpr int kTeams = 120;
// Must not exceed the number of entries in userNames, which schemaStatements indexes up to kUsers
// - 1.
constexpr int kUsers = 8;

// The kind decides the SQL type, the way SQLite binds the value and whether it counts as text. The
// size is read for Text only, as the VARCHAR length.
struct TColumn
{
    const char *name;
    enum Kind { Int, Text, Date, DateTime } kind;
    int size;
};

// The index of an entry is also the index in TRow and in make(), the position in the COPY line
// and, plus one, the SQLite parameter number. Adding or moving a column therefore means changing
// make() as well, and the size 31 here and in TRow.
constexpr std::array<TColumn, 31> kColumns = {{
    {"id", TColumn::Int, 0},
    {"id_teams", TColumn::Int, 0},
    {"fio", TColumn::Text, 128},
    {"birthday", TColumn::Date, 0},
    {"citizens", TColumn::Text, 32},
    {"id_categories", TColumn::Int, 0},
    {"id_posts", TColumn::Int, 0},
    {"doc_type", TColumn::Text, 32},
    {"doc_number", TColumn::Text, 32},
    {"doc_date", TColumn::Date, 0},
    {"doc_issued", TColumn::Text, 128},
    {"phone_1", TColumn::Text, 16},
    {"phone_2", TColumn::Text, 16},
    {"address_docs", TColumn::Text, 128},
    {"address_fact", TColumn::Text, 128},
    {"id_states", TColumn::Int, 0},
    {"date_incoming", TColumn::Date, 0},
    {"channel", TColumn::Text, 32},
    {"date_header", TColumn::Date, 0},
    {"attestation", TColumn::Date, 0},
    {"cross_avg", TColumn::Text, 16},
    {"cross_max", TColumn::Text, 16},
    {"leaving", TColumn::Text, 128},
    {"comments_hrm", TColumn::Text, 255},
    {"reserve_recs", TColumn::Text, 255},
    {"clothings", TColumn::Text, 32},
    {"notes", TColumn::Text, 255},
    {"created", TColumn::DateTime, 0},
    {"id_creator", TColumn::Int, 0},
    {"changed", TColumn::DateTime, 0},
    {"id_changer", TColumn::Int, 0},
}};

// One generated employee: every value as its SQL text form (UTF-8), or null.
struct TRow
{
    std::array<QByteArray, 31> values;
    // The writers test this flag and not the value, so an empty string and a null stay distinct.
    std::array<bool, 31> isNull{};
};

// Draws employees from one running random sequence. The state is not reset between rows, so a row
// depends on the rows made before it: row 5 comes out the same only after rows 1 to 4. Adding,
// removing or moving a draw changes everything generated after it.
class TEmployeeGenerator
{
public:
    explicit TEmployeeGenerator(quint64 seed) : m_rnd(seed) { }

    void make(int id, TRow &row)
    {
        // One TRow is reused for all rows. The flags are cleared here and each of the 31 values is
        // assigned below, so nothing of the previous row remains.
        row.isNull.fill(false);
        auto &v = row.values;
        // This one draw governs the surname's ending, the list of first names and the patronymic,
        // which keeps the three in agreement.
        const bool female = m_rnd.chance(25);
        QByteArray surname = m_rnd.pick(kSurnames);
        if (female)
            surname += "а";
        // Stems in "ов"/"ев" take "ич"/"на"; a bare name takes "ович"/"овна".
        QByteArray patronymic = m_rnd.pick(kFatherNames);
        const bool stem = patronymic.endsWith("ов") || patronymic.endsWith("ев");
        // "Юрьев" is a stem and gives "Юрьевич" or "Юрьевна"; "Александр" is not and gives
        // "Александрович" or "Александровна".
        patronymic += stem ? (female ? "на" : "ич") : (female ? "овна" : "ович");
        v[0] = QByteArray::number(id);
        v[1] = QByteArray::number(m_rnd.range(1, kTeams));
        v[2] = surname + ' ' + (female ? m_rnd.pick(kFemaleNames) : m_rnd.pick(kMaleNames)) + ' '
               + patronymic;
        // 365 * 48 is 17520, so the offset runs from 0 to 17519 days and birthdays from 1955-01-01
        // to 2002-12-19.
        const QDate born = QDate(1955, 1, 1).addDays(m_rnd.below(365 * 48));
        v[3] = isoDate(born);
        v[4] = m_rnd.pick(kCitizenships);
        v[5] = QByteArray::number(m_rnd.range(1, int(kCategories.size())));
        v[6] = QByteArray::number(m_rnd.range(1, int(kPosts.size())));
        v[7] = m_rnd.pick(kDocTypes);
        v[8] = QByteArray::number(m_rnd.range(1000, 9999)) + ' '
               + QByteArray::number(m_rnd.range(100000, 999999));
        // The document is issued 14 to 45 years and up to 299 days after birth, which for younger
        // people can pass the cap: born in 1990 plus 45 years is 2035, stored as 2024-04-30.
        const QDate issued = born.addYears(m_rnd.range(14, 45)).addDays(m_rnd.below(300));
        v[9] = isoDate(std::min(issued, QDate(2024, 4, 30)));
        // The percentage is the chance of a value, not of a null: 20 leaves the column null in
        // about 80 rows of 100. Arguments are evaluated before the call, so the value is drawn
        // even when it is then discarded.
        setOrNull(row, 10, m_rnd.chance(20), m_rnd.pick(kIssuers));
        v[11] = phone();
        setOrNull(row, 12, m_rnd.chance(15), phone());
        setOrNull(row, 13, m_rnd.chance(20), address());
        setOrNull(row, 14, m_rnd.chance(8), address());
        v[15] = QByteArray::number(m_rnd.range(1, int(kStates.size())));
        // 365 * 19 is 6935, so the dates run from 2005-01-01 to 2023-12-27. Columns 18, 19, 27 and
        // 29 are derived from this date.
        const QDate incoming = QDate(2005, 1, 1).addDays(m_rnd.below(365 * 19));
        v[16] = isoDate(incoming);
        setOrNull(row, 17, m_rnd.chance(60), m_rnd.pick(kChannels));
        setOrNull(row, 18, m_rnd.chance(15), isoDate(incoming.addDays(m_rnd.range(30, 900))));
        setOrNull(row, 19, m_rnd.chance(35), isoDate(incoming.addDays(m_rnd.range(60, 1500))));
        setOrNull(row, 20, m_rnd.chance(30), QByteArray::number(m_rnd.range(5, 40)) + " м3");
        setOrNull(row, 21, m_rnd.chance(30), QByteArray::number(m_rnd.range(20, 90)) + " м3");
        setOrNull(row, 22, m_rnd.chance(5), m_rnd.pick(kLeaving));
        setOrNull(row, 23, m_rnd.chance(6),
                  QByteArray("Собеседование провёл ") + m_rnd.pick(kMaleNames)
                      + ". " + m_rnd.pick(kNotes));
        setOrNull(row, 24, m_rnd.chance(3), QByteArray("Рекомендован на должность: ")
                                                + m_rnd.pick(kPosts));
        v[25] = m_rnd.pick(kSizes);
        setOrNull(row, 26, m_rnd.chance(25), m_rnd.pick(kNotes));
        // The record is created 0 to 19 days before the incoming date, and the day of the change
        // falls 0 to 399 days after the creation.
        const QDate created = incoming.addDays(-m_rnd.below(20));
        v[27] = isoDate(created) + ' ' + time();
        v[28] = QByteArray::number(m_rnd.range(1, kUsers));
        v[29] = isoDate(created.addDays(m_rnd.below(400))) + ' ' + time();
        v[30] = QByteArray::number(m_rnd.range(1, kUsers));
    }

private:
    // The form is year-month-day, for example 1990-05-02, which PostgreSQL reads as a date and
    // which sorts by time when SQLite keeps it as text.
    static QByteArray isoDate(const QDate &d) { return d.toString(Qt::ISODate).toLatin1(); }
    QByteArray time()
    {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", m_rnd.range(8, 19), m_rnd.below(60),
                      m_rnd.below(60));
        return buf;
    }
    // The result, such as +7(912)345-67-89, is exactly 16 characters long and so fills the
    // VARCHAR(16) of the phone columns; a longer format needs a wider column.
    QByteArray phone()
    {
        char buf[24];
        std::snprintf(buf, sizeof buf, "+7(9%02d)%03d-%02d-%02d", m_rnd.below(100),
                      m_rnd.below(1000), m_rnd.below(100), m_rnd.below(100));
        return buf;
    }
    QByteArray address()
    {
        QByteArray a = m_rnd.pick(kCities);
        a += ", ";
        a += m_rnd.pick(kStreets);
        a += ", д. " + QByteArray::number(m_rnd.range(1, 120));
        // About one address in five has no flat number and then also makes one draw fewer.
        if (m_rnd.chance(80))
            a += ", кв. " + QByteArray::number(m_rnd.range(1, 300));
        return a;
    }
    // A missing value is stored as an empty array with its flag set, so no text from an earlier
    // row is left behind the null.
    static void setOrNull(TRow &row, int col, bool present, const QByteArray &value)
    {
        row.isNull[size_t(col)] = !present;
        row.values[size_t(col)] = present ? value : QByteArray();
    }

    TRandom m_rnd;
};

QByteArray sqlType(const TColumn &c, bool pg)
{
    switch (c.kind) {
    case TColumn::Int: return "INTEGER";
    case TColumn::Text: return "VARCHAR(" + QByteArray::number(c.size) + ")";
    case TColumn::Date: return "DATE";
    // PostgreSQL has no DATETIME type. SQLite accepts either name and stores the text it is given.
    case TColumn::DateTime: return pg ? "TIMESTAMP" : "DATETIME";
    }
    return {};
}

// The statements that create and fill the dictionaries, the same on both backends.
QList<QByteArray> schemaStatements(bool pg)
{
    // The order matters: tables are dropped, then created, then the dictionaries are filled. The
    // employees table is only created here, since its rows come from the writers. The flag pg
    // affects nothing but the column types of employees.
    QList<QByteArray> s;
    for (const char *t : {"employees", "teams", "posts", "categories", "states", "users"})
        s << QByteArray("DROP TABLE IF EXISTS ") + t;
    // Builds "CREATE TABLE employees (id INTEGER PRIMARY KEY, id_teams INTEGER, ..." from
    // kColumns; the first column is the key by position, not by name.
    QByteArray emp = "CREATE TABLE employees (";
    for (size_t i = 0; i < kColumns.size(); ++i) {
        if (i)
            emp += ", ";
        emp += QByteArray(kColumns[i].name) + ' ' + sqlType(kColumns[i], pg);
        if (i == 0)
            emp += " PRIMARY KEY";
    }
    s << emp + ')';
    s << "CREATE TABLE teams (id INTEGER PRIMARY KEY, owner_id INTEGER, name VARCHAR(64), "
         "notes VARCHAR(255))";
    s << "CREATE TABLE posts (id INTEGER PRIMARY KEY, name VARCHAR(64), notes VARCHAR(255))";
    s << "CREATE TABLE categories (id INTEGER PRIMARY KEY, name VARCHAR(64), visible INTEGER, "
         "notes VARCHAR(255), cell_color INTEGER, font_color INTEGER, font_style INTEGER)";
    s << "CREATE TABLE states (id INTEGER PRIMARY KEY, name VARCHAR(64), notes VARCHAR(255), "
         "cell_color INTEGER, font_color INTEGER, font_style INTEGER)";
    s << "CREATE TABLE users (id INTEGER PRIMARY KEY, login VARCHAR(32), type INTEGER, "
         "name VARCHAR(64), pswd VARCHAR(255), deleted INTEGER, notes VARCHAR(255))";
    for (int i = 1; i <= kTeams; ++i) {
        // Teams 1 to 12 get owner 0, the others one of those twelve: 13 gives 1 + 1 = 2, 24 gives
        // 1 + 0 = 1. The tree is thus one level deep, with nine teams under each of the twelve,
        // and no owner is missing.
        const int owner = i <= 12 ? 0 : 1 + (i % 12);
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "INSERT INTO teams VALUES (%d, %d, 'Бригада %02d', NULL)", i, owner, i);
        s << buf;
    }
    for (size_t i = 0; i < kPosts.size(); ++i)
        s << QByteArray("INSERT INTO posts VALUES (") + QByteArray::number(qulonglong(i + 1))
                 + ", '" + kPosts[i] + "', NULL)";
    // One entry per category, read with the same index, so it has to grow together with
    // kCategories.
    const int colors[] = {-1, 0xE0FFE0, 0xFFE0E0, -1, 0xE0E0FF, 0xC0C0C0};
    // The first four categories get visible 1, the last two 0; the third alone gets font_style 1.
    for (size_t i = 0; i < kCategories.size(); ++i)
        s << QByteArray("INSERT INTO categories VALUES (")
                 + QByteArray::number(qulonglong(i + 1)) + ", '" + kCategories[i] + "', "
                 + (i < 4 ? "1" : "0") + ", NULL, " + QByteArray::number(colors[i]) + ", -1, "
                 + (i == 2 ? "1" : "-1") + ')';
    for (size_t i = 0; i < kStates.size(); ++i)
        s << QByteArray("INSERT INTO states VALUES (") + QByteArray::number(qulonglong(i + 1))
                 + ", '" + kStates[i] + "', NULL, " + (i == 4 ? "255" : "-1") + ", -1, "
                 + (i == 3 ? "8" : "-1") + ')';
    const char *userNames[] = {"Администратор", "Кадровик Анна", "Кадровик Ольга",
                               "Менеджер Сергей", "Менеджер Иван", "Диспетчер Павел",
                               "Бухгалтер Елена", "Гость"};
    // User 1 gets type 0 and the others type 2. Logins run from user1 to user8, and the password
    // stays NULL.
    for (int i = 1; i <= kUsers; ++i)
        s << QByteArray("INSERT INTO users VALUES (") + QByteArray::number(i) + ", 'user"
                 + QByteArray::number(i) + "', " + QByteArray::number(i == 1 ? 0 : 2) + ", '"
                 + userNames[i - 1] + "', NULL, 0, NULL)";
    return s;
}

// The row count is the requested number, so the figures hold only if the writer then succeeds.
// textCharacters is left alone here and added to by the writers, so info has to arrive fresh.
void fillInfo(TBenchDataInfo &info, const TBenchData &data)
{
    info.rows = data.employees;
    info.teams = kTeams;
    info.posts = int(kPosts.size());
    info.categories = int(kCategories.size());
    info.states = int(kStates.size());
    info.users = kUsers;
}

// Counts UTF-16 units and not bytes: "г. Тула" counts as 7, although it takes 12 bytes in UTF-8.
// Dates and numbers are left out because of their kind.
qint64 textCharacters(const TRow &row)
{
    qint64 n = 0;
    for (size_t c = 0; c < kColumns.size(); ++c)
        if (kColumns[c].kind == TColumn::Text && !row.isNull[c])
            n += QString::fromUtf8(row.values[c]).size();
    return n;
}

} // namespace

const QStringList &EmployeeColumns()
{
    // The list is built on the first call and lives until the program ends, so callers may keep
    // the reference.
    static const QStringList names = [] {
        QStringList l;
        for (const TColumn &c : kColumns)
            l << QString::fromLatin1(c.name);
        return l;
    }();
    return names;
}

bool CreateSqliteBenchData(const QString &path, const TBenchData &data, TBenchDataInfo &info,
                           QString &error)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        error = QStringLiteral("Не удалось открыть файл базы данных %1: %2")
                    .arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return false;
    }
    // SQLite allocates msg, so it is copied into error and then released with sqlite3_free.
    auto exec = [&](const QByteArray &sql) {
        char *msg = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &msg) != SQLITE_OK) {
            error = QString::fromUtf8(msg) + QStringLiteral(": ") + QString::fromUtf8(sql);
            sqlite3_free(msg);
            return false;
        }
        return true;
    };
    bool ok = exec("PRAGMA journal_mode=OFF") && exec("PRAGMA synchronous=OFF")
              && exec("BEGIN");
    // After the first failure the remaining statements are skipped, so error keeps the message of
    // the statement that failed.
    for (const QByteArray &s : schemaStatements(false))
        ok = ok && exec(s);
    // Stays null if an earlier step failed; the row loop is then skipped and sqlite3_finalize does
    // nothing with a null statement.
    sqlite3_stmt *ins = nullptr;
    if (ok) {
        // No column names are given, so the values are matched to the table by position.
        QByteArray sql = "INSERT INTO employees VALUES (";
        for (size_t i = 0; i < kColumns.size(); ++i)
            sql += i ? ",?" : "?";
        sql += ')';
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &ins, nullptr) != SQLITE_OK) {
            error = QString::fromUtf8(sqlite3_errmsg(db));
            ok = false;
        }
    }
    fillInfo(info, data);
    TEmployeeGenerator gen(data.seed);
    TRow row;
    for (int id = 1; ok && id <= data.employees; ++id) {
        gen.make(id, row);
        info.textCharacters += textCharacters(row);
        for (size_t c = 0; c < kColumns.size(); ++c) {
            // SQLite numbers parameters from 1. Integers are parsed back from their text form,
            // dates go in as text, and SQLITE_TRANSIENT makes SQLite copy the bytes, so the row
            // can be overwritten afterwards.
            const int p = int(c) + 1;
            if (row.isNull[c])
                sqlite3_bind_null(ins, p);
            else if (kColumns[c].kind == TColumn::Int)
                sqlite3_bind_int64(ins, p, row.values[c].toLongLong());
            else
                sqlite3_bind_text(ins, p, row.values[c].constData(), int(row.values[c].size()),
                                  SQLITE_TRANSIENT);
        }
        if (sqlite3_step(ins) != SQLITE_DONE) {
            error = QString::fromUtf8(sqlite3_errmsg(db));
            ok = false;
        }
        // A stepped statement takes no new bindings until it is reset. The old bindings survive
        // the reset, which is why nulls are bound explicitly above.
        sqlite3_reset(ins);
    }
    // The statement is finalized before the close, because sqlite3_close refuses a connection that
    // still has statements.
    sqlite3_finalize(ins);
    ok = ok && exec("COMMIT");
    sqlite3_close(db);
    return ok;
}

bool CreatePgBenchData(const QString &conninfo, const TBenchData &data, TBenchDataInfo &info,
                       QString &error)
{
    PGconn *c = PQconnectdb(conninfo.toUtf8().constData());
    // Each failing return goes through here, so the connection is closed once and its message is
    // read first. Closing before COMMIT makes the server roll everything back, the dropped tables
    // included.
    auto fail = [&](const QString &what) {
        error = what + QStringLiteral(": ") + QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        return false;
    };
    if (PQstatus(c) != CONNECTION_OK)
        return fail(QStringLiteral("Нет соединения с сервером PostgreSQL"));
    // PGRES_COPY_IN counts as success because COPY ... FROM STDIN answers with it when the server
    // is ready for data.
    auto exec = [&](const QByteArray &sql) {
        PGresult *r = PQexec(c, sql.constData());
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN;
    };
    // The higher message level suppresses the notices that DROP TABLE IF EXISTS gives for tables
    // that are not there.
    if (!exec("SET client_min_messages = warning") || !exec("BEGIN"))
        return fail(QStringLiteral("Ошибка команды"));
    for (const QByteArray &s : schemaStatements(true))
        if (!exec(s))
            return fail(QString::fromUtf8(s));
    // From here until PQputCopyEnd the connection takes only copy data, no other command.
    if (!exec("COPY employees FROM STDIN"))
        return fail(QStringLiteral("COPY"));
    fillInfo(info, data);
    TEmployeeGenerator gen(data.seed);
    TRow row;
    QByteArray buffer;
    buffer.reserve(1 << 20);
    for (int id = 1; id <= data.employees; ++id) {
        gen.make(id, row);
        info.textCharacters += textCharacters(row);
        for (size_t col = 0; col < kColumns.size(); ++col) {
            if (col)
                buffer += '\t';
            // Generated values hold no tab, newline or backslash.
            buffer += row.isNull[col] ? QByteArray("\\N") : row.values[col];
        }
        buffer += '\n';
        // Sends the buffer once it passes 1048576 - 4096 = 1044480 bytes, where the margin leaves
        // room for another row, and after the last row, so that no remainder is lost. With zero
        // employees nothing is sent and the table stays empty.
        if (buffer.size() > (1 << 20) - 4096 || id == data.employees) {
            if (PQputCopyData(c, buffer.constData(), int(buffer.size())) != 1)
                return fail(QStringLiteral("COPY"));
            buffer.clear();
        }
    }
    // The null pointer ends the copy normally; a message in its place would make the server fail
    // it.
    if (PQputCopyEnd(c, nullptr) != 1)
        return fail(QStringLiteral("COPY"));
    // A row the server rejects shows up in this result, not in PQputCopyData, which only reports
    // that the data was queued.
    PGresult *r = PQgetResult(c);
    const bool copied = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    // libpq accepts the next command only after PQgetResult has returned null.
    while ((r = PQgetResult(c)))
        PQclear(r);
    // ANALYZE runs after the commit and gives the planner statistics for the new rows; if it alone
    // fails, the function returns false although the data is already stored.
    if (!copied || !exec("COMMIT") || !exec("ANALYZE"))
        return fail(QStringLiteral("COPY"));
    PQfinish(c);
    return true;
}
