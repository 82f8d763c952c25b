#pragma once
// The process-wide look of the windows. The byte layout is shared with the two run-time
// libraries, which receive the record by address; offsets are checked below.

#include <cstddef>
#include <cstdint>

class QColor;
class QFont;
class QString;
class QWidget;

// Colours are Windows colour values: 0x00BBGGRR, or a system colour 0x80000000 | index.
enum : int32_t {
    clSysBtnFace = int32_t(0x8000000F),
    clSysWindow = int32_t(0x80000005),
    clSysWindowText = int32_t(0x80000008),
    clSysInfoBk = int32_t(0x80000018),
    clNoColor = int32_t(0x1FFFFFFF), // neither a colour value nor a system colour
};
inline constexpr int32_t kSystemColorFlag = int32_t(0x80000000);

struct TFontRecord
{
    uint8_t NameLength; // the name is 8-bit text of NameLength bytes
    char Name[255];
    int32_t Color;
    uint8_t Charset;
    uint8_t Padding1[3];
    int32_t Size; // points
    uint8_t Pitch; // 0 default, 1 variable, 2 fixed
    uint8_t Style; // bits 1 bold, 2 italic, 4 underline, 8 strike-out
    uint8_t Padding2[2];
};

struct TAppStyleRecord
{
    bool MainToolBar;
    bool MainStatusBar;
    bool OneWindowPerRegister;
    uint8_t Padding1;
    bool DataToolBar;
    bool DataToolCaptions;
    bool DataStatusBar;
    bool DataFindPanel;
    bool FindFocusGrid;
    bool FindAnywhere;
    bool Ctl3D;
    uint8_t Padding2;
    int32_t FormColor;
    int32_t DialogPanelColor;
    TFontRecord MainFont;
    int32_t TreeColor;
    TFontRecord TreeFont;
    int32_t GridColor;
    TFontRecord GridFont;
    int32_t ExtraColors[4]; // kept for the libraries, not read by the windows
    bool InfoPanel;
    uint8_t Padding3[3];
    int32_t InfoPanelColor;
    int32_t InfoTextColor;
    TFontRecord InfoLabelsFont;
    TFontRecord InfoTextsFont;
};

static_assert(sizeof(TFontRecord) == 272);
static_assert(offsetof(TFontRecord, Color) == 256);
static_assert(offsetof(TFontRecord, Charset) == 260);
static_assert(offsetof(TFontRecord, Size) == 264);
static_assert(offsetof(TFontRecord, Pitch) == 268);
static_assert(offsetof(TFontRecord, Style) == 269);
static_assert(sizeof(TAppStyleRecord) == 1416);
static_assert(offsetof(TAppStyleRecord, DataToolBar) == 4);
static_assert(offsetof(TAppStyleRecord, Ctl3D) == 10);
static_assert(offsetof(TAppStyleRecord, FormColor) == 12);
static_assert(offsetof(TAppStyleRecord, DialogPanelColor) == 16);
static_assert(offsetof(TAppStyleRecord, MainFont) == 20);
static_assert(offsetof(TAppStyleRecord, TreeColor) == 292);
static_assert(offsetof(TAppStyleRecord, TreeFont) == 296);
static_assert(offsetof(TAppStyleRecord, GridColor) == 568);
static_assert(offsetof(TAppStyleRecord, GridFont) == 572);
static_assert(offsetof(TAppStyleRecord, ExtraColors) == 844);
static_assert(offsetof(TAppStyleRecord, InfoPanel) == 860);
static_assert(offsetof(TAppStyleRecord, InfoPanelColor) == 864);
static_assert(offsetof(TAppStyleRecord, InfoTextColor) == 868);
static_assert(offsetof(TAppStyleRecord, InfoLabelsFont) == 872);
static_assert(offsetof(TAppStyleRecord, InfoTextsFont) == 1144);

// The one record of the process, filled with the defaults on first use. Its fonts come from the
// application's font; when it is first used before the application object exists, the fonts are
// filled on the first use after it does.
TAppStyleRecord &AppStyle();
// Fills the record with the defaults; fonts from the given font, else from the main window's
// font, else from the application font.
void SetDefaultAppStyle(TAppStyleRecord &record, const QFont *font = nullptr);

// A system colour (0x80000000 | index) is taken from the application palette; a colour value
// 0x00BBGGRR is that colour; an unknown system colour or any other value gives an invalid QColor.
QColor StyleColorToQColor(int32_t color);
// 0x00BBGGRR of the colour; clNoColor for an invalid one.
int32_t QColorToStyleColor(const QColor &color);

// The font name is 8-bit text: UTF-8 cut to at most 255 bytes, never inside a character.
QString FontRecordName(const TFontRecord &record);
void SetFontRecordName(TFontRecord &record, const QString &name);

// Each copies exactly its fields into the font; the character set has no effect on a QFont and
// an empty name or a size below 1 leaves the font's own.
void ApplyFont(const TFontRecord &record, QFont &font); // name, charset, size, pitch, style
void ApplyFontFace(const TFontRecord &record, QFont &font); // name, charset, size, pitch
void ApplyFontName(const TFontRecord &record, QFont &font); // name, charset, pitch
// ApplyFont on the widget's font, and the font colour as its text colour; the widget gets one
// font change and one palette change.
void ApplyFont(const TFontRecord &record, QWidget *widget);
// The record from the font and its colour; the record's character set byte is kept.
void StoreFont(const QFont &font, int32_t color, TFontRecord &record);
