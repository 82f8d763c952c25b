#pragma once
// The program's main window: the register actions of the personnel records, enabled by the
// connection and the signed-in user's rights. The register windows belong to the layers above,
// which register a window class (or, for dialogs, a command) for each action; an action without
// one stays disabled.

#include "MdiMainDbTemplate.h"
#include "OpenChildForm.h"
#include "UserData.h"

#include <QHash>
#include <functional>

class TFormMain : public TMdiMainDbTemplate
{
    Q_OBJECT
public:
    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // The register actions that open a window or run a command.
    static QStringList RegisterActionNames();
    // The window the action opens as an MDI child.
    void SetRegisterWindow(const QString &actionName, const TFormClass &formClass);
    // What the action runs instead of opening a window (the program settings dialog).
    void SetRegisterCommand(const QString &actionName, std::function<void()> command);
    bool HasRegisterOpener(const QString &actionName) const;

    QMenu *PersonnelMenu() const { return m_personnelMenu; }

protected:
    void ChangePasswordExecute();
    void ChangePasswordUpdate(QAction *action);
    void RegisterExecute(const QString &actionName);
    void RegisterUpdate(QAction *action, TObjectKind objectKind);

private:
    struct TRegisterOpener
    {
        TFormClass formClass;
        std::function<void()> command;
    };

    QAction *AddRegisterAction(const QString &name, const QString &category, const QString &caption,
        const QString &hint, TObjectKind objectKind);

    QHash<QString, TRegisterOpener> m_openers;
    QMenu *m_personnelMenu = nullptr; // owned by the menu bar
};
