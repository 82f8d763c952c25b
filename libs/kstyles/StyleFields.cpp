/*
 * Describes the style record as tables and turns its values into text. The flag, colour and font
 * tables tie a text key and a Russian caption to a field, so that the editor can build its pages
 * by walking them; they are constant and reached through spans. styleColorToText and
 * styleColorFromText form a pair: what the first writes, the second reads back to the same value.
 * The caption functions serve display only, and nothing parses their text.
 */
#include "StyleFields.h"

#include <QStringList>

#include <cctype>

namespace KStyles {

namespace {

// The editor looks flags up by key and uses the key as the object name of the check box, so keys
// must be unique and a renamed one must be renamed in the editor's groups too.
const FlagField kFlags[] = {
    { "MainToolBar", &TAppStyleRecord::MainToolBar, "Панель инструментов главного окна" },
    { "MainStatusBar", &TAppStyleRecord::MainStatusBar, "Строка статуса главного окна" },
    { "OneWindowPerRegister", &TAppStyleRecord::OneWindowPerRegister,
        "Не более одного окна каждого справочника" },
    { "DataToolBar", &TAppStyleRecord::DataToolBar, "Панель инструментов окна данных" },
    { "DataToolCaptions", &TAppStyleRecord::DataToolCaptions,
        "Подписи к кнопкам панели инструментов" },
    { "DataFindPanel", &TAppStyleRecord::DataFindPanel, "Панель быстрого поиска" },
    { "InfoPanel", &TAppStyleRecord::InfoPanel, "Панель детальной информации" },
    { "DataStatusBar", &TAppStyleRecord::DataStatusBar, "Строка статуса окна данных" },
    { "FindFocusGrid", &TAppStyleRecord::FindFocusGrid,
        "После поиска (Enter) и по Esc переводить фокус в таблицу" },
    { "FindAnywhere", &TAppStyleRecord::FindAnywhere,
        "Искать текст в любом месте значения, а не только в начале" },
    { "Ctl3D", &TAppStyleRecord::Ctl3D, "Объёмный вид элементов управления" },
};

// Positions matter: the editor picks rows by number, 0 for FormColor up to 9 for ExtraColor4, so
// new rows belong at the end. Functions are used instead of member pointers because a member
// pointer cannot name a single element of ExtraColors.
const ColorField kColors[] = {
    { "FormColor", [](TAppStyleRecord &r) -> int32_t & { return r.FormColor; }, "Цвет окон" },
    { "DialogPanelColor", [](TAppStyleRecord &r) -> int32_t & { return r.DialogPanelColor; },
        "Цвет панели кнопок диалогов" },
    { "GridColor", [](TAppStyleRecord &r) -> int32_t & { return r.GridColor; },
        "Цвет таблиц и списков" },
    { "TreeColor", [](TAppStyleRecord &r) -> int32_t & { return r.TreeColor; }, "Цвет деревьев" },
    { "InfoPanelColor", [](TAppStyleRecord &r) -> int32_t & { return r.InfoPanelColor; },
        "Цвет панели информации" },
    { "InfoTextColor", [](TAppStyleRecord &r) -> int32_t & { return r.InfoTextColor; },
        "Цвет области значений" },
    { "ExtraColor1", [](TAppStyleRecord &r) -> int32_t & { return r.ExtraColors[0]; },
        "Дополнительный цвет 1" },
    { "ExtraColor2", [](TAppStyleRecord &r) -> int32_t & { return r.ExtraColors[1]; },
        "Дополнительный цвет 2" },
    { "ExtraColor3", [](TAppStyleRecord &r) -> int32_t & { return r.ExtraColors[2]; },
        "Дополнительный цвет 3" },
    { "ExtraColor4", [](TAppStyleRecord &r) -> int32_t & { return r.ExtraColors[3]; },
        "Дополнительный цвет 4" },
};

// Also addressed by position: the editor pairs font 0 with colour 0, then fonts 1 to 4 with
// colours 2 to 5.
const FontField kFonts[] = {
    { "MainFont", &TAppStyleRecord::MainFont, "Шрифт окон" },
    { "GridFont", &TAppStyleRecord::GridFont, "Шрифт таблиц и списков" },
    { "TreeFont", &TAppStyleRecord::TreeFont, "Шрифт деревьев" },
    { "InfoLabelsFont", &TAppStyleRecord::InfoLabelsFont, "Шрифт подписей" },
    { "InfoTextsFont", &TAppStyleRecord::InfoTextsFont, "Шрифт значений" },
};

// The row order is the order of the colour list on screen, not that of the indexes. The index is
// combined with kSystemColorFlag to form the stored value, and the key is its text form, so
// neither may repeat.
const SystemColor kSystemColors[] = {
    { 15, "clBtnFace", "Фон кнопок" },
    { 5, "clWindow", "Фон окна" },
    { 8, "clWindowText", "Текст окна" },
    { 24, "clInfoBk", "Фон подсказки" },
    { 23, "clInfoText", "Текст подсказки" },
    { 18, "clBtnText", "Текст кнопок" },
    { 13, "clHighlight", "Выделение" },
    { 14, "clHighlightText", "Текст выделения" },
    { 17, "clGrayText", "Недоступный текст" },
    { 16, "clBtnShadow", "Тень кнопок" },
    { 20, "clBtnHighlight", "Светлый край кнопок" },
    { 21, "cl3DDkShadow", "Тёмная тень" },
    { 22, "cl3DLight", "Светлый край" },
    { 4, "clMenu", "Фон меню" },
    { 7, "clMenuText", "Текст меню" },
    { 30, "clMenuBar", "Строка меню" },
    { 29, "clMenuHighlight", "Выделение в меню" },
    { 0, "clScrollBar", "Полоса прокрутки" },
    { 1, "clBackground", "Рабочий стол" },
    { 12, "clAppWorkSpace", "Фон рабочей области" },
    { 2, "clActiveCaption", "Заголовок активного окна" },
    { 9, "clCaptionText", "Текст заголовка" },
    { 3, "clInactiveCaption", "Заголовок неактивного окна" },
    { 19, "clInactiveCaptionText", "Текст неактивного заголовка" },
    { 27, "clGradientActiveCaption", "Градиент активного заголовка" },
    { 28, "clGradientInactiveCaption", "Градиент неактивного заголовка" },
    { 10, "clActiveBorder", "Рамка активного окна" },
    { 11, "clInactiveBorder", "Рамка неактивного окна" },
    { 6, "clWindowFrame", "Рамка окна" },
    { 26, "clHotLight", "Ссылка" },
};

// The order is that of the list on screen. Codes have to fit in one byte, since the editor stores
// them as uint8_t.
const Charset kCharsets[] = {
    { 1, "По умолчанию" },
    { 204, "Кириллица" },
    { 0, "ANSI (западноевропейский)" },
    { 238, "Центральноевропейский" },
    { 161, "Греческий" },
    { 162, "Турецкий" },
    { 186, "Балтийский" },
    { 177, "Иврит" },
    { 178, "Арабский" },
    { 163, "Вьетнамский" },
    { 222, "Тайский" },
    { 128, "Японский" },
    { 129, "Корейский" },
    { 134, "Китайский упрощённый" },
    { 136, "Китайский традиционный" },
    { 2, "Символьный" },
    { 77, "Macintosh" },
    { 255, "OEM" },
};

// Stricter than toUInt, which would also accept a sign or a 0x prefix: "#0x12AB" has the right
// length for a colour but fails here on the x. Empty text fails too.
bool isHexDigits(QStringView text)
{
    for (QChar c : text) {
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return false;
    }
    return !text.isEmpty();
}

} // namespace

// This and the similar functions below return views of static tables, so the result can be kept
// without copying and costs nothing to ask for again.
std::span<const FlagField> flagFields()
{
    return kFlags;
}

std::span<const ColorField> colorFields()
{
    return kColors;
}

std::span<const FontField> fontFields()
{
    return kFonts;
}

std::span<const SystemColor> systemColors()
{
    return kSystemColors;
}

// Picks the most readable form that loses nothing: #RRGGBB when the high byte is zero, a name for
// a listed system colour, and the raw number for the rest.
QString styleColorToText(int32_t color)
{
    const uint32_t value = uint32_t(color);
    if ((value & 0xFF000000u) == 0) {
        // The low byte of the value is red and comes first in the text: 0x00C08040 gives 40, 80,
        // C0 and so "#4080C0". Each part is padded to two digits, as the reader insists on six.
        return libText("#%1%2%3")
            .arg(value & 0xFF, 2, 16, QLatin1Char('0'))
            .arg((value >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
            .arg((value >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
            .toUpper();
    }
    if ((value & 0xFF000000u) == uint32_t(kSystemColorFlag)) {
        for (const SystemColor &c : kSystemColors) {
            if (uint32_t(c.index) == (value & 0x00FFFFFFu))
                return QString::fromLatin1(c.key);
        }
    }
    // Reached by a flagged index missing from the table or by some other high byte. Eight padded
    // digits keep all 32 bits, so 0x02000001 comes out as "0x02000001".
    return QLatin1String("0x")
        % QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

// Accepts the three forms of styleColorToText, ignoring letter case and outer spaces. On failure
// it returns false and leaves color untouched, so the caller's earlier value survives.
bool styleColorFromText(const QString &text, int32_t &color)
{
    const QString t = text.trimmed();
    bool ok = false;
    if (t.size() == 7 && t.startsWith(QLatin1Char('#')) && isHexDigits(QStringView(t).mid(1))) {
        const uint rgb = t.mid(1).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Swaps red and blue back into the stored order: for "#4080C0", 0x40 moves to the low
        // byte, 0x8000 stays and 0xC0 moves up to 0xC00000, which makes 0x00C08040.
        color = int32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
        return true;
    }
    // Exactly eight digits are required, so the number cannot exceed 32 bits. Values from
    // 0x80000000 up turn negative in int32_t but keep their bits.
    if (t.size() == 10 && t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        && isHexDigits(QStringView(t).mid(2))) {
        const uint value = t.mid(2).toUInt(&ok, 16);
        if (!ok)
            return false;
        color = int32_t(value);
        return true;
    }
    for (const SystemColor &c : kSystemColors) {
        if (t.compare(QLatin1String(c.key), Qt::CaseInsensitive) == 0) {
            color = kSystemColorFlag | c.index;
            return true;
        }
    }
    return false;
}

std::span<const Charset> charsets()
{
    return kCharsets;
}

// A code outside the table still gets a caption, such as "Код 200", which selectData uses for the
// row it adds.
QString charsetCaption(int code)
{
    for (const Charset &c : kCharsets) {
        if (c.code == code)
            return QString::fromUtf8(c.caption);
    }
    return libText("Код %1").arg(code);
}

// Each of the four low bits adds a word, in a fixed order: style 5 is 1 + 4 and gives "полужирный
// подчёркнутый". Higher bits are ignored, and style 0 gives an empty string, which the font editor
// leaves out of its description.
QString fontStyleCaption(uint8_t style)
{
    QStringList words;
    if (style & 1)
        words << libText("полужирный");
    if (style & 2)
        words << libText("курсив");
    if (style & 4)
        words << libText("подчёркнутый");
    if (style & 8)
        words << libText("зачёркнутый");
    return words.join(QLatin1Char(' '));
}

} // namespace KStyles
