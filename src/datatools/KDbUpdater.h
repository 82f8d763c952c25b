#pragma once
// The group updater: sets, clears or finds-and-replaces the values of chosen columns in many
// records at once through the record editor, and keeps the default values every new record
// receives. One item per editable column, of the class that fits the column's type; the items
// are children of the updater in their order, which is the order of the dialog's rows and of
// application.
//
// Before a group run the user is told how many of the selected records will change and how many
// are skipped (blocked, no right, already holding the values), with the first few changes as
// "old → new". A record another workstation changed or locked meanwhile is counted as not saved
// with its reason; the run goes on.

#include "KDataSet.h"
#include "KDbEditor.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TFormDbUpdaterItem;
class TKDataSet;
class TKDbEditor;
class TKDbUpdater;
class TKField;

class TKDUItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString FieldCaption READ FieldCaption WRITE SetFieldCaption)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(bool NullEnable READ NullEnable WRITE SetNullEnable)
    Q_PROPERTY(bool NullAutoCheck READ NullAutoCheck WRITE SetNullAutoCheck)
public:
    using TNotifyEvent = std::function<void(TKDUItem *Sender)>;
    using TOnGetTextNotifyEvent = std::function<void(TKDUItem *Sender, QString &Value)>;
    using TOnValueNotifyEvent
        = std::function<void(TKDUItem *Sender, TKField *Field, bool NullValue, bool &State)>;

    explicit TKDUItem(QObject *owner = nullptr);
    ~TKDUItem() override;

    // The updater the item belongs to: setting it appends the item to that updater's items and
    // takes it out of the previous one's.
    TKDbUpdater *Updater() const { return m_updater; }
    void SetUpdater(TKDbUpdater *updater);

    QString FieldName() const { return m_fieldName; }
    // Trimmed; an empty caption takes the field's display label; an empty name switches the
    // item off.
    void SetFieldName(const QString &value);
    QString FieldCaption() const { return m_fieldCaption; }
    void SetFieldCaption(const QString &value) { m_fieldCaption = value; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool value) { m_visible = value; }
    bool NullEnable() const { return m_nullEnable; }
    void SetNullEnable(bool value) { m_nullEnable = value; }
    // NullEnable follows the field's Required flag at every dialog start.
    bool NullAutoCheck() const { return m_nullAutoCheck; }
    void SetNullAutoCheck(bool value) { m_nullAutoCheck = value; }

    // The row is ticked. Switching on an item without a field name raises EKDbUpdaterError.
    bool Active() const { return m_active; }
    void SetActive(bool value);
    // The item clears its field instead of writing its value.
    bool ClearValue() const { return m_clearValue; }
    void SetClearValue(bool value) { m_clearValue = value; }

    TNotifyEvent OnBeforeEdit, OnAfterEdit;
    TOnGetTextNotifyEvent OnGetText;
    TOnValueNotifyEvent OnCheckValue, OnModifyValue;

    // Visible, with a field that is not read-only: only these get a dialog row.
    bool IsAvailable() const;
    // Ticked, enabled and available: only these are tested, written and shown ticked.
    bool IsApplied() const;
    // Clearing is what the item will do.
    bool ClearsField() const { return m_nullEnable && m_clearValue; }

    // ---- virtual operations ----
    // A new value dialog of the item's class, owned by parent.
    virtual TFormDbUpdaterItem *CreateEditor(QWidget *parent) = 0;
    virtual void LoadEditor(TFormDbUpdaterItem *form);
    virtual void SaveEditor(TFormDbUpdaterItem *form);
    virtual void StoreState();
    virtual void RestoreState();
    virtual void GetValueText(QString &Text);
    virtual bool FieldIsNull(TKField *Field);
    virtual bool FieldIsEqual(TKField *Field) = 0;
    virtual void ClearField(TKField *Field, bool &State);
    virtual void SetField(TKField *Field, bool &State) = 0;
    virtual void ModifyValue(TKDbUpdater *Updater, bool &State);
    virtual void GetDisplayText(QString &Text);
    virtual TKField *GetField() const;
    // Does the current record need this item's change.
    virtual bool CheckValue();
    // The value dialog with its top-left corner at the screen point; true when confirmed.
    virtual bool Edit(int Left, int Top);
    // How the field's current value reads, and what the item would leave in it, for the
    // confirmation of a group run.
    virtual QString FieldText(TKField *Field);
    virtual QString NewText(TKField *Field);

    QString ValueText();
    QString DisplayText();

protected:
    // The editor's dataset, or null.
    TKDataSet *DataSet() const;

private:
    friend class TKDbUpdater;
    TKDbUpdater *m_updater = nullptr; // not owned: the item is listed by it
    QString m_fieldName;
    QString m_fieldCaption;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_nullAutoCheck = true;
    bool m_active = false;
    bool m_clearValue = true;
    bool m_storedActive = false;
    bool m_storedClearValue = true;

protected:
    bool m_nullEnable = true;
};

// Always clears its field.
class TKDUNullItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUNullItem(QObject *owner = nullptr);
    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
};

class TKDUBooleanItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUBooleanItem(QObject *owner = nullptr);
    bool Value = false;
    QString ValueTextTrue = QStringLiteral("Истина");
    QString ValueTextFalse = QStringLiteral("Ложь");

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
    QString FieldText(TKField *Field) override;

private:
    bool m_stored = false;
};

class TKDUIntegerItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUIntegerItem(QObject *owner = nullptr);
    int Value = 0;
    int MinValue = 0; // both 0: no limit
    int MaxValue = 0;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;

private:
    int m_stored = 0;
};

// Writes only 64-bit integer fields; any other field is left as it is.
class TKDUInt64Item : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUInt64Item(QObject *owner = nullptr);
    qint64 Value = 0;
    qint64 MinValue = 0;
    qint64 MaxValue = 0;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;

private:
    qint64 m_stored = 0;
};

// -1 is "no colour": it is what clearing writes and what counts as empty.
class TKDUColorItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUColorItem(QObject *owner = nullptr);
    int Value = -1;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsNull(TKField *Field) override;
    bool FieldIsEqual(TKField *Field) override;
    void ClearField(TKField *Field, bool &State) override;
    void SetField(TKField *Field, bool &State) override;
    QString FieldText(TKField *Field) override;
    QString NewText(TKField *Field) override;

private:
    int m_stored = -1;
};

class TKDUFloatItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUFloatItem(QObject *owner = nullptr);
    double Value = 0;
    double MinValue = 0;
    double MaxValue = 0;
    QString DisplayFormat = QStringLiteral("%.2n");

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;

private:
    double m_stored = 0;
};

enum TKDUDateTimeKind { dtDate, dtTime, dtDateTime };

class TKDUDateTimeItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUDateTimeItem(QObject *owner = nullptr);
    QDateTime Value; // invalid: none (the dialog starts at now)
    TKDUDateTimeKind Kind = dtDate;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
    QString FieldText(TKField *Field) override;

private:
    QDateTime m_stored;
};

class TKDUStringItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUStringItem(QObject *owner = nullptr);
    QString Value;
    QString ValueFind;
    QString ValueReplace;
    bool FindAndReplace = false;
    bool UseHistory = true;
    QStringList Strings; // suggested values
    // Earlier values of this item, sorted, without duplicates; in memory only.
    const QStringList &History() const { return m_history; }

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
    QString NewText(TKField *Field) override;

    // The field text with every occurrence of ValueFind replaced, ignoring letter case.
    QString Replaced(const QString &text) const;

private:
    struct TStored
    {
        QString value, find, replace;
        bool findAndReplace = false;
    } m_stored;
    QStringList m_history;
};

class TKDUStringListItem : public TKDUItem
{
    Q_OBJECT
public:
    explicit TKDUStringListItem(QObject *owner = nullptr);
    QStringList Strings; // the texts shown
    QStringList Values; // the texts written
    int ItemIndex = -1;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
    QString FieldText(TKField *Field) override;

private:
    int m_stored = -1;
};

class TKDULinkComboItem : public TKDUItem
{
    Q_OBJECT
public:
    using TOnSelectKeyNotifyEvent
        = std::function<void(TKDULinkComboItem *Sender, int &Key, bool &Complete)>;

    explicit TKDULinkComboItem(QObject *owner = nullptr);
    int Value = 0;
    bool LookupDisabled = true;
    bool ComboBoxReadOnly = false;
    TOnSelectKeyNotifyEvent OnSelectKey;

    TKDataSet *LookupDataSet() const { return m_lookupDataSet; }
    // None clears the key field and the lookup fields.
    void SetLookupDataSet(TKDataSet *dataSet);
    QString KeyField() const { return m_keyField; }
    // Raises EKDbUpdaterError for a name the lookup dataset lacks.
    void SetKeyField(const QString &value);
    QString LookupFields() const { return m_lookupFields; } // ';'-separated
    void SetLookupFields(const QString &value);
    int LookupFieldIndex() const { return m_lookupFieldIndex; }
    void SetLookupFieldIndex(int value) { m_lookupFieldIndex = value; }
    // The field of LookupFields at LookupFieldIndex; empty when there is none.
    QString ShownField() const;

    TFormDbUpdaterItem *CreateEditor(QWidget *parent) override;
    void LoadEditor(TFormDbUpdaterItem *form) override;
    void SaveEditor(TFormDbUpdaterItem *form) override;
    void StoreState() override;
    void RestoreState() override;
    void GetValueText(QString &Text) override;
    bool FieldIsEqual(TKField *Field) override;
    void SetField(TKField *Field, bool &State) override;
    QString FieldText(TKField *Field) override;

    // The shown text of the key, or the texts of GetValueText's failures.
    QString TextOfKey(int key);

private:
    QPointer<TKDataSet> m_lookupDataSet; // not owned
    QString m_keyField;
    QString m_lookupFields;
    int m_lookupFieldIndex = 0;
    int m_stored = 0;
};

// A new item of the named class (one of the ten), owned by owner; null for another name.
TKDUItem *CreateUpdaterItem(const QString &className, QObject *owner);

// What a group run will do to the selected records, worked out before it runs.
struct TKDbUpdatePlan
{
    int Selected = 0;
    int Change = 0;
    int Blocked = 0;
    int NoRight = 0;
    int Equal = 0;
    int Skipped() const { return Blocked + NoRight + Equal; }
    // The first few records that change: a title line, then "caption: old → new" lines.
    QStringList Samples;
};

// What the last group run did.
struct TKDbUpdateResult
{
    int Total = 0;
    int Done = 0;
    int Skipped = 0;
    QStringList Failed; // "record: reason", one per record not saved
};

class TKDbUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool DisableCtrls READ DisableCtrls WRITE SetDisableCtrls)
    Q_PROPERTY(bool ForwardScan READ ForwardScan WRITE SetForwardScan)
    Q_PROPERTY(bool ShowResults READ ShowResults WRITE SetShowResults)
public:
    using TNotifyEvent = std::function<void(TKDbUpdater *Sender)>;
    static constexpr int SampleCount = 5;

    explicit TKDbUpdater(QObject *owner = nullptr);
    // Destroys every item still attached.
    ~TKDbUpdater() override;

    const QList<TKDUItem *> &Items() const { return m_items; }
    TKDUItem *FindItem(const QString &fieldName) const;
    TKDbEditor *Editor() const { return m_editor; }
    void SetEditor(TKDbEditor *editor);
    bool DisableCtrls() const { return m_disableCtrls; }
    void SetDisableCtrls(bool value) { m_disableCtrls = value; }
    bool ForwardScan() const { return m_forwardScan; }
    void SetForwardScan(bool value) { m_forwardScan = value; }
    bool ShowResults() const { return m_showResults; }
    void SetShowResults(bool value) { m_showResults = value; }

    TNotifyEvent OnBeforeDialog, OnAfterDialog;

    // The dialog "Мультиредактор", the confirmation, then the run; true when records were run.
    bool EditRecords();
    // The dialog "Значения "по умолчанию"..."; nothing is written. True when confirmed.
    bool SelectDefaults();
    // Writes the applied items into the record just created; it is not posted.
    bool SetDefaults();
    // The run over the selected records, without asking.
    bool UpdateRecords();
    void CheckRecord(bool &Process);
    void ProcessRecord(bool &State);
    void ApplyToRecord(bool &State);
    void StoreItemsState();
    void RestoreItemsState();
    void CheckEditor() const;
    void UpdateNullEnable();

    // Visits the selected records (the current one is kept) and counts what a run would do.
    TKDbUpdatePlan Plan();
    // The confirmation's text of a plan.
    static QString PlanText(const TKDbUpdatePlan &plan);
    // The summary's text of a run.
    static QString ResultText(const TKDbUpdateResult &result);
    const TKDbUpdateResult &LastResult() const { return m_result; }

private:
    friend class TKDUItem;
    // The dialog with the caption; true when confirmed (the items' state is restored on cancel).
    bool ShowDialog(const QString &caption);
    // Why the current record is skipped; empty when it is not.
    enum class TSkip { None, Blocked, NoRight, Equal };
    TSkip SkipReason();
    QString RecordTitle() const;

    QList<TKDUItem *> m_items; // the items own themselves (their QObject owner keeps them)
    QPointer<TKDbEditor> m_editor;
    bool m_disableCtrls = true;
    bool m_forwardScan = true;
    bool m_showResults = true;
    bool m_destroying = false;
    TKDbUpdateResult m_result;
};
