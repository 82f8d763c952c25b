#pragma once
// What the Excel and CSV exports share: the rows of their column lists, the sources of the
// exported records (a dataset with its grid, or a list view), the choice of records, and the
// parameter sections they keep in the settings file and in parameter files.

#include "KDataSet.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <Qt>
#include <functional>
#include <memory>
#include <vector>

class IKDbSelection;
class QSettings;
class QTableView;
class TKField;

// ---- the column list --------------------------------------------------------------------------

// Alignment codes of a column: 0 left, 1 right, 2 centre.
enum TExpAlignCode : int { eaLeft = 0, eaRight = 1, eaCenter = 2 };
// "по левому краю", "по правому краю", "по центру" in code order.
const QStringList &ExpAlignTexts();
// The text of a code; a code out of range reads as left.
QString ExpAlignText(int code);
int ExpAlignCodeOf(Qt::Alignment alignment);
// A width with two decimals ("12,50").
QString ExpWidthText(double width);
// A width text read leniently (digits, '-' and a decimal separator count); 10 when nothing can
// be read.
double ExpWidthValue(const QString &text);

// One row of an export dialog's column list.
struct TExpColumn
{
    int SourceIndex = -1; // the field's index in the dataset, or the list column's position
    QString PhysicalName; // the dataset field's name, or the list column's caption
    QString Caption; // the header text
    bool Ticked = false;
    int AlignCode = eaLeft;
    QString WidthText;
};
using TExpColumns = QList<TExpColumn>;
// The ticked rows in list order.
TExpColumns TickedColumns(const TExpColumns &columns);
// Ticked rows first in their order, then the others in theirs.
void GatherTickedToTop(TExpColumns &columns);

// ---- the records --------------------------------------------------------------------------------

enum class TExpSendMode { Selected, All };

// One cell as the source gives it.
struct TExpValue
{
    enum class TKind { Null, Number, Boolean, Date, Time, DateTime, Text };
    TKind Kind = TKind::Null;
    double Number = 0; // numbers; the sheet's day number (with the time as fraction) for dates
    bool Boolean = false;
    QString Text; // texts, and dates and numbers the sheet cannot hold as such
};

// Where the exported records come from: a dataset (with its grid when there is one) or a list
// view. Rows are numbers of the source (record indexes, list rows) picked by Rows().
class TExpSource
{
public:
    virtual ~TExpSource();

    // The window the source belongs to and the source, as named in parameter sections.
    virtual QString OwnerName() const = 0;
    virtual QString SourceName() const = 0;
    // The section of the parameters: the format filled with both names upper-cased.
    QString SectionName(const QString &format) const;
    virtual bool IsList() const = 0;

    // The candidate columns, in their first order.
    virtual TExpColumns Columns() const = 0;
    // Every record shown; the selected records when several are picked in a multi-select
    // grid or list, else 1.
    virtual int AllCount() const = 0;
    virtual int SelectedCount() const = 0;
    // The rows of a mode in export order: at most limit of them (-1: no limit) in mode "all";
    // the current record alone when count < 2 in mode "selected", else the picked ones that
    // still exist.
    virtual std::vector<int> Rows(TExpSendMode mode, int count, int limit) const = 0;

    // Binds the exported columns (in order) for reading.
    virtual void Bind(const TExpColumns &exported) = 0;
    // The column's field exists (a list column always does).
    virtual bool Bound(int column) const = 0;
    // A cell as a typed value (texts for the list source).
    virtual void Read(int column, int row, TExpValue &value) const = 0;
    // A cell as text, and whether it is a text-like value (quoted in CSV files).
    virtual void ReadText(int column, int row, QString &text, bool &textLike) const = 0;
    // The sheet's number format of a column's data cells; empty: general.
    virtual QString NumberFormat(int column) const = 0;

    // Around a run: the dataset's controls are disabled meanwhile.
    virtual void BeginRun() { }
    virtual void EndRun() { }
};

// A dataset's records, with the grid that shows them (may be absent).
class TExpDataSetSource final : public TExpSource
{
public:
    TExpDataSetSource(TKDataSet *dataSet, IKDbSelection *grid);
    ~TExpDataSetSource() override;

    TKDataSet *DataSet() const { return m_dataSet; }
    QString OwnerName() const override;
    QString SourceName() const override;
    bool IsList() const override { return false; }
    TExpColumns Columns() const override;
    int AllCount() const override;
    int SelectedCount() const override;
    std::vector<int> Rows(TExpSendMode mode, int count, int limit) const override;
    void Bind(const TExpColumns &exported) override;
    bool Bound(int column) const override;
    void Read(int column, int row, TExpValue &value) const override;
    void ReadText(int column, int row, QString &text, bool &textLike) const override;
    QString NumberFormat(int column) const override;
    void BeginRun() override;
    void EndRun() override;

private:
    QTableView *GridView() const;

    QPointer<TKDataSet> m_dataSet; // not owned
    IKDbSelection *m_grid = nullptr; // not owned; forgotten with its object
    QPointer<QObject> m_gridObject;
    std::vector<TKField *> m_fields; // bound columns; null for a missing field
    bool m_controlsDisabled = false;
};

// The rows of a list view: the caption (position 0) and sub-items (position k).
class TExpListSource final : public TExpSource
{
public:
    explicit TExpListSource(QTreeWidget *list);

    QString OwnerName() const override;
    QString SourceName() const override;
    bool IsList() const override { return true; }
    TExpColumns Columns() const override;
    int AllCount() const override;
    int SelectedCount() const override;
    std::vector<int> Rows(TExpSendMode mode, int count, int limit) const override;
    void Bind(const TExpColumns &exported) override;
    bool Bound(int) const override { return true; }
    void Read(int column, int row, TExpValue &value) const override;
    void ReadText(int column, int row, QString &text, bool &textLike) const override;
    QString NumberFormat(int) const override { return QString(); }

private:
    bool MultiSelect() const;

    QPointer<QTreeWidget> m_list; // not owned
    std::vector<int> m_columns; // list column of each bound column
};

// The name of the window an object belongs to (its form, else its owner), for the sections.
QString ExpOwnerNameOf(const QObject *object);

// ---- parameter sections -------------------------------------------------------------------------

// Where parameters are read from: the settings file when the dialog opens, or a parameter file
// the user chose.
enum class TExpParamOrigin { SettingsFile, ChosenFile };

// One section of the settings file or of a parameter file the user chose. Reading refuses a
// file that is not a plain settings text of reasonable size, and texts longer than a cell;
// writing replaces the file in one step.
class TExpParamSection
{
public:
    // Raises EKadrixException with the reason when the file cannot be used.
    TExpParamSection(const QString &fileName, const QString &section);
    ~TExpParamSection();

    QString FileName() const { return m_fileName; }
    bool Exists() const;
    // Null when the key is missing; raises for a text longer than a cell.
    QString Value(const QString &key) const;
    bool BoolValue(const QString &key, bool defaultValue) const;
    // The default when missing, not a number or outside the range.
    int IntValue(const QString &key, int defaultValue, int minimum, int maximum) const;
    void Remove(const QString &key);

    // Writing: the section erased, then the keys; Flush writes the file (raises on failure).
    // With wholeFile, the file keeps nothing but this section.
    void Erase(bool wholeFile);
    void SetValue(const QString &key, const QString &value);
    void SetBool(const QString &key, bool value);
    void Flush();

private:
    QString m_fileName;
    QString m_section;
    std::unique_ptr<QSettings> m_settings;
};

// "Item_%d" values of a column list ("source index;physical name;caption;...", `tail` words after
// the caption), loaded into the rows: a row named by its source index and physical name moves
// to the item's position and takes the words; an item naming no row, or not of that form, is
// removed from the section when removeStale. A failure of one item is reported with its number
// and the rest go on.
using TExpItemApply = std::function<void(TExpColumn &row, const QStringList &tail)>;
void LoadExpItems(TExpParamSection &section, TExpColumns &rows, int tail, bool removeStale,
    const TExpItemApply &apply);
// The source index and physical name words of an item, then the caption and the tail.
QString ExpItemText(const TExpColumn &row, const QStringList &tail);

// Reads a tick word: "-1" or "1" true, "0" false; the default otherwise.
bool ExpTickValue(const QString &word, bool defaultValue);
