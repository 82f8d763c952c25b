/*
 * Builds the text and SQL of filter conditions on a key or a list of keys, taken from a list of
 * strings or from the records of a lookup dataset. A key list travels as one delimited string: it
 * is split, checked and rejoined when the state is reset or loaded, and turned into integers when
 * SQL is written. The lookup items share the searches, the error texts and the sub-query wrapping
 * of TKDFLinkItem. Searches move the cursor of the lookup dataset, and the list walks run inside
 * WithoutFilter, which puts filter and position back. LoadEditor fills a form from the run-time
 * state and SaveEditor writes it back; TKDFProcLinkItem edits a working key that CheckLookup must
 * set first.
 */
#include "KDFLinkItems.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "FormDbFilter.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "KDbCustom.h"
#include "KDbFilter.h"
#include "KField.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "SqlHelpers.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>

namespace {

// Stands for the null key in LookupText and for an empty key list in the string list item.
const QString kNullText = QStringLiteral("значение не задано (null)");

// Long lists let the window paint and run its timers now and then; user input waits, so that
// no second operation starts inside this one.
class TMessagePump
{
public:
    // The clock starts with the object, so a loop that ends within 50 ms never processes events.
    TMessagePump() { m_timer.start(); }
    void Step()
    {
        if (m_timer.elapsed() < 50)
            return;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Restarted after the events are processed, so the time spent in their handlers does not
        // count towards the next 50 ms of work.
        m_timer.restart();
    }

private:
    QElapsedTimer m_timer;
};

// Blank text gives an empty list, where split alone would give one empty name and a count of 1.
// Inner gaps stay, so "A;;B" has three entries and captions keep the same index as their fields.
// The names are not trimmed here; the callers do that.
QStringList nameList(const QString &names)
{
    if (names.trimmed().isEmpty())
        return {};
    return names.split(u';');
}

// Decimal only, with spaces around the number allowed: " 12 " gives 12. Empty text, other text and
// numbers outside the range of int set ok to false.
int toKey(const QString &piece, bool *ok)
{
    return piece.trimmed().toInt(ok, 10);
}

} // namespace

// ---- key lists -------------------------------------------------------------------------------

namespace KDFKeys {

// The first character that is not a space does the splitting, so the delimiter "; " splits at ";".
// A delimiter that is empty or all spaces has no such character and raises the error.
static QChar splitChar(const QString &delimiter)
{
    for (QChar c : delimiter) {
        if (!c.isSpace())
            return c;
    }
    throw EKDbFilterError(
        QStringLiteral("Не определено или некорректное значение свойства KeysDelimiter!"));
}

// The delimiter is checked before the list, so a bad one raises the error even for an empty list.
// Pieces come back trimmed and inner gaps are kept: "1;;2" gives "1", "" and "2".
QStringList Split(const QString &list, const QString &delimiter)
{
    const QChar c = splitChar(delimiter);
    if (list.trimmed().isEmpty())
        return {};
    QStringList pieces = list.split(c);
    for (QString &p : pieces)
        p = p.trimmed();
    return pieces;
}

QString Join(const QStringList &pieces, const QString &delimiter)
{
    // Called for its check alone: a delimiter that Split could not read back must not get into a
    // stored key list. The join itself uses the whole delimiter, spaces included.
    splitChar(delimiter);
    return pieces.join(delimiter);
}

// Pieces that are not integers are dropped without an error; order and duplicates stay. "3", "x",
// "3" gives 3, 3.
QList<int> Integers(const QStringList &pieces)
{
    QList<int> keys;
    for (const QString &p : pieces) {
        bool ok = false;
        const int key = toKey(p, &ok);
        if (ok)
            keys << key;
    }
    return keys;
}

// An empty list gives an empty text, which would leave "IN ()" in the condition, so both ItemWhere
// callers handle the case of no keys before they come here.
QString SqlList(const QList<int> &keys)
{
    QStringList texts;
    texts.reserve(keys.size());
    for (int key : keys)
        texts << QString::number(key);
    return texts.join(u',');
}

} // namespace KDFKeys

// ---- TKDFStringListItem ----------------------------------------------------------------------

TKDFStringListItem::TKDFStringListItem(QObject *owner)
    : TKDFItem(owner)
{ }

TKDFStringListItem::~TKDFStringListItem()
{
    // Must run in this destructor: once the base destructor is reached, the key lists are gone and
    // virtual calls such as SaveToIni no longer arrive at this class.
    Detach();
}

// The current keys are not checked against the new strings here; that happens at the next
// ResetState or LoadFromIni.
void TKDFStringListItem::SetStrings(const QStringList &strings)
{
    m_strings = strings;
}

// The result runs parallel to m_strings. A string's code is its index unless OnGetValue changes
// it, so three strings without a handler have the codes 0, 1 and 2.
QList<int> TKDFStringListItem::Codes()
{
    QList<int> codes;
    codes.reserve(m_strings.size());
    for (int i = 0; i < m_strings.size(); ++i) {
        int value = i;
        if (OnGetValue)
            OnGetValue(this, i, m_strings.at(i), value);
        codes << value;
    }
    return codes;
}

// Keeps, in their given order, the pieces that are integers, not negative and among the codes.
// With the codes 0, 1, 2 and the delimiter ";", the list "2;x;7;0" becomes "2;0".
QString TKDFStringListItem::ValidateKeys(const QString &keys)
{
    // Taken once before the loop, because Codes calls OnGetValue for each string.
    const QList<int> codes = Codes();
    QStringList kept;
    TMessagePump pump;
    for (const QString &piece : KDFKeys::Split(keys, m_keysDelimiter)) {
        bool ok = false;
        const int key = toKey(piece, &ok);
        if (ok && key >= 0 && codes.contains(key))
            kept << piece;
        pump.Step();
    }
    return KDFKeys::Join(kept, m_keysDelimiter);
}

QString TKDFStringListItem::AllKeys()
{
    QStringList keys;
    for (int code : Codes())
        keys << QString::number(code);
    return KDFKeys::Join(keys, m_keysDelimiter);
}

// The codes are built from the strings, so strings supplied here enter the current keys only when
// ResetState or LoadFromIni runs afterwards.
void TKDFStringListItem::Loaded()
{
    if (OnGetStrings)
        OnGetStrings(this);
}

void TKDFStringListItem::ResetState()
{
    TKDFItem::ResetState();
    // An empty design list means that all strings are chosen, not that none is.
    m_curKeys = m_keyValues.isEmpty() ? AllKeys() : ValidateKeys(m_keyValues);
}

void TKDFStringListItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedKeys = m_curKeys;
}

void TKDFStringListItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curKeys = m_storedKeys;
}

void TKDFStringListItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // The fallback for a missing settings key is the same as in ResetState; a stored list replaces
    // it below.
    m_curKeys = m_keyValues.isEmpty() ? AllKeys() : ValidateKeys(m_keyValues);
    const QString key = IniKey(QStringLiteral("Value_1"));
    // ReadString gives an empty text both for a missing key and for a stored empty list. Only the
    // missing one may fall back to the design keys; a list the user emptied has to stay empty.
    const bool stored = ini.ValueExists(section, key);
    const QString keys = ini.ReadString(section, key, QString());
    // Checked again, since the strings and their codes may differ from those at the time of
    // saving.
    if (stored)
        m_curKeys = ValidateKeys(keys);
}

void TKDFStringListItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteString(section, IniKey(QStringLiteral("Value_1")), m_curKeys);
}

bool TKDFStringListItem::IsReady() const
{
    // With nothing chosen the item is not ready, unlike TKDFListLinkItem, where an empty list
    // stands for the null key.
    return TKDFItem::IsReady() && !m_curKeys.isEmpty();
}

QString TKDFStringListItem::ItemText(bool &)
{
    const QStringList pieces = KDFKeys::Split(m_curKeys, m_keysDelimiter);
    // A list longer than the limit is shown as raw keys; one with exactly m_maxTextValues keys
    // still gets its strings.
    if (pieces.size() > m_maxTextValues)
        return QStringLiteral("список ID: %1").arg(m_curKeys);
    if (pieces.isEmpty())
        return kNullText;
    const QList<int> codes = Codes();
    QStringList texts;
    for (const QString &piece : pieces) {
        bool ok = false;
        const int key = toKey(piece, &ok);
        if (!ok)
            continue;
        // The search goes on after a match, because OnGetValue may give several strings the same
        // code; each of them is named. A key without a string adds nothing.
        for (int i = 0; i < codes.size(); ++i) {
            if (codes.at(i) == key)
                texts << m_strings.at(i);
        }
    }
    return texts.join(m_lookupDelimiter);
}

QString TKDFStringListItem::ItemWhere()
{
    // The SQL is built from parsed integers and not from the stored text: "0; 2" gives "F IN
    // (0,2)" for a field F. Without a single integer the condition becomes "F IS NULL".
    const QList<int> keys = KDFKeys::Integers(KDFKeys::Split(m_curKeys, m_keysDelimiter));
    if (keys.isEmpty())
        return QStringLiteral("%1 IS NULL").arg(SqlFieldName());
    return QStringLiteral("%1 IN (%2)").arg(SqlFieldName(), KDFKeys::SqlList(keys));
}

// ---- TKDFLinkItem ----------------------------------------------------------------------------

static EKDbFilterError missingFieldError(const TKDataSet *dataSet, const QString &name)
{
    return EKDbFilterError(QStringLiteral("В наборе данных \"%1\" поле с именем \"%2\" не найдено!")
                               .arg(dataSet->objectName(), name));
}

// The names describe columns of the dataset, so clearing it clears them too. Replacing it by
// another dataset keeps the names as they are.
void TKDFLinkItem::SetLookupDataSet(TKDataSet *dataSet)
{
    m_lookupDataSet = dataSet;
    if (!dataSet) {
        m_keyField.clear();
        m_lookupFields.clear();
        m_lookupCaptions.clear();
        m_lookupFieldIndex = 0;
    }
}

// A dataset without fields yet (closed, none declared) cannot tell; its names are checked
// when they are used.
void TKDFLinkItem::SetKeyField(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty() && m_lookupDataSet && m_lookupDataSet->FieldCount() > 0
        && !m_lookupDataSet->FindField(trimmed))
        throw missingFieldError(m_lookupDataSet, trimmed);
    // Assigned after the check, so a name that raises the error leaves the former one in place.
    m_keyField = trimmed;
}

void TKDFLinkItem::SetLookupFields(const QString &names)
{
    if (m_lookupDataSet && m_lookupDataSet->FieldCount() > 0) {
        // All names are checked before anything is stored; one unknown name leaves both the list
        // and the index unchanged.
        for (const QString &n : nameList(names)) {
            const QString trimmed = n.trimmed();
            if (!trimmed.isEmpty() && !m_lookupDataSet->FindField(trimmed))
                throw missingFieldError(m_lookupDataSet, trimmed);
        }
    }
    m_lookupFields = names;
    // Keeps the index inside the new list: index 2 with "Name;Code" falls back to 0. An empty list
    // also gives 0, so a valid index does not prove that a field exists.
    if (m_lookupFieldIndex < 0 || m_lookupFieldIndex >= nameList(names).size())
        m_lookupFieldIndex = 0;
}

QString TKDFLinkItem::LookupFieldName(int index) const
{
    // value() gives an empty text for an index outside the list, so callers test for an empty name
    // instead of a range.
    return nameList(m_lookupFields).value(index).trimmed();
}

QString TKDFLinkItem::LookupCaption(int index) const
{
    return nameList(m_lookupCaptions).value(index).trimmed();
}

int TKDFLinkItem::ShownLookupCount() const
{
    // A field is listed only when it has a caption at the same position: three fields with two
    // captions show the first two.
    return int(qMin(nameList(m_lookupFields).size(), nameList(m_lookupCaptions).size()));
}

// Null when the dataset or the key name is not set, and when FindField does not know the name, so
// callers need one test for all of these.
TKField *TKDFLinkItem::KeyFieldOf() const
{
    return m_lookupDataSet && !m_keyField.isEmpty() ? m_lookupDataSet->FindField(m_keyField)
                                                    : nullptr;
}

TKField *TKDFLinkItem::LookupFieldOf(int index) const
{
    const QString name = LookupFieldName(index);
    return m_lookupDataSet && !name.isEmpty() ? m_lookupDataSet->FindField(name) : nullptr;
}

bool TKDFLinkItem::LookupReady() const
{
    return m_lookupDataSet && m_lookupDataSet->Active();
}

template <class Work> void TKDFLinkItem::WithControlsDisabled(Work work)
{
    TKDataSet *ds = m_lookupDataSet;
    // Decided once and captured, so that DisableControls and EnableControls stay paired even if
    // the property changes while the work runs.
    const bool disable = m_lookupDisabled && ds;
    if (disable)
        ds->DisableControls();
    RunThenAlways(work, [ds, disable] {
        if (disable && ds)
            ds->EnableControls();
    });
}

// Runs the work on the unfiltered lookup dataset, then restores its filter, filtered state and
// position. The dataset is used without a test, so callers must check LookupReady first. The work
// may set a filter of its own, as DefaultKeys does.
template <class Work> void TKDFLinkItem::WithoutFilter(Work work)
{
    // A guarded pointer, which becomes null when the dataset is destroyed. The work may process
    // events, so the closing step tests it before restoring anything.
    QPointer<TKDataSet> ds = m_lookupDataSet.data();
    const QString filter = ds->Filter();
    const bool filtered = ds->Filtered();
    const TBookmark position = ds->GetBookmark();
    WithControlsDisabled([&] {
        ds->SetFiltered(false);
        RunThenAlways(work, [&] {
            if (!ds || !ds->Active())
                return;
            // Switched off before the text changes, so that the old expression does not come into
            // force before the old filtered state is put back.
            ds->SetFiltered(false);
            ds->SetFilter(filter);
            ds->SetFiltered(filtered);
            // The position comes last, when the filter is the former one again. A bookmark that is
            // no longer valid is skipped and the cursor stays where it is.
            if (position.IsValid() && ds->BookmarkValid(position))
                ds->GotoBookmark(position);
        });
    });
}

// On success the cursor stays on the found record, and LookupText reads the shown field from
// there. The search runs under whatever filter the dataset has, without WithoutFilter.
bool TKDFLinkItem::LocateKey(int key)
{
    if (!LookupReady() || !KeyFieldOf())
        return false;
    bool found = false;
    WithControlsDisabled([&] { found = m_lookupDataSet->Locate(m_keyField, key); });
    return found;
}

// The search of DefaultKey by shown text; it too leaves the cursor on the record, from which the
// key is then read.
bool TKDFLinkItem::LocateLookup(const QString &text, int index)
{
    if (!LookupReady() || !LookupFieldOf(index))
        return false;
    bool found = false;
    WithControlsDisabled([&] { found = m_lookupDataSet->Locate(LookupFieldName(index), text); });
    return found;
}

// True means that the text is a value, false that it is an error message to show in its place.
// ItemText passes this on as `invertible`, which keeps messages out of the "кроме (...)" wrapping.
// The checks go from the dataset to the record, so the first missing part is the one reported.
bool TKDFLinkItem::LookupText(int index, int key, QString &text)
{
    // Tested before the dataset, so the null key has its text even without an open lookup dataset.
    if (m_useNullValue && key == m_keyNullValue) {
        text = kNullText;
        return true;
    }
    const auto missing = [&text](const QString &name) {
        text = QStringLiteral("ОШИБКА! Поле \"%1\" в наборе данных не найдено!").arg(name);
        return false;
    };
    if (!m_lookupDataSet) {
        text = QStringLiteral("ОШИБКА! Не определено свойство LookupDataSet!");
        return false;
    }
    if (!m_lookupDataSet->Active()) {
        text = QStringLiteral("ОШИБКА! Нет доступа к LookupDataSet!");
        return false;
    }
    if (m_keyField.isEmpty()) {
        text = QStringLiteral("ОШИБКА! Не определено свойство KeyField!");
        return false;
    }
    if (!KeyFieldOf())
        return missing(m_keyField);
    const QString lookupName = LookupFieldName(index);
    if (lookupName.isEmpty()) {
        text = QStringLiteral("ОШИБКА! Не определено свойство LookupFieldName[%1]!").arg(index);
        return false;
    }
    if (!LookupFieldOf(index))
        return missing(lookupName);
    if (!LocateKey(key)) {
        text = QStringLiteral("ОШИБКА! Запись с %1=%2 не найдена!").arg(m_keyField).arg(key);
        return false;
    }
    // Valid only because LocateKey has just moved the cursor to the key's record.
    text = LookupFieldOf(index)->AsString();
    return true;
}

// Raises as errors the first conditions that LookupText reports as text: editing needs an open
// lookup dataset, while showing the condition can do with a message.
void TKDFLinkItem::CheckLookup()
{
    if (!m_lookupDataSet)
        throw EKDbFilterError(QStringLiteral("ОШИБКА! Не определено свойство LookupDataSet!"));
    if (!m_lookupDataSet->Active())
        throw EKDbFilterError(QStringLiteral("ОШИБКА! Нет доступа к LookupDataSet!"));
}

bool TKDFLinkItem::Edit(int left, int top)
{
    // Checked first, so a missing or closed lookup dataset ends the edit with an error before the
    // base class's Edit is reached.
    CheckLookup();
    return TKDFItem::Edit(left, top);
}

// With a sub-query the condition applies to the other table: "K=5" becomes "F IN (SELECT P FROM T
// WHERE K=5)". The four texts go in through one arg call, so a "%1" inside the condition would not
// be taken for a place marker.
QString TKDFLinkItem::LinkWhere(const QString &keyCondition) const
{
    if (!m_subQueryLink)
        return keyCondition;
    return QStringLiteral("%1 IN (SELECT %2 FROM %3 WHERE %4)")
        .arg(SqlFieldName(), SqlName(m_subQueryParentField), SqlName(m_subQueryTableName),
            keyCondition);
}

// In SQL a comparison with "=NULL" is never true, so the null key needs IS NULL. With KeyNullValue
// 0, key 0 gives "F IS NULL" if UseNullValue is on and "F=0" if it is off. The field name is
// written as it comes, so callers pass one already checked by the Sql... methods.
QString TKDFLinkItem::KeyWhere(const QString &field, int key) const
{
    if (m_useNullValue && key == m_keyNullValue)
        return QStringLiteral("%1 IS NULL").arg(field);
    return QStringLiteral("%1=%2").arg(field).arg(key);
}

// Tries the design key first, then a record whose shown text is lookupValue, then falls back to
// KeyNullValue. With a closed lookup dataset both searches fail and the result is KeyNullValue.
int TKDFLinkItem::DefaultKey(int keyValue, const QString &lookupValue)
{
    if (LocateKey(keyValue))
        return keyValue;
    if (LocateLookup(lookupValue, m_lookupFieldIndex)) {
        // Reads the key of the record that LocateLookup has just found; a null key there counts as
        // not found.
        if (const TKField *key = KeyFieldOf(); key && !key->IsNull())
            return key->AsInteger();
    }
    return m_keyNullValue;
}

// The single-key items and the list item are ready with a field, an open reference table and
// its key and shown columns.
static bool linkReady(const TKDFLinkItem &item)
{
    // FieldName is needed with a sub-query as well, since it is the column in front of "IN (SELECT
    // ...)".
    return !item.FieldName().isEmpty() && item.LookupReady() && item.KeyFieldOf()
        && item.LookupFieldOf(item.LookupFieldIndex());
}

// ---- TKDFComboLinkItem -----------------------------------------------------------------------

TKDFComboLinkItem::TKDFComboLinkItem(QObject *owner)
    : TKDFLinkItem(owner)
{ }

TKDFComboLinkItem::~TKDFComboLinkItem()
{
    Detach();
}

void TKDFComboLinkItem::ResetState()
{
    TKDFItem::ResetState();
    // The design key is replaced here when its record is not found, which LoadFromIni does not do.
    m_curKey = DefaultKey(m_keyValue, m_lookupValue);
}

void TKDFComboLinkItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedKey = m_curKey;
}

void TKDFComboLinkItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curKey = m_storedKey;
}

void TKDFComboLinkItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    // Taken without a search in the lookup dataset, so the settings can be read while it is
    // closed. A key whose record is gone remains and shows up as the error text of LookupText.
    m_curKey = ini.ReadInteger(section, IniKey(QStringLiteral("Value_1")), m_keyValue);
}

void TKDFComboLinkItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("Value_1")), m_curKey);
}

bool TKDFComboLinkItem::IsReady() const
{
    return linkReady(*this);
}

QString TKDFComboLinkItem::ItemText(bool &invertible)
{
    QString text;
    // A failed lookup leaves an error message in the text, and that must not be wrapped as an
    // inverted condition.
    invertible = LookupText(LookupFieldIndex(), m_curKey, text);
    return text;
}

QString TKDFComboLinkItem::ItemWhere()
{
    // Inside a sub-query the key column belongs to the sub-query's table; otherwise it is the
    // filtered field itself.
    const QString key = SubQueryLink() ? SqlName(SubQueryKeyField()) : SqlFieldName();
    return LinkWhere(KeyWhere(key, m_curKey));
}

// ---- TKDFComboDateItem -----------------------------------------------------------------------

TKDFComboDateItem::TKDFComboDateItem(QObject *owner)
    : TKDFLinkItem(owner)
{ }

TKDFComboDateItem::~TKDFComboDateItem()
{
    Detach();
}

// ItemWhere cannot be written without this column, so an empty name switches off both the design
// and the run-time state. Setting a name later does not switch the item on again.
void TKDFComboDateItem::SetKeyFieldName(const QString &name)
{
    m_keyFieldName = name.trimmed();
    if (m_keyFieldName.isEmpty()) {
        SetActive(false);
        SetCurActive(false);
    }
}

// The same rule as for the key column, since the condition names both.
void TKDFComboDateItem::SetDateFieldName(const QString &name)
{
    m_dateFieldName = name.trimmed();
    if (m_dateFieldName.isEmpty()) {
        SetActive(false);
        SetCurActive(false);
    }
}

void TKDFComboDateItem::ResetState()
{
    TKDFItem::ResetState();
    // Read once, so that both ends of the period refer to the same day even when midnight passes
    // in between.
    const QDate today = KDFToday();
    m_curKey = DefaultKey(m_keyValue, m_lookupValue);
    m_curMode = m_compareMode;
    // The design days go through the mode: for a relative mode the current days follow from today.
    // The mode must therefore be set before them.
    m_cur1 = KDFStartDate(m_curMode, m_date1, today);
    m_cur2 = KDFEndDate(m_curMode, m_date2, today);
    m_curDays = m_anniversaryDays;
}

void TKDFComboDateItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedKey = m_curKey;
    m_storedMode = m_curMode;
    m_stored1 = m_cur1;
    m_stored2 = m_cur2;
    m_storedDays = m_curDays;
}

void TKDFComboDateItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curKey = m_storedKey;
    m_curMode = m_storedMode;
    m_cur1 = m_stored1;
    m_cur2 = m_stored2;
    m_curDays = m_storedDays;
}

void TKDFComboDateItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    const QDate today = KDFToday();
    m_curKey = ini.ReadInteger(section, IniKey(QStringLiteral("KeyValue_1")), m_keyValue);
    // Read before the two days, because their meaning depends on it. A stored emdCurrentWeek thus
    // refers to the week of loading, not to the week in which it was saved.
    m_curMode = ini.ReadInteger(section, IniKey(QStringLiteral("DateCompareMode")), m_compareMode);
    m_cur1 = KDFStartDate(
        m_curMode, ini.ReadDate(section, IniKey(QStringLiteral("DateValue_1")), m_date1), today);
    m_cur2 = KDFEndDate(
        m_curMode, ini.ReadDate(section, IniKey(QStringLiteral("DateValue_2")), m_date2), today);
    SetCurAnniversaryDays(
        ini.ReadInteger(section, IniKey(QStringLiteral("AnniversaryDays")), m_anniversaryDays));
}

void TKDFComboDateItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    // This class has its own key names, "KeyValue_1" beside "DateValue_1", where the other items
    // use "Value_1". LoadFromIni must use the same names, or stored values are silently replaced
    // by the design values.
    ini.WriteInteger(section, IniKey(QStringLiteral("KeyValue_1")), m_curKey);
    ini.WriteDate(section, IniKey(QStringLiteral("DateValue_1")), m_cur1);
    ini.WriteDate(section, IniKey(QStringLiteral("DateValue_2")), m_cur2);
    ini.WriteInteger(section, IniKey(QStringLiteral("DateCompareMode")), m_curMode);
    ini.WriteInteger(section, IniKey(QStringLiteral("AnniversaryDays")), m_curDays);
}

bool TKDFComboDateItem::IsReady() const
{
    return linkReady(*this);
}

QString TKDFComboDateItem::ItemText(bool &)
{
    QString keyText;
    LookupText(LookupFieldIndex(), m_curKey, keyText);
    const QString dateText = DateModeText(m_curMode, m_cur1, m_cur2, m_curDays);
    // With both parts the text reads "(key text) + (date text)"; with one of them empty the other
    // stands alone without brackets.
    if (!keyText.isEmpty() && !dateText.isEmpty())
        return QStringLiteral("(%1) + (%2)").arg(keyText, dateText);
    return keyText.isEmpty() ? dateText : keyText;
}

QString TKDFComboDateItem::ItemWhere()
{
    // Columns of the filtered table, or of the sub-query's table.
    const auto column = [this](const QString &name) {
        // The sub-query's table is not the filter's dataset, so its columns can only be checked as
        // plain identifiers; a column of the filtered table is also looked up among the dataset's
        // fields.
        return SubQueryLink() ? SqlName(name) : SqlDataField(name);
    };
    const QString keyPart = KeyWhere(column(m_keyFieldName), m_curKey);
    const QString datePart = DateModeWhere(column(m_dateFieldName), m_curMode, m_cur1, m_cur2,
        DateFormatWhere(), SqlBackend(), m_curDays);
    QString condition = keyPart;
    // An unknown mode gives an empty date part, and the key condition then stands alone.
    if (!datePart.isEmpty())
        condition = QStringLiteral("(%1) AND (%2)").arg(keyPart, datePart);
    // Both conditions go into the same sub-query, so one record of the other table has to meet key
    // and date together. Two separate sub-queries would also accept a match spread over two
    // records.
    return LinkWhere(condition);
}

// ---- TKDFListLinkItem ------------------------------------------------------------------------

TKDFListLinkItem::TKDFListLinkItem(QObject *owner)
    : TKDFLinkItem(owner)
{ }

TKDFListLinkItem::~TKDFListLinkItem()
{
    Detach();
}

// With an open lookup dataset a key stays if its record exists, whatever the dataset's filter
// hides. With a closed one existence cannot be told, so any integer stays. The order of the keys
// is kept in both cases.
QString TKDFListLinkItem::ValidateKeys(const QString &keys)
{
    const QStringList pieces = KDFKeys::Split(keys, m_keysDelimiter);
    QStringList kept;
    TMessagePump pump;
    if (KeyFieldOf() && LookupReady()) {
        WithoutFilter([&] {
            for (const QString &piece : pieces) {
                bool ok = false;
                const int key = toKey(piece, &ok);
                if (ok && LookupDataSet()->Locate(KeyField(), key))
                    kept << piece;
                pump.Step();
            }
        });
    } else {
        for (const QString &piece : pieces) {
            if (IsIntegerText(piece))
                kept << piece;
        }
    }
    return KDFKeys::Join(kept, m_keysDelimiter);
}

// An empty expression chooses nothing, "*" chooses every record with a key, and other text is
// applied as a dataset filter whose records are chosen. Without the key field or an open dataset
// the result is empty.
QString TKDFListLinkItem::DefaultKeys(const QString &expression)
{
    if (expression.isEmpty() || !KeyFieldOf() || !LookupReady())
        return QString();
    QStringList keys;
    TMessagePump pump;
    WithoutFilter([&] {
        TKDataSet *ds = LookupDataSet();
        if (expression != QLatin1String("*")) {
            try {
                ds->SetFilter(expression);
                ds->SetFiltered(true);
            } catch (const std::exception &e) {
                // The error is raised again with the filter, the item and the expression named,
                // since the dataset's own message knows none of them. One arg call for all four
                // texts keeps a "%1" in the expression as plain text.
                throw EKDbFilterError(
                    QStringLiteral("Некорректное значение фильтра значений \"по-умолчанию\"!\n"
                                   "%1.%2.DefaultSelection = '%3'.\n%4")
                        .arg(Filter() ? Filter()->objectName() : QString(), objectName(),
                            expression, ExceptionMessage(e)));
            }
        }
        const TKField *key = KeyFieldOf();
        for (ds->First(); !ds->Eof(); ds->Next()) {
            // A record without a key could not be found again by its key, so it is left out.
            if (!key->IsNull())
                keys << QString::number(key->AsInteger());
            pump.Step();
        }
    });
    return KDFKeys::Join(keys, m_keysDelimiter);
}

void TKDFListLinkItem::ResetState()
{
    TKDFItem::ResetState();
    // Keys listed in the design win; DefaultSelection counts only when there are none.
    m_curKeys = m_keyValues.isEmpty() ? DefaultKeys(m_defaultSelection) : ValidateKeys(m_keyValues);
}

void TKDFListLinkItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedKeys = m_curKeys;
}

void TKDFListLinkItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curKeys = m_storedKeys;
}

void TKDFListLinkItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    m_curKeys = m_keyValues.isEmpty() ? DefaultKeys(m_defaultSelection) : ValidateKeys(m_keyValues);
    const QString key = IniKey(QStringLiteral("Value_1"));
    // As with the string list, a stored empty list is a choice of its own and must not be replaced
    // by the default selection.
    const bool stored = ini.ValueExists(section, key);
    const QString keys = ini.ReadString(section, key, QString());
    if (stored)
        m_curKeys = ValidateKeys(keys);
}

void TKDFListLinkItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteString(section, IniKey(QStringLiteral("Value_1")), m_curKeys);
}

bool TKDFListLinkItem::IsReady() const
{
    // The key list is not asked for: an empty one is a usable condition here, the one on
    // KeyNullValue.
    return linkReady(*this);
}

QString TKDFListLinkItem::ItemText(bool &)
{
    const QStringList pieces = KDFKeys::Split(m_curKeys, m_keysDelimiter);
    // Checked before the lookup, so a long list costs no search per key.
    if (pieces.size() > m_maxTextValues)
        return QStringLiteral("список %1: %2").arg(KeyField(), m_curKeys);
    if (!pieces.isEmpty() && KeyFieldOf() && LookupFieldOf(LookupFieldIndex()) && LookupReady()) {
        QStringList texts;
        // The filter is off, so chosen records that it hides are still named. A key without a
        // record gets an error text in its place and the others stay readable.
        WithoutFilter([&] {
            // Fetched once: the field object gives the value of the record that the cursor is on
            // after each Locate.
            const TKField *shown = LookupFieldOf(LookupFieldIndex());
            for (const QString &piece : pieces) {
                bool ok = false;
                const int key = toKey(piece, &ok);
                if (ok && LookupDataSet()->Locate(KeyField(), key))
                    texts << shown->AsString();
                else
                    texts << QStringLiteral("ОШИБКА! Запись с %1=%2 не найдена!")
                                 .arg(KeyField(), piece);
            }
        });
        return texts.join(m_lookupDelimiter);
    }
    QString text;
    // Reached with no keys or without a usable lookup. LookupText then gives the null text, the
    // text of the KeyNullValue record or the reason why there is none.
    LookupText(LookupFieldIndex(), KeyNullValue(), text);
    return text;
}

QString TKDFListLinkItem::ItemWhere()
{
    const QList<int> keys = KDFKeys::Integers(KDFKeys::Split(m_curKeys, m_keysDelimiter));
    const QString field = SubQueryLink() ? SqlName(SubQueryKeyField()) : SqlFieldName();
    // No keys means the null key: "F IS NULL" with UseNullValue, otherwise a comparison with
    // KeyNullValue. Keys "3;8" take the line below and give "F IN (3,8)".
    if (keys.isEmpty())
        return LinkWhere(KeyWhere(field, KeyNullValue()));
    return LinkWhere(QStringLiteral("%1 IN (%2)").arg(field, KDFKeys::SqlList(keys)));
}

// ---- TKDFProcLinkItem ------------------------------------------------------------------------

TKDFProcLinkItem::TKDFProcLinkItem(QObject *owner)
    : TKDFLinkItem(owner)
{ }

TKDFProcLinkItem::~TKDFProcLinkItem()
{
    Detach();
}

void TKDFProcLinkItem::SelectKey(QObject *sender)
{
    if (!OnSelectKeyValue)
        throw EKDbFilterError(QStringLiteral("Не определен метод OnSelectKeyValue!"));
    // The handler works on a copy, so a selection it does not mark as complete leaves the working
    // key as it was.
    int key = m_workKey;
    bool complete = false;
    OnSelectKeyValue(this, key, complete);
    if (!complete)
        return;
    m_workKey = key;
    // The cast gives null for a null sender, so the forced selection from CheckLookup, which has
    // no button yet, skips the caption.
    if (auto *button = qobject_cast<QAbstractButton *>(sender)) {
        QString text;
        EntryName(m_workKey, text);
        button->setText(text);
    }
}

// The text comes either from the lookup dataset or from OnGetLookupText. As in LookupText, false
// means that the text is an error message.
bool TKDFProcLinkItem::EntryName(int key, QString &text)
{
    if (m_intLookupText)
        return LookupText(LookupFieldIndex(), key, text);
    if (OnGetLookupText) {
        // Cleared so that a handler which sets nothing leaves an empty text and not the caller's
        // former one.
        text.clear();
        OnGetLookupText(this, key, text);
        return true;
    }
    text = QStringLiteral("ОШИБКА! Не определен метод OnGetLookupText!");
    return false;
}

void TKDFProcLinkItem::CheckLookup()
{
    TKDFLinkItem::CheckLookup();
    // The editor works on this copy, and m_curKey changes only in SaveEditor, so a cancelled edit
    // loses nothing. It must be set before SelectKey, which starts from it.
    m_workKey = m_curKey;
    if (m_forceSelect)
        SelectKey(nullptr);
}

void TKDFProcLinkItem::ResetState()
{
    TKDFItem::ResetState();
    // There is no search by shown text here: the design key is kept if its record is found,
    // otherwise the null key is used.
    m_curKey = LocateKey(m_keyValue) ? m_keyValue : KeyNullValue();
}

void TKDFProcLinkItem::StoreState()
{
    TKDFItem::StoreState();
    m_storedKey = m_curKey;
}

void TKDFProcLinkItem::RestoreState()
{
    TKDFItem::RestoreState();
    m_curKey = m_storedKey;
}

void TKDFProcLinkItem::LoadFromIni(TKIniFile &ini, const QString &section)
{
    TKDFItem::LoadFromIni(ini, section);
    m_curKey = ini.ReadInteger(section, IniKey(QStringLiteral("Value_1")), m_keyValue);
}

void TKDFProcLinkItem::SaveToIni(TKIniFile &ini, const QString &section) const
{
    TKDFItem::SaveToIni(ini, section);
    ini.WriteInteger(section, IniKey(QStringLiteral("Value_1")), m_curKey);
}

bool TKDFProcLinkItem::IsReady() const
{
    // Without OnSelectKeyValue the user could not choose a key, so the item is not ready.
    return linkReady(*this) && bool(OnSelectKeyValue);
}

QString TKDFProcLinkItem::ItemText(bool &invertible)
{
    QString text;
    invertible = EntryName(m_curKey, text);
    return text;
}

QString TKDFProcLinkItem::ItemWhere()
{
    const QString key = SubQueryLink() ? SqlName(SubQueryKeyField()) : SqlFieldName();
    return LinkWhere(KeyWhere(key, m_curKey));
}

// ---- the list editors
// -----------------------------------------------------------------------------

namespace {

// The shared progress window over a long list of rows: shown for more than 32, closed in all
// cases.
class TListProgress
{
public:
    // A progress window that is already open is left alone: this object then neither steps nor
    // closes it. A list of exactly 32 rows gets no window.
    TListProgress(const QString &text, int count)
        : m_shown(count > 32 && !ProgressShown())
    {
        if (m_shown)
            ShowProgress(text, count);
    }
    // Closing in the destructor also covers an exception and an early return in the loop.
    ~TListProgress()
    {
        if (m_shown)
            CloseProgress();
    }
    // A copy would close the window a second time.
    TListProgress(const TListProgress &) = delete;
    TListProgress &operator=(const TListProgress &) = delete;
    void Step()
    {
        if (m_shown)
            StepProgress(1);
    }

private:
    bool m_shown;
};

// The checked rows' keys in row order (as sorted on screen), in decimal.
QStringList checkedKeys(TKSortListView *list)
{
    QStringList keys;
    TListProgress progress(QStringLiteral("Генерация списка значений..."), list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        QTreeWidgetItem *row = list->Item(i);
        // The key comes from the row itself through ItemKey and not from the text of its first
        // column, which may be formatted for display.
        if (list->Checked(row))
            keys << QString::number(ItemKey(row));
        progress.Step();
    }
    return keys;
}

// A set, so that marking the rows of a long list does not search the whole key list for each row.
QSet<QString> trimmedPieces(const QString &keys, const QString &delimiter)
{
    QSet<QString> pieces;
    for (const QString &piece : KDFKeys::Split(keys, delimiter))
        pieces.insert(piece.trimmed());
    return pieces;
}

} // namespace

TKDFEditorClass TKDFStringListItem::GetEditorClass() const
{
    // Only a factory: the form is created when the caller invokes it, and belongs to the owner
    // passed in.
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_LinkList(owner); };
}

void TKDFStringListItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_LinkList *>(form);
    if (!f)
        return;
    TKSortListView *list = f->ListView;
    list->setColumnCount(2);
    list->setHeaderLabels({ QStringLiteral("Код"), QStringLiteral("Значение") });
    list->header()->setStretchLastSection(true);
    const QSet<QString> chosen = trimmedPieces(m_curKeys, m_keysDelimiter);
    list->BeginUpdate();
    // Copied before Codes calls the handler, and the loop stops at the shorter list, so a handler
    // that changes the strings cannot make it run past an end.
    const QStringList strings = Strings();
    const QList<int> codes = Codes();
    TListProgress progress(
        QStringLiteral("Загрузка записей..."), int(qMin(strings.size(), codes.size())));
    for (int i = 0; i < strings.size() && i < codes.size(); ++i) {
        progress.Step();
        const int code = codes.at(i);
        // The code goes in twice: as text for the first column and as the row's key, which
        // SaveEditor reads back.
        QTreeWidgetItem *row = list->AddItem(QString::number(code), { strings.at(i) }, code);
        list->SetChecked(row, chosen.contains(QString::number(code)));
    }
    list->EndUpdate();
    list->Sort();
}

void TKDFStringListItem::SaveEditor(QDialog *form)
{
    // The new list follows the order of the rows on screen. With nothing checked it is empty and
    // the item stops being ready.
    if (auto *f = qobject_cast<TFormDbFilterItem_LinkList *>(form))
        m_curKeys = KDFKeys::Join(checkedKeys(f->ListView), m_keysDelimiter);
}

TKDFEditorClass TKDFListLinkItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_LinkList(owner); };
}

void TKDFListLinkItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_LinkList *>(form);
    if (!f)
        return;
    TKSortListView *list = f->ListView;
    // pointSize gives -1 for a font set in pixels; the minimum of 6 keeps the factors of the
    // column widths below positive.
    const int fontSize = qMax(6, list->font().pointSize());
    const int shown = ShownLookupCount();
    // The key takes column 0, which shifts the shown fields by one: field i stands in column i +
    // 1.
    QStringList captions = { KeyField() };
    for (int i = 0; i < shown; ++i)
        captions << LookupCaption(i);
    list->setColumnCount(int(captions.size()));
    list->setHeaderLabels(captions);
    list->header()->setStretchLastSection(true);
    // With font size 9 and a display width of 10 the column gets 10 * (9 - 2) = 70 pixels; a width
    // of 3 would give 21 and is raised to 40.
    if (TKField *key = KeyFieldOf())
        list->header()->resizeSection(0, qMax(40, key->DisplayWidth() * (fontSize - 2)));
    for (int i = 0; i < shown; ++i) {
        if (TKField *field = LookupFieldOf(i))
            list->header()->resizeSection(i + 1, qMax(60, field->DisplayWidth() * (fontSize - 4)));
    }
    TKField *key = KeyFieldOf();
    // The headers are already set, so without a lookup the form shows an empty table.
    if (!key || !LookupReady())
        return;
    const QSet<QString> chosen = trimmedPieces(m_curKeys, m_keysDelimiter);
    list->BeginUpdate();
    // SaveEditor rebuilds the key list from the rows, so a chosen record hidden by the dataset's
    // filter would drop out of the selection if the filter stayed on.
    WithoutFilter([&] {
        TKDataSet *ds = LookupDataSet();
        TListProgress progress(QStringLiteral("Загрузка записей..."), ds->RecordCount());
        for (ds->First(); !ds->Eof(); ds->Next()) {
            progress.Step();
            if (key->IsNull())
                continue;
            QStringList texts;
            for (int i = 0; i < shown; ++i) {
                TKField *field = LookupFieldOf(i);
                // An unknown field gives an empty text instead of being skipped, so the later
                // texts stay under their captions.
                texts << (field ? field->DisplayText() : QString());
            }
            const int k = key->AsInteger();
            QTreeWidgetItem *row = list->AddItem(key->DisplayText(), texts, k);
            list->SetChecked(row, chosen.contains(QString::number(k)));
        }
    });
    list->EndUpdate();
    list->Sort();
}

void TKDFListLinkItem::SaveEditor(QDialog *form)
{
    if (auto *f = qobject_cast<TFormDbFilterItem_LinkList *>(form))
        m_curKeys = KDFKeys::Join(checkedKeys(f->ListView), m_keysDelimiter);
}

// ---- the single-key editors
// -----------------------------------------------------------------------

void TKDFLinkItem::LoadLinkCombo(TFormDbFilterItem_LinkCombo *form, int key)
{
    QComboBox *combo = form->cbLink;
    combo->clear();
    combo->setToolTip(LookupCaptions().isEmpty() ? combo->toolTip() : LookupCaptions());
    form->btnClear->setVisible(UseNullValue());
    // Without the clear button the combo box takes over its 23 pixels.
    combo->setFixedWidth(UseNullValue() ? 289 : 312);
    TKField *keyField = KeyFieldOf();
    TKField *shown = LookupFieldOf(LookupFieldIndex());
    if (keyField && shown && LookupReady()) {
        // The dataset's own filter stays on here, unlike in the list editor, so it limits the
        // offered entries. The cursor is left at the end; later lookups search again by key.
        WithControlsDisabled([&] {
            TKDataSet *ds = LookupDataSet();
            for (ds->First(); !ds->Eof(); ds->Next()) {
                if (!keyField->IsNull())
                    combo->addItem(shown->AsString(), keyField->AsInteger());
            }
        });
    }
    // The null key has no entry of its own and is shown as no selection.
    if (UseNullValue() && key == KeyNullValue())
        combo->setCurrentIndex(-1);
    else
        form->SelectKey(key);
}

int TKDFLinkItem::SavedLinkKey(TFormDbFilterItem_LinkCombo *form) const
{
    int key = KeyNullValue();
    // Set again on failure, because SelectedKey may have written to the variable. No selection is
    // therefore saved as KeyNullValue, the counterpart of the -1 index in LoadLinkCombo.
    if (!form->SelectedKey(key))
        key = KeyNullValue();
    return key;
}

TKDFEditorClass TKDFComboLinkItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_LinkCombo(owner); };
}

void TKDFComboLinkItem::LoadEditor(QDialog *form)
{
    if (auto *f = qobject_cast<TFormDbFilterItem_LinkCombo *>(form))
        LoadLinkCombo(f, m_curKey);
}

void TKDFComboLinkItem::SaveEditor(QDialog *form)
{
    if (auto *f = qobject_cast<TFormDbFilterItem_LinkCombo *>(form))
        m_curKey = SavedLinkKey(f);
}

TKDFEditorClass TKDFComboDateItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_LinkComboDate(owner); };
}

void TKDFComboDateItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_LinkComboDate *>(form);
    if (!f)
        return;
    LoadLinkCombo(f, m_curKey);
    // The mode number serves as the index of the entry. It may come from the settings file, so it
    // is forced into the list: -1 gives the first entry and a number past the end the last.
    f->cbMode->setCurrentIndex(qBound(0, m_curMode, f->cbMode->count() - 1));
    f->cbDays->setCurrentIndex(f->cbDays->findData(m_curDays));
    // Assigned after the indexes are set, so setting them cannot call it. It uses the item's
    // current days, which means the item must live as long as the form can call it.
    f->OnModeChange = [this, f](QWidget *start, QWidget *end, int mode) {
        ApplyDateModeRules(
            static_cast<QDateEdit *>(start), static_cast<QDateEdit *>(end), mode, m_cur1, m_cur2);
        // The number of days matters to this one mode.
        f->cbDays->setEnabled(mode == emdAnnivNextDays);
    };
}

void TKDFComboDateItem::SaveEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_LinkComboDate *>(form);
    if (!f)
        return;
    m_curKey = SavedLinkKey(f);
    // Relies on the entries being in enumeration order, so that an index is a mode number.
    m_curMode = f->cbMode->currentIndex();
    m_cur1 = f->deStart->date();
    m_cur2 = f->deEnd->date();
    SetCurAnniversaryDays(f->cbDays->currentData().toInt());
}

TKDFEditorClass TKDFProcLinkItem::GetEditorClass() const
{
    return [](QWidget *owner) -> QDialog * { return new TFormDbFilterItem_LinkProc(owner); };
}

void TKDFProcLinkItem::LoadEditor(QDialog *form)
{
    auto *f = qobject_cast<TFormDbFilterItem_LinkProc *>(form);
    if (!f)
        return;
    QString text;
    // Shows the working key and not m_curKey, since a forced selection may already have changed
    // it.
    EntryName(m_workKey, text);
    f->btnSelect->setText(text);
    QPushButton *button = f->btnSelect;
    // With the form as context the connection ends when the form is destroyed.
    connect(button, &QPushButton::clicked, f, [this, button, f] {
        // An exception must not leave a slot and pass through Qt's event loop, so errors of the
        // handler are reported here and the form stays open.
        try {
            SelectKey(button);
        } catch (const std::exception &e) {
            HandleExcept(e, f, QStringLiteral("Ошибка настройки фильтра данных!"));
        }
    });
}

void TKDFProcLinkItem::SaveEditor(QDialog *form)
{
    // The one place where the edited key becomes the current one; without this call the selection
    // is dropped.
    if (qobject_cast<TFormDbFilterItem_LinkProc *>(form))
        m_curKey = m_workKey;
}
