#pragma once
// The filter dialog ("Фильтр данных..."): one row per visible item, its check mark switching the
// item on and off, its operator and its condition in words; the item's editor opens from the
// row. And the item editors: a common form (the column, "Фильтр активен", "Инвертировать",
// "Режим слияния:") with the controls of each item class under it.

#include "DialogTemplate.h"
#include "TmplEditors.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class QVBoxLayout;
class TKDbFilter;
class TKDFItem;

class TFormDbFilter : public TEditorsTemplate
{
    Q_OBJECT
public:
    explicit TFormDbFilter(QWidget *parent = nullptr);
    ~TFormDbFilter() override;

    QAction *ClearAll = nullptr;
    QAction *ResetAll = nullptr;
    QAction *ActiveAll = nullptr;
    QAction *ItemProperties = nullptr;
    QAction *LoadFromFile = nullptr;
    QAction *SaveToFile = nullptr;
    QAction *RestoreFilter = nullptr;
    QAction *RequeryFilter = nullptr;

    // Fills the list (only when the filter differs from the one shown).
    void SetFilter(TKDbFilter *filter);
    TKDbFilter *Filter() const { return m_filter; }
    // Opened at activation: there is no way to cancel.
    bool AtStart() const { return m_atStart; }
    void SetAtStart(bool value) { m_atStart = value; }

    TKDFItem *ItemOf(QTreeWidgetItem *row) const;
    QTreeWidgetItem *RowOf(TKDFItem *item) const;

    // The dialog of the filter; true when confirmed.
    static bool ShowFilterDialog(TKDbFilter &filter, bool atStart);

protected:
    void CloseCancelUpdate(QAction *action) override;

private:
    void RefreshOperators();
    void RefreshRow(QTreeWidgetItem *row);
    void SetAllChecked(bool checked);
    void RowChanged(QTreeWidgetItem *row, int column);
    void EditSelected();
    // The ".flt" file to read or write; empty when none was chosen.
    QString AskFilterFile(bool save);
    void LoadFilterFile();
    void SaveFilterFile();

    TKDbFilter *m_filter = nullptr; // not owned
    bool m_atStart = false;
    bool m_filling = false; // the list's notifications are off
    QTreeWidgetItem *m_lastSelected = nullptr;
};

// The common item editor. The type-specific controls go into Body; the forms with a compare
// mode show Mode under ModeLabel.
class TFormDbFilterItem : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem(QWidget *parent = nullptr);
    ~TFormDbFilterItem() override;

    QLabel *FieldLabel = nullptr; // the column's caption
    QCheckBox *cbActive = nullptr;
    QCheckBox *cbInvert = nullptr;
    QComboBox *cbOperation = nullptr;
    QLabel *ModeLabel = nullptr;
    QComboBox *cbMode = nullptr; // null on the forms without a mode
    QWidget *Body = nullptr;
    QVBoxLayout *BodyLayout = nullptr;

    // Set by the item's LoadEditor: called with the two value controls and the mode index when
    // the form is shown and on each change of the mode.
    using TModeChange = std::function<void(QWidget *start, QWidget *end, int mode)>;
    TModeChange OnModeChange;
    QWidget *StartControl = nullptr;
    QWidget *EndControl = nullptr;

protected:
    // Adds the mode list ("Режим отбора записей:" unless told otherwise).
    void AddModeList(const QStringList &entries, const QString &caption = QString());
    void showEvent(QShowEvent *event) override;

private:
    bool m_shown = false;
};

class TFormDbFilterItem_String : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_String(QWidget *parent = nullptr);
    QComboBox *cbValue = nullptr;
    QCheckBox *cbCaseSensitive = nullptr;
};

class TFormDbFilterItem_Date : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Date(QWidget *parent = nullptr);
    QDateEdit *deStart = nullptr;
    QDateEdit *deEnd = nullptr;
    // The N of "годовщина в ближайшие N дней" (the number as the entry's data).
    QComboBox *cbDays = nullptr;
};

// The two pickers of a period, kept the right way round when one end is left.
void AddPeriodPickers(TFormDbFilterItem *form, QDateEdit *&start, QDateEdit *&end);
// The N of "годовщина в ближайшие N дней" under them (the number as each entry's data).
QComboBox *AddAnniversaryDays(TFormDbFilterItem *form);

class QRadioButton;
class QSpinBox;

class TFormDbFilterItem_Null : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Null(QWidget *parent = nullptr);
    QRadioButton *rbNull = nullptr;
    QRadioButton *rbNotNull = nullptr;
};

class TFormDbFilterItem_Boolean : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Boolean(QWidget *parent = nullptr);
};

class TFormDbFilterItem_Integer : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Integer(QWidget *parent = nullptr);
    QSpinBox *seStart = nullptr;
    QSpinBox *seEnd = nullptr;
};

// The mode entries of the numeric items.
QStringList NumbersModeEntries();
// Which value control a numeric mode uses.
void ApplyNumbersModeRules(QWidget *start, QWidget *end, int mode);
// The date pickers of a mode: the days it stands for, from the item's run-time days, and which
// of them may be typed.
void ApplyDateModeRules(
    QDateEdit *start, QDateEdit *end, int mode, const QDate &value1, const QDate &value2);

class TKSortListView;
class TFormDbFilterItem_LinkList : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_LinkList(QWidget *parent = nullptr);
    TKSortListView *ListView = nullptr;
    QPushButton *btnSelectAll = nullptr;
    QPushButton *btnClearAll = nullptr;
    QPushButton *btnInvert = nullptr;
};

class TSpinEdit64;
class TKFloatEdit;
class QToolButton;

class TFormDbFilterItem_Int64 : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Int64(QWidget *parent = nullptr);
    TSpinEdit64 *seStart = nullptr;
    TSpinEdit64 *seEnd = nullptr;
};

class TFormDbFilterItem_Float : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_Float(QWidget *parent = nullptr);
    TKFloatEdit *feStart = nullptr;
    TKFloatEdit *feEnd = nullptr;
};

// The reference combo: the entries of the reference table by their shown column, the key of
// each as its data; the clear button chooses no entry.
class TFormDbFilterItem_LinkCombo : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_LinkCombo(QWidget *parent = nullptr, bool withControls = true);
    QLabel *LinkLabel = nullptr;
    QComboBox *cbLink = nullptr;
    QToolButton *btnClear = nullptr;
    // The key of the chosen entry; false for none.
    bool SelectedKey(int &key) const;
    // None when the key is not listed.
    void SelectKey(int key);

protected:
    // Builds the combo row into the body (the combined form puts it under its own caption).
    void AddLinkControls(const QString &caption);
};

class TFormDbFilterItem_LinkComboDate : public TFormDbFilterItem_LinkCombo
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_LinkComboDate(QWidget *parent = nullptr);
    QDateEdit *deStart = nullptr;
    QDateEdit *deEnd = nullptr;
    QComboBox *cbDays = nullptr;
};

class TFormDbFilterItem_LinkProc : public TFormDbFilterItem
{
    Q_OBJECT
public:
    explicit TFormDbFilterItem_LinkProc(QWidget *parent = nullptr);
    QPushButton *btnSelect = nullptr;
};

// Installs the dialog as the filters' dialog form.
void InstallFilterDialog();
