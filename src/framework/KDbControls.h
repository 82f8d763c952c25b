#pragma once
// Data-aware controls: each shows one field of the current record of a data source's dataset,
// writes what the user changed back into it, and follows the dataset: the control takes input
// only while the field can be changed (the dataset is in edit or insert state, or the data
// source's AutoEdit lets typing start the edit), the field exists and is not read-only, and
// the control itself is not ReadOnly. A text field's size limits the text (unless MaxLength is
// set); a field's edit mask drives TKDbEdit.
//
// Typed text goes into the field when the control loses the focus, before the dataset posts,
// and when UpdateRecord is called; a selection (check box, list entry) goes in at once. An
// emptied control clears the field. A text that is not a value of the field (an incomplete
// mask, a wrong number or date) stays in the control and raises EDataSetError when it is
// written.

#include "DbTypes.h"
#include "KDataLink.h"
#include "KEditMask.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class TKDataSet;
class TKField;
class TKFieldDataLink;

// Connects controls to a dataset. Owned by its form; it forgets a dataset that goes away and
// unbinds its controls when it goes away itself.
class TKDataSource : public QObject
{
    Q_OBJECT
public:
    explicit TKDataSource(QObject *parent = nullptr);
    ~TKDataSource() override;

    TKDataSet *DataSet() const; // not owned
    void SetDataSet(TKDataSet *dataSet);
    // Typing into a control of a dataset in browse state puts it into edit state.
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool value);
    // A disabled source shows its controls no dataset.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);
    // dsInactive without an open dataset.
    TDataSetState State() const;
    bool Editing() const;
    // The dataset the controls see: DataSet while enabled, else none.
    TKDataSet *ActiveDataSet() const;

Q_SIGNALS:
    // Another dataset was set, or the source was enabled or disabled.
    void DataSetChanged();

private:
    friend class TKFieldDataLink;
    void Rebind();

    QPointer<QObject> m_dataSet; // a TKDataSet
    QList<TKFieldDataLink *> m_links; // not owned; each link leaves the list when destroyed
    bool m_autoEdit = true;
    bool m_enabled = true;
};

// The observer of one field for one control.
class TKFieldDataLink final : public TKDataLink
{
public:
    TKFieldDataLink() = default;
    ~TKFieldDataLink() override;

    TKDataSource *DataSource() const { return m_dataSource; } // not owned
    void SetDataSource(TKDataSource *source);
    const QString &FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &name);
    // The field of the open dataset, null when absent.
    TKField *Field() const;
    // The user may change the field now, or AutoEdit lets a change start the edit.
    bool CanModify() const;
    // Makes sure the dataset is in edit or insert state (through AutoEdit); false when the field
    // cannot be changed.
    bool Edit();
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    // Shows the field again, dropping what the user typed.
    void Reset();
    // The control the link belongs to (not owned). When the dataset or the data source goes
    // away the control is refreshed through its event queue: that may happen while the window
    // holding both is deleting its children, when no widget may be touched.
    void SetContext(QObject *control) { m_context = control; }
    // Writes a pending change; raises EDataSetError for a text that is not a value.
    void UpdateRecord();

    // Set by the control that owns the link.
    std::function<void()> OnDataChange; // show the field's value
    std::function<void()> OnEditingChange; // the edit state or the field changed
    std::function<void()> OnUpdateData; // write the pending change into the field

protected:
    void ActiveChanged() override;
    void DataSetChanged() override;
    void DataSetScrolled() override;
    void RecordChanged(TKField *field) override;
    void LayoutChanged() override;
    void EditingChanged() override;
    void UpdateData() override;

private:
    friend class TKDataSource;
    void DataChange();
    void EditingChange();

    TKDataSource *m_dataSource = nullptr;
    QPointer<QObject> m_context;
    QString m_fieldName;
    bool m_modified = false;
    bool m_updating = false;
};

// What every data-aware control has; the dialog templates prepare and check controls through it.
class TKDbControl
{
public:
    virtual ~TKDbControl();
    TKDbControl(const TKDbControl &) = delete;
    TKDbControl &operator=(const TKDbControl &) = delete;

    TKDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataSource(TKDataSource *source) { m_link.SetDataSource(source); }
    QString DataField() const { return m_link.FieldName(); }
    void SetDataField(const QString &name) { m_link.SetFieldName(name); }
    TKField *Field() const { return m_link.Field(); }
    TKFieldDataLink &DataLink() { return m_link; }
    const TKFieldDataLink &DataLink() const { return m_link; }

    virtual QWidget *ControlWidget() = 0;

    // Controls that take input have ReadOnly (the control's own switch; the field and the
    // dataset's state may make it read-only as well).
    virtual bool HasReadOnly() const { return true; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    // Whether input is possible now.
    bool CanEdit() const { return !m_readOnly && m_link.CanModify(); }

    // Text controls limit the length; 0 takes the size of a text field.
    virtual bool HasMaxLength() const { return false; }
    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int value);

    // A key that clears the field (none by default).
    virtual QKeySequence NullValueKey() const { return QKeySequence(); }
    virtual bool IsCheckBox() const { return false; }
    // Lookup controls: the list of values and its key field.
    virtual bool IsLookup() const { return false; }
    virtual TKDataSource *ListSource() const { return nullptr; }
    virtual QString KeyField() const { return QString(); }

    // Writes what the user changed into the field (raises EDataSetError for a text that is not
    // a value of the field).
    void UpdateRecord() { m_link.UpdateRecord(); }

protected:
    TKDbControl();
    // Detaches the control from its link; every control calls it first in its destructor, so
    // that no notification reaches a half-destroyed control.
    void ReleaseLink();
    // Writes a pending change when the control loses the focus; a text that is not a value
    // stays in the control.
    void CommitOnExit();
    // Puts the dataset into edit state before a change by the user; false: no change allowed.
    bool BeginUserEdit();
    // The maximum length that applies: MaxLength, else a text field's size, else 0 (none).
    int EffectiveMaxLength() const;

    // Shows the field's value (the field may be null).
    virtual void DataChange() = 0;
    // Applies whether input is possible now, and the length limit.
    virtual void ApplyEditState() = 0;
    // Stores the pending change; raises EDataSetError for a text that is not a value.
    virtual void WriteField(TKField &field) = 0;

    TKFieldDataLink m_link; // owned

private:
    bool m_readOnly = false;
    int m_maxLength = 0;
};

// The edit box of a field, masked by the field's EditMask and aligned as the field is.
class TKDbEdit : public QLineEdit, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbEdit(QWidget *parent = nullptr);
    ~TKDbEdit() override;

    QWidget *ControlWidget() override { return this; }
    bool HasMaxLength() const override { return true; }
    // The mask in force: the field's edit mask, with the date separator of the field's display
    // format.
    const TKEditMask &EditMask() const { return m_mask; }
    bool IsMasked() const { return !m_mask.IsEmpty(); }
    // Takes a changed edit mask of the field (fields do not announce mask changes; display
    // formats they do). Also done when the control gets the focus.
    void ApplyFieldMask();
    // The field holds dates in the past (a date of birth): a year typed with two digits never
    // makes a date after today. Off by default.
    bool PastDates() const { return m_pastDates; }
    void SetPastDates(bool value)
    {
        m_pastDates = value;
        m_mask.SetPastDates(value);
    }

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void TextEdited();
    // True when the mask changed.
    bool UpdateMask(const TKField *field);
    void ShowText(const QString &text);
    QString MaskedText(const TKField *field) const;
    QString EditText(const TKField *field) const;

    TKEditMask m_mask;
    QString m_maskSource; // the field's mask, display format and type the mask was made for
    TKEditMask::TDateTimeLayout m_dateLayout;
    bool m_qtMasked = false; // QLineEdit enforces the mask
    bool m_wasEditable = false;
    bool m_showing = false;
    bool m_pastDates = false;
};

// A multi-line text of a field. Without WantReturns, Enter is left to the dialog.
class TKDbMemo : public QPlainTextEdit, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbMemo(QWidget *parent = nullptr);
    ~TKDbMemo() override;

    QWidget *ControlWidget() override { return this; }
    bool HasMaxLength() const override { return true; }
    bool WantReturns() const { return m_wantReturns; }
    void SetWantReturns(bool value) { m_wantReturns = value; }

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void TextChanged();

    bool m_wantReturns = true;
    bool m_showing = false;
};

// A check box of a field. A Boolean field is checked when true; any other field when its text
// is one of ValueChecked's (';'-separated, case-insensitive); checking writes the first of
// ValueChecked or ValueUnchecked.
class TKDbCheckBox : public QCheckBox, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbCheckBox(QWidget *parent = nullptr);
    explicit TKDbCheckBox(const QString &text, QWidget *parent = nullptr);
    ~TKDbCheckBox() override;

    QWidget *ControlWidget() override { return this; }
    bool IsCheckBox() const override { return true; }
    QString ValueChecked() const { return m_valueChecked; }
    void SetValueChecked(const QString &value);
    QString ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QString &value);

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    bool hitButton(const QPoint &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void nextCheckState() override;

private:
    bool FieldChecked(const TKField *field) const;

    QString m_valueChecked = QStringLiteral("True");
    QString m_valueUnchecked = QStringLiteral("False");
    bool m_showing = false;
};

// A combo box with a drop-down list of suggested texts (FillFrequentValues fills it); the field
// holds the text typed or picked.
class TKDbComboBox : public QComboBox, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbComboBox(QWidget *parent = nullptr);
    ~TKDbComboBox() override;

    QWidget *ControlWidget() override { return this; }
    bool HasMaxLength() const override { return true; }
    void showPopup() override;

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void Picked(int index);
    void TextEdited();
    void ItemsChanged();

    QString m_typed; // the text the user typed or picked, while not yet written
    bool m_showing = false;
};

// A list of the records of ListSource's dataset shown by ListField; picking one writes its
// KeyField value into the field. A value that is not in the list shows nothing. NullValueKey
// clears the field.
class TKDbLookupComboBox : public QComboBox, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbLookupComboBox(QWidget *parent = nullptr);
    ~TKDbLookupComboBox() override;

    QWidget *ControlWidget() override { return this; }
    bool IsLookup() const override { return true; }
    TKDataSource *ListSource() const override { return m_listSource; }
    void SetListSource(TKDataSource *source);
    QString KeyField() const override { return m_keyField; }
    void SetKeyField(const QString &name);
    QString ListField() const { return m_listField; }
    void SetListField(const QString &name);
    QKeySequence NullValueKey() const override { return m_nullValueKey; }
    void SetNullValueKey(const QKeySequence &key) { m_nullValueKey = key; }

    // The key of the entry shown; null when none.
    QVariant KeyValue() const;
    void showPopup() override;

protected:
    void DataChange() override;
    void ApplyEditState() override;
    void WriteField(TKField &field) override;

    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class TListLink;
    void ListSourceChanged();
    TKDataSet *ListDataSet() const;
    void RebuildList();
    int IndexOfKey(const QVariant &key) const;
    void ShowKey();
    void Picked(int index);
    void SetKeyValue(const QVariant &key);

    QPointer<TKDataSource> m_listSource; // not owned
    QString m_keyField;
    QString m_listField;
    QKeySequence m_nullValueKey;
    std::unique_ptr<TListLink> m_listLink;
    QVariant m_pendingKey;
    bool m_showing = false;
};

// The text of a field as a static label: the display text, a memo's whole text, NullText for a
// null value, nothing without a field.
class TKDbText : public QLabel, public TKDbControl
{
    Q_OBJECT
public:
    explicit TKDbText(QWidget *parent = nullptr);
    ~TKDbText() override;

    QWidget *ControlWidget() override { return this; }
    bool HasReadOnly() const override { return false; }
    QString NullText() const { return m_nullText; }
    void SetNullText(const QString &text);
    // The label keeps the size of its text.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    // The text the field gives now (also what copying takes).
    QString FieldText() const;

protected:
    void DataChange() override;
    void ApplyEditState() override { }
    void WriteField(TKField &) override { }

private:
    QString m_nullText;
    bool m_autoSize = true;
};

// The data-aware control a widget is, or null.
TKDbControl *DbControlOf(QWidget *widget);
