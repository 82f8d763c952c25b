#pragma once
// The lookup items of a filter: conditions on the key stored in a column, where each key stands
// for an entry of a fixed list (TKDFStringListItem) or a record of a reference table (the four
// TKDFLinkItem classes). The user chooses entries by their names; the condition compares the
// column with the chosen key or keys.
//
// A key list is one text of decimal keys joined by KeysDelimiter; it is split at the first
// non-blank character of the delimiter and each piece is trimmed. In SQL a list is always
// written anew from the integers it holds, joined by ",", so that no other text of it (and no
// delimiter) reaches a statement.

#include "KDFItem.h"
#include "KDataSet.h"

#include <QPointer>
#include <QStringList>

class QAbstractButton;
class TFormDbFilterItem_LinkCombo;
class TKField;

namespace KDFKeys {
// EKDbFilterError "Не определено или некорректное значение свойства KeysDelimiter!" for a
// delimiter without a non-blank character.
QStringList Split(const QString &list, const QString &delimiter);
QString Join(const QStringList &pieces, const QString &delimiter);
// The integer keys of the pieces, in order (pieces that are not 32-bit integers are left out).
QList<int> Integers(const QStringList &pieces);
// "1,2,3" for SQL.
QString SqlList(const QList<int> &keys);
} // namespace KDFKeys

using TOnGetValueNotifyEvent
    = std::function<void(TKDFItem *Sender, int Index, const QString &StringValue, int &Value)>;

class TKDFStringListItem : public TKDFItem
{
    Q_OBJECT
public:
    explicit TKDFStringListItem(QObject *owner = nullptr);
    ~TKDFStringListItem() override;

    // The entries' texts.
    QStringList Strings() const { return m_strings; }
    void SetStrings(const QStringList &strings);
    // The code of entry Index; without a handler the code is the index.
    TOnGetValueNotifyEvent OnGetValue;
    // Raised when the item is set up with its window, to fill Strings.
    TKDFNotifyEvent OnGetStrings;
    // The keys chosen by default; empty: every entry.
    QString KeyValues() const { return m_keyValues; }
    void SetKeyValues(const QString &keys) { m_keyValues = keys; }
    // At most two characters, "," by default.
    QString KeysDelimiter() const { return m_keysDelimiter; }
    void SetKeysDelimiter(const QString &delimiter) { m_keysDelimiter = delimiter.left(2); }
    QString LookupDelimiter() const { return m_lookupDelimiter; }
    void SetLookupDelimiter(const QString &delimiter) { m_lookupDelimiter = delimiter; }
    // Above this many chosen keys the text shows the key list.
    int MaxTextValues() const { return m_maxTextValues; }
    void SetMaxTextValues(int count) { m_maxTextValues = count; }

    QString CurKeys() const { return m_curKeys; }
    void SetCurKeys(const QString &keys) { m_curKeys = keys; }

    // The code of every entry, rebuilt from OnGetValue.
    QList<int> Codes();
    // The pieces of the list that are non-negative codes of an entry, in the list's order.
    QString ValidateKeys(const QString &keys);
    // Every code in entry order.
    QString AllKeys();
    // Called once the window has set the item up: raises OnGetStrings.
    void Loaded();

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;
    bool IsReady() const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    QStringList m_strings;
    QString m_keyValues;
    QString m_keysDelimiter = QStringLiteral(",");
    QString m_lookupDelimiter = QStringLiteral("; ");
    int m_maxTextValues = 10;
    QString m_curKeys;
    QString m_storedKeys;
};

// The base of the reference-table items. Moving through LookupDataSet is framed by disabling
// and re-enabling its controls when LookupDisabled.
class TKDFLinkItem : public TKDFItem
{
    Q_OBJECT
public:
    using TKDFItem::TKDFItem;

    TKDataSet *LookupDataSet() const { return m_lookupDataSet; }
    // Forgotten when the dataset is destroyed; none empties KeyField, LookupFields and
    // LookupCaptions.
    void SetLookupDataSet(TKDataSet *dataSet);
    QString KeyField() const { return m_keyField; }
    // A name the dataset does not have: EKDbFilterError, the property unchanged.
    void SetKeyField(const QString &name);
    // ";"-separated.
    QString LookupFields() const { return m_lookupFields; }
    void SetLookupFields(const QString &names);
    int LookupFieldIndex() const { return m_lookupFieldIndex; }
    void SetLookupFieldIndex(int index) { m_lookupFieldIndex = index; }
    QString LookupCaptions() const { return m_lookupCaptions; }
    void SetLookupCaptions(const QString &captions) { m_lookupCaptions = captions; }
    bool LookupDisabled() const { return m_lookupDisabled; }
    void SetLookupDisabled(bool value) { m_lookupDisabled = value; }
    // The key that means "no entry"; with UseNullValue no entry may be chosen and is a NULL test.
    int KeyNullValue() const { return m_keyNullValue; }
    void SetKeyNullValue(int value) { m_keyNullValue = value; }
    bool UseNullValue() const { return m_useNullValue; }
    void SetUseNullValue(bool value) { m_useNullValue = value; }
    // The condition inside "FieldName IN (SELECT SubQueryParentField FROM SubQueryTableName
    // WHERE ...)".
    bool SubQueryLink() const { return m_subQueryLink; }
    void SetSubQueryLink(bool value) { m_subQueryLink = value; }
    QString SubQueryTableName() const { return m_subQueryTableName; }
    void SetSubQueryTableName(const QString &name) { m_subQueryTableName = name; }
    QString SubQueryKeyField() const { return m_subQueryKeyField; }
    void SetSubQueryKeyField(const QString &name) { m_subQueryKeyField = name; }
    QString SubQueryParentField() const { return m_subQueryParentField; }
    void SetSubQueryParentField(const QString &name) { m_subQueryParentField = name; }

    QString LookupFieldName(int index) const;
    QString LookupCaption(int index) const;
    int ShownLookupCount() const;
    TKField *KeyFieldOf() const;
    TKField *LookupFieldOf(int index) const;
    bool LookupReady() const;
    // Moves LookupDataSet to the record with the key / the first whose index-th lookup column
    // equals the text; true when found.
    bool LocateKey(int key);
    bool LocateLookup(const QString &text, int index);
    // The name of one key, or the error text (false); never raises.
    bool LookupText(int index, int key, QString &text);

    // EKDbFilterError without LookupDataSet or with it closed.
    virtual void CheckLookup();
    // Runs CheckLookup before the editor would open.
    bool Edit(int left, int top) override;

protected:
    // The entries of the reference table into the editor's combo, with the key chosen (none for
    // no entry or a key without a record); and the key chosen there back.
    void LoadLinkCombo(TFormDbFilterItem_LinkCombo *form, int key);
    int SavedLinkKey(TFormDbFilterItem_LinkCombo *form) const;
    // The item's key column test, wrapped into the sub-query when SubQueryLink.
    QString LinkWhere(const QString &keyCondition) const;
    // "%s IS NULL" / "%s=%d" of one key.
    QString KeyWhere(const QString &field, int key) const;
    // The single-key items' default key: KeyValue when it has a record, else the record whose
    // shown lookup column is LookupValue, else KeyNullValue.
    int DefaultKey(int keyValue, const QString &lookupValue);

    // The reference table with its record filter off, its filter, filtered flag and position
    // restored afterwards (also when the work raises).
    template <class Work> void WithoutFilter(Work work);
    template <class Work> void WithControlsDisabled(Work work);

private:
    QPointer<TKDataSet> m_lookupDataSet;
    QString m_keyField;
    QString m_lookupFields;
    int m_lookupFieldIndex = 0;
    QString m_lookupCaptions;
    bool m_lookupDisabled = true;
    int m_keyNullValue = -1;
    bool m_useNullValue = true;
    bool m_subQueryLink = false;
    QString m_subQueryTableName;
    QString m_subQueryKeyField;
    QString m_subQueryParentField;
};

class TKDFComboLinkItem : public TKDFLinkItem
{
    Q_OBJECT
public:
    explicit TKDFComboLinkItem(QObject *owner = nullptr);
    ~TKDFComboLinkItem() override;

    int KeyValue() const { return m_keyValue; }
    void SetKeyValue(int key) { m_keyValue = key; }
    QString LookupValue() const { return m_lookupValue; }
    void SetLookupValue(const QString &text) { m_lookupValue = text; }
    int CurKey() const { return m_curKey; }
    void SetCurKey(int key) { m_curKey = key; }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;
    bool IsReady() const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    int m_keyValue = -1;
    QString m_lookupValue;
    int m_curKey = -1;
    int m_storedKey = -1;
};

// One record of a reference table plus a date period, typically inside a sub-query on a
// history table: KeyFieldName and DateFieldName are columns of the filtered table (or of the
// sub-query's table).
class TKDFComboDateItem : public TKDFLinkItem
{
    Q_OBJECT
public:
    explicit TKDFComboDateItem(QObject *owner = nullptr);
    ~TKDFComboDateItem() override;

    QString KeyFieldName() const { return m_keyFieldName; }
    // Trimmed; empty switches the item off.
    void SetKeyFieldName(const QString &name);
    QString DateFieldName() const { return m_dateFieldName; }
    void SetDateFieldName(const QString &name);
    int KeyValue() const { return m_keyValue; }
    void SetKeyValue(int key) { m_keyValue = key; }
    QString LookupValue() const { return m_lookupValue; }
    void SetLookupValue(const QString &text) { m_lookupValue = text; }
    TDateEqMode CompareMode() const { return m_compareMode; }
    void SetCompareMode(TDateEqMode mode) { m_compareMode = mode; }
    QDate DateValue_1() const { return m_date1; }
    void SetDateValue_1(const QDate &day) { m_date1 = day; }
    QDate DateValue_2() const { return m_date2; }
    void SetDateValue_2(const QDate &day) { m_date2 = day; }

    int CurKey() const { return m_curKey; }
    void SetCurKey(int key) { m_curKey = key; }
    int CurCompareMode() const { return m_curMode; }
    void SetCurCompareMode(int mode) { m_curMode = mode; }
    QDate CurValue1() const { return m_cur1; }
    void SetCurValue1(const QDate &day) { m_cur1 = day; }
    QDate CurValue2() const { return m_cur2; }
    void SetCurValue2(const QDate &day) { m_cur2 = day; }
    // The N of "годовщина в ближайшие N дней": 7, 30 or 90.
    int AnniversaryDays() const { return m_anniversaryDays; }
    void SetAnniversaryDays(int days) { m_anniversaryDays = IsAnniversaryDays(days) ? days : 30; }
    int CurAnniversaryDays() const { return m_curDays; }
    void SetCurAnniversaryDays(int days)
    {
        m_curDays = IsAnniversaryDays(days) ? days : m_anniversaryDays;
    }

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;
    bool IsReady() const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    QString m_keyFieldName;
    QString m_dateFieldName;
    int m_keyValue = -1;
    QString m_lookupValue;
    TDateEqMode m_compareMode = emdLast30Days;
    QDate m_date1 = kKDFZeroDate, m_date2 = kKDFZeroDate;
    int m_curKey = -1, m_storedKey = -1;
    int m_curMode = emdLast30Days, m_storedMode = emdLast30Days;
    QDate m_cur1 = kKDFZeroDate, m_cur2 = kKDFZeroDate;
    QDate m_stored1 = kKDFZeroDate, m_stored2 = kKDFZeroDate;
    int m_anniversaryDays = 30, m_curDays = 30, m_storedDays = 30;
};

class TKDFListLinkItem : public TKDFLinkItem
{
    Q_OBJECT
public:
    explicit TKDFListLinkItem(QObject *owner = nullptr);
    ~TKDFListLinkItem() override;

    // The keys chosen by default; empty: those DefaultSelection picks.
    QString KeyValues() const { return m_keyValues; }
    void SetKeyValues(const QString &keys) { m_keyValues = keys; }
    // A record filter of LookupDataSet that picks the default keys; "*": every record.
    QString DefaultSelection() const { return m_defaultSelection; }
    void SetDefaultSelection(const QString &expression) { m_defaultSelection = expression; }
    int MaxTextValues() const { return m_maxTextValues; }
    void SetMaxTextValues(int count) { m_maxTextValues = count; }
    QString KeysDelimiter() const { return m_keysDelimiter; }
    void SetKeysDelimiter(const QString &delimiter) { m_keysDelimiter = delimiter.left(2); }
    QString LookupDelimiter() const { return m_lookupDelimiter; }
    void SetLookupDelimiter(const QString &delimiter) { m_lookupDelimiter = delimiter; }

    QString CurKeys() const { return m_curKeys; }
    void SetCurKeys(const QString &keys) { m_curKeys = keys; }

    // The integer pieces that have a record (with the reference table open; else every
    // integer piece).
    QString ValidateKeys(const QString &keys);
    // The keys of the records the expression picks; EKDbFilterError for an invalid one.
    QString DefaultKeys(const QString &expression);

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;
    bool IsReady() const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    QString m_keyValues;
    QString m_defaultSelection = QStringLiteral("*");
    int m_maxTextValues = 5;
    QString m_keysDelimiter = QStringLiteral(",");
    QString m_lookupDelimiter = QStringLiteral("; ");
    QString m_curKeys;
    QString m_storedKeys;
};

using TOnGetLookupNotifyEvent = std::function<void(TKDFItem *Sender, int Key, QString &Text)>;
using TOnSelectKeyNotifyEvent = std::function<void(TKDFItem *Sender, int &Key, bool &Complete)>;

// One record chosen by an application callback (a dictionary window, for example).
class TKDFProcLinkItem : public TKDFLinkItem
{
    Q_OBJECT
public:
    explicit TKDFProcLinkItem(QObject *owner = nullptr);
    ~TKDFProcLinkItem() override;

    int KeyValue() const { return m_keyValue; }
    void SetKeyValue(int key) { m_keyValue = key; }
    // The selection runs as soon as the editor is requested.
    bool ForceSelect() const { return m_forceSelect; }
    void SetForceSelect(bool value) { m_forceSelect = value; }
    // Entry names from LookupText, else from OnGetLookupText.
    bool IntLookupText() const { return m_intLookupText; }
    void SetIntLookupText(bool value) { m_intLookupText = value; }
    TOnGetLookupNotifyEvent OnGetLookupText;
    TOnSelectKeyNotifyEvent OnSelectKeyValue;

    int CurKey() const { return m_curKey; }
    void SetCurKey(int key) { m_curKey = key; }
    // The key chosen while the editor is open.
    int WorkKey() const { return m_workKey; }

    // Asks OnSelectKeyValue for a key (EKDbFilterError without it); a completed choice becomes
    // the working key, and a button as sender shows its name.
    void SelectKey(QObject *sender);
    // The entry name of a key; true when it came from LookupText or OnGetLookupText.
    bool EntryName(int key, QString &text);

    TKDFEditorClass GetEditorClass() const override;
    void LoadEditor(QDialog *form) override;
    void SaveEditor(QDialog *form) override;
    void CheckLookup() override;
    void ResetState() override;
    void StoreState() override;
    void RestoreState() override;
    void LoadFromIni(TKIniFile &ini, const QString &section) override;
    void SaveToIni(TKIniFile &ini, const QString &section) const override;
    bool IsReady() const override;

protected:
    QString ItemText(bool &invertible) override;
    QString ItemWhere() override;

private:
    int m_keyValue = -1;
    bool m_forceSelect = true;
    bool m_intLookupText = true;
    int m_curKey = -1;
    int m_storedKey = -1;
    int m_workKey = -1;
};
