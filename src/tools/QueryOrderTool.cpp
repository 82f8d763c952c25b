/*
 * Adapts the sort-order component to the order tool that a query window talks to. The tool is
 * created before the window has finished its own setup, so nothing is read from the window until
 * Activate() or ShowOrderDialog() calls Bind(). Activate() then learns the column names if the
 * dataset has no fields yet, and switches the order on last.
 */
#include "QueryOrderTool.h"

#include "DataSetTools.h"
#include "GridTools.h"
#include "KDataSet.h"
#include "KDbOrder.h"
#include "KField.h"
#include "SqlHelpers.h"
#include "TmplQuery.h"

namespace {

// No Q_OBJECT: messages name the component by the order's own class.
class TKDbWindowOrder : public TKDbOrder, public IKDbQueryOrder, public IKDbOrderSource
{
public:
    explicit TKDbWindowOrder(TQueryCustomTemplate &window)
        : TKDbOrder(&window)
        , m_window(window)
    {
        // Activation is left to Activate(), which has to bind the dataset and learn the columns
        // first.
        SetAutoActivate(false);
        SetOptions(ooStoreItemsState | ooChangeOptions);
    }

    QObject *ToolObject() override { return this; }
    bool Active() const override { return TKDbOrder::Active(); }
    void Activate() override
    {
        Bind();
        LearnColumns();
        SetActive(true);
    }
    void SetBaseSql(const QString &baseSql) override { m_baseSql = baseSql; }
    QString OrderText() const override { return CurrentOrder(); }
    IKDbOrderSource *OrderSource() override { return this; }

    void SaveToolState() override
    {
        // An order that was not activated has no state of its own to store, so nothing is written
        // for it.
        if (TKDbOrder::Active())
            SaveState();
    }
    bool ShowOrderDialog() override
    {
        Bind();
        return Execute();
    }
    void SetDefaultOrder() override { ResetOrder(); }
    bool SortsBy(const QString &fieldName, bool descending) const override
    {
        // Field orders are coded as numbers: 1 is ascending and 2 is descending, here and in
        // SortBy().
        return GetFieldOrder(fieldName) == (descending ? 2 : 1);
    }
    void SortBy(const QString &fieldName, bool descending) override
    {
        SetFieldOrder(fieldName, descending ? 2 : 1);
    }

private:
    void Bind()
    {
        if (!DataSet())
            SetDataSet(m_window.DataSet());
        // The default order is applied once. A later Activate() or ShowOrderDialog() would
        // otherwise overwrite the order the user has chosen since.
        if (m_bound)
            return;
        m_bound = true;
        SetOrderString(m_window.ToolSetup().DefaultOrder);
        if (m_window.ToolSetup().StoreInIniFile && DataSet())
            SetStoreInIniFile(true);
    }

    // Before the first opening the dataset has no fields: the columns of the query without rows.
    void LearnColumns()
    {
        TKDataSet *ds = DataSet();
        if (!ds || ds->FieldCount() > 0 || ds->Active() || m_baseSql.isEmpty())
            return;
        // The probe needs a TKQuery with a connection; for other datasets the column list stays
        // unknown.
        auto *query = qobject_cast<TKQuery *>(ds);
        if (!query || !query->Connection())
            return;
        // WHERE 1=0 yields the field list without rows, so the cost does not depend on the table's
        // size.
        TKQuery *probe = OpenQuery(query->Connection(),
            QStringLiteral("SELECT * FROM (%1) q WHERE 1=0").arg(m_baseSql), 30);
        QStringList columns;
        for (const TKField *field : probe->Fields())
            columns << field->FieldName();
        FreeQuery(probe);
        SetKnownColumns(columns);
    }

    TQueryCustomTemplate &m_window;
    bool m_bound = false;
    QString m_baseSql;
};

} // namespace

IKDbQueryOrder *CreateQueryOrder(TQueryCustomTemplate &window)
{
    return new TKDbWindowOrder(window);
}
