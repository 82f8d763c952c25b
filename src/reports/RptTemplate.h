#pragma once
// The report template: a page of bands holding objects, in plain value structs.
//
// Lengths are millimetres; an object's position is relative to the top-left corner of its band.
// The bands form a tree that is printed in this order: report title, page header (top of every
// page), column header (under the page header), then each data band with its header, its groups'
// headers (outer first), its rows (each row followed by the runs of its detail data bands), its
// groups' footers (inner first) and its footer; then the report summary. The page footer is
// printed at the bottom of every page. Any band may be followed by child bands, printed right
// after it and each on its own if the page is full.
//
// Texts hold expressions in square brackets ("Итого: [COUNT()]", "[employees.\"fio\"]"); "[["
// stands for a literal "[". The expression language is in RptExpr.h.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

enum class TRptBandKind : int {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    ReportSummary,
    PageFooter,
    DataHeader,
    GroupHeader,
    Data,
    GroupFooter,
    DataFooter,
    Child,
};

enum class TRptObjectKind : int { Text, Line, Frame, Picture };
enum class TRptHAlign : int { Left, Center, Right, Justify };
enum class TRptVAlign : int { Top, Center, Bottom };
enum class TRptParamType : int { Text, Integer, Number, Date, Boolean };
// Which rows a data band prints: all visible rows of its dataset, or only its current record.
enum class TRptRange : int { All, Current };

struct TRptFont
{
    QString Family = QStringLiteral("DejaVu Sans");
    double Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const TRptFont &) const = default;
};

// The lines around a text or frame object; also the pen of a line object.
struct TRptFrame
{
    bool Left = false;
    bool Top = false;
    bool Right = false;
    bool Bottom = false;
    double Width = 0.2; // mm
    QColor Color = Qt::black;
    bool operator==(const TRptFrame &) const = default;
    bool Any() const { return Left || Top || Right || Bottom; }
    void SetAll(bool on) { Left = Top = Right = Bottom = on; }
};

struct TRptObject
{
    TRptObjectKind Kind = TRptObjectKind::Text;
    QString Name;
    double Left = 0;
    double Top = 0;
    double Width = 40;
    double Height = 5;
    // Printed only when this expression is true (empty: always).
    QString PrintIf;

    // ---- text ----
    QString Text;
    TRptFont Font;
    QColor TextColor = Qt::black;
    QColor Fill; // invalid: transparent
    TRptHAlign HAlign = TRptHAlign::Left;
    TRptVAlign VAlign = TRptVAlign::Top;
    bool WordWrap = true;
    // The height follows the text: grows for a longer one, shrinks for a shorter one.
    bool CanGrow = false;
    bool CanShrink = false;
    // The object reaches down to the bottom of its band once the band's height is known.
    bool StretchToBand = false;
    // Display format of the expressions' values, in the Delphi notation ("#,##0.00",
    // "dd.mm.yyyy"); empty: the field's own text, or the value's usual form.
    QString Format;
    bool HideZeros = false;
    // Distance between the frame and the text.
    double Padding = 0.5;

    // ---- frames and lines (for a line: from (Left, Top) to (Left + Width, Top + Height)) ----
    TRptFrame Frame;

    // ---- picture: the embedded image, or the value of the expression (a BLOB field) ----
    QByteArray Image; // PNG or JPEG bytes
    QString ImageExpression;
    bool KeepAspect = true;

    bool operator==(const TRptObject &) const = default;
};

struct TRptBand
{
    TRptBandKind Kind = TRptBandKind::Data;
    QString Name;
    double Height = 8;
    // The height follows the objects that grow or shrink.
    bool CanGrow = false;
    bool CanShrink = false;
    // Page headers and footers: also on the first / the last page.
    bool PrintOnFirstPage = true;
    bool PrintOnLastPage = true;
    // Headers (data and group): printed again at the top of each page the rows continue on.
    bool ReprintOnNewPage = false;
    // Group headers and data bands: start on a new page (except at the top of one).
    bool StartNewPage = false;
    QList<TRptObject> Objects;
    QList<TRptBand> Children; // child bands, printed after this one in order
    bool operator==(const TRptBand &) const;
};

struct TRptGroup
{
    // A new group starts whenever the value of the condition changes.
    QString Condition;
    TRptBand Header;
    TRptBand Footer;
    bool HasFooter = true;
    // The group's heading goes to the outline of the preview.
    bool Outline = true;
    bool operator==(const TRptGroup &) const = default;
};

struct TRptSortKey
{
    QString Expression;
    bool Descending = false;
    bool operator==(const TRptSortKey &) const = default;
};

struct TRptDataBand
{
    // The band of the rows: its Name names the data band.
    TRptBand Band;
    QString DataSet; // a registered dataset, by name
    TRptRange Range = TRptRange::All;
    // Only rows for which this expression is true (empty: every row).
    QString Filter;
    // The rows are ordered by the groups' conditions (outer first), then by these keys; the order
    // is stable, so rows equal in every key keep the dataset's order.
    bool SortByGroups = true;
    QList<TRptSortKey> Sort;
    // A detail band prints, after each row of its master, the rows whose DetailKey equals the
    // master row's MasterKey.
    QString DetailKey;
    QString MasterKey;
    // The header and footer are printed also when there are no rows.
    bool PrintIfEmpty = false;
    bool HasHeader = false;
    TRptBand Header;
    bool HasFooter = false;
    TRptBand Footer;
    QList<TRptGroup> Groups; // outer first
    QList<TRptDataBand> Details;
    bool operator==(const TRptDataBand &) const;
};

struct TRptPageSetup
{
    QString Paper = QStringLiteral("A4"); // A3, A4, A5, Letter, Legal or Custom
    double Width = 210; // of the sheet as it is printed (landscape: the long side)
    double Height = 297;
    bool Landscape = false;
    double MarginLeft = 20;
    double MarginTop = 10;
    double MarginRight = 10;
    double MarginBottom = 10;
    bool operator==(const TRptPageSetup &) const = default;

    double PrintableWidth() const { return Width - MarginLeft - MarginRight; }
    double PrintableHeight() const { return Height - MarginTop - MarginBottom; }
    // Width and Height from the paper name and orientation (Custom keeps them).
    void ApplyPaper();
};

// A value the user gives before the report is prepared.
struct TRptParameter
{
    QString Name;
    QString Caption;
    TRptParamType Type = TRptParamType::Text;
    // An expression without fields, e.g. "Date" or "INCMONTH(Date, -1)"; empty: no value.
    QString Default;
    bool operator==(const TRptParameter &) const = default;
};

// A named expression of the report, usable by name in any other expression.
struct TRptVariable
{
    QString Name;
    QString Expression;
    bool operator==(const TRptVariable &) const = default;
};

struct TRptReport
{
    QString Description;
    TRptPageSetup Page;
    // The report title comes before the first page header.
    bool TitleBeforeHeader = true;
    QList<TRptParameter> Parameters;
    QList<TRptVariable> Variables;
    bool HasTitle = false;
    TRptBand Title;
    bool HasPageHeader = false;
    TRptBand PageHeader;
    bool HasColumnHeader = false;
    TRptBand ColumnHeader;
    QList<TRptDataBand> Data;
    bool HasSummary = false;
    TRptBand Summary;
    bool HasPageFooter = false;
    TRptBand PageFooter;
    bool operator==(const TRptReport &) const = default;

    bool IsEmpty() const;
};

// The Russian name of a band kind, as the designer shows it ("Заголовок отчета", ...).
QString BandKindName(TRptBandKind kind);
// The band kind's name in the template format ("ReportTitle", ...), and back (false: unknown).
QString BandKindKey(TRptBandKind kind);
bool BandKindFromKey(const QString &key, TRptBandKind &kind);

// Every band of the report in print order (the page footer last), with each band's children
// after it. The pointers stay valid while the report's structure is not changed.
QList<const TRptBand *> AllBands(const TRptReport &report);
QList<TRptBand *> AllBands(TRptReport &report);
// Every data band, masters before their details.
QList<const TRptDataBand *> AllDataBands(const TRptReport &report);
QList<TRptDataBand *> AllDataBands(TRptReport &report);
// The band or the object with the name (case-insensitive); null when there is none.
TRptBand *FindBand(TRptReport &report, const QString &name);
const TRptBand *FindBand(const TRptReport &report, const QString &name);
TRptDataBand *FindDataBand(TRptReport &report, const QString &name);
const TRptDataBand *FindDataBand(const TRptReport &report, const QString &name);
TRptObject *FindObject(TRptReport &report, const QString &name);
// A name not yet taken by a band or an object: the prefix followed by the first free number.
QString UniqueName(const TRptReport &report, const QString &prefix);
