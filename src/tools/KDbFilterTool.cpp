/*
 * Connects a query window with its filter: it creates the filter, builds the items from the
 * window's definitions and hands back the SQL condition and a description for display. Bind
 * attaches the filter to the window's dataset once there is one, and DefineItems, Activate and
 * ShowFilterDialog call it first. The usual path is DefineItems, then Activate, then SqlCondition
 * for each query. The description is kept in m_text while m_textValid holds. Lookup tables made
 * for link items are listed in m_ownTables, opened by Activate and deleted when the items are
 * defined anew.
 */
#include "KDbFilterTool.h"

#include "ExceptHandler.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDataSet.h"
#include "KDbFilter.h"
#include "TmplQuery.h"
#include "TmplTree.h"

namespace {

// The item classes a window may declare, made by name.
TKDFItem *newItem(const QString &className, QObject *owner)
{
    // Captureless lambdas convert to plain function pointers, so one static table serves all
    // calls. TKDFComboDateItem and TKDFProcLinkItem, which filter files know, are not in it, so a
    // definition naming them gives null.
    static const QList<std::pair<const char *, TKDFItem *(*)(QObject *)>> classes = {
        { "TKDFNullItem", [](QObject *o) -> TKDFItem * { return new TKDFNullItem(o); } },
        { "TKDFBooleanItem", [](QObject *o) -> TKDFItem * { return new TKDFBooleanItem(o); } },
        { "TKDFIntegerItem", [](QObject *o) -> TKDFItem * { return new TKDFIntegerItem(o); } },
        { "TKDFInt64Item", [](QObject *o) -> TKDFItem * { return new TKDFInt64Item(o); } },
        { "TKDFFloatItem", [](QObject *o) -> TKDFItem * { return new TKDFFloatItem(o); } },
        { "TKDFDateItem", [](QObject *o) -> TKDFItem * { return new TKDFDateItem(o); } },
        { "TKDFStringItem", [](QObject *o) -> TKDFItem * { return new TKDFStringItem(o); } },
        { "TKDFTextItem", [](QObject *o) -> TKDFItem * { return new TKDFTextItem(o); } },
        { "TKDFStringListItem",
            [](QObject *o) -> TKDFItem * { return new TKDFStringListItem(o); } },
        { "TKDFComboLinkItem", [](QObject *o) -> TKDFItem * { return new TKDFComboLinkItem(o); } },
        { "TKDFListLinkItem", [](QObject *o) -> TKDFItem * { return new TKDFListLinkItem(o); } },
    };
    for (const auto &c : classes) {
        if (className == QLatin1String(c.first))
            return c.second(owner);
    }
    return nullptr;
}

// The declared compare mode of the item's class; an unknown name leaves the class's own.
void applyCompareMode(TKDFItem *item, const QString &name)
{
    if (name.isEmpty())
        return;
    // Each class has its own enumeration and its own name lookup, so the item's class has to
    // choose the branch. A lookup answers below zero for a name it does not know. Items of other
    // classes ignore the name.
    if (auto *date = qobject_cast<TKDFDateItem *>(item)) {
        if (const int mode = DateEqModeByName(name); mode >= 0)
            date->SetCompareMode(TDateEqMode(mode));
    } else if (auto *number = qobject_cast<TKDFNumberItem *>(item)) {
        if (const int mode = NumbersEqModeByName(name); mode >= 0)
            number->SetCompareMode(TNumbersEqMode(mode));
    } else if (auto *string = qobject_cast<TKDFStringItem *>(item)) {
        if (const int mode = StringEqModeByName(name); mode >= 0)
            string->SetCompareMode(TStringEqMode(mode));
    } else if (auto *text = qobject_cast<TKDFTextItem *>(item)) {
        if (const int mode = TextEqModeByName(name); mode >= 0)
            text->SetCompareMode(TTextEqMode(mode));
    } else if (auto *boolean = qobject_cast<TKDFBooleanItem *>(item)) {
        if (const int mode = BooleanEqModeByName(name); mode >= 0)
            boolean->SetCompareMode(TBooleanEqMode(mode));
    }
}

} // namespace

// Tool and filter are both given the window as owner, not each other, so the methods test m_filter
// before using it. The dataset is not asked for here; Bind does that later.
TKDbFilterTool::TKDbFilterTool(TQueryCustomTemplate &window)
    : QObject(&window)
    , m_window(&window)
{
    setObjectName(QStringLiteral("KDbFilterTool"));
    // The filter belongs to the window, whose class names its section of the settings file.
    m_filter = new TKDbFilter(&window);
    m_filter->setObjectName(QStringLiteral("KDbFilter"));
    // Activation reads the stored state into the items listed at that moment, so it has to wait
    // for Activate(), when the items are defined.
    m_filter->SetAutoActivate(false);
    m_filter->SetOptions(
        foStoreItemsState | foChangeOptions | foItemActivateOnChange | foItemsDisabledActive);
}

TKDbFilterTool::~TKDbFilterTool() = default;

TKDbFilter *TKDbFilterTool::Filter() const
{
    return m_filter;
}

// Takes effect once. While the window has no dataset it returns without setting m_bound, so a
// later call tries again.
void TKDbFilterTool::Bind()
{
    if (m_bound || !m_filter || !m_window)
        return;
    TKDataSet *dataSet = m_window->DataSet();
    if (!dataSet)
        return;
    m_bound = true;
    m_filter->SetDataSet(dataSet);
    if (qobject_cast<TTreeQueryTemplate *>(m_window.data())) {
        // The tree restricts the rows already; its disabled items stay out.
        m_filter->SetOptions(m_filter->Options() & ~TKDFOptions(foItemsDisabledActive));
        // In SQL, AND binds tighter than OR: A OR B AND C means A OR (B AND C). The parentheses
        // keep the filter's condition whole when another one is joined to it.
        m_filter->SetAddBrackets(true);
    }
    // Items declared before the dataset take their captions from its fields now.
    for (TKDFItem *item : m_filter->Items()) {
        // Setting the same name again repeats the field lookup, now with a dataset. A caption
        // given in the definition is left alone.
        if (item->FieldCaption().isEmpty())
            item->SetFieldName(item->FieldName());
    }
}

bool TKDbFilterTool::Active() const
{
    return m_filter && m_filter->Active();
}

void TKDbFilterTool::SaveToolState()
{
    // A filter never activated holds its design values, which must not replace the stored state.
    if (Active())
        m_filter->WriteState();
}

// Built on demand and then kept. An inactive filter gives an empty text even when a kept one is
// still valid.
QString TKDbFilterTool::GetText() const
{
    if (!Active())
        return QString();
    if (m_textValid)
        return m_text;
    try {
        m_text = m_filter->GetText();
    } catch (const std::exception &e) {
        // The description is shown, never raised: the error is its text.
        m_text = ExceptionMessage(e);
    }
    // Set after a failure too, so a description that cannot be built is not tried again at each
    // call while the flag holds.
    m_textValid = true;
    return m_text;
}

void TKDbFilterTool::SetDateFormatWhere(const QString &format)
{
    if (m_filter)
        m_filter->SetDateFormatWhere(format);
}

void TKDbFilterTool::SetUpperEnabled(bool enabled)
{
    if (m_filter)
        m_filter->SetCaseStringsEnabled(enabled);
}

bool TKDbFilterTool::HasFilterDialog() const
{
    return TKDbFilter::HasDialogForm();
}

// An exception is reported here and does not reach the caller; the answer is then false, the same
// as for a dialog that was not confirmed.
bool TKDbFilterTool::ShowFilterDialog()
{
    if (!m_filter)
        return false;
    Bind();
    Changed();
    try {
        return m_filter->Execute();
    } catch (const std::exception &e) {
        HandleExcept(e, m_filter, QStringLiteral("Ошибка настройки фильтра данных!"));
        return false;
    }
}

void TKDbFilterTool::SetDefaultFilter()
{
    if (!m_filter)
        return;
    Changed();
    try {
        m_filter->ResetFilter();
    } catch (const std::exception &e) {
        HandleExcept(e, m_filter, QStringLiteral("Ошибка установки фильтра \"по умолчанию\"!"));
    }
}

// Unlike in SetDefaultFilter, an exception from the filter passes on to the caller.
void TKDbFilterTool::ClearFilter()
{
    Changed();
    if (m_filter)
        m_filter->ClearFilter();
}

// The condition goes into the SQL and the text into the description, so the two are set together
// to keep what is shown in line with what is applied.
void TKDbFilterTool::SetKeys(const QString &keysWhere, const QString &keysText)
{
    if (!m_filter)
        return;
    Changed();
    m_filter->SetKeysWhere(keysWhere);
    m_filter->SetKeysText(keysText);
}

void TKDbFilterTool::DefineItems(const QList<TKDbFilterItemDef> &items)
{
    if (!m_filter)
        return;
    Bind();
    Changed();
    // A new declaration replaces the items (and the tables) of an earlier one.
    const bool wasActive = m_filter->Active();
    // Deactivation writes the state of the old items, which works only while they are still
    // listed; Activate at the end reads it back into the new ones.
    if (wasActive)
        m_filter->SetActive(false);
    // A copy, so that the loop does not depend on what happens to the filter's own list while its
    // items are destroyed.
    const QList<TKDFItem *> old = m_filter->Items();
    for (TKDFItem *item : old)
        delete item;
    // The tables go after the items, because link items were given pointers to them.
    for (TKTable *table : std::as_const(m_ownTables))
        delete table;
    m_ownTables.clear();
    for (const TKDbFilterItemDef &def : items) {
        TKDFItem *item = CreateItem(def);
        // Called once CreateItem has set the strings and delimiters. CreateItem gives null for an
        // unknown class; the cast passes null through, so such a definition is simply skipped.
        if (auto *list = qobject_cast<TKDFStringListItem *>(item))
            list->Loaded();
    }
    // A filter that was inactive stays so, and the window has to call Activate itself.
    if (wasActive)
        Activate();
}

TKDFItem *TKDbFilterTool::CreateItem(const TKDbFilterItemDef &def)
{
    TKDFItem *item = newItem(def.ItemClass, m_filter);
    if (!item)
        return nullptr;
    // The object name is the front part of the item's keys in filter files, so changing this
    // pattern would cut stored values off from their items. A second item on DATE becomes
    // KDbFilter_DATE_2 and a third KDbFilter_DATE_3; reordering definitions on one field therefore
    // changes which keys each item reads.
    QString name = QStringLiteral("KDbFilter_") + def.FieldName.trimmed();
    for (int n = 2; m_filter->findChild<TKDFItem *>(name, Qt::FindDirectChildrenOnly); ++n)
        name = QStringLiteral("KDbFilter_%1_%2").arg(def.FieldName.trimmed()).arg(n);
    item->setObjectName(name);
    // The order counts: SetFieldName fills an empty caption from the dataset's field, so the
    // declared caption and the filter, which leads to the dataset, are set before it.
    item->SetFieldCaption(def.Caption);
    item->SetFilter(m_filter);
    item->SetFieldName(def.FieldName);
    item->SetEnabled(def.Enabled);
    applyCompareMode(item, def.CompareMode);
    if (auto *link = qobject_cast<TKDFLinkItem *>(item)) {
        link->SetLookupDataSet(LookupTableOf(def));
        link->SetKeyField(def.LookupKey);
        link->SetLookupFields(def.LookupFields);
        link->SetLookupCaptions(def.LookupCaptions);
    }
    if (auto *list = qobject_cast<TKDFListLinkItem *>(item)) {
        // Without a declared selection the item keeps the default of its class.
        if (!def.DefaultSelection.isEmpty())
            list->SetDefaultSelection(def.DefaultSelection);
        list->SetKeysDelimiter(def.KeyDelimiter);
        list->SetLookupDelimiter(def.LookupDelimiter);
    }
    if (auto *list = qobject_cast<TKDFStringListItem *>(item)) {
        list->SetStrings(def.Strings);
        list->SetKeysDelimiter(def.KeyDelimiter);
        list->SetLookupDelimiter(def.LookupDelimiter);
    }
    // Comes last, when the item is fully set up. An item without a field has no column to put a
    // condition on and stays off.
    if (def.Active && !item->FieldName().isEmpty())
        item->SetActive(true);
    return item;
}

// A dataset given in the definition is used as it is and stays out of m_ownTables, so this tool
// neither opens nor deletes it. Otherwise each definition gets a table of its own, even when two
// name the same one. The answer is null when no table is named or the name is not a plain one.
TKDataSet *TKDbFilterTool::LookupTableOf(const TKDbFilterItemDef &def)
{
    if (def.LookupDataSet)
        return def.LookupDataSet;
    if (def.LookupTable.isEmpty() || !KDFSql::IsPlainName(def.LookupTable))
        return nullptr;
    auto *table = new TKTable(this);
    table->setObjectName(def.LookupTable);
    table->SetTableName(def.LookupTable);
    // Without a window dataset the table has no connection, and Activate then leaves it closed.
    if (m_window && m_window->DataSet())
        table->SetConnection(m_window->DataSet()->Connection());
    m_ownTables << table;
    return table;
}

// The steps build on each other: the storage choice and the open lookup tables must be in place
// before SetActive, which loads the stored state. An exception from opening a table leaves before
// the filter is activated.
void TKDbFilterTool::Activate()
{
    if (!m_filter)
        return;
    Bind();
    Changed();
    if (m_window && m_filter->DataSet())
        m_filter->SetStoreInIniFile(m_window->ToolSetup().StoreInIniFile);
    // The default keys of the list items are read from their tables at activation.
    for (TKTable *table : std::as_const(m_ownTables)) {
        if (table && !table->Active() && table->Connection())
            table->Open();
    }
    m_filter->SetActive(true);
}

// Not a mere query despite the const: GetWhere may activate the filter, and it throws when the
// filter cannot be active. The caller has to expect that exception.
QString TKDbFilterTool::SqlCondition() const
{
    Changed();
    return m_filter ? m_filter->GetWhere() : QString();
}

// Switches every item on the field, since several may share one. A field without an item is passed
// over silently.
void TKDbFilterTool::SetItemEnabled(const QString &fieldName, bool enabled)
{
    if (!m_filter)
        return;
    Changed();
    for (TKDFItem *item : m_filter->Items()) {
        if (item->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            item->SetEnabled(enabled);
    }
}

// The window owns the new tool as its QObject parent, so the caller does not delete the pointer.
IKDbQueryFilter *CreateQueryFilterTool(TQueryCustomTemplate &window)
{
    return new TKDbFilterTool(window);
}
