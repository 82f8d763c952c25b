#pragma once
// A prepared report: its pages as they print, each a list of placed items (texts, lines,
// rectangles, pictures) in millimetres from the sheet's top-left corner, with the styles and
// pictures they share, and the outline of its groups. Every output — the preview, print, PDF,
// pictures and the exports — is made from it.
//
// A prepared report can be saved and opened again ("KRPD" file: the same framing as templates,
// bounded when read).

#include "RptTemplate.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

struct TRptDocStyle
{
    TRptFont Font;
    QColor TextColor = Qt::black;
    QColor Fill;
    TRptHAlign HAlign = TRptHAlign::Left;
    TRptVAlign VAlign = TRptVAlign::Top;
    bool WordWrap = true;
    TRptFrame Frame;
    double Padding = 0.5;
    bool operator==(const TRptDocStyle &) const = default;
};

enum class TRptItemKind : quint8 { Text, Line, Rect, Image };

struct TRptItem
{
    enum Flag : quint8 {
        SingleLine = 1, // the text fits on one line of its box
        Numeric = 2, // the text shows Number (one numeric value)
        TotalPages = 4, // the text holds the total-pages mark until the report is finished
        KeepAspect = 8, // a picture keeps its proportions, centred in its box
    };
    float X = 0;
    float Y = 0;
    float W = 0;
    float H = 0;
    float TextW = 0; // a single-line text's width (mm), as it was measured
    TRptItemKind Kind = TRptItemKind::Text;
    quint8 Flags = 0;
    quint16 Style = 0;
    qint32 Image = -1;
    double Number = 0;
    QString Text;
};

struct TRptDocPage
{
    double Width = 210;
    double Height = 297;
    std::vector<TRptItem> Items;
};

struct TRptOutlineEntry
{
    QString Text;
    int Level = 0;
    int Page = 0; // 0-based
    double Y = 0;
};

class TRptDocument
{
public:
    TRptDocument();
    ~TRptDocument();

    QString Name;
    std::vector<TRptDocPage> Pages;
    std::vector<TRptOutlineEntry> Outline;

    int PageCount() const { return int(Pages.size()); }
    // The index of an equal style, added when new (at most 65,535).
    int AddStyle(const TRptDocStyle &style);
    const TRptDocStyle &Style(int index) const { return m_styles.at(size_t(index)); }
    int StyleCount() const { return int(m_styles.size()); }
    // The index of the same picture bytes, added when new.
    int AddImage(const QByteArray &encoded);
    int ImageCount() const { return int(m_images.size()); }
    const QByteArray &ImageData(int index) const { return m_images.at(size_t(index)); }
    // Decoded once and kept; a null image for bytes that are no picture.
    QImage Image(int index) const;

    // The prepared report's own file form.
    QByteArray Save() const;
    // Raises ERptError "Файл подготовленного отчета \"<name>\": <reason>".
    static std::unique_ptr<TRptDocument> Load(const QByteArray &data, const QString &fileName);

private:
    std::vector<TRptDocStyle> m_styles;
    QHash<QByteArray, int> m_styleIndex;
    std::vector<QByteArray> m_images;
    QHash<QByteArray, int> m_imageIndex; // by hash of the bytes
    mutable QHash<int, QImage> m_decoded;
};

// The mark that stands for the total page count until the report is finished.
inline constexpr char16_t kRptTotalPagesMark = u'\uE000';
