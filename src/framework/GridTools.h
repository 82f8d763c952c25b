#pragma once
// What the grid windows need of the tools that higher layers put on them: search and locate,
// column views, the group updater, attachments, the import wizard, the report catalogue, the
// record print, and the filter and sort order of query windows.
//
// A window holds one pointer per tool, null while no layer provides it; the actions of a tool
// stay disabled while its pointer is null. Each tool is a QObject owned by its window
// (ToolObject()); the window forgets the pointer when that object is destroyed. A layer that
// provides a tool registers its factory in KDbGridToolFactories() at start-up: every grid window
// built afterwards asks the factory for its own instance in its constructor, so a concrete window
// can configure the tool in its own constructor. The exports, statistics and grouping are reached
// through the record editor (KDbEditorTools in KDbEditor.h).

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;
class TDbCustomTemplate;
class TKConnection;
class TKDataSet;
class TKDbEditor;
class TQueryCustomTemplate;
class IKDbFilterSource;
class IKDbOrderSource;
class IKDbStatusFilter;

// How a window wants its tools set up; the tools read it when a layer provides them.
struct TKDbToolSetup
{
    bool StoreInIniFile = false; // the tools keep their state in the tool settings file
    QString FindDefaultField;
    QString FindKeyField;
    QString FindListFields; // ';'-separated
    QString LocateDefaultField;
    QString DefaultOrder; // the order's default text, e.g. "id_teams, id_posts, fio"
};

// One item of a query filter as a window declares it (the filter builds its items from these).
struct TKDbFilterItemDef
{
    QString FieldName;
    QString ItemClass; // TKDFIntegerItem, TKDFStringItem, TKDFDateItem, TKDFListLinkItem
    QString Caption; // empty: the field's display label
    bool Enabled = true;
    bool Active = false; // in force by default
    QString CompareMode; // e.g. emdEqual, emdLast180Days, emsEqual; empty: the item's own
    // list items: the reference table (a dataset of the data module), or its table name for
    // a table of the filter's own, opened with the filter
    QPointer<TKDataSet> LookupDataSet;
    QString LookupTable;
    QString LookupKey;
    QString LookupFields; // ';'-separated
    QString LookupCaptions; // ';'-separated
    QString DefaultSelection; // a condition on the lookup table, or "*" for every entry
    QString KeyDelimiter = QStringLiteral(",");
    QString LookupDelimiter = QStringLiteral("; ");
    // fixed-list items (TKDFStringListItem): the entries' texts; their codes are their indexes
    QStringList Strings;
};

// One column of the group updater as a window declares it.
struct TKDbUpdaterItemDef
{
    QString FieldName;
    // TKDUNullItem, TKDUBooleanItem, TKDUIntegerItem, TKDUInt64Item, TKDUColorItem,
    // TKDUFloatItem, TKDUDateTimeItem, TKDUStringItem, TKDUStringListItem, TKDULinkComboItem
    QString ItemClass;
    QString Caption; // empty: the field's display label
    // link items
    QString LookupTable;
    QString KeyField;
    QString LookupField;
    int InitialValue = 0; // the value an integer, colour or link item starts with
    // Boolean items: the texts of the two values (empty: the item's own)
    QString TrueText;
    QString FalseText;
    // string-list items: the texts shown and the texts written; string items: suggestions
    QStringList Strings;
    QStringList Values;
};

// KDbFind (searches with their history) and KDbLocate (go to a value).
class IKDbSearchTool
{
public:
    virtual ~IKDbSearchTool() = default;
    virtual QObject *ToolObject() = 0;
    virtual bool Active() const = 0;
    // The tool is bound to a dataset: only then its state is loaded.
    virtual bool HasDataSet() const = 0;
    // Reads the stored state (an auto-activated tool becomes active) / writes it.
    virtual void LoadToolState() = 0;
    virtual void SaveToolState() = 0;
    // The tool's dialog; with a field name the search is made in that field.
    virtual void Execute(const QString &fieldName) = 0;
};

// KDbGridTuner: named column views of the grid.
class IKDbColumnViews
{
public:
    virtual ~IKDbColumnViews() = default;
    virtual QObject *ToolObject() = 0;
    virtual bool Active() const = 0;
    virtual void LoadToolState() = 0;
    virtual void SaveToolState() = 0;
    // The column views dialog; true after OK.
    virtual bool ShowSetupDialog() = 0;
    // Drops the user's column settings and shows the default columns.
    virtual void RestoreDefaultColumns() = 0;
    virtual QStringList ViewNames() const = 0;
    virtual int CurrentView() const = 0;
    virtual void SetCurrentView(int index) = 0;
    // The window's handler, called by the tool whenever its views or the current view changed.
    virtual void SetViewsChangedHandler(std::function<void()> handler) = 0;
};

// KDbUpdater: sets chosen columns in many records at once.
class IKDbGroupUpdater
{
public:
    virtual ~IKDbGroupUpdater() = default;
    virtual QObject *ToolObject() = 0;
    virtual bool HasItems() const = 0;
    // The group edit of the selected records; true when records were changed.
    virtual bool GroupEdit() = 0;
    // The user's choice of default values for new records; true after OK.
    virtual bool SelectDefaultValues() = 0;
    // Writes the chosen default values into the record being created.
    virtual void WriteDefaultValues(bool &Complete) = 0;
    // The window's columns of the group change.
    virtual void DefineItems(const QList<TKDbUpdaterItemDef> &) { }
};

// Files attached to the records, with the counter query behind the grid's attachment column.
class IKDbAttachments
{
public:
    virtual ~IKDbAttachments() = default;
    virtual QObject *ToolObject() = 0;
    // Adds the counter field to the (closed) dataset.
    virtual void PrepareDataSet(TKDataSet *dataSet) = 0;
    // Creates the counter query on the first call, refreshes it afterwards; raises on failure.
    virtual void LoadCounter() = 0;
    virtual void FreeCounter() = 0;
    // The attachments of the current record; true when the user changed them.
    virtual bool ShowAttachments(int tag, bool canModify) = 0;
    // Deletes the attachments of the current record; false refuses the record's deletion.
    virtual bool DeleteAttachments() = 0;
};

// The import wizard over the window's record editor.
class IKDbImportWizard
{
public:
    virtual ~IKDbImportWizard() = default;
    virtual QObject *ToolObject() = 0;
    // New records get ownerId as their owner (0: none).
    virtual void Execute(TKDbEditor *editor, int ownerId) = 0;
};

// What the report catalogue is opened with.
struct TKDbReportRequest
{
    TKConnection *Connection = nullptr; // not owned
    QWidget *Window = nullptr; // not owned
    QList<QPointer<TKDataSet>> DataSets;
    bool ReportsEditable = true;
    QString ExportPath;
    QStringList Variables; // name=value lines
    QString FilterUser;
    QString FilterTree;
    int Tag = 0;
    QString Name;
};

class IKDbReportCatalogue
{
public:
    virtual ~IKDbReportCatalogue() = default;
    virtual QObject *ToolObject() = 0;
    virtual void Execute(const TKDbReportRequest &request) = 0;
};

// The print of the current record.
class IKDbRecordPrint
{
public:
    virtual ~IKDbRecordPrint() = default;
    virtual QObject *ToolObject() = 0;
    virtual void Execute(TKDataSet *dataSet) = 0;
};

// KDbFilter of query windows: its condition goes into the query's WHERE clause.
class IKDbQueryFilter
{
public:
    virtual ~IKDbQueryFilter() = default;
    virtual QObject *ToolObject() = 0;
    virtual bool Active() const = 0;
    virtual void SaveToolState() = 0;
    virtual IKDbFilterSource *FilterSource() = 0;
    virtual IKDbStatusFilter *StatusFilter() = 0;
    // The description of the conditions in force.
    virtual QString GetText() const = 0;
    // The date-literal format of SQL conditions and the case switch of the connection.
    virtual void SetDateFormatWhere(const QString &format) = 0;
    virtual void SetUpperEnabled(bool enabled) = 0;
    // The filter dialog; true after OK. Without a dialog the action that opens it is disabled.
    virtual bool HasFilterDialog() const { return true; }
    virtual bool ShowFilterDialog() = 0;
    virtual void SetDefaultFilter() = 0;
    virtual void ClearFilter() = 0;
    // A condition on the keys (with its description) added to the filter's own.
    virtual void SetKeys(const QString &keysWhere, const QString &keysText) = 0;
    // The window's items; an item switched off takes no part in the condition.
    virtual void DefineItems(const QList<TKDbFilterItemDef> &) { }
    virtual void SetItemEnabled(const QString &, bool) { }
};

// KDbOrder of query windows: its text goes into the query's ORDER BY clause.
class IKDbQueryOrder
{
public:
    virtual ~IKDbQueryOrder() = default;
    virtual QObject *ToolObject() = 0;
    virtual bool Active() const = 0;
    virtual void SaveToolState() = 0;
    virtual IKDbOrderSource *OrderSource() = 0;
    // The order dialog; true after OK.
    virtual bool ShowOrderDialog() = 0;
    virtual void SetDefaultOrder() = 0;
    // The order sorts by the field first, in that direction.
    virtual bool SortsBy(const QString &fieldName, bool descending) const = 0;
    virtual void SortBy(const QString &fieldName, bool descending) = 0;
    // The query text the order is put after, given before every opening: before the first one
    // the order learns the query's columns from it, so that a stored column that is gone never
    // reaches SQL.
    virtual void SetBaseSql(const QString &) { }
};

// One slot of a window: the tool, forgotten when its object is destroyed.
template <class Tool> class TKDbToolSlot
{
public:
    Tool *get() const { return m_object ? m_tool : nullptr; }
    void set(Tool *tool)
    {
        m_tool = tool;
        m_object = tool ? tool->ToolObject() : nullptr;
    }
    explicit operator bool() const { return get() != nullptr; }
    Tool *operator->() const { return get(); }

private:
    Tool *m_tool = nullptr; // owned by the window through m_object
    QPointer<QObject> m_object;
};

// Factories of the tools; an empty one gives no tool. The created tool's object must be owned by
// the window it is made for.
struct TKDbGridToolFactories
{
    std::function<IKDbSearchTool *(TDbCustomTemplate &window)> Search;
    std::function<IKDbSearchTool *(TDbCustomTemplate &window)> Locate;
    std::function<IKDbColumnViews *(TDbCustomTemplate &window)> ColumnViews;
    std::function<IKDbGroupUpdater *(TDbCustomTemplate &window)> GroupUpdater;
    std::function<IKDbAttachments *(TDbCustomTemplate &window)> Attachments;
    std::function<IKDbImportWizard *(TDbCustomTemplate &window)> ImportWizard;
    std::function<IKDbReportCatalogue *(TDbCustomTemplate &window)> ReportCatalogue;
    std::function<IKDbRecordPrint *(TDbCustomTemplate &window)> RecordPrint;
    std::function<IKDbQueryFilter *(TQueryCustomTemplate &window)> Filter;
    std::function<IKDbQueryOrder *(TQueryCustomTemplate &window)> Order;
};

// The process-wide factories, filled by the layers that provide the tools.
TKDbGridToolFactories &KDbGridToolFactories();
