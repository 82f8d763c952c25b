/*
 * Flattens the template's tree of bands into lists of pointers, and builds the searches by name
 * and the choice of a free name on those lists. The collectors are templates, so one walk serves
 * both constant and changeable reports, and the order in which they append is the order the
 * callers get. Two constant tables supply the paper sizes and the names of the band kinds.
 */
#include "RptTemplate.h"

#include <QSet>

namespace {

// A sheet in millimetres, held upright; ApplyPaper swaps the sides for landscape.
struct TPaperSize
{
    const char *name;
    double width;
    double height;
};

const TPaperSize kPapers[] = {
    { "A3", 297, 420 },
    { "A4", 210, 297 },
    { "A5", 148, 210 },
    { "Letter", 215.9, 279.4 },
    { "Legal", 215.9, 355.6 },
};

// The key is matched exactly when a kind is looked up from text, so a changed key is no longer
// recognised in its old spelling. The name is UTF-8 text for display.
struct TKindName
{
    TRptBandKind kind;
    const char *key;
    const char *name;
};

const TKindName kKindNames[] = {
    { TRptBandKind::ReportTitle, "ReportTitle", "Заголовок отчета" },
    { TRptBandKind::PageHeader, "PageHeader", "Верхний колонтитул" },
    { TRptBandKind::ColumnHeader, "ColumnHeader", "Заголовок колонок" },
    { TRptBandKind::ReportSummary, "ReportSummary", "Подвал отчета" },
    { TRptBandKind::PageFooter, "PageFooter", "Нижний колонтитул" },
    { TRptBandKind::DataHeader, "DataHeader", "Заголовок данных" },
    { TRptBandKind::GroupHeader, "GroupHeader", "Заголовок группы" },
    { TRptBandKind::Data, "Data", "Данные" },
    { TRptBandKind::GroupFooter, "GroupFooter", "Подвал группы" },
    { TRptBandKind::DataFooter, "DataFooter", "Подвал данных" },
    { TRptBandKind::Child, "Child", "Дочерний бэнд" },
};

// Goes depth first: a band A with children B and C, where B has a child D, gives A, B, D, C.
template <class Band> void addWithChildren(QList<Band *> &list, Band &band)
{
    list << &band;
    for (auto &child : band.Children)
        addWithChildren(list, child);
}

// For groups G1 (outer) and G2 the order is: header, G1 header, G2 header, rows, details, G2
// footer, G1 footer, footer. Each detail puts its own complete sequence in the middle.
template <class Data, class Band> void addDataBands(QList<Band *> &list, Data &data)
{
    if (data.HasHeader)
        addWithChildren(list, data.Header);
    for (auto &group : data.Groups)
        addWithChildren(list, group.Header);
    addWithChildren(list, data.Band);
    for (auto &detail : data.Details)
        addDataBands(list, detail);
    // Groups are stored outer first, so walking backwards closes the inner ones first.
    for (auto it = data.Groups.rbegin(); it != data.Groups.rend(); ++it) {
        if (it->HasFooter)
            addWithChildren(list, it->Footer);
    }
    if (data.HasFooter)
        addWithChildren(list, data.Footer);
}

// A band whose Has flag is off is left out even if its struct is filled in, so the searches do not
// find it and UniqueName does not count its names. Band appears only in the result and cannot be
// deduced, so callers spell out both types.
template <class Report, class Band> QList<Band *> collectBands(Report &report)
{
    QList<Band *> list;
    if (report.HasTitle && report.TitleBeforeHeader)
        addWithChildren(list, report.Title);
    if (report.HasPageHeader)
        addWithChildren(list, report.PageHeader);
    if (report.HasTitle && !report.TitleBeforeHeader)
        addWithChildren(list, report.Title);
    if (report.HasColumnHeader)
        addWithChildren(list, report.ColumnHeader);
    for (auto &data : report.Data)
        addDataBands(list, data);
    if (report.HasSummary)
        addWithChildren(list, report.Summary);
    if (report.HasPageFooter)
        addWithChildren(list, report.PageFooter);
    return list;
}

// Appends the master before going into its details, at any depth.
template <class Data> void collectData(QList<Data *> &list, Data &data)
{
    list << &data;
    for (auto &detail : data.Details)
        collectData(list, detail);
}

} // namespace

// Defined here, where the types they hold in lists are complete.
bool TRptBand::operator==(const TRptBand &) const = default;
bool TRptDataBand::operator==(const TRptDataBand &) const = default;

// For a known paper the table decides the size, whatever Width and Height held: "a4" in landscape
// becomes "A4", 297 by 210. The orientation must be set before the call.
void TRptPageSetup::ApplyPaper()
{
    for (const TPaperSize &p : kPapers) {
        if (Paper.compare(QLatin1String(p.name), Qt::CaseInsensitive) != 0)
            continue;
        Paper = QLatin1String(p.name);
        Width = Landscape ? p.height : p.width;
        Height = Landscape ? p.width : p.height;
        return;
    }
    // Any name not in the table ends up here. A custom 100 by 150 sheet in landscape becomes 150
    // by 100; a second call changes nothing, as the sides already fit.
    Paper = QStringLiteral("Custom");
    // A custom sheet turned keeps its long side where the orientation says.
    if ((Landscape && Width < Height) || (!Landscape && Width > Height))
        std::swap(Width, Height);
}

// Only bands count: a report with just parameters, variables or a description is still empty.
bool TRptReport::IsEmpty() const
{
    return !HasTitle && !HasPageHeader && !HasColumnHeader && Data.isEmpty() && !HasSummary
        && !HasPageFooter;
}

QString BandKindName(TRptBandKind kind)
{
    for (const TKindName &k : kKindNames) {
        if (k.kind == kind)
            return QString::fromUtf8(k.name);
    }
    return QString();
}

QString BandKindKey(TRptBandKind kind)
{
    for (const TKindName &k : kKindNames) {
        if (k.kind == kind)
            return QString::fromLatin1(k.key);
    }
    return QString();
}

// On an unknown key the caller's kind keeps its value, so the result must be checked.
bool BandKindFromKey(const QString &key, TRptBandKind &kind)
{
    for (const TKindName &k : kKindNames) {
        if (key == QLatin1String(k.key)) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

QList<const TRptBand *> AllBands(const TRptReport &report)
{
    return collectBands<const TRptReport, const TRptBand>(report);
}

// Walking a changeable report detaches lists it shares with a copy (Qt's implicit sharing), so
// edits through these pointers do not reach the copy.
QList<TRptBand *> AllBands(TRptReport &report)
{
    return collectBands<TRptReport, TRptBand>(report);
}

QList<const TRptDataBand *> AllDataBands(const TRptReport &report)
{
    QList<const TRptDataBand *> list;
    for (const TRptDataBand &data : report.Data)
        collectData(list, data);
    return list;
}

QList<TRptDataBand *> AllDataBands(TRptReport &report)
{
    QList<TRptDataBand *> list;
    for (TRptDataBand &data : report.Data)
        collectData(list, data);
    return list;
}

// If names repeat, the first band in print order wins. Child bands are searched too.
TRptBand *FindBand(TRptReport &report, const QString &name)
{
    for (TRptBand *band : AllBands(report)) {
        if (band->Name.compare(name, Qt::CaseInsensitive) == 0)
            return band;
    }
    return nullptr;
}

const TRptBand *FindBand(const TRptReport &report, const QString &name)
{
    // Dropping const selects the other overload rather than calling this one again; the result is
    // const once more for the caller.
    return FindBand(const_cast<TRptReport &>(report), name);
}

// A data band goes by the name of its row band, so FindBand with the same name can return that
// inner band.
TRptDataBand *FindDataBand(TRptReport &report, const QString &name)
{
    for (TRptDataBand *data : AllDataBands(report)) {
        if (data->Band.Name.compare(name, Qt::CaseInsensitive) == 0)
            return data;
    }
    return nullptr;
}

const TRptDataBand *FindDataBand(const TRptReport &report, const QString &name)
{
    return FindDataBand(const_cast<TRptReport &>(report), name);
}

TRptObject *FindObject(TRptReport &report, const QString &name)
{
    for (TRptBand *band : AllBands(report)) {
        for (TRptObject &object : band->Objects) {
            if (object.Name.compare(name, Qt::CaseInsensitive) == 0)
                return &object;
        }
    }
    return nullptr;
}

QString UniqueName(const TRptReport &report, const QString &prefix)
{
    // Bands and objects share one set of names, in upper case because the searches ignore case.
    QSet<QString> taken;
    for (const TRptBand *band : AllBands(report)) {
        taken.insert(band->Name.toUpper());
        for (const TRptObject &object : band->Objects)
            taken.insert(object.Name.toUpper());
    }
    // Takes the lowest gap: with Text1 and text3 taken, the prefix "Text" gives Text2. The set is
    // finite, so the loop ends.
    for (int n = 1;; ++n) {
        const QString name = prefix + QString::number(n);
        if (!taken.contains(name.toUpper()))
            return name;
    }
}
