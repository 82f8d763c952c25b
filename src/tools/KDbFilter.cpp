#include "KDbFilter.h"

#include "AppHelpers.h"
#include "KDataSet.h"

namespace {

TKDbFilter::TDialogForm &dialogForm()
{
    static TKDbFilter::TDialogForm form;
    return form;
}

QString enclosed(const QString &text)
{
    return u'(' + text + u')';
}

} // namespace

TKDbFilter::TKDbFilter(QObject *owner)
    : TKDbCustomDS(owner)
{
    AfterConstruction();
}

TKDbFilter::~TKDbFilter()
{
    // Saved while every item is still listed; DoneData then destroys them.
    BeforeDestruction();
}

TKDFOptions TKDbFilter::DefaultOptions()
{
    return foChangeOptions | foItemActivateOnChange | foItemsDisabledActive;
}

QString TKDbFilter::DefaultDateFormatWhere()
{
    return QStringLiteral("'mm.dd.yyyy'");
}

TKDFItem *TKDbFilter::ItemByField(const QString &fieldName) const
{
    for (TKDFItem *item : m_items) {
        if (item->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

void TKDbFilter::SetOptions(TKDFOptions options)
{
    m_options = options;
}

int TKDbFilter::UsedCount() const
{
    int count = 0;
    for (const TKDFItem *item : m_items)
        count += item->IsUsed() ? 1 : 0;
    return count;
}

TKDFItem *TKDbFilter::FirstUsedItem() const
{
    for (TKDFItem *item : m_items) {
        if (item->IsUsed())
            return item;
    }
    return nullptr;
}

QString TKDbFilter::GetWhere()
{
    CheckActive();
    QString s;
    // A copy: an item's event may change the list.
    const QList<TKDFItem *> items = m_items;
    for (TKDFItem *item : items) {
        if (!item->IsUsed())
            continue;
        const QString w = item->GetWhere();
        if (w.isEmpty())
            continue;
        const bool first = s.isEmpty();
        if (!first)
            s += item->CurOperation() == loOr ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
        if (item->CurInverted())
            s += QStringLiteral("NOT (%1)").arg(w);
        else
            s += first ? w : enclosed(w);
    }
    if (!m_keysWhere.isEmpty())
        s = s.isEmpty() ? m_keysWhere
                        : enclosed(m_keysWhere) + QStringLiteral(" AND ") + enclosed(s);
    return m_addBrackets && !s.isEmpty() ? enclosed(s) : s;
}

QString TKDbFilter::GetText()
{
    CheckActive();
    QString s;
    int n = 0;
    const QList<TKDFItem *> items = m_items;
    for (TKDFItem *item : items) {
        if (!item->IsUsed())
            continue;
        const QString t = QStringLiteral("%1: \"%2\"").arg(item->FieldCaption(), item->GetText());
        ++n;
        if (s.isEmpty()) {
            s = t;
            continue;
        }
        if (n == 2)
            s = enclosed(s);
        s += u' ' + item->OperatorText(true) + u' ' + enclosed(t);
    }
    if (!m_keysText.isEmpty())
        s = s.isEmpty() ? m_keysText : enclosed(m_keysText) + QStringLiteral(" И ") + enclosed(s);
    return s.isEmpty() ? QStringLiteral("Нет фильтра") : s;
}

void TKDbFilter::ResetFilter()
{
    m_keysWhere.clear();
    m_keysText.clear();
    for (TKDFItem *item : m_items)
        item->ResetState();
}

void TKDbFilter::ClearFilter()
{
    m_keysWhere.clear();
    m_keysText.clear();
    for (TKDFItem *item : m_items) {
        if (item->Enabled())
            item->SetCurActive(false);
    }
}

void TKDbFilter::StoreItemsState()
{
    for (TKDFItem *item : m_items)
        item->StoreState();
}

void TKDbFilter::RestoreItemsState()
{
    for (TKDFItem *item : m_items)
        item->RestoreState();
}

void TKDbFilter::LoadItems(TKIniFile &ini)
{
    const QString section = GetSectionName();
    for (TKDFItem *item : m_items) {
        if (item->Enabled())
            item->LoadFromIni(ini, section);
    }
}

void TKDbFilter::SaveItems(TKIniFile &ini)
{
    const QString section = GetSectionName();
    for (TKDFItem *item : m_items) {
        if (item->Enabled())
            item->SaveToIni(ini, section);
    }
}

void TKDbFilter::WriteState()
{
    if (Active())
        SaveState();
}

void TKDbFilter::SetDialogForm(TDialogForm form)
{
    dialogForm() = std::move(form);
}

bool TKDbFilter::HasDialogForm()
{
    return bool(dialogForm());
}

bool TKDbFilter::ShowDialog(bool atStart)
{
    CheckLinks();
    CheckActive();
    if (!HasDialogForm())
        return false;
    {
        TBusyScope busy;
        StoreItemsState();
    }
    // A copy: the form may replace the installed one while it is shown.
    const TDialogForm form = dialogForm();
    const bool confirmed = form(*this, atStart);
    if (confirmed) {
        m_keysWhere.clear();
        m_keysText.clear();
    } else {
        TBusyScope busy;
        RestoreItemsState();
    }
    return confirmed;
}

bool TKDbFilter::Execute()
{
    return ShowDialog(false);
}

// ---- the tool component's life cycle --------------------------------------------------------

void TKDbFilter::InitData()
{
    m_items.clear();
}

void TKDbFilter::DoneData()
{
    // Last to first, every item not already on its way out.
    while (!m_items.isEmpty()) {
        TKDFItem *item = m_items.takeLast();
        item->m_filter = nullptr;
        delete item;
    }
}

void TKDbFilter::PrepareData()
{
    m_keysWhere.clear();
    m_keysText.clear();
    for (TKDFItem *item : m_items)
        item->ResetState();
}

bool TKDbFilter::NeedsStorage() const
{
    return m_options.testFlag(foStoreItemsState) || m_options.testFlag(foChangeOptions);
}

void TKDbFilter::DoActivate()
{
    TKDbCustomDS::DoActivate();
    if (m_options.testFlag(foDialogOnActivate) && !Loading() && HasDialogForm())
        ShowDialog(true);
}

QString TKDbFilter::GetSectionName()
{
    return DataSetSectionName(TKDbToolKind::Filter);
}

void TKDbFilter::LoadState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    if (!m_options.testFlag(foChangeOptions))
        return;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    const bool store = ini.ReadBool(
        section, QStringLiteral("LoadOnActivate"), m_options.testFlag(foStoreItemsState));
    const bool dialog = ini.ReadBool(
        section, QStringLiteral("DialogOnActivate"), m_options.testFlag(foDialogOnActivate));
    m_options.setFlag(foStoreItemsState, store);
    m_options.setFlag(foDialogOnActivate, dialog);
    if (store)
        LoadItems(ini);
}

void TKDbFilter::SaveState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    if (!m_options.testFlag(foChangeOptions) && !m_options.testFlag(foStoreItemsState))
        return;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    if (ini.SectionExists(section))
        ini.EraseSection(section);
    if (m_options.testFlag(foChangeOptions)) {
        ini.WriteBool(
            section, QStringLiteral("LoadOnActivate"), m_options.testFlag(foStoreItemsState));
        ini.WriteBool(
            section, QStringLiteral("DialogOnActivate"), m_options.testFlag(foDialogOnActivate));
    }
    SaveItems(ini);
    ini.UpdateFile();
}
