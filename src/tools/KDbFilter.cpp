/*
 * Combines the conditions of a list of filter items into one WHERE text for the dataset and a
 * readable description of it, and keeps the items' state in the settings file or in separate
 * filter files. Activation resets the items, loads their stored state and may then show a dialog,
 * whose form is installed once for all filters. Items take part in the order of the list. A
 * condition and text held beside the items, m_keysWhere and m_keysText, are put in front of the
 * items' own and are dropped on reset, clear, activation and a confirmed dialog.
 */
#include "KDbFilter.h"

#include "AppHelpers.h"
#include "KDataSet.h"
#include "KDbFilterFile.h"
#include "MessageBoxes.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

namespace {

TKDbFilter::TDialogForm &dialogForm()
{
    // A function-local static is built on first use, so a form can be installed even while other
    // static objects are still being initialized.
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

// CheckActive can activate the filter here, so asking for the condition may first load the stored
// state. The result is empty when no used item gives a condition and m_keysWhere is empty.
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
        // The operator belongs to the item on its right, so that of the first contributing item is
        // ignored. With "A=1" followed by "B=2" joined by loOr the text is "A=1 OR (B=2)"; if the
        // second is inverted, it is "A=1 OR NOT (B=2)".
        const bool first = s.isEmpty();
        if (!first)
            s += item->CurOperation() == loOr ? QStringLiteral(" OR ") : QStringLiteral(" AND ");
        if (item->CurInverted())
            s += QStringLiteral("NOT (%1)").arg(w);
        else
            s += first ? w : enclosed(w);
    }
    // Both sides are bracketed so that an OR inside either one cannot bind across the joining AND:
    // "ID=5" and "A=1 OR (B=2)" give "(ID=5) AND (A=1 OR (B=2))".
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
        // Both values go into one arg call, so a "%2" occurring in a caption is not taken for a
        // placeholder.
        const QString t = QStringLiteral("%1: \"%2\"").arg(item->FieldCaption(), item->GetText());
        ++n;
        if (s.isEmpty()) {
            s = t;
            continue;
        }
        // The first piece stays bare while it is alone and gets its brackets once, when the second
        // arrives; later pieces are appended already bracketed, so nothing is wrapped twice.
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

// Unlike ResetFilter, this only switches items off instead of resetting them, and it leaves
// disabled items as they are.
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

void TKDbFilter::LoadFromFile(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        throw EKDbFilterError(QStringLiteral("Файл фильтра \"%1\" не найден!").arg(fileName));
    CheckLinks();
    const QString sectionName = GetSectionName();
    const QList<KDFFile::TSection> sections = KDFFile::Read(fileName);
    // The comparison is case-sensitive, which fits because section names are built upper-cased.
    const auto found = std::find_if(sections.cbegin(), sections.cend(),
        [&sectionName](const KDFFile::TSection &s) { return s.name == sectionName; });
    if (found == sections.cend()) {
        throw EKDbFilterError(QStringLiteral("В файле \"%1\" фильтр \"%2\" не найден!")
                                  .arg(fileName, DataSet() ? DataSet()->objectName() : QString()));
    }
    // The section is checked before the first item reads anything from it.
    KDFFile::Validate(fileName, *found, *this);
    // The items read their state as from the settings file, from a copy of the checked section.
    QTemporaryDir dir;
    if (!dir.isValid())
        throw EKDbFilterError(
            QStringLiteral("Не удалось прочитать файл фильтра \"%1\"!").arg(fileName));
    // UpdateFile is not called: the items read the values back through the same object. The
    // directory is declared before ini, so it is removed only after ini has been destroyed.
    TKIniFile ini(dir.filePath(QStringLiteral("filter.ini")));
    for (const KDFFile::TEntry &entry : found->entries)
        ini.WriteString(sectionName, entry.key, entry.value);
    LoadItems(ini);
}

void TKDbFilter::SaveToFile(const QString &fileName)
{
    CheckLinks();
    const QString sectionName = GetSectionName();
    // A file that cannot be read is not overwritten: it may hold other windows' filters.
    const bool existed = QFileInfo::exists(fileName);
    QList<KDFFile::TSection> sections;
    if (existed)
        sections = KDFFile::Read(fileName);
    auto found = std::find_if(sections.begin(), sections.end(),
        [&sectionName](const KDFFile::TSection &s) { return s.name == sectionName; });
    // Answering anything but Yes returns before any write, leaving the file untouched.
    if (found != sections.end()
        && QueryBox(QStringLiteral("В файле \"%1\" фильтр \"%2\" уже сохранен!\n"
                                   "Заменить сохраненный фильтр новым?")
                        .arg(fileName, DataSet() ? DataSet()->objectName() : QString()))
            != QMessageBox::Yes)
        return;
    // Appending may reallocate the list and invalidate found, so the iterator is taken again from
    // the new end.
    if (found == sections.end()) {
        sections << KDFFile::TSection { sectionName, 0, {} };
        found = sections.end() - 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        throw EKDbFilterError(
            QStringLiteral("Не удалось записать файл фильтра \"%1\"!").arg(fileName));
    TKIniFile ini(dir.filePath(QStringLiteral("filter.ini")));
    SaveItems(ini);
    QList<KDFFile::TEntry> written;
    // WrittenKeys gives the keys in the order the items wrote them, which is the order new entries
    // take in the filter file.
    for (const auto &[section, key] : ini.WrittenKeys()) {
        if (section != sectionName)
            continue;
        written << KDFFile::TEntry { key, ini.ReadString(section, key, QString()), 0 };
        // The item's class beside its field, so that a file is read only by the same items.
        for (TKDFItem *item : m_items) {
            if (key == item->IniKey(QStringLiteral("FieldName")))
                written << KDFFile::TEntry { item->IniKey(QStringLiteral("ItemClass")),
                    QString::fromLatin1(item->metaObject()->className()), 0 };
        }
    }
    // Not erased first: the keys of items no longer declared stay.
    for (const KDFFile::TEntry &entry : written) {
        // Known keys are updated in place and new ones appended: stored A=1, B=2 merged with
        // written A=3, C=4 gives A=3, B=2, C=4. The search is repeated for each entry because
        // appending can invalidate iterators.
        auto same = std::find_if(found->entries.begin(), found->entries.end(),
            [&entry](const KDFFile::TEntry &e) { return e.key == entry.key; });
        if (same != found->entries.end())
            same->value = entry.value;
        else
            found->entries << entry;
    }
    KDFFile::Write(fileName, sections);
}

// Saves the state without deactivating the filter; an inactive one writes nothing.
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

// Returns True only when the form confirms; without an installed form the items are not touched.
// The items' state is stored before the form runs, because the form works on the live items and a
// cancel has to bring the earlier state back.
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

// Each item leaves the list and loses its link to the filter before it is deleted, so the list
// never holds a pointer to a destroyed item.
void TKDbFilter::DoneData()
{
    // Last to first, every item not already on its way out.
    while (!m_items.isEmpty()) {
        TKDFItem *item = m_items.takeLast();
        item->m_filter = nullptr;
        delete item;
    }
}

// Disabled items are reset too, although LoadItems later skips them, so they start each activation
// from their reset state.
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
    // The base call comes first because it loads the stored options, including foDialogOnActivate
    // tested below, and makes the filter active, which ShowDialog requires. If loading raises an
    // error, the dialog is not shown.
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
    // A missing key keeps the current option. The value read also decides at once whether the
    // items are loaded, so a stored "0" overrides a set foStoreItemsState.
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
    // Items are written even when foStoreItemsState is off; the LoadOnActivate value saved above
    // tells the next activation whether to read them.
    SaveItems(ini);
    ini.UpdateFile();
}
