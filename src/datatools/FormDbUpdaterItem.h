#pragma once
// The value dialogs of the group updater's items ("Ввод значения"): the column, the choice
// between clearing the field and setting the value entered below, and the value controls of the
// item's type. The value controls are enabled only while "set" is chosen.

#include "DialogTemplate.h"

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class TKColorCombo;
class TSpinEdit64;

class TFormDbUpdaterItem : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem(QWidget *parent = nullptr);
    ~TFormDbUpdaterItem() override;

    static constexpr int kWidth = 380;
    static constexpr int kValueTop = 94; // where the value controls start

    QLabel *lbField = nullptr;
    QLineEdit *edField = nullptr;
    QRadioButton *rbClear = nullptr;
    QRadioButton *rbSet = nullptr;

    // With nullEnable both choices are enabled and clearing is chosen when clearValue; without
    // it both are disabled and "set" is chosen.
    virtual void SetNullChoice(bool nullEnable, bool clearValue);
    bool ClearChosen() const;
    // Enables the value controls and OK after a change.
    void UpdateControls();

protected:
    virtual void EnableValueControls(bool setChosen);
    virtual bool OkAllowed() const;
    void showEvent(QShowEvent *event) override;
};

class TFormDbUpdaterItem_Null : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Null(QWidget *parent = nullptr);
};

class TFormDbUpdaterItem_Boolean : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Boolean(QWidget *parent = nullptr);
    QComboBox *cbValue = nullptr; // the false text, then the true text

protected:
    void EnableValueControls(bool setChosen) override;
    bool OkAllowed() const override;
};

class TFormDbUpdaterItem_Integer : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Integer(QWidget *parent = nullptr);
    QSpinBox *seValue = nullptr;

protected:
    void EnableValueControls(bool setChosen) override;
};

class TFormDbUpdaterItem_Int64 : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Int64(QWidget *parent = nullptr);
    TSpinEdit64 *seValue = nullptr;

protected:
    void EnableValueControls(bool setChosen) override;
};

class TFormDbUpdaterItem_Color : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Color(QWidget *parent = nullptr);
    TKColorCombo *cbValue = nullptr;

protected:
    void EnableValueControls(bool setChosen) override;
};

class TFormDbUpdaterItem_Float : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Float(QWidget *parent = nullptr);
    QDoubleSpinBox *edValue = nullptr;

protected:
    void EnableValueControls(bool setChosen) override;
};

class TFormDbUpdaterItem_Date : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Date(QWidget *parent = nullptr);
    QDateEdit *dtDate = nullptr;
    QTimeEdit *dtTime = nullptr;
    // Which pickers show: the date (left 32), the time (left 32), or both (date 32, time 184).
    void ShowPickers(bool date, bool time);

protected:
    void EnableValueControls(bool setChosen) override;
};

class TFormDbUpdaterItem_String : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_String(QWidget *parent = nullptr);
    QComboBox *cbValue = nullptr;
    QRadioButton *rbFind = nullptr;
    QLabel *lbFind = nullptr;
    QLineEdit *edFind = nullptr;
    QLabel *lbReplace = nullptr;
    QLineEdit *edReplace = nullptr;

    // The list mode: a drop-down list, no find-and-replace, 190 pixels high.
    void SetListMode(bool listMode);
    bool ListMode() const { return m_listMode; }
    bool FindChosen() const;
    void SetNullChoice(bool nullEnable, bool clearValue) override;

protected:
    void EnableValueControls(bool setChosen) override;
    bool OkAllowed() const override;

private:
    bool m_listMode = false;
};

class TFormDbUpdaterItem_Combo : public TFormDbUpdaterItem
{
    Q_OBJECT
public:
    explicit TFormDbUpdaterItem_Combo(QWidget *parent = nullptr);
    QComboBox *cbValue = nullptr; // the key of an entry is its item data
    QPushButton *btnSelect = nullptr; // "Вызов справочника"

    // 270 pixels and the button with a dictionary to call, else 293 without it.
    void SetSelectButton(bool shown);
    int Key() const;
    // Selects the entry of the key (none when absent).
    void SetKey(int key);
    // The entry cannot be changed; the box takes the dialog's colour.
    void SetComboReadOnly(bool readOnly);

protected:
    void EnableValueControls(bool setChosen) override;
    bool OkAllowed() const override;

private:
    bool m_readOnly = false;
};
