#pragma once
// The modal dialog of the program: a client area for the dialog's own controls above a buttons
// panel with help, OK and cancel. OK closes only when CheckDialogValues agrees; with EnterAsTab
// the Enter key moves to the next control.

#include "BaseTemplate.h"

class QFrame;
class QKeyEvent;
class QPushButton;

class TDialogTemplate : public TBaseTemplateT<QDialog>
{
    Q_OBJECT
public:
    explicit TDialogTemplate(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TDialogTemplate() override;

    // The dialog's own controls go here (give it a layout).
    QWidget *ClientArea() const { return m_clientArea; }

    // Children of the dialog, owned by it.
    QFrame *ButtonsBevel = nullptr;
    QFrame *ButtonsPanel = nullptr;
    QPushButton *HelpBtn = nullptr;
    QFrame *ButtonsMovedPanel = nullptr;
    QPushButton *OkBtn = nullptr;
    QPushButton *CancelBtn = nullptr;

    bool EnterAsTab() const { return m_enterAsTab; }
    void SetEnterAsTab(bool enabled) { m_enterAsTab = enabled; }

    // The help topic; the help button shows only with a topic and an existing help file.
    QString HelpKeyword() const { return m_helpKeyword; }
    void SetHelpKeyword(const QString &keyword);
    // The dialog's own help file; empty: the application's.
    QString HelpFile() const { return m_helpFile; }
    void SetHelpFile(const QString &fileName);
    // The file the help button opens (own when it exists, else the application's); empty when none.
    QString EffectiveHelpFile() const;

    // Enables or disables every control of the dialog except labels.
    void SetDialogControlsEnabled(bool enabled);

    // True when the entered values are acceptable; the dialog says what is wrong itself.
    virtual bool CheckDialogValues();

    void SetFormStyle() override;
    void done(int result) override;

protected:
    void InitFormVariables() override;
    void InitFormData() override;

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void OkBtnClick();
    void HelpBtnClick();
    void UpdateHelpButton();
    void FocusNextControl();

    QWidget *m_clientArea = nullptr; // owned by the dialog
    QString m_helpKeyword;
    QString m_helpFile;
    bool m_enterAsTab = false;
};
