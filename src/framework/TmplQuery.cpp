/*
 * Turns a base SQL text, an extra condition and two optional tools, a filter and a sort order,
 * into the query a grid window shows. The constructor creates the commands first and then installs
 * the tools whose factories are registered. A command changes its tool and then calls ReloadQuery;
 * OpenData hands the base text and the tools' current sources to OpenFilteredQuery. Either tool
 * may be null, so the code tests it before use. The window keeps its own list of filter items,
 * from which a filter installed later is set up.
 */
#include "TmplQuery.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "DataSetTools.h"
#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbStatus.h"
#include "KField.h"
#include "KStatusBar.h"
#include "SqlHelpers.h"

#include <QAction>
#include <QToolBar>

namespace {

// The window's default order while no order tool is there.
class TFixedOrder : public IKDbOrderSource
{
public:
    // Keeps its own copy of the text, so it does not depend on the lifetime of the settings it
    // came from.
    explicit TFixedOrder(const QString &text)
        : m_text(text)
    { }
    bool Active() const override { return true; }
    void Activate() override { }
    QString OrderText() const override { return m_text; }

private:
    QString m_text;
};

} // namespace

TQueryCustomTemplate::TQueryCustomTemplate(QWidget *parent)
    : TDbCustomTemplate(parent)
{
    // The filter's description takes the rest of the status bar.
    StatusBar->addPanel(0);
    KDbFilterStatus->SetPanel_DbFilter(2);

    // These two wrappers serve the actions whose state depends on nothing but their tool. They
    // call virtual methods, so a derived window can change the rule without creating the actions
    // again.
    const auto filterUpdate = [this](QAction *a) { FilterActionUpdate(a); };
    const auto sortUpdate = [this](QAction *a) { SortActionUpdate(a); };
    FilterUser = AddAction(
        QStringLiteral("FilterUser"), QStringLiteral("Фильтр пользователя..."),
        { QKeySequence(Qt::Key_F8) }, QStringLiteral("Настройка условий отбора записей"),
        diFilterUser, [this] { FilterUserExecute(); }, [this](QAction *a) { FilterUserUpdate(a); });
    FilterDefault = AddAction(
        QStringLiteral("FilterDefault"), QStringLiteral("Фильтр \"по умолчанию\""),
        { QKeySequence(Qt::CTRL | Qt::Key_F8) },
        QStringLiteral("Восстановить условия отбора по умолчанию"), diFilterDefault,
        [this] { FilterDefaultExecute(); }, filterUpdate);
    FilterSelected = AddAction(
        QStringLiteral("FilterSelected"), QStringLiteral("Фильтр \"по выделению\""),
        { QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F8) },
        QStringLiteral("Оставить только выделенные записи"), diFilterSelected,
        [this] { FilterSelectedExecute(); }, [this](QAction *a) { FilterSelectedUpdate(a); });
    FilterNone = AddAction(
        QStringLiteral("FilterNone"), QStringLiteral("Без фильтра"),
        { QKeySequence(Qt::ALT | Qt::Key_F8) }, QStringLiteral("Показать все записи"), diFilterNone,
        [this] { FilterNoneExecute(); }, filterUpdate);
    SortUser = AddAction(
        QStringLiteral("SortUser"), QStringLiteral("Сортировка..."), { QKeySequence(Qt::Key_F9) },
        QStringLiteral("Настройка порядка записей"), diSortUser, [this] { SortUserExecute(); },
        sortUpdate);
    SortDefault = AddAction(
        QStringLiteral("SortDefault"), QStringLiteral("Сортировка \"по умолчанию\""),
        { QKeySequence(Qt::CTRL | Qt::Key_F9) },
        QStringLiteral("Восстановить порядок записей по умолчанию"), diSortDefault,
        [this] { SortDefaultExecute(); }, sortUpdate);
    SetCurrOrderAsc = AddAction(
        QStringLiteral("SetCurrOrderAsc"), QStringLiteral("По возрастанию"), {},
        QStringLiteral("Упорядочить записи по возрастанию значений столбца"), diSortAsc,
        [this] { SetCurrOrderExecute(false); },
        [this](QAction *a) { SetCurrOrderUpdate(a, false); });
    SetCurrOrderDesc = AddAction(
        QStringLiteral("SetCurrOrderDesc"), QStringLiteral("По убыванию"), {},
        QStringLiteral("Упорядочить записи по убыванию значений столбца"), diSortDesc,
        [this] { SetCurrOrderExecute(true); }, [this](QAction *a) { SetCurrOrderUpdate(a, true); });
    FilterUser->setIconText(QStringLiteral("Фильтр"));
    // SetCurrOrderUpdate marks the current direction with setChecked, and an action shows that
    // mark only when it is checkable.
    for (QAction *a : { SetCurrOrderAsc, SetCurrOrderDesc })
        a->setCheckable(true);

    // The actions must exist by now, because DataMenuItems and TitleMenuItems return their
    // pointers by value. Inside this constructor a virtual call cannot reach a derived class's
    // lists, which is why the tree windows call BuildMenus again from their own constructor.
    BuildMenus();

    // The editor's Excel comment is the filter's description.
    KDbEditor->OnGetExcelComment = [this](TKDbExportEditor *, QString &Value) {
        // The filter is looked up at the moment of the export, so one installed or replaced later
        // is used. Without an active filter Value stays as the caller passed it.
        if (IKDbQueryFilter *filter = KDbFilter(); filter && filter->Active())
            Value = filter->GetText();
    };

    // The factories receive this window itself, so they run last, when its actions and menus are
    // in place. A missing factory leaves its tool null and the matching actions disabled.
    const TKDbGridToolFactories &factories = KDbGridToolFactories();
    if (factories.Filter)
        SetKDbFilter(factories.Filter(*this));
    if (factories.Order)
        SetKDbOrder(factories.Order(*this));
}

TQueryCustomTemplate::~TQueryCustomTemplate() = default;

void TQueryCustomTemplate::SetFilterItems(const QList<TKDbFilterItemDef> &items)
{
    // The copy is kept even when a filter exists, because SetKDbFilter hands it to any filter that
    // replaces the present one.
    m_filterItems = items;
    if (IKDbQueryFilter *filter = KDbFilter())
        filter->DefineItems(items);
}

void TQueryCustomTemplate::SetFilterItemEnabled(const QString &fieldName, bool enabled)
{
    for (TKDbFilterItemDef &item : m_filterItems) {
        // The search does not stop at the first match: when two items share a field name, both are
        // switched. Case is ignored, and the filter is then given the name as the item spells it.
        if (item.FieldName.compare(fieldName, Qt::CaseInsensitive) != 0)
            continue;
        item.Enabled = enabled;
        if (IKDbQueryFilter *filter = KDbFilter())
            filter->SetItemEnabled(item.FieldName, enabled);
    }
}

// The pointer leads into m_filterItems, so use it at once: SetFilterItems replaces the list, and
// SetFilterItemEnabled may detach it from a shared copy. Null means that no item has this field
// name.
const TKDbFilterItemDef *TQueryCustomTemplate::FilterItem(const QString &fieldName) const
{
    for (const TKDbFilterItemDef &item : m_filterItems) {
        if (item.FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &item;
    }
    return nullptr;
}

void TQueryCustomTemplate::SetKDbFilter(IKDbQueryFilter *filter)
{
    m_filter.set(filter);
    // An empty list is not passed on, so a filter that comes with items of its own keeps them
    // while the window has declared none.
    if (filter && !m_filterItems.isEmpty())
        filter->DefineItems(m_filterItems);
    // The status link must follow the slot; a null filter clears it, so the status bar does not go
    // on describing a filter that is gone.
    KDbFilterStatus->SetKDbFilter(filter ? filter->StatusFilter() : nullptr);
}

QList<QAction *> TQueryCustomTemplate::DataMenuItems() const
{
    return { Refresh, nullptr, DataSetFirst, DataSetPrior, DataSetNext, DataSetLast, nullptr, Find,
        DbLocate, nullptr, FilterUser, FilterDefault, FilterSelected, FilterNone, nullptr, SortUser,
        SortDefault, nullptr, DbGridSetup, DbGridDefault };
}

QList<QAction *> TQueryCustomTemplate::TitleMenuItems() const
{
    return { ColumnLeft, ColumnCenter, ColumnRight, nullptr, SetCurrOrderAsc, SetCurrOrderDesc,
        nullptr, FindColumn, ColumnStatistic, nullptr, DbGridSetup, DbGridDefault };
}

// ---- data
// ----------------------------------------------------------------------------------------

bool TQueryCustomTemplate::OpenFilteredQuery(
    TKQuery *query, const QString &baseSql, const QString &extraCondition, int tag)
{
    IKDbQueryFilter *filter = KDbFilter();
    IKDbQueryOrder *order = KDbOrder();
    IKDbFilterSource *filterSource = filter ? filter->FilterSource() : nullptr;
    IKDbOrderSource *orderSource = order ? order->OrderSource() : nullptr;
    // This object lives on the stack and orderSource may point to it, so both calls below have to
    // finish with the source before they return.
    TFixedOrder defaultOrder(ToolSetup().DefaultOrder);
    // An order tool takes precedence even when it is inactive: the window's default order is used
    // only when no tool is there. The tool learns the base SQL before its source is read for the
    // query.
    if (order)
        order->SetBaseSql(baseSql);
    else if (!ToolSetup().DefaultOrder.isEmpty())
        orderSource = &defaultOrder;
    // The module opens the query only when both use the same connection. A query on another
    // connection, or a window without a module, goes to the general function with the editor's key
    // field.
    TBaseDataTemplate *module = DataModule();
    if (module && query && module->Connection() == query->Connection())
        return module->OpenFilteredQuery(
            query, filterSource, tag, extraCondition, baseSql, orderSource);
    return OpenDataSetFiltered(nullptr, query, filterSource, tag, KDbEditor->KeyFieldName(), true,
        QString(), QString(), extraCondition, baseSql, orderSource);
}

bool TQueryCustomTemplate::OpenData()
{
    auto *query = qobject_cast<TKQuery *>(DataSet());
    // A data set that is not a TKQuery, or a window without base SQL, is opened by the base class,
    // with no filter or order added.
    if (query && !m_baseSql.isEmpty())
        return OpenFilteredQuery(query, m_baseSql, m_extraCondition);
    return TDbCustomTemplate::OpenData();
}

bool TQueryCustomTemplate::LoadSucceeded()
{
    const bool result = TDbCustomTemplate::LoadSucceeded();
    // The selection belongs to the rows shown before, so it is dropped after the reload whatever
    // the base class returned.
    KDbEditor->ClearSelection();
    return result;
}

QString TQueryCustomTemplate::GetFilterUserText()
{
    IKDbQueryFilter *filter = KDbFilter();
    return filter && filter->Active() ? filter->GetText() : QString();
}

void TQueryCustomTemplate::ApplyConnectionOptions()
{
    IKDbQueryFilter *filter = KDbFilter();
    if (!filter)
        return;
    // A window without a data module gets default-built options, so the filter still receives a
    // definite date format and case switch.
    const TConnectionOptions options
        = DataModule() ? DataModule()->Options() : TConnectionOptions();
    filter->SetDateFormatWhere(options.DateFormat);
    filter->SetUpperEnabled(options.UpperEnabled);
}

void TQueryCustomTemplate::LoadFormSettings()
{
    // The options go into the filter after the base class has read the form's settings, and as the
    // second step of RunThenAlways they are applied even when that reading fails.
    RunThenAlways(
        [this] { TDbCustomTemplate::LoadFormSettings(); }, [this] { ApplyConnectionOptions(); });
}

void TQueryCustomTemplate::SaveFormSettings()
{
    const auto saveOwn = [this] {
        if (IKDbQueryFilter *filter = KDbFilter()) {
            ShowInStatusBar(
                QStringLiteral("Сохранение параметров %1...").arg(QStringLiteral("фильтра")));
            filter->SaveToolState();
        }
        if (IKDbQueryOrder *order = KDbOrder()) {
            ShowInStatusBar(
                QStringLiteral("Сохранение параметров %1...").arg(QStringLiteral("сортировки")));
            order->SaveToolState();
        }
    };
    // The tools are saved in the second step, so a failure in the base class's saving does not
    // lose the filter's and the order's state.
    RunThenAlways([this] { TDbCustomTemplate::SaveFormSettings(); }, saveOwn);
}

void TQueryCustomTemplate::CloseData()
{
    TDbCustomTemplate::CloseData();
    if (TKDataSet *ds = DataSet())
        ds->Close();
}

// ---- actions -----------------------------------------------------------------------------------

void TQueryCustomTemplate::RefreshExecute()
{
    LoadData();
}

// Reloads everything here. TTreeDetailTemplate overrides it to reload only the records beside the
// tree, since a new filter or order does not change the tree.
void TQueryCustomTemplate::ReloadQuery()
{
    LoadData();
}

void TQueryCustomTemplate::FilterActionUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbFilter() && KDbFilter()->Active());
}

void TQueryCustomTemplate::FilterUserUpdate(QAction *action)
{
    FilterActionUpdate(action);
    // The filter needs no null test here: the rule applied just before enables the action only
    // when a filter exists.
    if (action->isEnabled())
        action->setEnabled(KDbFilter()->HasFilterDialog());
}

void TQueryCustomTemplate::FilterUserExecute()
{
    // A dialog that returns false causes no reload, so the rows and the position stay as they are.
    if (IKDbQueryFilter *filter = KDbFilter(); filter && filter->ShowFilterDialog())
        ReloadQuery();
}

void TQueryCustomTemplate::FilterDefaultExecute()
{
    if (IKDbQueryFilter *filter = KDbFilter()) {
        filter->SetDefaultFilter();
        ReloadQuery();
    }
}

void TQueryCustomTemplate::FilterSelectedExecute()
{
    IKDbQueryFilter *filter = KDbFilter();
    if (!filter)
        return;
    const QString keys = KDbEditor->GetSelectedKeys();
    // An empty key list would produce "id IN ()", which is not valid SQL.
    if (keys.isEmpty())
        return;
    // For example, the key field "id" and the keys "3,7" give the condition "id IN (3,7)". The
    // second text is the description shown for it.
    filter->SetKeys(QStringLiteral("%1 IN (%2)").arg(KDbEditor->KeyFieldName(), keys),
        QStringLiteral("По выделению"));
    ReloadQuery();
}

void TQueryCustomTemplate::FilterSelectedUpdate(QAction *action)
{
    // The keys go into the SQL text without quotes, so the command is limited to integer keys, and
    // at least one record must be selected.
    action->setEnabled(IsNotWait() && KDbFilter() && KDbFilter()->Active()
        && KDbEditor->KeyIsInteger() && KDbEditor->GetSelectedCount() > 0);
}

void TQueryCustomTemplate::FilterNoneExecute()
{
    if (IKDbQueryFilter *filter = KDbFilter()) {
        filter->ClearFilter();
        ReloadQuery();
    }
}

void TQueryCustomTemplate::SortActionUpdate(QAction *action)
{
    action->setEnabled(IsNotWait() && KDbOrder() && KDbOrder()->Active());
}

void TQueryCustomTemplate::SortUserExecute()
{
    if (IKDbQueryOrder *order = KDbOrder(); order && order->ShowOrderDialog())
        ReloadQuery();
}

void TQueryCustomTemplate::SortDefaultExecute()
{
    if (IKDbQueryOrder *order = KDbOrder()) {
        order->SetDefaultOrder();
        ReloadQuery();
    }
}

// Sorts by the column the window remembers, for example the one whose title menu was opened, and
// does nothing when no column is remembered or no order tool exists.
void TQueryCustomTemplate::SetCurrOrderExecute(bool descending)
{
    IKDbQueryOrder *order = KDbOrder();
    const TKField *field = RememberedField();
    if (!order || !field)
        return;
    order->SortBy(field->FieldName(), descending);
    ReloadQuery();
}

void TQueryCustomTemplate::SetCurrOrderUpdate(QAction *action, bool descending)
{
    const TKField *field = RememberedField();
    IKDbQueryOrder *order = KDbOrder();
    // A fkData field is required because the sort is done by the query itself, through its ORDER
    // BY clause.
    const bool visible
        = field && field->FieldKind() == TFieldKind::fkData && order && order->Active();
    action->setVisible(visible);
    action->setEnabled(visible && IsNotWait());
    // The visible flag comes first on purpose: it is true only when both field and order exist, so
    // the short circuit keeps null pointers from being used.
    action->setChecked(visible && order->SortsBy(field->FieldName(), descending));
}

// =================================================================================================

TQueryTemplate::TQueryTemplate(QWidget *parent)
    : TQueryCustomTemplate(parent)
{
    // The base constructor has already created these actions and the pop-up menus, so their
    // pointers are ready to be placed on the tool bar.
    AddToolButtons({ DataSetInsert, DataSetCopy, DataSetEdit, DataSetDelete, nullptr, Refresh,
        nullptr, FilterUser, FilterNone, SortUser, nullptr, Find, DbLocate, nullptr });
    AddDropDownButton(
        QStringLiteral("btnData"), QStringLiteral("Данные"), diDataMenu, DataPopupMenu);
    AddDropDownButton(QStringLiteral("btnOperations"), QStringLiteral("Операции"), diOperationsMenu,
        OperationsPopupMenu);
    AddDropDownButton(
        QStringLiteral("btnReports"), QStringLiteral("Отчеты"), diReportsMenu, ReportsPopupMenu);
    AddToolButtons({ nullptr, CloseSelect, CloseCancel });
}

TQueryTemplate::~TQueryTemplate() = default;
