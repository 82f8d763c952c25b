#pragma once
// The filter of a query window (KDbFilter): a TKDbFilter on the window's dataset with the items
// the window declares (TKDbFilterItemDef), reached by the window through the interfaces of
// GridTools.h. The filter is bound to the window's dataset and set up for its template the
// first time it is needed, since the concrete window names its dataset after the templates have
// asked for the tool.

#include "DataSetTools.h"
#include "GridTools.h"
#include "KDbStatus.h"

#include <QObject>
#include <QPointer>

class TKDbFilter;
class TKDFItem;
class TKTable;
class TQueryCustomTemplate;

class TKDbFilterTool : public QObject,
                       public IKDbQueryFilter,
                       public IKDbFilterSource,
                       public IKDbStatusFilter
{
    Q_OBJECT
public:
    // Owned by the window, like its filter.
    explicit TKDbFilterTool(TQueryCustomTemplate &window);
    ~TKDbFilterTool() override;

    TKDbFilter *Filter() const;

    // IKDbQueryFilter
    QObject *ToolObject() override { return this; }
    bool Active() const override;
    void SaveToolState() override;
    IKDbFilterSource *FilterSource() override { return this; }
    IKDbStatusFilter *StatusFilter() override { return this; }
    QString GetText() const override;
    void SetDateFormatWhere(const QString &format) override;
    void SetUpperEnabled(bool enabled) override;
    bool HasFilterDialog() const override;
    bool ShowFilterDialog() override;
    void SetDefaultFilter() override;
    void ClearFilter() override;
    void SetKeys(const QString &keysWhere, const QString &keysText) override;
    void DefineItems(const QList<TKDbFilterItemDef> &items) override;
    void SetItemEnabled(const QString &fieldName, bool enabled) override;

    // IKDbFilterSource
    void Activate() override;
    QString SqlCondition() const override;

    // IKDbStatusFilter
    QObject *StatusFilterObject() override { return this; }
    bool FilterActive() const override { return Active(); }

private:
    // Binds the filter to the window's dataset and sets it up for the window's template.
    void Bind();
    TKDFItem *CreateItem(const TKDbFilterItemDef &def);
    // The reference table of a list item: the declared dataset, or a table of the tool's own.
    TKDataSet *LookupTableOf(const TKDbFilterItemDef &def);

    // The description, read by the status texts at every move of the cursor: made once after
    // each change of the filter (the window re-opens its query after each).
    void Changed() const { m_textValid = false; }

    QPointer<TQueryCustomTemplate> m_window;
    QPointer<TKDbFilter> m_filter; // owned by the window
    QList<QPointer<TKTable>> m_ownTables; // owned by this tool
    bool m_bound = false;
    mutable QString m_text;
    mutable bool m_textValid = false;
};

// The factory of InstallGridTools().
IKDbQueryFilter *CreateQueryFilterTool(TQueryCustomTemplate &window);
