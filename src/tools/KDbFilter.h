#pragma once
// The filter of a grid window: a list of typed, individually switchable conditions on the
// columns of its dataset (the items, KDFItem.h), joined into one SQL condition that the window
// puts into the WHERE clause of its query, and into a description for people that the status bar
// shows. A selection restriction (KeysWhere, "по выделению") is ANDed in front of the items.
//
// The items' state is kept in the filter's section of the settings file between runs: read at
// activation, written at deactivation (with foStoreItemsState; foChangeOptions lets the file
// keep the two options that govern this).

#include "KDFItem.h"
#include "KDbCustom.h"

#include <QFlags>
#include <QList>
#include <functional>

enum class TKDFOption : int {
    foDialogOnActivate = 0x01, // the dialog opens, without Cancel, at every activation
    foStoreItemsState = 0x02, // the items' state is written at deactivation, read at activation
    foChangeOptions = 0x04, // the settings file is read at activation and keeps the two above
    foItemActivateOnChange = 0x08, // opening an unused item's editor switches it on when ready
    foItemsDisabledActive = 0x10, // items not Enabled take part when switched on
    foItemsHiddenActive = 0x20, // items not Visible take part when switched on
};
Q_DECLARE_FLAGS(TKDFOptions, TKDFOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKDFOptions)
using enum TKDFOption;

class TKDbFilter : public TKDbCustomDS
{
    Q_OBJECT
public:
    explicit TKDbFilter(QObject *owner = nullptr);
    // Deactivates (the state is saved with every item still listed), then destroys the items
    // still in the list, last to first.
    ~TKDbFilter() override;

    static TKDFOptions DefaultOptions();
    static QString DefaultDateFormatWhere(); // "'mm.dd.yyyy'"

    // The items in design order: the order of the SQL condition, the description and the
    // dialog's rows.
    const QList<TKDFItem *> &Items() const { return m_items; }
    // The item on the field (case-insensitive), or null.
    TKDFItem *ItemByField(const QString &fieldName) const;

    // The finished SQL condition in parentheses when not empty.
    bool AddBrackets() const { return m_addBrackets; }
    void SetAddBrackets(bool value) { m_addBrackets = value; }
    // Case-insensitive string conditions may fold case with UPPER.
    bool CaseStringsEnabled() const { return m_caseStringsEnabled; }
    void SetCaseStringsEnabled(bool value) { m_caseStringsEnabled = value; }
    // The format of date literals in the SQL condition.
    QString DateFormatWhere() const { return m_dateFormatWhere; }
    void SetDateFormatWhere(const QString &format) { m_dateFormatWhere = format; }
    // The selection restriction (a program-built SQL condition) and its description.
    QString KeysWhere() const { return m_keysWhere; }
    void SetKeysWhere(const QString &condition) { m_keysWhere = condition; }
    QString KeysText() const { return m_keysText; }
    void SetKeysText(const QString &text) { m_keysText = text; }
    TKDFOptions Options() const { return m_options; }
    void SetOptions(TKDFOptions options);

    // The number of used items, and the first of them (or null).
    int UsedCount() const;
    TKDFItem *FirstUsedItem() const;

    // The SQL condition of the used items and the selection restriction; empty for none.
    // Activates the filter when it may (EKelDbError when it cannot be active).
    QString GetWhere();
    // Their description; "Нет фильтра" for none.
    QString GetText();

    // "Фильтр \"по умолчанию\"": the restriction ends, every item returns to its design values.
    void ResetFilter();
    // "Без фильтра": the restriction ends, every enabled item is switched off.
    void ClearFilter();

    // The run-time state of every item set aside / taken back (a cancelled dialog).
    void StoreItemsState();
    void RestoreItemsState();
    // Every enabled item, in list order, in the filter's section.
    void LoadItems(TKIniFile &ini);
    void SaveItems(TKIniFile &ini);
    // The filter's section of a filter file ("*.flt"): read after the file has been checked
    // whole (a refused file changes nothing; an item absent from the section returns to its
    // design values); written into the file, which keeps its other sections and the keys of
    // items no longer declared, after asking before a section already there is replaced.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName);

    // Writes the state of an active filter now (its window saves its tools when it closes).
    void WriteState();

    // The filter dialog; atStart: opened at activation, without a way to cancel. The dialog's
    // form belongs to the filter dialog's layer, which installs it with SetDialogForm; while none
    // is installed there is no dialog and the answer is false. Confirmed: the selection
    // restriction ends; cancelled: the items' state is taken back.
    using TDialogForm = std::function<bool(TKDbFilter &filter, bool atStart)>;
    static void SetDialogForm(TDialogForm form);
    static bool HasDialogForm();
    bool ShowDialog(bool atStart);
    bool Execute() override;

    bool NeedsStorage() const override;
    QString GetSectionName() override;

protected:
    void InitData() override;
    void DoneData() override;
    void PrepareData() override;
    // Then, with foDialogOnActivate and not loading, the dialog without Cancel.
    void DoActivate() override;
    void LoadState() override;
    void SaveState() override;

private:
    friend class TKDFItem;

    QList<TKDFItem *> m_items; // owned by their owners; listed while their filter is this
    bool m_addBrackets = false;
    bool m_caseStringsEnabled = true;
    QString m_dateFormatWhere = DefaultDateFormatWhere();
    QString m_keysWhere;
    QString m_keysText;
    TKDFOptions m_options = DefaultOptions();
};
