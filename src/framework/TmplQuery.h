#pragma once
// Grid windows over a query: the filter's condition goes into the query's WHERE clause and the
// sort order's text into its ORDER BY clause (OpenFilteredQuery), the filter's description into
// the third status panel, and the filter and order actions reload the window. Refresh reloads
// the window as well. TQueryTemplate adds the standard tool-bar buttons.
//
// A concrete window sets its query (SetDataSet) and its base SQL text (BaseSql, for example
// "SELECT * FROM users"); OpenData then reopens the query keeping its "id" position. The filter
// and the order are tools of a higher layer (GridTools.h): null until a layer provides them,
// with their actions disabled meanwhile.

#include "TmplDb.h"

class TKQuery;

class TQueryCustomTemplate : public TDbCustomTemplate
{
    Q_OBJECT
public:
    explicit TQueryCustomTemplate(QWidget *parent = nullptr);
    ~TQueryCustomTemplate() override;

    QAction *FilterUser = nullptr;
    QAction *FilterDefault = nullptr;
    QAction *FilterSelected = nullptr;
    QAction *FilterNone = nullptr;
    QAction *SortUser = nullptr;
    QAction *SortDefault = nullptr;
    QAction *SetCurrOrderAsc = nullptr;
    QAction *SetCurrOrderDesc = nullptr;

    IKDbQueryFilter *KDbFilter() const { return m_filter.get(); }
    // Links the filter status to the filter as well.
    void SetKDbFilter(IKDbQueryFilter *filter);
    // The filter's items as the window declares them; handed to the filter when there is one.
    const QList<TKDbFilterItemDef> &FilterItems() const { return m_filterItems; }
    void SetFilterItems(const QList<TKDbFilterItemDef> &items);
    // Switches an item on or off (an unknown field changes nothing).
    void SetFilterItemEnabled(const QString &fieldName, bool enabled);
    const TKDbFilterItemDef *FilterItem(const QString &fieldName) const;
    IKDbQueryOrder *KDbOrder() const { return m_order.get(); }
    void SetKDbOrder(IKDbQueryOrder *order) { m_order.set(order); }

    // The query's text without WHERE and ORDER BY.
    QString BaseSql() const { return m_baseSql; }
    void SetBaseSql(const QString &sql) { m_baseSql = sql; }
    // A condition always added to the filter's (empty: none); a program-built SQL condition.
    QString ExtraCondition() const { return m_extraCondition; }
    void SetExtraCondition(const QString &condition) { m_extraCondition = condition; }

    // Reopens the query from the base SQL, the filter and the order, keeping its "id" position.
    bool OpenFilteredQuery(TKQuery *query, const QString &baseSql,
        const QString &extraCondition = QString(), int tag = 0);

    bool OpenData() override;
    bool LoadSucceeded() override;
    QString GetFilterUserText() override;

protected:
    void LoadFormSettings() override;
    void SaveFormSettings() override;
    void CloseData() override;

    QList<QAction *> DataMenuItems() const override;
    QList<QAction *> TitleMenuItems() const override;

    void RefreshExecute() override;
    // Re-opens the query after its filter or order changed (here: the whole window's data).
    virtual void ReloadQuery();
    virtual void FilterUserExecute();
    // The filter actions' rule, and the filter has a dialog.
    virtual void FilterUserUpdate(QAction *action);
    virtual void FilterDefaultExecute();
    virtual void FilterSelectedExecute();
    virtual void FilterSelectedUpdate(QAction *action);
    virtual void FilterNoneExecute();
    // The filter actions without a rule of their own: idle and the filter active.
    virtual void FilterActionUpdate(QAction *action);
    virtual void SortUserExecute();
    virtual void SortDefaultExecute();
    virtual void SortActionUpdate(QAction *action);
    virtual void SetCurrOrderExecute(bool descending);
    virtual void SetCurrOrderUpdate(QAction *action, bool descending);

private:
    // The date format for SQL conditions and the case switch of the connection settings.
    void ApplyConnectionOptions();

    TKDbToolSlot<IKDbQueryFilter> m_filter;
    TKDbToolSlot<IKDbQueryOrder> m_order;
    QList<TKDbFilterItemDef> m_filterItems;
    QString m_baseSql;
    QString m_extraCondition;
};

// The grid window over a query, with the standard tool-bar buttons.
class TQueryTemplate : public TQueryCustomTemplate
{
    Q_OBJECT
public:
    explicit TQueryTemplate(QWidget *parent = nullptr);
    ~TQueryTemplate() override;
};
