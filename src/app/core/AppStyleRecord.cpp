/*
 * Holds the process-wide style record and converts between its plain fields and Qt's fonts and
 * colours. AppStyle() hands out g_record, filling it on first use through SetDefaultAppStyle(),
 * which sets the plain fields and leaves the five fonts to fillFonts(). StoreFont() turns a QFont
 * into a font record, and the ApplyFont functions carry a record back onto a QFont or a widget.
 * Two flags next to the record remember whether it has been filled and whether its fonts still
 * wait for an application object.
 */
#include "AppStyleRecord.h"

#include "AppHelpers.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <cstring>

namespace {

// Zero-initialised before any code runs, so AppStyle() is safe during static initialisation.
TAppStyleRecord g_record;
bool g_recordFilled = false;
bool g_fontsPending = false; // filled before a GUI application existed

constexpr uint8_t kDefaultCharset = 1;
// Both the size of TFontRecord::Name and the largest length the one-byte NameLength can hold. A
// name of full length therefore has no NUL after it and must be read by its length.
constexpr int kMaxNameBytes = 255;

struct SystemColorRole
{
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
};

// Indexed by the system colour number; the gap at 25 and anything past the end have no colour.
constexpr int kSystemColorCount = 31;
// Marks a number without a colour. StyleColorToQColor() tests the role alone.
constexpr SystemColorRole kNoRole = { QPalette::NColorGroups, QPalette::NColorRoles };
// The position of a row is its meaning, so a row put in or taken out shifts every colour after it.
// For example clSysBtnFace is 0x8000000F, index 15, which gives the active Button role.
constexpr SystemColorRole kSystemColorRoles[kSystemColorCount] = {
    { QPalette::Active, QPalette::Button }, // scroll bar
    { QPalette::Active, QPalette::Dark }, // desktop
    { QPalette::Active, QPalette::Highlight }, // active caption
    { QPalette::Inactive, QPalette::Mid }, // inactive caption
    { QPalette::Active, QPalette::Window }, // menu
    { QPalette::Active, QPalette::Base }, // window
    { QPalette::Active, QPalette::Shadow }, // window frame
    { QPalette::Active, QPalette::WindowText }, // menu text
    { QPalette::Active, QPalette::Text }, // window text
    { QPalette::Active, QPalette::HighlightedText }, // caption text
    { QPalette::Active, QPalette::Window }, // active border
    { QPalette::Inactive, QPalette::Window }, // inactive border
    { QPalette::Active, QPalette::Dark }, // application workspace
    { QPalette::Active, QPalette::Highlight }, // highlight
    { QPalette::Active, QPalette::HighlightedText }, // highlight text
    { QPalette::Active, QPalette::Button }, // button face
    { QPalette::Active, QPalette::Dark }, // button shadow
    { QPalette::Disabled, QPalette::Text }, // grey text
    { QPalette::Active, QPalette::ButtonText }, // button text
    { QPalette::Disabled, QPalette::WindowText }, // inactive caption text
    { QPalette::Active, QPalette::Light }, // button highlight
    { QPalette::Active, QPalette::Shadow }, // 3D dark shadow
    { QPalette::Active, QPalette::Midlight }, // 3D light
    { QPalette::Active, QPalette::ToolTipText }, // info text
    { QPalette::Active, QPalette::ToolTipBase }, // info background
    kNoRole, { QPalette::Active, QPalette::Link }, // hot-tracked item
    { QPalette::Active, QPalette::Highlight }, // gradient of the active caption
    { QPalette::Inactive, QPalette::Mid }, // gradient of the inactive caption
    { QPalette::Active, QPalette::Highlight }, // menu highlight
    { QPalette::Active, QPalette::Window }, // menu bar
};

QPalette applicationPalette()
{
    if (qGuiApp)
        return QGuiApplication::palette();
    return QPalette(QColor(0xF0, 0xF0, 0xF0)); // what a palette has before the application
}

int fontPointSize(const QFont &font)
{
    // A QFont is sized either in points or in pixels, and the size not in use reads as -1. A
    // fractional size is rounded, so 10.5 is stored as 11.
    if (font.pointSizeF() > 0)
        return qRound(font.pointSizeF());
    if (font.pixelSize() > 0) {
        qreal dpi = 96;
        if (qGuiApp && QGuiApplication::primaryScreen())
            dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        // 16 pixels at 96 dpi give 16 * 72 / 96 = 12 points. The lower bound of 1 keeps a tiny
        // font from becoming 0, which applySize() takes as "leave the size alone".
        return qMax(1, qRound(font.pixelSize() * 72.0 / dpi));
    }
    return 0;
}

// A copy of the font with every explicitly set property except the fixed pitch: QFont cannot
// unset one property, so the others are set again on a fresh font.
QFont withoutFixedPitch(const QFont &font)
{
    // The resolve mask tells which properties were set explicitly; the rest may be inherited. Only
    // the flagged ones are copied below, since setting the others too would stop the result from
    // inheriting them.
    const uint mask = font.resolveMask();
    if (!(mask & QFont::FixedPitchResolved))
        return font;
    QFont f;
    if (mask & (QFont::FamilyResolved | QFont::FamiliesResolved))
        f.setFamilies(font.families());
    if (mask & QFont::SizeResolved) {
        if (font.pointSizeF() > 0)
            f.setPointSizeF(font.pointSizeF());
        else if (font.pixelSize() > 0)
            f.setPixelSize(font.pixelSize());
    }
    // setStyleHint() sets the strategy as well, and its default argument would reset it, so the
    // current strategy is passed along.
    if (mask & QFont::StyleHintResolved)
        f.setStyleHint(font.styleHint(), font.styleStrategy());
    if (mask & QFont::StyleStrategyResolved)
        f.setStyleStrategy(font.styleStrategy());
    if (mask & QFont::WeightResolved)
        f.setWeight(font.weight());
    if (mask & QFont::StyleResolved)
        f.setStyle(font.style());
    if (mask & QFont::UnderlineResolved)
        f.setUnderline(font.underline());
    if (mask & QFont::OverlineResolved)
        f.setOverline(font.overline());
    if (mask & QFont::StrikeOutResolved)
        f.setStrikeOut(font.strikeOut());
    if (mask & QFont::StretchResolved)
        f.setStretch(font.stretch());
    if (mask & QFont::KerningResolved)
        f.setKerning(font.kerning());
    if (mask & QFont::CapitalizationResolved)
        f.setCapitalization(font.capitalization());
    if (mask & QFont::LetterSpacingResolved)
        f.setLetterSpacing(font.letterSpacingType(), font.letterSpacing());
    if (mask & QFont::WordSpacingResolved)
        f.setWordSpacing(font.wordSpacing());
    if (mask & QFont::HintingPreferenceResolved)
        f.setHintingPreference(font.hintingPreference());
    if (mask & QFont::StyleNameResolved)
        f.setStyleName(font.styleName());
    return f;
}

void applyName(const TFontRecord &record, QFont &font)
{
    const QString name = FontRecordName(record);
    if (!name.isEmpty())
        font.setFamily(name);
}

void applySize(const TFontRecord &record, QFont &font)
{
    if (record.Size >= 1)
        font.setPointSize(record.Size);
}

void applyPitch(const TFontRecord &record, QFont &font)
{
    switch (record.Pitch) {
    // Fixed pitch also gets the Monospace hint, which steers font matching to a monospaced family
    // when the named one is not installed.
    case 2:
        font.setFixedPitch(true);
        font.setStyleHint(QFont::Monospace, font.styleStrategy());
        break;
    case 1:
        font.setFixedPitch(false);
        // Drops a hint that would pull the match back to a monospaced family; other hints stay.
        if (font.styleHint() == QFont::Monospace || font.styleHint() == QFont::TypeWriter)
            font.setStyleHint(QFont::AnyStyle, font.styleStrategy());
        break;
    // 0 and any other value remove the explicit pitch instead of setting it to false, so
    // StoreFont() reads such a font back as 0 and not as 1.
    default:
        font = withoutFixedPitch(font);
        break;
    }
}

void applyStyle(const TFontRecord &record, QFont &font)
{
    // Clear bits switch the property off, they do not leave it alone: Style 5 gives bold and
    // underline and removes italic and strike-out. setBold() sets the weight to Bold or Normal, so
    // an intermediate weight is not kept.
    font.setBold(record.Style & 1);
    font.setItalic(record.Style & 2);
    font.setUnderline(record.Style & 4);
    font.setStrikeOut(record.Style & 8);
}

void defaultFont(TFontRecord &record, const QFont *font)
{
    // Without a font the record keeps an empty name and size 0, and applying it then leaves the
    // target's own name and size.
    record = TFontRecord {};
    // Has to be set here because StoreFont() does not write the character set.
    record.Charset = kDefaultCharset;
    record.Color = clSysWindowText;
    if (font)
        StoreFont(*font, clSysWindowText, record);
}

void fillFonts(TAppStyleRecord &record, const QFont *font)
{
    // Declared outside the block because font may point to it until the loop below has finished.
    QFont source;
    if (!font && qGuiApp) {
        QWidget *main = GetMainForm();
        source = main ? main->font() : QGuiApplication::font();
        font = &source;
    }
    for (TFontRecord *f : { &record.MainFont, &record.TreeFont, &record.GridFont,
             &record.InfoLabelsFont, &record.InfoTextsFont })
        defaultFont(*f, font);
    // Only the shared record is tracked for a later refill. The pointer is still null here only
    // when no font was given and no application object exists.
    if (&record == &g_record)
        g_fontsPending = font == nullptr;
}

} // namespace

TAppStyleRecord &AppStyle()
{
    if (!g_recordFilled) {
        // Set before the filling, so that a nested call to AppStyle() during it returns the record
        // instead of starting over.
        g_recordFilled = true;
        SetDefaultAppStyle(g_record);
    } else if (g_fontsPending && qGuiApp) {
        // Refills the fonts alone, so colours and switches changed in the meantime survive, while
        // fonts set earlier are replaced. The call also clears g_fontsPending, so this happens
        // once.
        fillFonts(g_record, nullptr);
    }
    return g_record;
}

void SetDefaultAppStyle(TAppStyleRecord &record, const QFont *font)
{
    // Clears the named padding bytes too, so the bytes the libraries see there are zero.
    record = TAppStyleRecord {};
    record.MainToolBar = false;
    record.MainStatusBar = true;
    record.OneWindowPerRegister = true;
    record.DataToolBar = true;
    record.DataToolCaptions = true;
    record.DataStatusBar = true;
    record.DataFindPanel = true;
    record.FindFocusGrid = true;
    record.FindAnywhere = false;
    record.Ctl3D = true;
    record.FormColor = clSysBtnFace;
    record.DialogPanelColor = clSysWindow;
    record.TreeColor = clSysWindow;
    record.GridColor = clSysWindow;
    record.ExtraColors[0] = clSysWindowText;
    record.ExtraColors[1] = 255;
    record.ExtraColors[2] = 15400938;
    record.ExtraColors[3] = 16641022;
    record.InfoPanel = true;
    record.InfoPanelColor = clSysInfoBk;
    record.InfoTextColor = clSysBtnFace;
    fillFonts(record, font);
}

QColor StyleColorToQColor(int32_t color)
{
    // Unsigned, because system colours have the top bit set and are negative as int32_t.
    const uint32_t value = uint32_t(color);
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    if ((value & 0xFF000000u) == 0)
        return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
    // clNoColor ends here, as its top byte is 0x1F.
    if ((value & 0xFF000000u) != uint32_t(kSystemColorFlag))
        return QColor();
    const uint32_t index = value & 0x00FFFFFFu;
    if (index >= uint32_t(kSystemColorCount))
        return QColor();
    const SystemColorRole &r = kSystemColorRoles[index];
    if (r.role == QPalette::NColorRoles)
        return QColor();
    return applicationPalette().color(r.group, r.role);
}

int32_t QColorToStyleColor(const QColor &color)
{
    if (!color.isValid())
        return clNoColor;
    // The alpha value is dropped. The top byte of the result stays zero, so a converted colour
    // cannot be taken for a system colour or clNoColor.
    const QRgb rgb = color.rgb();
    return int32_t(
        uint32_t(qRed(rgb)) | (uint32_t(qGreen(rgb)) << 8) | (uint32_t(qBlue(rgb)) << 16));
}

QString FontRecordName(const TFontRecord &record)
{
    return QString::fromUtf8(record.Name, record.NameLength);
}

void SetFontRecordName(TFontRecord &record, const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    qsizetype n = bytes.size();
    // With 128 two-byte characters there are 256 bytes. The cut starts at 255, where bytes[255]
    // continues a character, and moves to 254, where a character starts, so 127 whole characters
    // remain.
    if (n > kMaxNameBytes) {
        n = kMaxNameBytes;
        // bytes[n] is the first byte left out: when it continues a character, that character
        // started inside the kept part and goes too.
        while (n > 0 && (uchar(bytes[n]) & 0xC0) == 0x80)
            --n;
    }
    // Clears the whole array so that no tail of a longer earlier name is left behind the new one.
    std::memset(record.Name, 0, sizeof record.Name);
    std::memcpy(record.Name, bytes.constData(), size_t(n));
    record.NameLength = uint8_t(n);
}

void ApplyFont(const TFontRecord &record, QFont &font)
{
    QFont f = font;
    applyName(record, f);
    applySize(record, f);
    applyPitch(record, f);
    applyStyle(record, f);
    font = f;
}

void ApplyFontFace(const TFontRecord &record, QFont &font)
{
    QFont f = font;
    applyName(record, f);
    applySize(record, f);
    applyPitch(record, f);
    font = f;
}

void ApplyFontName(const TFontRecord &record, QFont &font)
{
    QFont f = font;
    applyName(record, f);
    applyPitch(record, f);
    font = f;
}

void ApplyFont(const TFontRecord &record, QWidget *widget)
{
    if (!widget)
        return;
    QFont f = widget->font();
    ApplyFont(record, f);
    // Comparing two fonts does not cover the resolve mask, so it is compared separately: equal
    // fonts can still differ in what the widget inherits. Skipping an unchanged font spares the
    // widget a font change.
    if (f != widget->font() || f.resolveMask() != widget->font().resolveMask())
        widget->setFont(f);
    const QColor color = StyleColorToQColor(record.Color);
    // A record without a usable colour changes the font only.
    if (!color.isValid())
        return;
    QPalette p = widget->palette();
    // Without a colour group setColor() covers all groups, so disabled and inactive text get this
    // colour too.
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    if (p != widget->palette() || p.resolveMask() != widget->palette().resolveMask())
        widget->setPalette(p);
}

void StoreFont(const QFont &font, int32_t color, TFontRecord &record)
{
    // family() is the requested family, not the one the system matched to it.
    SetFontRecordName(record, font.family());
    record.Color = color;
    record.Size = fontPointSize(font);
    // Pitch is recorded only when it was set explicitly; otherwise 0 lets applyPitch() leave it
    // unset again.
    if (font.resolveMask() & QFont::FixedPitchResolved)
        record.Pitch = font.fixedPitch() ? 2 : 1;
    else
        record.Pitch = 0;
    // The same bits as in applyStyle(): bold and underlined gives 1 | 4 = 5.
    record.Style = uint8_t((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0)
        | (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0));
    record.Padding1[0] = record.Padding1[1] = record.Padding1[2] = 0;
    record.Padding2[0] = record.Padding2[1] = 0;
}
