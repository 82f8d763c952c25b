/*
 * Fills a database with invented staff records and runs the command line that asks for them.
 * CreateDemoDatabase checks its preconditions, then in one transaction runs the creation script
 * and lets TDemoGenerator write settings, users, dictionaries, teams and employees with their
 * history. The random choices come from one TRandom, so the order of the draws is part of the
 * result: adding or moving one changes the records after it. Rows reach the database through
 * TRowWriter, which holds them until a batch is full or Flush is called. DemoCommandMain parses
 * the arguments, opens the connection and turns failures into messages and exit codes.
 */
#include "DemoData.h"

#include "DbVersion.h"
#include "DemoLogging.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "PgConnInfo.h"
#include "SqlHelpers.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimeZone>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace {

// ---- random numbers ----------------------------------------------------------------------------

// splitmix64: small, fast and the same on every platform (the std distributions are not).
class TRandom
{
public:
    // The state starts as the seed itself. A seed of 0 works like another, because next() adds its
    // constant before it mixes.
    explicit TRandom(quint64 seed)
        : m_state(seed)
    { }
    quint64 next()
    {
        // The state moves on by a fixed odd step, so it runs through all 2^64 values before it
        // repeats. Unsigned overflow wraps by definition in C++, and the arithmetic here relies on
        // that.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from 0 to n - 1. For n of 1 or less it returns 0 without a draw, so such a call
    // leaves the sequence where it was, and the remainder is not taken by zero.
    int below(int n) { return n <= 1 ? 0 : int(next() % quint64(n)); }
    // Both ends are included: range(8, 19) is 8 + below(12), so 8 to 19. An empty or reversed
    // range gives lo, again without a draw.
    int range(int lo, int hi) { return hi <= lo ? lo : lo + below(hi - lo + 1); }
    // chance(15) is true for the draws 0 to 14 out of 0 to 99, so 0 is never true and 100 always
    // is.
    bool chance(int percent) { return below(100) < percent; }
    // N is deduced from the array, so a word list can grow without a count to keep in step, though
    // a new length changes what a given seed picks. The view points into the literal itself.
    template <size_t N> QStringView pick(const char16_t *const (&items)[N])
    {
        return QStringView(items[size_t(below(int(N)))]);
    }
    // An item with a member `weight`; items of weight 0 are never picked.
    template <typename T, size_t N> const T &weighted(const T (&items)[N])
    {
        int total = 0;
        for (const T &item : items)
            total += item.weight;
        // A walk along the weights: with 30, 25 and 8 a draw of 40 is not below 30, becomes 10,
        // and 10 is below 25, so the second item is taken.
        int r = below(total);
        for (const T &item : items) {
            if (r < item.weight)
                return item;
            r -= item.weight;
        }
        // Reached when the weights add up to 0: r is then 0 and no item has a weight above it.
        return items[N - 1];
    }

private:
    quint64 m_state;
};

// FNV-1a over the UTF-16 text: a hash that is the same in every run (qHash is seeded per process).
quint64 stableHash(const QString &text)
{
    quint64 h = 0xcbf29ce484222325ull;
    // Takes in a whole UTF-16 unit at each step, so the result differs from a byte-wise FNV-1a of
    // the same text. It serves for comparisons within a run, where that does not matter.
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 0x100000001b3ull;
    }
    return h;
}

// Red goes into the lowest byte: rgb(255, 255, 210) is 0xD2FFFF. For parts from 0 to 255 the
// result is not negative, so it cannot be confused with the -1 found in the tables below.
constexpr int rgb(int r, int g, int b)
{
    return r | (g << 8) | (b << 16);
}

// ---- the words the data is made of -------------------------------------------------------------

// Masculine forms; feminineSurname() makes the feminine ones.
constexpr const char16_t *kSurnames[] = { u"Иванов", u"Смирнов", u"Кузнецов", u"Попов", u"Васильев",
    u"Петров", u"Соколов", u"Михайлов", u"Новиков", u"Фёдоров", u"Морозов", u"Волков", u"Алексеев",
    u"Лебедев", u"Семёнов", u"Егоров", u"Павлов", u"Козлов", u"Степанов", u"Николаев", u"Орлов",
    u"Андреев", u"Макаров", u"Никитин", u"Захаров", u"Зайцев", u"Соловьёв", u"Борисов", u"Яковлев",
    u"Григорьев", u"Романов", u"Воробьёв", u"Сергеев", u"Кузьмин", u"Фролов", u"Александров",
    u"Дмитриев", u"Королёв", u"Гусев", u"Киселёв", u"Ильин", u"Максимов", u"Поляков", u"Сорокин",
    u"Виноградов", u"Ковалёв", u"Белов", u"Медведев", u"Антонов", u"Тарасов", u"Жуков", u"Баранов",
    u"Филиппов", u"Комаров", u"Давыдов", u"Беляев", u"Герасимов", u"Богданов", u"Осипов",
    u"Сидоров", u"Матвеев", u"Титов", u"Марков", u"Миронов", u"Крылов", u"Куликов", u"Карпов",
    u"Власов", u"Мельников", u"Денисов", u"Гаврилов", u"Тихонов", u"Казаков", u"Афанасьев",
    u"Данилов", u"Савельев", u"Тимофеев", u"Фомин", u"Чернов", u"Абрамов", u"Мартынов", u"Ефимов",
    u"Федотов", u"Щербаков", u"Назаров", u"Калинин", u"Исаев", u"Чернышёв", u"Быков", u"Маслов",
    u"Родионов", u"Коновалов", u"Лазарев", u"Воронин", u"Климов", u"Филатов", u"Пономарёв",
    u"Голубев", u"Кудрявцев", u"Прохоров", u"Наумов", u"Потапов", u"Журавлёв", u"Овчинников",
    u"Трофимов", u"Леонов", u"Соболев", u"Ермаков", u"Колесников", u"Гончаров", u"Емельянов",
    u"Никифоров", u"Грачёв", u"Котов", u"Гришин", u"Ефремов", u"Архипов", u"Громов", u"Кириллов",
    u"Малышев", u"Панов", u"Моисеев", u"Румянцев", u"Акимов", u"Кондратьев", u"Бирюков",
    u"Горбунов", u"Анисимов", u"Третьяков", u"Высоцкий", u"Островский", u"Покровский",
    u"Вишневский", u"Шевченко", u"Бондаренко", u"Коваленко", u"Ткаченко", u"Кравченко", u"Черных",
    u"Белых", u"Седых" };

constexpr const char16_t *kMaleNames[] = { u"Александр", u"Сергей", u"Дмитрий", u"Андрей",
    u"Алексей", u"Максим", u"Евгений", u"Иван", u"Михаил", u"Артём", u"Николай", u"Владимир",
    u"Павел", u"Роман", u"Олег", u"Виктор", u"Юрий", u"Игорь", u"Денис", u"Антон", u"Кирилл",
    u"Григорий", u"Борис", u"Пётр", u"Василий", u"Анатолий", u"Валерий", u"Геннадий", u"Константин",
    u"Леонид", u"Станислав", u"Вячеслав", u"Владислав", u"Илья", u"Никита", u"Егор", u"Тимур",
    u"Руслан", u"Степан", u"Фёдор", u"Георгий", u"Вадим", u"Аркадий", u"Семён", u"Ярослав",
    u"Матвей", u"Даниил", u"Глеб", u"Лев", u"Тимофей" };

constexpr const char16_t *kFemaleNames[] = { u"Елена", u"Ольга", u"Наталья", u"Татьяна", u"Ирина",
    u"Светлана", u"Анна", u"Мария", u"Юлия", u"Екатерина", u"Марина", u"Галина", u"Людмила",
    u"Валентина", u"Нина", u"Дарья", u"Ксения", u"Алёна", u"Вера", u"Надежда", u"Любовь", u"Полина",
    u"Софья", u"Лариса", u"Оксана", u"Виктория", u"Анастасия", u"Евгения", u"Алла", u"Жанна",
    u"Инна", u"Кристина", u"Маргарита", u"Тамара", u"Раиса", u"Зинаида", u"Лидия", u"Варвара",
    u"Алина", u"Диана", u"Вероника", u"Яна" };

// Both forms are stored, since the feminine one does not follow from a single rule: Иванович gives
// Ивановна, but Ильич gives Ильинична.
struct TPatronymic
{
    const char16_t *male;
    const char16_t *female;
};
constexpr TPatronymic kPatronymics[] = { { u"Александрович", u"Александровна" },
    { u"Сергеевич", u"Сергеевна" }, { u"Дмитриевич", u"Дмитриевна" },
    { u"Андреевич", u"Андреевна" }, { u"Алексеевич", u"Алексеевна" },
    { u"Максимович", u"Максимовна" }, { u"Евгеньевич", u"Евгеньевна" },
    { u"Иванович", u"Ивановна" }, { u"Михайлович", u"Михайловна" },
    { u"Николаевич", u"Николаевна" }, { u"Владимирович", u"Владимировна" },
    { u"Павлович", u"Павловна" }, { u"Романович", u"Романовна" }, { u"Олегович", u"Олеговна" },
    { u"Викторович", u"Викторовна" }, { u"Юрьевич", u"Юрьевна" }, { u"Игоревич", u"Игоревна" },
    { u"Борисович", u"Борисовна" }, { u"Петрович", u"Петровна" },
    { u"Григорьевич", u"Григорьевна" }, { u"Васильевич", u"Васильевна" },
    { u"Анатольевич", u"Анатольевна" }, { u"Валерьевич", u"Валерьевна" },
    { u"Геннадьевич", u"Геннадьевна" }, { u"Константинович", u"Константиновна" },
    { u"Леонидович", u"Леонидовна" }, { u"Станиславович", u"Станиславовна" },
    { u"Вячеславович", u"Вячеславовна" }, { u"Ильич", u"Ильинична" }, { u"Никитич", u"Никитична" },
    { u"Степанович", u"Степановна" }, { u"Фёдорович", u"Фёдоровна" },
    { u"Георгиевич", u"Георгиевна" }, { u"Вадимович", u"Вадимовна" },
    { u"Аркадьевич", u"Аркадьевна" }, { u"Семёнович", u"Семёновна" },
    { u"Ярославович", u"Ярославовна" }, { u"Львович", u"Львовна" },
    { u"Кириллович", u"Кирилловна" }, { u"Антонович", u"Антоновна" },
    { u"Денисович", u"Денисовна" }, { u"Артёмович", u"Артёмовна" } };

// A place of registration: its address prefix, the region code that opens the passport series,
// and how the passport offices of the place are named.
struct TCity
{
    // Goes in front of the street and house in address(), both for an employee and for the base of
    // a division.
    const char16_t *address;
    // WriteEmployees joins it with a two-digit year to form a four-digit series, so the length
    // matters. It also looks for the text 45 to add a Moscow district to the issuing office.
    const char16_t *region; // two digits
    const char16_t *mvd; // the issuing office since 2017
    const char16_t *ufms; // 2006–2016
    const char16_t *ovd; // before 2006
    int weight;
};
// The weights add up to 99: they are shares, not percentages, and weighted() sums them itself, so
// an entry can be added without adjusting the others. Moscow gets 40 of the 99.
constexpr TCity kCities[] = { { u"г. Москва", u"45", u"ГУ МВД России по г. Москве",
                                  u"Отделением УФМС России по гор. Москве", u"ОВД района", 40 },
    { u"г. Санкт-Петербург", u"40", u"ГУ МВД России по г. Санкт-Петербургу и Ленинградской обл.",
        u"ТП УФМС России по г. Санкт-Петербургу", u"ОВД г. Санкт-Петербурга", 5 },
    { u"Московская обл., г. Подольск", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Подольске", u"Подольским ОВД Московской обл.",
        5 },
    { u"Московская обл., г. Химки", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Химки", u"Химкинским ОВД Московской обл.", 5 },
    { u"Московская обл., г. Мытищи", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Мытищи", u"Мытищинским ОВД Московской обл.", 5 },
    { u"Московская обл., г. Балашиха", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Балашихе", u"Балашихинским ОВД Московской обл.",
        5 },
    { u"Московская обл., г. Люберцы", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Люберцы", u"Люберецким ОВД Московской обл.", 5 },
    { u"Московская обл., г. Королёв", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Королёве", u"Королёвским ОВД Московской обл.",
        4 },
    { u"Московская обл., г. Одинцово", u"46", u"ГУ МВД России по Московской обл.",
        u"ТП УФМС России по Московской обл. в гор. Одинцово", u"Одинцовским ОВД Московской обл.",
        4 },
    { u"г. Тверь", u"28", u"УМВД России по Тверской обл.", u"Отделом УФМС России по Тверской обл.",
        u"ОВД г. Твери", 3 },
    { u"г. Тула", u"70", u"УМВД России по Тульской обл.", u"Отделом УФМС России по Тульской обл.",
        u"ОВД г. Тулы", 3 },
    { u"г. Рязань", u"61", u"УМВД России по Рязанской обл.",
        u"Отделом УФМС России по Рязанской обл.", u"ОВД г. Рязани", 3 },
    { u"г. Ярославль", u"78", u"УМВД России по Ярославской обл.",
        u"Отделом УФМС России по Ярославской обл.", u"ОВД г. Ярославля", 2 },
    { u"г. Калуга", u"29", u"УМВД России по Калужской обл.",
        u"Отделом УФМС России по Калужской обл.", u"ОВД г. Калуги", 2 },
    { u"г. Владимир", u"17", u"УМВД России по Владимирской обл.",
        u"Отделом УФМС России по Владимирской обл.", u"ОВД г. Владимира", 2 },
    { u"г. Нижний Новгород", u"22", u"ГУ МВД России по Нижегородской обл.",
        u"Отделом УФМС России по Нижегородской обл.", u"ОВД г. Нижнего Новгорода", 2 },
    { u"г. Казань", u"92", u"МВД по Республике Татарстан",
        u"Отделом УФМС России по Республике Татарстан", u"ОВД г. Казани", 2 },
    { u"г. Воронеж", u"20", u"ГУ МВД России по Воронежской обл.",
        u"Отделом УФМС России по Воронежской обл.", u"ОВД г. Воронежа", 2 } };

// Districts of Moscow for the names of its passport offices.
constexpr const char16_t *kMoscowDistricts[]
    = { u"Хамовники", u"Митино", u"Марьино", u"Измайлово", u"Гольяново", u"Строгино", u"Люблино",
          u"Перово", u"Текстильщики", u"Бутово", u"Отрадное", u"Чертаново" };

constexpr const char16_t *kStreets[] = { u"ул. Ленина", u"ул. Гагарина", u"пр-т Мира",
    u"ул. Садовая", u"ул. Школьная", u"ул. Лесная", u"ул. Советская", u"ул. Молодёжная",
    u"ул. Центральная", u"ул. Победы", u"ул. Набережная", u"ул. Заводская", u"ул. Пушкина",
    u"ул. Новая", u"пер. Строителей", u"ул. Кирова", u"ул. Чехова", u"ул. Комсомольская",
    u"ул. Первомайская", u"ул. Мичурина", u"б-р Космонавтов", u"ул. Юбилейная", u"ш. Энтузиастов",
    u"ул. Профсоюзная", u"Ленинградский пр-т", u"ул. Октябрьская", u"ул. Спортивная",
    u"ул. Полевая", u"ул. Луговая", u"ул. Солнечная" };

// A text with its share for TRandom::weighted, which reads the member by the name weight.
struct TWeighted
{
    const char16_t *text;
    int weight;
};

struct TCountry
{
    const char16_t *name;
    const char16_t *issuer; // of its passports
    int weight;
};
constexpr TCountry kForeignCountries[] = { { u"Беларусь", u"МВД Республики Беларусь", 30 },
    { u"Казахстан", u"МВД Республики Казахстан", 20 },
    { u"Узбекистан", u"МВД Республики Узбекистан", 15 },
    { u"Таджикистан", u"МВД Республики Таджикистан", 10 },
    { u"Киргизия", u"МВД Кыргызской Республики", 10 },
    { u"Армения", u"Полиция Республики Армения", 8 },
    { u"Молдова", u"МВД Республики Молдова", 7 } };

constexpr TWeighted kChannels[] = { { u"Сайт вакансий", 30 }, { u"Рекомендация сотрудника", 25 },
    { u"Объявление в газете", 8 }, { u"Кадровое агентство", 10 }, { u"Центр занятости", 7 },
    { u"Ярмарка вакансий", 5 }, { u"Социальные сети", 10 }, { u"Повторный приём", 5 } };

constexpr TWeighted kLeavingReasons[]
    = { { u"По собственному желанию", 50 }, { u"Переезд в другой город", 10 },
          { u"Окончание срока договора", 15 }, { u"Нарушение трудовой дисциплины", 10 },
          { u"Не прошёл испытательный срок", 10 }, { u"Призыв на военную службу", 5 } };

constexpr const char16_t *kBlacklistReasons[]
    = { u"Хищение имущества клиента", u"Появление на заказе в нетрезвом виде",
          u"Порча имущества клиента", u"Прогулы без уважительной причины" };

constexpr const char16_t *kHrmComments[] = { u"Ответственный, опыт работы на складе.",
    u"Хорошая физическая подготовка.", u"Есть водительское удостоверение категории B.",
    u"Рекомендован бывшим коллегой.", u"Опыт сборки корпусной мебели.", u"Готов к командировкам.",
    u"Пунктуален, аккуратен в работе с вещами клиентов.",
    u"На первых заказах нужен контроль старшего бригады.",
    u"Работал грузчиком в транспортной компании.", u"Спокоен в конфликтных ситуациях." };

constexpr const char16_t *kReserveRecommendations[]
    = { u"Рекомендован на должность старшего бригады", u"Рекомендован на должность диспетчера",
          u"Рекомендован в кадровый резерв участка",
          u"Рассмотреть на должность начальника участка" };

constexpr const char16_t *kEmployeeNotes[] = { u"Водительское удостоверение категорий B и C",
    u"Есть медицинская книжка", u"Работает только по выходным", u"Просит ставить на дневные заказы",
    u"Опыт переноски пианино и сейфов", u"Живёт рядом с базой участка",
    u"Студент очно-заочной формы обучения",
    u"Требуется повторный инструктаж по технике безопасности", u"Имеет личный автомобиль",
    u"Предпочитает междугородние переезды" };

constexpr const char16_t *kCrossAverage[] = { u"10 м³", u"15 м³", u"20 м³", u"25 м³", u"30 м³" };
// The smallest maximum, 40, is above the largest average, 30, so the two columns can be drawn
// independently and still agree.
constexpr const char16_t *kCrossMaximum[] = { u"40 м³", u"50 м³", u"60 м³", u"80 м³", u"100 м³" };
constexpr const char16_t *kMaleClothing[]
    = { u"46-48", u"48-50", u"50-52", u"52-54", u"54-56", u"56-58", u"58-60" };
constexpr const char16_t *kFemaleClothing[] = { u"40-42", u"42-44", u"44-46", u"46-48", u"48-50" };

// WriteTeams adds the word участок and, when there are more divisions than names, goes through the
// list again with a number.
constexpr const char16_t *kDivisionNames[] = { u"Центральный", u"Северный", u"Южный", u"Западный",
    u"Восточный", u"Северо-Западный", u"Северо-Восточный", u"Юго-Западный", u"Юго-Восточный",
    u"Заречный", u"Приморский", u"Лесной", u"Садовый", u"Речной", u"Нагорный", u"Вокзальный",
    u"Промышленный", u"Озёрный", u"Солнечный", u"Полевой" };

constexpr const char16_t *kTeamNotes[]
    = { u"Ночные и срочные переезды", u"Работает по выходным", u"Междугородние переезды",
          u"Офисные переезды", u"Такелажные работы", u"Сборка и установка мебели" };

// ---- dictionaries ------------------------------------------------------------------------------

enum TLevel { lvRoot, lvDivision, lvTeam };

// The key of a post in the database is its position in kPosts counted from 1. The order of the
// table is therefore part of the data, and the constants after it must follow when a row is
// inserted or moved.
struct TPostDef
{
    const char16_t *name;
    // Ties the post to one depth of the team tree; randomPost offers it only to people placed
    // there.
    TLevel level;
    int weight; // 0: one holder per team of its level, given by rule
    bool field; // works on orders: move sizes and clothing are kept
    const char16_t *notes;
};
// The weights at team level add up to 100, so a mover with 35 comes up about 35 times in 100.
// Those of the divisions add up to 25 and those of the directorate to 27.
constexpr TPostDef kPosts[] = { { u"Генеральный директор", lvRoot, 0, false, nullptr },
    { u"Заместитель генерального директора", lvRoot, 2, false, nullptr },
    { u"Главный бухгалтер", lvRoot, 2, false, nullptr },
    { u"Бухгалтер", lvRoot, 6, false, nullptr },
    { u"Менеджер по персоналу", lvRoot, 6, false, u"Подбор и оформление работников" },
    { u"Специалист по кадрам", lvRoot, 4, false, nullptr }, { u"Юрист", lvRoot, 2, false, nullptr },
    { u"Системный администратор", lvRoot, 2, false, nullptr },
    { u"Офис-менеджер", lvRoot, 3, false, nullptr },
    { u"Начальник участка", lvDivision, 0, false, u"Руководит бригадами участка" },
    { u"Заместитель начальника участка", lvDivision, 3, false, nullptr },
    { u"Диспетчер", lvDivision, 8, false, u"Принимает заказы и распределяет бригады" },
    { u"Логист", lvDivision, 4, false, nullptr },
    { u"Менеджер по работе с клиентами", lvDivision, 6, false, nullptr },
    { u"Кладовщик", lvDivision, 4, false, u"Упаковочные материалы и инструмент" },
    { u"Старший бригады", lvTeam, 8, true, u"Отвечает за бригаду на заказе" },
    { u"Грузчик", lvTeam, 35, true, nullptr },
    { u"Грузчик-такелажник", lvTeam, 10, true, u"Сейфы, пианино, станки" },
    { u"Водитель категории B", lvTeam, 8, true, nullptr },
    { u"Водитель категории C", lvTeam, 10, true, nullptr },
    { u"Упаковщик", lvTeam, 8, true, nullptr }, { u"Сборщик мебели", lvTeam, 8, true, nullptr },
    { u"Монтажник", lvTeam, 4, true, nullptr }, { u"Разнорабочий", lvTeam, 5, true, nullptr },
    { u"Экспедитор", lvTeam, 4, true, nullptr } };
// Positions in kPosts counted from 1: the team leader is kPosts[15], hence 16. These are the posts
// that the generator treats in a special way.
constexpr int kDirectorPost = 1;
constexpr int kDivisionHeadPost = 10;
constexpr int kTeamLeaderPost = 16;
constexpr int kMoverPost = 17;

struct TCategoryDef
{
    const char16_t *name;
    bool visible;
    int cellColor;
    int fontColor;
    int fontStyle; // bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    const char16_t *notes;
};
// The rows get the keys 1 to 6 in this order. A new category belongs at the end, or the constants
// below have to be renumbered.
constexpr TCategoryDef kCategories[] = { { u"Штатный сотрудник", true, -1, -1, -1,
                                             u"Работает по трудовому договору" },
    { u"Испытательный срок", true, rgb(255, 255, 210), -1, 2, u"Первые три месяца работы" },
    { u"Совместитель", true, rgb(220, 235, 255), -1, -1, nullptr },
    { u"Сезонный работник", true, -1, rgb(0, 100, 0), -1, u"Срочный договор на сезон переездов" },
    { u"Кадровый резерв", true, rgb(220, 255, 220), -1, 1, u"Кандидаты на повышение" },
    { u"Архив", false, rgb(235, 235, 235), rgb(128, 128, 128), 8,
        u"Бывшие работники; по умолчанию скрыты" } };
// Employees and history rows refer to the categories by these numbers, so they must match the
// order of kCategories.
constexpr int kCatStaff = 1, kCatProbation = 2, kCatPartTime = 3, kCatSeasonal = 4, kCatReserve = 5,
              kCatArchive = 6;

struct TStateDef
{
    const char16_t *name;
    int cellColor;
    int fontColor;
    // The same bits as for the categories: the 5 in the last row is bold with underline.
    int fontStyle;
    const char16_t *notes;
    int weight; // share among employees
};
// These weights add up to 99 too, so a draw gives the working status in 82 cases of 99.
constexpr TStateDef kStates[] = { { u"Работает", -1, -1, -1, nullptr, 82 },
    { u"В отпуске", rgb(210, 240, 255), -1, 2, nullptr, 5 },
    { u"На больничном", -1, rgb(200, 100, 0), -1, nullptr, 3 },
    { u"Уволен", -1, rgb(128, 128, 128), 8, nullptr, 8 },
    { u"Чёрный список", rgb(255, 200, 200), rgb(139, 0, 0), 5, u"Повторно не принимать", 1 } };
// Places in kStates counted from 1, which leaves 0 free for no status. WriteEmployees gets the
// same numbers from the position of the element that weighted() returns, which works because that
// is a reference into the table and not a copy.
constexpr int kStateWorking = 1, kStateVacation = 2, kStateSick = 3, kStateFired = 4,
              kStateBlacklist = 5;

struct TUserDef
{
    const char *login;
    int role;
    const char16_t *name;
    // Written as 1 or 0, and also copied to the editor list, where it keeps the account out of
    // recent changes.
    bool deleted;
    const char16_t *notes;
    int editWeight; // share of the employee records this user creates and changes
};
// The creation script's own administrator is kept; this one is added only when it has none.
constexpr TUserDef kAdminUser = { "admin", 0, u"Администратор", false, nullptr, 5 };
// Together with the administrator's 5 the editing weights make 103, or 88 without the 15 of the
// deleted account. The two accounts of weight 0 do not enter the editor list.
constexpr TUserDef kUsers[] = { { "kadry", 1, u"Смирнова Ольга Викторовна", false,
                                    u"Начальник отдела кадров", 15 },
    { "buh", 1, u"Кузнецова Марина Петровна", false, u"Главный бухгалтер", 3 },
    { "hr.popova", 2, u"Попова Елена Сергеевна", false, u"Менеджер по персоналу", 35 },
    { "hr.vasilyev", 2, u"Васильев Денис Андреевич", false, u"Менеджер по персоналу", 30 },
    { "hr.orlova", 2, u"Орлова Анна Игоревна", true, u"Уволена, учётная запись заблокирована", 15 },
    { "dispatcher", 3, u"Новиков Павел Игоревич", false, u"Диспетчер, только просмотр", 0 },
    { "guest", 3, u"Гость", false, u"Просмотр для проверяющих", 0 } };

// The order is a contract with WriteEmployees, which appends its 31 values by position: a column
// added here needs its value at the same place there.
const QStringList kEmployeeColumns = { QStringLiteral("id"), QStringLiteral("id_teams"),
    QStringLiteral("fio"), QStringLiteral("birthday"), QStringLiteral("citizens"),
    QStringLiteral("id_categories"), QStringLiteral("id_posts"), QStringLiteral("doc_type"),
    QStringLiteral("doc_number"), QStringLiteral("doc_date"), QStringLiteral("doc_issued"),
    QStringLiteral("phone_1"), QStringLiteral("phone_2"), QStringLiteral("address_docs"),
    QStringLiteral("address_fact"), QStringLiteral("id_states"), QStringLiteral("date_incoming"),
    QStringLiteral("channel"), QStringLiteral("date_header"), QStringLiteral("attestation"),
    QStringLiteral("cross_avg"), QStringLiteral("cross_max"), QStringLiteral("leaving"),
    QStringLiteral("comments_hrm"), QStringLiteral("reserve_recs"), QStringLiteral("clothings"),
    QStringLiteral("notes"), QStringLiteral("created"), QStringLiteral("id_creator"),
    QStringLiteral("changed"), QStringLiteral("id_changer") };

// The same rule holds here: history.Add passes eight values in this order. id_records numbers the
// rows of one employee from 1.
const QStringList kHistoryColumns = { QStringLiteral("id_employees"), QStringLiteral("id_records"),
    QStringLiteral("id_categories"), QStringLiteral("id_teams"), QStringLiteral("id_posts"),
    QStringLiteral("id_states"), QStringLiteral("changed"), QStringLiteral("id_changer") };

// ---- helpers -----------------------------------------------------------------------------------

// Every statement inside the run's transaction takes the time-out of the connection's own
// transaction commands: on PostgreSQL a change of the time-out is a statement of its own, which
// after a failed statement would fail as well and keep the rollback from being sent.
constexpr int kStatementTimeout = kHelperTimeout;

// Goes by the last two letters: Высоцкий loses ий and takes ая, Иванов takes а, while Черных and
// Шевченко pass unchanged. A surname with another ending also passes unchanged, so a new kind of
// ending in kSurnames needs its own branch.
QString feminineSurname(QStringView male)
{
    QString s = male.toString();
    if (s.endsWith(u"ий")) {
        s.chop(2);
        s += u"ая";
    } else if (s.endsWith(u"ов") || s.endsWith(u"ев") || s.endsWith(u"ёв") || s.endsWith(u"ин")
        || s.endsWith(u"ын")) {
        s += u'а';
    }
    return s; // -енко, -их: the same for both
}

// The digit places of an edit mask ("\900\-000\-00\-00;1;_") filled with the digits in order:
// "\x" is the literal x, "!", "<" and ">" only steer the editor, the part after the first
// unescaped ";" holds the mask's options. The literals stay in the value, as the editor saves
// them.
QString applyDigitMask(const QString &mask, QStringView digits)
{
    // With the mask \900\-000\-00\-00;1;_ and the digits 123456789 the result is 912-345-67-89:
    // the first 9 is escaped and so a literal, while the nine zeros take the digits.
    QString out;
    qsizetype d = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == u'\\') {
            // The escaped character is consumed together with its backslash, so it is not read as
            // a digit place or as the end of the mask. A backslash at the very end adds nothing.
            if (i + 1 < mask.size())
                out += mask[++i];
            continue;
        }
        if (c == u';')
            break;
        if (c == u'!' || c == u'<' || c == u'>')
            continue;
        if (c == u'0' || c == u'9' || c == u'#') {
            // When the digits run out, 0 takes their place, and digits left over at the end are
            // dropped, so the length of the value depends on the mask alone.
            out += d < digits.size() ? digits[d++] : QChar(u'0');
            continue;
        }
        out += c;
    }
    return out;
}

// Reads the mask by the same rules as applyDigitMask. A change of the escapes, the terminator or
// the digit characters belongs in both, or phone() would supply the wrong number of digits.
int digitPlaces(const QString &mask)
{
    int n = 0;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u';')
            break;
        if (c == u'0' || c == u'9' || c == u'#')
            ++n;
    }
    return n;
}

// A team's name from the team-name template: "%d", "%.Nd" and "%Nd" take the number, "%%" is "%".
QString formatTeamName(const QString &nameTemplate, int number)
{
    // For the number 7, "%d" gives 7, "%.3d" gives 007 and "%3d" puts two spaces in front. A
    // number wider than asked is not cut: 1234 with "%.3d" stays 1234.
    QString out;
    for (qsizetype i = 0; i < nameTemplate.size(); ++i) {
        const QChar c = nameTemplate[i];
        // A percent sign that ends the template is copied as it is. The test also makes sure that
        // the next character exists before it is read below.
        if (c != u'%' || i + 1 >= nameTemplate.size()) {
            out += c;
            continue;
        }
        if (nameTemplate[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        const bool precision = nameTemplate[j] == u'.';
        if (precision)
            ++j;
        int width = 0;
        while (j < nameTemplate.size() && nameTemplate[j].isDigit())
            width = width * 10 + nameTemplate[j++].digitValue();
        // Another letter is no format here: the branch below copies the sign alone and leaves i in
        // place, so the rest follows as plain text and "%s" comes out as "%s".
        if (j < nameTemplate.size() && nameTemplate[j] == u'd') {
            const QString digits = QString::number(number);
            out += precision ? digits.rightJustified(width, u'0') : digits.rightJustified(width);
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

QDateTime dateTime(const QDate &day, int hour, int minute, int second)
{
    // Built in UTC, so the clock times do not depend on the time zone or the summer time of the
    // machine.
    return QDateTime(day, QTime(hour, minute, second), QTimeZone::utc());
}

// The statements of a creation script, split by the program's own script runner. The demo reads
// them all before it runs any, so a text that is not UTF-8 is refused before anything is written.
QStringList readScriptStatements(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EKelDbError(QStringLiteral("Не удалось открыть файл сценария \"%1\": %2")
                              .arg(fileName, file.errorString()));
    QStringList statements;
    bool validUtf8 = true;
    // The statements are collected through the callback, and validUtf8 is tested after the call
    // and before the list is handed on, so a text in another encoding gives an error and not
    // garbled rows.
    TDbVersionControl::SplitScript(
        file,
        [&statements](const QString &statement) {
            // Blank pieces are left out, so the statement number in a later error message counts
            // the statements that remain.
            if (!statement.trimmed().isEmpty())
                statements << statement;
            return true;
        },
        {}, &validUtf8);
    if (!validUtf8)
        throw EKelDbError(
            QStringLiteral("Файл сценария \"%1\" не является текстом в кодировке UTF-8.")
                .arg(fileName));
    return statements;
}

// The objects the script creates, in creation order: "TABLE name", "DOMAIN name", ...
QStringList createdObjects(const QStringList &statements)
{
    // Looks at the start of a statement, in either letter case, and captures the kind and an
    // unquoted name: "create table if not exists Users" becomes "TABLE Users". A statement such as
    // an INSERT adds nothing to the list.
    static const QRegularExpression create(
        QStringLiteral("^\\s*CREATE\\s+(TABLE|DOMAIN|VIEW|SEQUENCE)\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?"
                       "([A-Za-z_][A-Za-z0-9_]*)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList objects;
    for (const QString &s : statements) {
        const QRegularExpressionMatch m = create.match(s);
        if (m.hasMatch()) {
            const QString object = m.captured(1).toUpper() + u' ' + m.captured(2);
            // Unquoted names that differ only in letter case mean the same object, so one DROP is
            // enough. The first position is kept, and the reverse order of the drops builds on it.
            if (!objects.contains(object, Qt::CaseInsensitive))
                objects << object;
        }
    }
    return objects;
}

// Rows of one table written many to a statement ("INSERT ... VALUES (?, ...), (?, ...)"): far
// fewer statements to prepare and, on a server, far fewer round trips.
class TRowWriter
{
public:
    // The connection is borrowed and must outlive the writer. Rows per statement times columns is
    // the number of bound parameters: the employees, with 64 rows of 31 columns, need 1984.
    // Databases limit this number, so keep it in mind before raising a batch.
    TRowWriter(TKConnection *connection, const QString &table, const QStringList &columns,
        int rowsPerStatement)
        : m_connection(connection)
        , m_table(table)
        , m_columns(columns)
        , m_batch(std::max(1, rowsPerStatement))
    {
        m_params.reserve(m_batch * int(columns.size()));
    }

    // The row's values in column order (a null QVariant writes NULL).
    void Add(const QVariantList &values)
    {
        // Checked in debug builds. A row of the wrong length would shift the values after it into
        // other columns.
        Q_ASSERT(values.size() == m_columns.size());
        // append with a list adds its elements one by one, so the rows lie behind each other in
        // one flat list, in the order of the placeholders.
        m_params.append(values);
        if (++m_rows == m_batch)
            Flush();
    }

    // Sends the rows collected so far, and does nothing when there are none. No destructor does
    // this, so the owner has to call it after the last Add, or the rows of an unfinished batch are
    // not written.
    void Flush()
    {
        if (m_rows == 0)
            return;
        // The text for a full batch is built when the first one is sent and used again for the
        // others; a shorter last batch gets a text of its own.
        if (m_rows == m_batch && m_fullText.isEmpty())
            m_fullText = Statement(m_batch);
        const QString sql = m_rows == m_batch ? m_fullText : Statement(m_rows);
        try {
            m_connection->Execute(sql, kStatementTimeout, m_params);
        } catch (const std::exception &e) {
            // Adds the name of the table to the database's message. The rows that failed stay
            // pending and are not counted in Written().
            throw EKelDbError(QStringLiteral("Ошибка записи в таблицу \"%1\": %2")
                                  .arg(m_table, ExceptionMessage(e)));
        }
        m_written += m_rows;
        m_rows = 0;
        m_params.clear();
    }

    qint64 Written() const { return m_written; }

private:
    // Two rows of three columns give VALUES (?, ?, ?), (?, ?, ?). Table and column names become
    // part of the text as they are, and the callers pass constants for them; the values travel as
    // parameters.
    QString Statement(int rows) const
    {
        QString row = QStringLiteral("(?");
        for (qsizetype i = 1; i < m_columns.size(); ++i)
            row += QStringLiteral(", ?");
        row += u')';
        QString sql = QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (")
            + m_columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES ");
        sql.reserve(sql.size() + rows * (row.size() + 2));
        for (int r = 0; r < rows; ++r) {
            if (r)
                sql += QStringLiteral(", ");
            sql += row;
        }
        return sql;
    }

    TKConnection *m_connection; // not owned
    QString m_table;
    QStringList m_columns;
    int m_batch;
    int m_rows = 0;
    QVariantList m_params;
    QString m_fullText;
    qint64 m_written = 0;
};

// The keys written here start at 1, so 0 stands for no value and becomes NULL instead of a
// reference to a row that does not exist.
QVariant nullable(int id)
{
    return id > 0 ? QVariant(id) : QVariant();
}

// An absent text is stored as NULL and not as an empty string, so a missing second phone or
// address has one form in the database.
QVariant optionalText(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant optionalDate(const QDate &date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

// ---- the generator -----------------------------------------------------------------------------

struct TAssignment
{
    int team = 0;
    int post = 0;
    int category = 0;
    int state = 0; // 0: none
    // previousOf uses this to see whether its draw changed anything, so a column added to the
    // struct has to be compared here as well.
    bool operator==(const TAssignment &o) const
    {
        return team == o.team && post == o.post && category == o.category && state == o.state;
    }
};

// A user who can appear as the creator or changer of a record. WriteUsers fills the list and
// editor() draws from it.
struct TEditor
{
    int id;
    int weight;
    bool deleted;
};

// One object serves one run, and the Write methods hand their results on through its members. The
// options are held by reference, so the caller's object must live as long as the generator.
class TDemoGenerator
{
public:
    // An invalid Today means the current date. The day is fixed here once, so a run that passes
    // midnight still measures its dates from a single day.
    TDemoGenerator(TKConnection *connection, const TDemoDataOptions &options)
        : m_connection(connection)
        , m_options(options)
        , m_rnd(options.Seed)
        , m_today(options.Today.isValid() ? options.Today : QDate::currentDate())
    { }

    TDemoDataInfo Run()
    {
        // WriteTeams needs the name template from this first step, and WriteEmployees needs the
        // masks, the editors and the team lists, so the calls cannot change places freely. Opening
        // and closing the transaction is left to the caller.
        WriteVersionAndSettings();
        WriteUsers();
        WriteDictionaries();
        WriteTeams();
        WriteEmployees();
        return m_info;
    }

private:
    void WriteVersionAndSettings()
    {
        // The script may have put in a version row of its own. Deleting first leaves one row, with
        // KadrixDbVersion.
        m_connection->Execute(QStringLiteral("DELETE FROM version"), kStatementTimeout);
        m_connection->Execute(QStringLiteral("INSERT INTO version (version) VALUES (?)"),
            kStatementTimeout, { KadrixDbVersion });
        const TSystemParameters defaults;
        // The seven keys are cleared before they are written again, so defaults from the script
        // cannot collide with the new rows. This list and the Add calls below must name the same
        // settings.
        m_connection->Execute(QStringLiteral("DELETE FROM ss_settings WHERE id IN "
                                             "(?, ?, ?, ?, ?, ?, ?)"),
            kStatementTimeout,
            { int(sidAttachWarnSize), int(sidAttachMaxSize), int(sidDateFormat), int(sidDateMask),
                int(sidPhoneMask), int(sidDocNumberMask), int(sidTeamNameTemplate) });
        // A batch of 8 is larger than the seven rows, so they are sent together by the Flush
        // below.
        TRowWriter settings(m_connection, QStringLiteral("ss_settings"),
            { QStringLiteral("id"), QStringLiteral("value_int"), QStringLiteral("value_char") }, 8);
        settings.Add({ int(sidAttachWarnSize), defaults.AttachWarnSize, QVariant() });
        settings.Add({ int(sidAttachMaxSize), defaults.AttachMaxSize, QVariant() });
        settings.Add({ int(sidDateFormat), QVariant(), defaults.DateFormat });
        settings.Add({ int(sidDateMask), QVariant(), defaults.DateMask });
        settings.Add({ int(sidPhoneMask), QVariant(), defaults.PhoneMask });
        settings.Add({ int(sidDocNumberMask), QVariant(), defaults.DocNumberMask });
        settings.Add({ int(sidTeamNameTemplate), QVariant(), defaults.TeamNameTemplate });
        settings.Flush();
        // Kept for the later steps, so that phones, document numbers and team names have the form
        // that the stored settings describe.
        m_phoneMask = defaults.PhoneMask;
        m_docNumberMask = defaults.DocNumberMask;
        m_teamNameTemplate = defaults.TeamNameTemplate;
    }

    void WriteUsers()
    {
        // The creation script may bring users of its own (its administrator): they stay, and
        // the demo users take the next keys.
        int nextId = 1;
        QHash<QString, int> existing;
        // The query belongs to this method and is freed on both ways out, also when reading a
        // field throws.
        TKQuery *q = OpenQuery(m_connection,
            QStringLiteral("SELECT id, login FROM users ORDER BY id"), kHelperTimeout);
        try {
            for (q->First(); !q->Eof(); q->Next()) {
                const int id = q->FieldByName(QStringLiteral("id"))->AsInteger();
                existing.insert(q->FieldByName(QStringLiteral("login"))->AsString(), id);
                // One above the largest key seen. Gaps are not filled: with the keys 1 and 5 the
                // next user gets 6.
                nextId = std::max(nextId, id + 1);
            }
        } catch (...) {
            FreeQuery(q);
            throw;
        }
        FreeQuery(q);

        TRowWriter users(m_connection, QStringLiteral("users"),
            { QStringLiteral("id"), QStringLiteral("login"), QStringLiteral("type"),
                QStringLiteral("name"), QStringLiteral("pswd"), QStringLiteral("deleted"),
                QStringLiteral("notes") },
            16);
        // A login that is already there is not written again; its key is taken over, so that user
        // can still act as an editor. The 0 for an unknown login works as a marker because new
        // keys start at 1.
        auto add = [&](const TUserDef &u) {
            const QString login = QString::fromLatin1(u.login);
            int id = existing.value(login, 0);
            if (id == 0) {
                id = nextId++;
                // An empty password is the initial one, to be changed at the first sign-in.
                users.Add(
                    { id, login, u.role, QString::fromUtf16(u.name), QVariant(), u.deleted ? 1 : 0,
                        u.notes ? QVariant(QString::fromUtf16(u.notes)) : QVariant() });
                existing.insert(login, id);
            }
            if (u.editWeight > 0)
                m_editors.push_back({ id, u.editWeight, u.deleted });
        };
        add(kAdminUser);
        for (const TUserDef &u : kUsers)
            add(u);
        users.Flush();
        // Counts the users brought by the script together with the new ones, which users.Written()
        // would not do.
        m_info.Users = int(existing.size());
    }

    void WriteDictionaries()
    {
        TRowWriter posts(m_connection, QStringLiteral("posts"),
            { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("notes") }, 64);
        // Counting the table from 1 gives the same numbers that kDirectorPost and the other
        // constants hold. The two dictionaries below are numbered in the same way.
        int id = 0;
        for (const TPostDef &p : kPosts)
            posts.Add({ ++id, QString::fromUtf16(p.name),
                p.notes ? QVariant(QString::fromUtf16(p.notes)) : QVariant() });
        posts.Flush();
        m_info.Posts = int(posts.Written());

        TRowWriter categories(m_connection, QStringLiteral("categories"),
            { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("visible"),
                QStringLiteral("notes"), QStringLiteral("cell_color"), QStringLiteral("font_color"),
                QStringLiteral("font_style") },
            16);
        id = 0;
        for (const TCategoryDef &c : kCategories)
            categories.Add({ ++id, QString::fromUtf16(c.name), c.visible ? 1 : 0,
                c.notes ? QVariant(QString::fromUtf16(c.notes)) : QVariant(), c.cellColor,
                c.fontColor, c.fontStyle });
        categories.Flush();
        m_info.Categories = int(categories.Written());

        TRowWriter states(m_connection, QStringLiteral("states"),
            { QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("notes"),
                QStringLiteral("cell_color"), QStringLiteral("font_color"),
                QStringLiteral("font_style") },
            16);
        id = 0;
        for (const TStateDef &s : kStates)
            states.Add({ ++id, QString::fromUtf16(s.name),
                s.notes ? QVariant(QString::fromUtf16(s.notes)) : QVariant(), s.cellColor,
                s.fontColor, s.fontStyle });
        states.Flush();
        m_info.States = int(states.Written());
    }

    // The directorate at the top, divisions under it, teams of about a dozen people under them.
    void WriteTeams()
    {
        const int employees = std::max(0, m_options.Employees);
        // For 500 employees 500 / 12 rounds to 42 teams, the root of 42 rounds to 6 divisions, and
        // with the directorate that makes 49 rows. Even without employees there are 3 teams and 2
        // divisions, so a draw among them has something to choose from.
        const int teamCount = std::max(3, int(std::lround(employees / 12.0)));
        const int divisionCount
            = std::min(teamCount, std::max(2, int(std::lround(std::sqrt(double(teamCount))))));
        TRowWriter teams(m_connection, QStringLiteral("teams"),
            { QStringLiteral("id"), QStringLiteral("owner_id"), QStringLiteral("name"),
                QStringLiteral("notes") },
            200);
        // The directorate gets key 1. The divisions below name it as their owner, and
        // WriteEmployees places the people of the top level there by the same number.
        teams.Add({ 1, 0, QStringLiteral("Дирекция"),
            QStringLiteral("Администрация, бухгалтерия и отдел кадров") });
        int id = 1;
        constexpr int names = int(std::size(kDivisionNames));
        for (int d = 0; d < divisionCount; ++d) {
            QString name
                = QStringView(kDivisionNames[d % names]).toString() + QStringLiteral(" участок");
            // After the 20 names are used up they start again: d = 20 gives "Центральный участок №
            // 2".
            if (d >= names)
                name += QStringLiteral(" № %1").arg(d / names + 1);
            const QString base
                = QStringLiteral("База участка: ") + address(m_rnd.weighted(kCities));
            // The key and the two lists grow together, so one index stands for the same division
            // in m_divisions and m_divisionHeads.
            teams.Add({ ++id, 1, name, base });
            m_divisions.push_back(id);
            m_divisionHeads.push_back(false);
        }
        // With 42 teams and 6 divisions the formula puts teams 0 to 6 into division 0, 7 to 13
        // into division 1 and so on; with 3 and 2 the shares are 2 and 1. The product is taken in
        // 64 bits so that it does not overflow int.
        for (int t = 0; t < teamCount; ++t) {
            // Consecutive numbers share a division.
            const int division = int(qint64(t) * divisionCount / teamCount);
            ++id;
            // The number in the name is the key of the row and not t: with six divisions the first
            // team has key 8 and is named with 8.
            teams.Add({ id, m_divisions[size_t(division)], formatTeamName(m_teamNameTemplate, id),
                m_rnd.chance(25) ? QVariant(m_rnd.pick(kTeamNotes).toString()) : QVariant() });
            m_teamIds.push_back(id);
            m_teamDivision.push_back(division);
        }
        // The teams of each division, for moves inside a division.
        m_divisionTeams.assign(size_t(divisionCount), {});
        // The lists hold indexes into m_teamIds, not keys. previousOf uses them to prefer a move
        // inside one division.
        for (size_t t = 0; t < m_teamIds.size(); ++t)
            m_divisionTeams[size_t(m_teamDivision[t])].push_back(int(t));
        teams.Flush();
        m_info.Teams = int(teams.Written());
    }

    // A result looks like "г. Тула, ул. Лесная, д. 14, кв. 52". Building and flat are optional, so
    // the number of draws differs from call to call.
    QString address(const TCity &city)
    {
        QString a = QStringView(city.address).toString();
        a += QStringLiteral(", ");
        a += m_rnd.pick(kStreets);
        a += QStringLiteral(", д. ") + QString::number(m_rnd.range(1, 120));
        if (m_rnd.chance(15))
            a += QStringLiteral(", корп. ") + QString::number(m_rnd.range(1, 4));
        if (m_rnd.chance(85))
            a += QStringLiteral(", кв. ") + QString::number(m_rnd.range(1, 300));
        return a;
    }

    // A string and not a number, so leading zeros survive and the length is exactly count.
    QString digits(int count)
    {
        QString s;
        s.reserve(count);
        for (int i = 0; i < count; ++i)
            s += QChar(u'0' + m_rnd.below(10));
        return s;
    }

    // Asks the mask for its number of places first, so that each place gets a random digit and
    // none falls back to the substitute 0.
    QString phone() { return applyDigitMask(m_phoneMask, digits(digitPlaces(m_phoneMask))); }

    QDateTime workTime(const QDate &day)
    {
        // Gives times from 08:00:00 to 19:59:59, so the saves fall into the working day.
        return dateTime(day, m_rnd.range(8, 19), m_rnd.below(60), m_rnd.below(60));
    }

    // Who created or changed a record at that time; a blocked account worked here only in
    // earlier years.
    int editor(const QDateTime &when)
    {
        // A deleted account takes part in moments at least three years before the reference day.
        // Both loops below apply this condition and must agree, or r would run over weights that
        // the total did not count.
        const bool blockedToo = when.date() <= m_today.addYears(-3);
        int total = 0;
        for (const TEditor &e : m_editors)
            if (blockedToo || !e.deleted)
                total += e.weight;
        // With the administrator first and the deleted account left out, the total is 88. A draw
        // of 20 then passes the weights 5 and 15, becomes 0 and falls to the user of weight 3.
        int r = m_rnd.below(total);
        for (const TEditor &e : m_editors) {
            if (!blockedToo && e.deleted)
                continue;
            if (r < e.weight)
                return e.id;
            r -= e.weight;
        }
        // WriteUsers puts at least the administrator into the list, so front() has an element.
        return m_editors.front().id;
    }

    // The first person placed in the directorate becomes its director, and the first one in a
    // division its head; the flags prevent a second one. teamIndex counts in m_divisions and
    // matters at division level only. In a small run a division can remain without a head.
    int postOf(TLevel level, int teamIndex)
    {
        if (level == lvRoot && !m_directorGiven) {
            m_directorGiven = true;
            return kDirectorPost;
        }
        if (level == lvDivision && !m_divisionHeads[size_t(teamIndex)]) {
            m_divisionHeads[size_t(teamIndex)] = true;
            return kDivisionHeadPost;
        }
        // Keys of posts start at 1, so leaving out 0 leaves out nothing.
        return randomPost(level, 0);
    }

    // A post of the level with a weight, other than `except`.
    int randomPost(TLevel level, int except)
    {
        // The sum and the walk must skip the same posts. The director and the division head have
        // weight 0, so they cannot come up here and stay in the hands of postOf.
        int total = 0;
        for (int i = 0; i < int(std::size(kPosts)); ++i)
            if (kPosts[i].level == level && i + 1 != except)
                total += kPosts[i].weight;
        int r = m_rnd.below(total);
        for (int i = 0; i < int(std::size(kPosts)); ++i) {
            if (kPosts[i].level != level || i + 1 == except)
                continue;
            if (r < kPosts[i].weight)
                return i + 1;
            r -= kPosts[i].weight;
        }
        // With no candidate the excluded post comes back; previousOf then sees no change and draws
        // again.
        return except;
    }

    int categoryFor(int state)
    {
        // 75 of 100 dismissed people go to the archive. Of the other 25, 70 percent stay regular
        // staff and 30 percent seasonal, which makes 17.5 and 7.5 in 100.
        if (state == kStateFired)
            return m_rnd.chance(75) ? kCatArchive : (m_rnd.chance(70) ? kCatStaff : kCatSeasonal);
        if (state == kStateBlacklist)
            return m_rnd.chance(90) ? kCatArchive : kCatStaff;
        // The limits are running sums, so the shares are 62, 12, 8, 10 and 8 in 100. The archive
        // is not among them, as it is kept for people who have left. Someone without a status is
        // handled here too.
        const int r = m_rnd.below(100);
        return r < 62 ? kCatStaff
            : r < 74  ? kCatProbation
            : r < 82  ? kCatPartTime
            : r < 92  ? kCatSeasonal
                      : kCatReserve;
    }

    // The assignment before the change that led to `now`: one column (sometimes two) differs.
    TAssignment previousOf(const TAssignment &now, TLevel level, bool lastChange)
    {
        // Starts from a copy, so the columns that the drawn change does not touch keep their
        // values.
        TAssignment before = now;
        // Holds for the newest step alone. It hands back a working status, so the older steps take
        // the ordinary way below.
        if (lastChange && (now.state == kStateFired || now.state == kStateBlacklist)) {
            // Dismissed at the last save: working before it, out of the archive.
            before.state = kStateWorking;
            if (before.category == kCatArchive)
                before.category = m_rnd.chance(80) ? kCatStaff : kCatSeasonal;
            return before;
        }
        // A draw can pick the team already held, or a team change in the directorate, where there
        // is nowhere to move, and then before still equals now. After 8 such draws the status
        // change below the loop provides the difference.
        for (int attempt = 0; attempt < 8 && before == now; ++attempt) {
            const int r = m_rnd.below(100);
            if (r < 35) { // team
                if (level == lvTeam && m_teamIds.size() > 1) {
                    // The search finds its team because people at this level get a team from
                    // m_teamIds and move only within that list. This must stay so, since current
                    // is used as an index right after.
                    const size_t current
                        = size_t(std::find(m_teamIds.begin(), m_teamIds.end(), now.team)
                            - m_teamIds.begin());
                    const std::vector<int> &sameDivision
                        = m_divisionTeams[size_t(m_teamDivision[current])];
                    int other;
                    // Both ways give an index into m_teamIds, which is turned into a key below.
                    // Slightly more than 70 of 100 draws stay in the division, as the free draw
                    // can land there too.
                    if (sameDivision.size() > 1 && m_rnd.chance(70))
                        other = sameDivision[size_t(m_rnd.below(int(sameDivision.size())))];
                    else
                        other = m_rnd.below(int(m_teamIds.size()));
                    before.team = m_teamIds[size_t(other)];
                } else if (level == lvDivision && m_divisions.size() > 1) {
                    before.team = m_divisions[size_t(m_rnd.below(int(m_divisions.size())))];
                }
            } else if (r < 60) { // status
                // Work is the status the others depart from: another status, or none, was preceded
                // by work, and work by leave or illness at 60 to 40.
                before.state = now.state != kStateWorking
                    ? kStateWorking
                    : (m_rnd.chance(60) ? kStateVacation : kStateSick);
            } else if (r < 85) { // category
                // The usual career is read backwards: a regular employee was on probation before
                // in 70 of 100 draws, and a seasonal worker otherwise.
                if (now.category == kCatStaff)
                    before.category = m_rnd.chance(70) ? kCatProbation : kCatSeasonal;
                else if (now.category == kCatProbation)
                    before.category = m_rnd.chance(50) ? kCatSeasonal : kCatPartTime;
                else
                    before.category = m_rnd.chance(70) ? kCatStaff : kCatProbation;
            } else { // post
                // Seven of ten such draws let a team leader rise from mover. In the other cases
                // the present post is excluded, so the result differs from it.
                if (now.post == kTeamLeaderPost && m_rnd.chance(70))
                    before.post = kMoverPost;
                else
                    before.post = randomPost(level, now.post);
            }
        }
        if (before == now) // nothing else could differ: the status always can
            before.state = now.state != kStateWorking ? kStateWorking : kStateVacation;
        return before;
    }

    QString uniqueFio(bool female)
    {
        // After twelve attempts the last name is taken even if it is a duplicate, so a large run
        // goes on when free combinations become rare.
        QString fio;
        for (int attempt = 0; attempt < 12; ++attempt) {
            const QStringView surname = m_rnd.pick(kSurnames);
            fio = female ? feminineSurname(surname) : surname.toString();
            fio += u' ';
            fio += female ? m_rnd.pick(kFemaleNames) : m_rnd.pick(kMaleNames);
            fio += u' ';
            const TPatronymic &p = kPatronymics[size_t(m_rnd.below(int(std::size(kPatronymics))))];
            fio += QStringView(female ? p.female : p.male);
            // Namesakes happen in a big company, but the small demo should have none.
            if (m_fios.insert(stableHash(fio)).second)
                break;
        }
        return fio;
    }

    // Makes one employee at a time together with the history rows. The present assignment is drawn
    // first, then the personal data, and the past is worked out backwards from the present, so the
    // employee's row and the last history row agree.
    void WriteEmployees()
    {
        const int total = std::max(0, m_options.Employees);
        TRowWriter employees(m_connection, QStringLiteral("employees"), kEmployeeColumns, 64);
        TRowWriter history(m_connection, QStringLiteral("history"), kHistoryColumns, 250);
        // The generated dates are held to the day before the reference day, so no record lies in
        // the future or on a day that is still running.
        const QDate lastDay = m_today.addDays(-1);
        QVariantList row;
        row.reserve(kEmployeeColumns.size());
        for (int id = 1; id <= total; ++id) {
            row.clear();
            // Where in the tree: the directorate's staff, a division's staff or a team.
            const int where = m_rnd.below(100);
            // 2 in 100 belong to the directorate, 6 to the staff of a division and 92 to the
            // teams.
            const TLevel level = where < 2 ? lvRoot : where < 8 ? lvDivision : lvTeam;
            TAssignment now;
            int levelIndex = 0;
            if (level == lvRoot) {
                now.team = 1;
            } else if (level == lvDivision) {
                levelIndex = m_rnd.below(int(m_divisions.size()));
                now.team = m_divisions[size_t(levelIndex)];
            } else {
                levelIndex = m_rnd.below(int(m_teamIds.size()));
                now.team = m_teamIds[size_t(levelIndex)];
            }
            now.post = postOf(level, levelIndex);
            // These posts are given out once, so their holders must be at work and on the regular
            // staff; a dismissed director would leave the company without one. The status drawn
            // next is overwritten for them.
            const bool unique = now.post == kDirectorPost || now.post == kDivisionHeadPost;
            // About one employee in a hundred has no status.
            if (m_rnd.below(100) >= 1)
                now.state = int(&m_rnd.weighted(kStates) - kStates) + 1;
            if (unique)
                now.state = kStateWorking;
            now.category = unique ? kCatStaff : categoryFor(now.state);
            // Posts are keyed from 1 and the array from 0. postOf has returned a real post, so the
            // index is valid.
            const bool field = kPosts[now.post - 1].field;

            const bool female = m_rnd.chance(level == lvRoot ? 60 : level == lvDivision ? 35 : 12);
            const QString fio = uniqueFio(female);
            // Takes up to 16424 days off the day 18 years back, which gives ages from 18 to about
            // 63.
            const QDate birthday = m_today.addYears(-18).addDays(-m_rnd.below(45 * 365));

            const bool russian = m_rnd.chance(92);
            // Drawn for Russian citizens as well, so the citizenship does not shift the draw of
            // the city that follows.
            const TCountry &country = m_rnd.weighted(kForeignCountries);
            const QString citizenship
                = russian ? QStringLiteral("Россия") : QStringView(country.name).toString();
            const TCity &city = m_rnd.weighted(kCities);
            // About 5 in 100 have no registration address, and the column becomes NULL. Their city
            // still decides the region and the office of a Russian passport.
            const QString addressDocs = m_rnd.chance(95) ? address(city) : QString();
            QString addressFact;
            const int fact = m_rnd.below(100);
            // 45 in 100 live where they are registered and 45 at another address, seven in ten of
            // those in the same city; for the other 10 nothing is recorded.
            if (fact < 45)
                addressFact = addressDocs;
            else if (fact < 90)
                addressFact = address(m_rnd.chance(70) ? city : m_rnd.weighted(kCities));

            // The passport: issued at 14, 20 or 45 (such passports exist since October 1997), or
            // replaced since; its series opens with the region's code and the year of issue.
            QDate docDate;
            QString docType, docIssued;
            if (russian) {
                docType = QStringLiteral("Паспорт гражданина РФ");
                // The ages rise, so the last date that fits wins. For someone born in March 1980
                // the first falls in 1994, too early, the second in 2000 is taken, and the third
                // in 2025 replaces it if that is before lastDay. Up to 59 days pass between
                // birthday and issue.
                for (const int age : { 14, 20, 45 }) {
                    const QDate d = birthday.addYears(age).addDays(m_rnd.below(60));
                    if (d < lastDay && d >= QDate(1997, 10, 1))
                        docDate = d;
                }
                if (!docDate.isValid()) // a reference day before those passports
                    docDate = birthday.addYears(14).addDays(m_rnd.below(60));
                // One passport in ten was replaced: its date moves to a day between the old one
                // and lastDay. When no days lie between them, the maximum with 1 leaves the date
                // in place.
                if (m_rnd.chance(10))
                    docDate = docDate.addDays(
                        m_rnd.below(int(std::max<qint64>(1, docDate.daysTo(lastDay)))));
                // The name of the office depends on the year of issue, so this has to come after
                // the last change of docDate.
                if (docDate.year() >= 2017)
                    docIssued = QStringView(city.mvd).toString();
                else if (docDate.year() >= 2006)
                    docIssued = QStringView(city.ufms).toString();
                else
                    docIssued = QStringView(city.ovd).toString();
                // Compared as text, since the pointer converts to a QStringView. A passport of
                // 2006 to 2016 reads, for example, "Отделением УФМС России по гор. Москве по
                // району Митино". One from before 2006 passes here too, but the next step replaces
                // the whole text.
                if (city.region == QStringView(u"45") && docDate.year() < 2017)
                    docIssued += QStringLiteral(" по району ") + m_rnd.pick(kMoscowDistricts);
                if (city.region == QStringView(u"45") && docDate.year() < 2006)
                    docIssued = QStringLiteral("ОВД района ") + m_rnd.pick(kMoscowDistricts)
                        + QStringLiteral(" г. Москвы");
            } else {
                // Four in ten foreigners hold a residence permit, which a Russian office issues;
                // the others have a passport from the issuer of their country. Both are dated 30
                // to 3650 days before lastDay.
                const bool residence = m_rnd.chance(40);
                docType = residence ? QStringLiteral("Вид на жительство")
                                    : QStringLiteral("Паспорт иностранного гражданина");
                docDate = lastDay.addDays(-m_rnd.range(30, 3650));
                docIssued = residence ? QStringLiteral("ГУ по вопросам миграции МВД России")
                                      : QStringView(country.issuer).toString();
            }
            // Region 45 and the year 2009 give 4509; the padding turns the 9 into 09. A foreign
            // document gets four random digits, so with the six below there are ten for the mask
            // in both cases.
            const QString series = russian ? QStringView(city.region).toString()
                    + QString::number(docDate.year() % 100).rightJustified(2, u'0')
                                           : digits(4);
            const QString docNumber = applyDigitMask(m_docNumberMask, QString(series + digits(6)));
            const QString phone1 = phone();
            const QString phone2 = m_rnd.chance(40) ? phone() : QString();

            // Hired within the last fifteen years, more often recently; the record was made a
            // few days before the first working day.
            const qint64 span = std::max<qint64>(
                1, std::min<qint64>(birthday.addYears(18).daysTo(lastDay) - 1, 15 * 365));
            // The square favours small values: u = 500 gives a quarter of the span, so about half
            // the people were hired in its most recent quarter. For the full span of 5475 days
            // that is 1368 days. span is 64-bit because 5475 * 999 * 999 is above 5 billion, too
            // much for int.
            const int u = m_rnd.below(1000);
            const QDate incoming = lastDay.addDays(-1 - span * u * u / 1000000);
            // 0 to 14 days before the first working day. The history cannot begin earlier than
            // this.
            const QDate createdDay = incoming.addDays(-m_rnd.below(15));
            const QDateTime created = workTime(createdDay);

            const QString channel = m_rnd.chance(85)
                ? QStringView(m_rnd.weighted(kChannels).text).toString()
                : QString();
            QDate dateHeader, attestation;
            // Given only to those who lead a team now, 30 to 900 days after they were hired. A
            // date on lastDay or later is left out, so a recent team leader can have none.
            if (now.post == kTeamLeaderPost) {
                const QDate d = incoming.addDays(m_rnd.range(30, 900));
                if (d < lastDay)
                    dateHeader = d;
            }
            if (m_rnd.chance(field ? 40 : 20)) {
                const QDate d = incoming.addDays(m_rnd.range(60, 1000));
                if (d < lastDay)
                    attestation = d;
            }
            QString crossAvg, crossMax;
            if (field && m_rnd.chance(70)) {
                crossAvg = m_rnd.pick(kCrossAverage).toString();
                crossMax = m_rnd.pick(kCrossMaximum).toString();
            }
            QString leaving;
            // The reason follows the status: a weighted list for a dismissal, an even one for the
            // blacklist. For everybody else the column stays NULL.
            if (now.state == kStateFired)
                leaving = QStringView(m_rnd.weighted(kLeavingReasons).text).toString();
            else if (now.state == kStateBlacklist)
                leaving = m_rnd.pick(kBlacklistReasons).toString();
            QString commentsHrm;
            if (m_rnd.chance(30)) {
                commentsHrm = m_rnd.pick(kHrmComments).toString();
                if (m_rnd.chance(40)) {
                    const QStringView more = m_rnd.pick(kHrmComments);
                    // The second remark can be the same as the first; it is then dropped, so no
                    // sentence appears twice.
                    if (!commentsHrm.contains(more)) {
                        commentsHrm += u' ';
                        commentsHrm += more;
                    }
                }
            }
            const QString reserve
                = m_rnd.chance(5) ? m_rnd.pick(kReserveRecommendations).toString() : QString();
            QString clothing;
            // Field workers have a value in 80 cases of 100 and the others in 30. For a man it
            // looks like "50-52 / 43".
            if (m_rnd.chance(field ? 80 : 30))
                clothing
                    = (female ? m_rnd.pick(kFemaleClothing) : m_rnd.pick(kMaleClothing)).toString()
                    + QStringLiteral(" / ")
                    + QString::number(female ? m_rnd.range(35, 40) : m_rnd.range(39, 46));
            const QString notes
                = m_rnd.chance(20) ? m_rnd.pick(kEmployeeNotes).toString() : QString();

            // The history: the first row at the insert, later ones at each save that changed the
            // team, post, category or status; the last one holds the current assignment.
            const int draw = m_rnd.below(100);
            // 1, 2, 3 or 4 rows for 40, 30, 20 and 10 in 100 people, which makes two rows each on
            // average.
            const int rows = draw < 40 ? 1 : draw < 70 ? 2 : draw < 90 ? 3 : 4;
            std::vector<TAssignment> states(static_cast<size_t>(rows));
            states[size_t(rows - 1)] = now;
            // Filled from the end: row i is derived from row i + 1, so neighbours differ by what
            // one save changed. The flag marks the step next to the present, where a dismissal is
            // undone.
            for (int i = rows - 2; i >= 0; --i)
                states[size_t(i)] = previousOf(states[size_t(i + 1)], level, i == rows - 2);
            // incoming is at least one day before lastDay and createdDay is not later than
            // incoming, so there is at least one day to draw from.
            const qint64 spanDays = std::max<qint64>(1, createdDay.daysTo(lastDay));
            std::vector<QDateTime> times(static_cast<size_t>(rows));
            times[0] = created;
            for (int i = 1; i < rows; ++i)
                times[size_t(i)] = workTime(createdDay.addDays(1 + m_rnd.below(int(spanDays))));
            // The insert stays out of the sort. The other times fall on later days, so it remains
            // the earliest.
            std::sort(times.begin() + 1, times.end());
            // Two saves can have drawn the same second. The later one moves on by 1 to 59 minutes,
            // and as the loop goes forward, a time overtaken by this is moved in its turn.
            // Afterwards each time is later than the one before.
            for (int i = 1; i < rows; ++i)
                if (times[size_t(i)] <= times[size_t(i - 1)])
                    times[size_t(i)] = times[size_t(i - 1)].addSecs(60 * m_rnd.range(1, 59));
            std::vector<int> changers(static_cast<size_t>(rows));
            // One draw serves both the creator of the record and the changer of the first history
            // row, so the two tables agree.
            const int creator = editor(created);
            changers[0] = creator;
            for (int i = 1; i < rows; ++i)
                changers[size_t(i)] = editor(times[size_t(i)]);
            QDateTime changed = times[size_t(rows - 1)];
            int changer = changers[size_t(rows - 1)];
            // Some later saves changed other columns only and left no history row.
            if (m_rnd.chance(30) && changed.date() < lastDay.addDays(-1)) {
                // Picks a day after the last history row and before lastDay. The condition leaves
                // at least two days up to lastDay, so below() gets 1 or more. The editor is drawn
                // again for the new moment, as a blocked account may not fit it any more.
                changed = workTime(changed.date().addDays(
                    1 + m_rnd.below(int(changed.date().daysTo(lastDay)) - 1)));
                changer = editor(changed);
            }

            // Follows the order of kEmployeeColumns. Values that can be absent go through the
            // helpers and become NULL; the others are set for everybody.
            row << id << now.team << fio << birthday << citizenship << now.category << now.post
                << docType << docNumber << docDate << docIssued << phone1 << optionalText(phone2)
                << optionalText(addressDocs) << optionalText(addressFact) << nullable(now.state)
                << incoming << optionalText(channel) << optionalDate(dateHeader)
                << optionalDate(attestation) << optionalText(crossAvg) << optionalText(crossMax)
                << optionalText(leaving) << optionalText(commentsHrm) << optionalText(reserve)
                << optionalText(clothing) << optionalText(notes) << created << creator << changed
                << changer;
            // Counts the UTF-16 units of the employee texts. A NULL is an invalid QVariant without
            // a string type, so it is passed over.
            for (const QVariant &v : std::as_const(row))
                if (v.typeId() == QMetaType::QString)
                    m_info.TextCharacters += v.toString().size();
            employees.Add(row);
            for (int i = 0; i < rows; ++i) {
                const TAssignment &a = states[size_t(i)];
                // i + 1 numbers the rows of one person. The row with i = rows - 1 repeats the
                // assignment written to employees.
                history.Add({ id, i + 1, nullable(a.category), nullable(a.team), nullable(a.post),
                    nullable(a.state), times[size_t(i)], changers[size_t(i)] });
            }
            if (m_options.OnProgress && (id % 5000 == 0))
                m_options.OnProgress(id, total);
        }
        // Both writers can still hold an unfinished batch, and Written() counts only what was
        // sent, so the totals are read after this.
        employees.Flush();
        history.Flush();
        m_info.Employees = employees.Written();
        m_info.History = history.Written();
        // The closing report for a total that is not a multiple of 5000. A multiple was already
        // reported in the loop, and a total of 0 gives no report.
        if (m_options.OnProgress && total % 5000 != 0)
            m_options.OnProgress(total, total);
    }

    TKConnection *m_connection; // not owned
    const TDemoDataOptions &m_options;
    // The one source of random numbers for a run. A copy of it would repeat the same sequence, so
    // the methods use the member itself.
    TRandom m_rnd;
    QDate m_today;
    TDemoDataInfo m_info;
    QString m_phoneMask;
    QString m_docNumberMask;
    QString m_teamNameTemplate;
    std::vector<TEditor> m_editors;
    std::vector<int> m_divisions; // team ids of the divisions
    std::vector<bool> m_divisionHeads; // the division has its head
    std::vector<int> m_teamIds; // team ids of the lowest level
    std::vector<int> m_teamDivision; // per team of the lowest level: its division's index
    std::vector<std::vector<int>> m_divisionTeams;
    bool m_directorGiven = false;
    // Holds the hashes of the names and not the names. Two names with the same hash would merely
    // cost one more attempt.
    std::unordered_set<quint64> m_fios;
};

// Called while another error is being handled, so a failure of the rollback goes to the log and
// does not hide the first one. If BeginTrans itself failed, there is no transaction and nothing to
// do.
void rollbackQuietly(TKConnection *connection)
{
    if (!connection->InTransaction())
        return;
    try {
        connection->RollbackTrans();
    } catch (const std::exception &e) {
        qCWarning(lcDemo) << "rolling the demo database back failed:" << ExceptionMessage(e);
    }
}

} // namespace

// The list is filled during static initialization, so this must not be called from the
// initializers of static objects in other modules.
const QStringList &DemoEmployeeColumns()
{
    return kEmployeeColumns;
}

// The SQLite query leaves out names that start with sqlite_, the library's own tables, which could
// make an empty file look used. substr compares the prefix literally, whereas in a LIKE pattern
// the underscore would match any character. On PostgreSQL the current schema alone is searched.
QStringList DatabaseTables(TKConnection *connection)
{
    const QString sql = connection->Backend() == TDbBackend::PostgreSQL
        ? QStringLiteral("SELECT CAST(table_name AS VARCHAR(128)) AS name "
                         "FROM information_schema.tables "
                         "WHERE table_schema = current_schema() ORDER BY 1")
        : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                         "AND substr(name, 1, 7) <> 'sqlite_' ORDER BY name");
    QStringList tables;
    TKQuery *q = OpenQuery(connection, sql, kHelperTimeout);
    try {
        for (q->First(); !q->Eof(); q->Next())
            tables << q->Field(0)->AsString();
    } catch (...) {
        FreeQuery(q);
        throw;
    }
    FreeQuery(q);
    return tables;
}

TDemoDataInfo CreateDemoDatabase(TKConnection *connection, const TDemoDataOptions &options)
{
    // Opens the messages thrown from here, so the user reads what failed before the reason.
    const QString failed = QStringLiteral("Не удалось создать демонстрационную базу данных!\n");
    // 0 is allowed and gives the settings, users, dictionaries and teams without people.
    if (options.Employees < 0 || options.Employees > kDemoMaxEmployees)
        throw EKelDbError(failed
            + QStringLiteral("Число работников должно быть от 0 до %1.").arg(kDemoMaxEmployees));
    QStringList statements;
    // These checks run before the transaction begins: a closed connection, a missing or unreadable
    // script or a database already in use ends the call with nothing dropped or created.
    try {
        if (!connection->Connected())
            throw EKelDbError(QStringLiteral("Соединение с базой данных не открыто."));
        QString folder = options.ScriptFolder;
        if (folder.isEmpty())
            folder = TDbVersionControl(connection).ScriptFolder();
        const QString script = QDir(folder).filePath(TDbVersionControl::ScriptFileName(0));
        if (!QFileInfo(script).isFile())
            throw EKelDbError(
                QStringLiteral("Не найден файл сценария создания базы данных \"%1\".").arg(script));
        statements = readScriptStatements(script);
        if (!options.ReplaceExisting) {
            const QStringList tables = DatabaseTables(connection);
            if (!tables.isEmpty())
                throw EKelDbError(QStringLiteral("База данных не пуста (таблицы: %1); "
                                                 "демонстрационные данные записываются только "
                                                 "в пустую базу данных.")
                                      .arg(tables.join(QStringLiteral(", "))));
        }
    } catch (const std::exception &e) {
        throw EKelDbError(failed + ExceptionMessage(e));
    }

    QElapsedTimer timer;
    timer.start();
    TDemoDataInfo info;
    try {
        // Dropping, creating and filling share one transaction, so a failure brings the old
        // contents back. This works because SQLite and PostgreSQL can both undo CREATE and DROP.
        connection->BeginTrans();
        if (options.ReplaceExisting) {
            const QStringList objects = createdObjects(statements);
            // Goes backwards through the creation order, so a table is dropped before the tables
            // it refers to, and a view before those it reads. Objects that the script does not
            // create are left alone.
            for (auto it = objects.crbegin(); it != objects.crend(); ++it) {
                const QString kind = it->section(u' ', 0, 0);
                const QString name = it->section(u' ', 1);
                try {
                    // IF EXISTS lets a database pass that is empty or holds only some of the
                    // objects.
                    connection->Execute(
                        QStringLiteral("DROP %1 IF EXISTS %2").arg(kind, name), kStatementTimeout);
                } catch (const std::exception &e) {
                    throw EKelDbError(QStringLiteral("Не удалось удалить \"%1\" прежней базы "
                                                     "данных: %2")
                                          .arg(name, ExceptionMessage(e)));
                }
            }
        }
        for (int i = 0; i < statements.size(); ++i) {
            try {
                connection->Execute(statements[i], kStatementTimeout);
            } catch (const std::exception &e) {
                throw EKelDbError(QStringLiteral("Ошибка в операторе %1 сценария создания базы "
                                                 "данных: %2")
                                      .arg(i + 1)
                                      .arg(ExceptionMessage(e)));
            }
        }
        // Writes into the tables the script has just created, so it has to follow the last
        // statement. The commit is reached only when Run has returned without an error.
        TDemoGenerator generator(connection, options);
        info = generator.Run();
        connection->CommitTrans();
    } catch (const std::exception &e) {
        // Comes before the new exception is thrown, so the caller does not get the connection back
        // in the middle of a transaction, unless the rollback fails too.
        rollbackQuietly(connection);
        throw EKelDbError(failed + ExceptionMessage(e));
    }
    if (connection->Backend() == TDbBackend::PostgreSQL) {
        // The planner's statistics of the freshly filled tables; the data is complete without.
        try {
            // Placed after the commit and in a handler of its own: a failure here is logged, and
            // the call still succeeds.
            connection->Execute(QStringLiteral("ANALYZE"), kScriptTimeout);
        } catch (const std::exception &e) {
            qCWarning(lcDemo) << "ANALYZE of the demo database failed:" << ExceptionMessage(e);
        }
    }
    qCDebug(lcDemo) << "demo database:" << info.Employees << "employees," << info.History
                    << "history rows in" << timer.elapsed() << "ms";
    return info;
}

// ---- the command line --------------------------------------------------------------------------

namespace {

const QString kUsage = QStringLiteral(
    "Использование: kadrix-demo [--employees N] [--seed S] [--force] <файл SQLite | --pg "
    "\"<строка подключения>\">\n"
    "\n"
    "Создаёт демонстрационную базу данных Кадрикс: схему по сценарию CreateDb.sql и "
    "правдоподобные\n"
    "данные — бригады, должности, категории, статусы, пользователей всех ролей с начальным "
    "паролем,\n"
    "работников и историю их назначений. Даты отсчитываются от текущего дня; одно и то же\n"
    "начальное значение в один и тот же день даёт одни и те же записи.\n"
    "\n");

// The options of the command line; the help lists them from here.
struct TDemoOptions
{
    // The third argument names the value. An option without one, such as force, is a plain switch,
    // and usageText and parseErrorText tell the two kinds apart by this name.
    QCommandLineOption employees { QStringLiteral("employees"),
        QStringLiteral("число работников, от 0 до %1 (по умолчанию 500)").arg(kDemoMaxEmployees),
        QStringLiteral("N") };
    QCommandLineOption seed { QStringLiteral("seed"),
        QStringLiteral("начальное значение генератора (по умолчанию %1)").arg(kDemoDefaultSeed),
        QStringLiteral("S") };
    QCommandLineOption force { QStringLiteral("force"),
        QStringLiteral("заменить содержимое непустой базы данных") };
    QCommandLineOption pg { QStringLiteral("pg"),
        QStringLiteral("база данных PostgreSQL: строка подключения libpq\n"
                       "(\"host=сервер dbname=база user=пользователь\") или строка подключения\n"
                       "программы (\"Provider=PostgreSQL;Host=...;Database=...;User ID=...\");\n"
                       "пароль лучше задать в PGPASSWORD или ~/.pgpass, а не в командной строке"),
        QStringLiteral("СТРОКА") };
    QCommandLineOption help { { QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("эта справка") };

    // Pointers to the members, so the list is valid while this object lives. Its order is the
    // order of the help, and an option missing here would be unknown to the parser.
    QList<const QCommandLineOption *> all() const
    {
        return { &employees, &seed, &force, &pg, &help };
    }
};

// QCommandLineParser's own help is English and ends the process; this one is printed by the
// caller and keeps the usage line above.
QString usageText(const TDemoOptions &options)
{
    QList<QPair<QString, QStringList>> rows;
    qsizetype width = 0;
    for (const QCommandLineOption *o : options.all()) {
        QStringList names;
        // A name of one letter takes one dash and a longer one two: -h, --help.
        for (const QString &name : o->names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString left = names.join(QStringLiteral(", "));
        if (!o->valueName().isEmpty())
            left += u' ' + o->valueName();
        // The width of the left column is known only after this loop, so the lines are put
        // together in a second one.
        width = qMax(width, left.size());
        rows.append({ left, o->description().split(u'\n') });
    }
    QString text = kUsage;
    for (const auto &[left, lines] : rows) {
        text += QStringLiteral("  ") + left.leftJustified(width + 2) + lines.first() + u'\n';
        // Further lines of a description start below the first: two leading spaces, the width and
        // two more make width + 4.
        for (qsizetype i = 1; i < lines.size(); ++i)
            text += QString(width + 4, u' ') + lines[i] + u'\n';
    }
    return text;
}

// The parser's complaint in the program's words, naming the argument as it was typed.
QString parseErrorText(const TDemoOptions &options, const QStringList &arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // After a bare -- the rest are file names. A single - is shorter than two characters and
        // is passed over by the next test.
        if (a == QLatin1String("--"))
            break;
        if (a.size() < 2 || !a.startsWith(u'-'))
            continue;
        const bool longForm = a.startsWith(QLatin1String("--"));
        // "--seed=5" gives the name seed. "-seed" gives it too, but fails the test below, because
        // a single dash goes with a single letter.
        const QString name = longForm ? a.mid(2).section(u'=', 0, 0) : a.mid(1);
        const QCommandLineOption *option = nullptr;
        for (const QCommandLineOption *o : options.all())
            if (o->names().contains(name) && (longForm || name.size() == 1))
                option = o;
        if (!option)
            return QStringLiteral("Неизвестный параметр \"%1\".").arg(a);
        if (option->valueName().isEmpty()) {
            if (a.contains(u'='))
                return QStringLiteral("Параметр %1 не принимает значения: \"%2\".")
                    .arg(a.section(u'=', 0, 0), a);
        } else if (!a.contains(u'=')) {
            if (i + 1 == arguments.size())
                return QStringLiteral("Не указано значение параметра %1.").arg(a);
            // Steps over the value, so one that begins with a dash, as in --seed -5, is not taken
            // for an option.
            ++i;
        }
    }
    // The parser has no other complaint about these options; a plain message all the same.
    return QStringLiteral("Неверная командная строка.");
}

// Not derived from std::exception, so the handlers for database errors would let it through. It
// has to be thrown inside the first try block of DemoCommandMain, which turns it into exit code 2.
struct TUsageError
{
    QString message;
};

// The program's connection string for a libpq connection string (or the program's own form).
QString pgConnectionString(const QString &text)
{
    // A Provider key marks the program's own form of the string. The probe connection is not
    // opened; it only tells which backend the string names.
    if (!KConnStr::Value(text, { QStringLiteral("Provider") }).isEmpty()) {
        TKConnection probe;
        probe.SetConnectionString(text);
        if (probe.Backend() != TDbBackend::PostgreSQL)
            throw TUsageError { QStringLiteral("Строка подключения в параметре --pg должна вести "
                                               "к серверу PostgreSQL.") };
        return text;
    }
    try {
        return PgConnectionStringFromConnInfo(text);
    } catch (const EKelDbError &e) {
        // A string that cannot be converted is a mistake on the command line, so the error changes
        // its type here and ends as a usage error.
        throw TUsageError { ExceptionMessage(e) };
    }
}

QString secondsText(qint64 ms)
{
    // 1234 ms becomes 1,23, with the decimal comma of Russian text.
    return QString::number(double(ms) / 1000.0, 'f', 2).replace(u'.', u',');
}

} // namespace

// Returns 0 for success and for the help, 2 for a wrong command line and 1 for a failure after
// that. The arguments come without the program's name. Results go to out, complaints and progress
// to err.
int DemoCommandMain(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    TDemoDataOptions options;
    bool force = false;
    QString file;
    QString pg;
    bool pgGiven = false;
    QString connectionString;
    try {
        const TDemoOptions names;
        QCommandLineParser parser;
        for (const QCommandLineOption *o : names.all())
            parser.addOption(*o);
        // parse() expects the program's name in front. It reports a failure through its result and
        // does not end the process, so the message and the exit code are decided here.
        if (!parser.parse(QStringList { QStringLiteral("kadrix-demo") } + arguments))
            throw TUsageError { parseErrorText(names, arguments) };
        // Tested before the other checks, so the help works without a database being named. A line
        // that could not be parsed has already been refused.
        if (parser.isSet(names.help)) {
            out << usageText(names);
            out.flush();
            return 0;
        }
        force = parser.isSet(names.force);
        bool ok = false;
        if (parser.isSet(names.employees)) {
            const QString value = parser.value(names.employees);
            // ok is false for an empty value, for text and for a number beyond int, so the range
            // is tested on a real number.
            const int n = value.trimmed().toInt(&ok);
            if (!ok || n < 0 || n > kDemoMaxEmployees)
                throw TUsageError { QStringLiteral("Число работников (--employees) должно быть "
                                                   "целым числом от 0 до %1: \"%2\".")
                                        .arg(kDemoMaxEmployees)
                                        .arg(value) };
            options.Employees = n;
        }
        if (parser.isSet(names.seed)) {
            const QString value = parser.value(names.seed);
            // A sign is refused separately, so the seed is written in digits alone: +5 is an
            // error, 0 is allowed.
            const quint64 s = value.trimmed().toULongLong(&ok, 10);
            if (!ok || value.trimmed().startsWith(u'-') || value.trimmed().startsWith(u'+'))
                throw TUsageError { QStringLiteral("Начальное значение генератора (--seed) должно "
                                                   "быть целым неотрицательным числом: \"%1\".")
                                        .arg(value) };
            options.Seed = s;
        }
        if (parser.isSet(names.pg)) {
            pg = parser.value(names.pg);
            if (pg.trimmed().isEmpty())
                throw TUsageError { QStringLiteral("Не указано значение параметра --pg.") };
            pgGiven = true;
        }
        const QStringList positional = parser.positionalArguments();
        if (positional.size() > 1)
            throw TUsageError { QStringLiteral("Лишний параметр \"%1\": можно указать только один "
                                               "файл базы данных.")
                                    .arg(positional[1]) };
        // value(0) is an empty string when no file was given, and the two checks below rely on it.
        file = positional.value(0);
        if (pgGiven && !file.isEmpty())
            throw TUsageError { QStringLiteral("Укажите одну базу данных: файл SQLite или --pg, но "
                                               "не оба сразу.") };
        if (!pgGiven && file.isEmpty())
            throw TUsageError { QStringLiteral(
                "Не указана база данных: укажите файл SQLite или --pg "
                "\"<строка подключения>\".") };
        if (pgGiven) {
            connectionString = pgConnectionString(pg);
        } else {
            // Made absolute once, so the connection, the messages and a later removal all mean the
            // same file.
            file = QFileInfo(file).absoluteFilePath();
            connectionString
                = KConnStr::Build({ { QStringLiteral("Provider"), QStringLiteral("SQLite") },
                    { QStringLiteral("Data Source"), file } });
        }
    } catch (const TUsageError &e) {
        err << "kadrix-demo: " << e.message << "\n"
            << "Справка: kadrix-demo --help\n";
        err.flush();
        return 2;
    }

    const bool sqlite = !pgGiven;
    if (sqlite && QFileInfo(file).isDir()) {
        err << "kadrix-demo: " << QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(file)
            << "\n";
        err.flush();
        return 1;
    }
    // A file this run creates is removed again when the run fails: a half-made file must not
    // pass for a database later.
    const bool fileExisted = sqlite && QFileInfo::exists(file);
    // fileExisted was read before Open, which can create the file. The callers close the
    // connection first, so the file is no longer in use when it is removed. The second name is
    // SQLite's rollback journal. A file that was there before the run is kept.
    auto removeOwnFile = [&]() {
        if (sqlite && !fileExisted) {
            QFile::remove(file);
            QFile::remove(file + QStringLiteral("-journal"));
        }
    };

    TKConnection connection;
    connection.SetConnectionString(connectionString);
    // The file named on the command line is the new database asked for.
    connection.SetCreateMissingFile(sqlite);
    QString target;
    try {
        connection.Open();
        target = sqlite
            ? file
            : QStringLiteral("база данных PostgreSQL \"%1\"").arg(connection.DefaultDatabase());
        const QStringList tables = DatabaseTables(&connection);
        // The message can name --force here, while CreateDemoDatabase makes the same check for
        // other callers. The file is not removed on this way out, since tables in it mean that it
        // was there before.
        if (!tables.isEmpty() && !force) {
            err << "kadrix-demo: "
                << QStringLiteral("%1: база данных не пуста (таблиц: %2). Чтобы заменить её "
                                  "содержимое демонстрационными данными, укажите --force.")
                       .arg(target)
                       .arg(tables.size())
                << "\n";
            err.flush();
            return 1;
        }
    } catch (const std::exception &e) {
        connection.Close();
        removeOwnFile();
        err << "kadrix-demo: " << ExceptionMessage(e) << "\n";
        err.flush();
        return 1;
    }

    // With --force an empty database works too: the drops find nothing to remove.
    options.ReplaceExisting = force;
    if (options.Employees >= 50000) {
        // The generator reports after each 5000 employees, which is more than needed for a large
        // run. For 100000 the step is 10000, so 5000 is passed over and 10000 is printed. From
        // 50000 up the step is at least 5000.
        const int step = options.Employees / 10;
        // The calls come from inside CreateDemoDatabase below, while err is still alive, so a
        // reference is enough.
        options.OnProgress = [&err, step](int written, int total) {
            if (written == total || written % step < 5000)
                err << QStringLiteral("Записано работников: %1 из %2").arg(written).arg(total)
                    << "\n";
            err.flush();
        };
    }
    QElapsedTimer timer;
    timer.start();
    TDemoDataInfo info;
    try {
        info = CreateDemoDatabase(&connection, options);
    } catch (const std::exception &e) {
        connection.Close();
        removeOwnFile();
        err << "kadrix-demo: " << ExceptionMessage(e) << "\n";
        err.flush();
        return 1;
    }
    connection.Close();
    out << QStringLiteral("Демонстрационная база данных создана: %1").arg(target) << "\n"
        << QStringLiteral("Работников: %1, записей истории: %2, бригад: %3, должностей: %4, "
                          "категорий: %5, статусов: %6, пользователей: %7; начальное значение "
                          "генератора %8.")
               .arg(info.Employees)
               .arg(info.History)
               .arg(info.Teams)
               .arg(info.Posts)
               .arg(info.Categories)
               .arg(info.States)
               .arg(info.Users)
               .arg(options.Seed)
        << "\n"
        << QStringLiteral("Время создания: %1 с.").arg(secondsText(timer.elapsed())) << "\n"
        << QStringLiteral("Вход в программу: учётная запись admin (или другая из таблицы "
                          "пользователей) с начальным паролем; при первом входе программа "
                          "попросит сменить пароль.")
        << "\n";
    out.flush();
    return 0;
}
