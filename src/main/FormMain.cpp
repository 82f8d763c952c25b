/*
 * Builds the main window's actions, menus and toolbar, and links each register action to an opener
 * supplied from outside. The setters store a window class or a command in m_openers under the
 * action's name. Triggering the action looks that entry up and either runs the command or opens an
 * MDI child. The enable tests read the same table together with the wait state, the connection and
 * the user's rights, so an action becomes usable once an opener is set and these conditions hold.
 */
#include "FormMain.h"

#include "AppHelpers.h"
#include "DataModuleLink.h"
#include "ExceptHandler.h"
#include "ProgramIcons.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

TFormMain::TFormMain(QWidget *parent)
    : TMdiMainDbTemplate(parent)
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Кадрикс"));

    QAction *changePassword = AddAction(
        QStringLiteral("ChangePassword"), QStringLiteral("Файл"), QStringLiteral("Изменить пароль"),
        QStringLiteral("Изменить пароль доступа в программу"), [this] { ChangePasswordExecute(); },
        [this](QAction *a) { ChangePasswordUpdate(a); });

    const QString references = QStringLiteral("Справочники");
    // The last argument is the object kind whose open right RegisterUpdate checks for this action.
    QAction *users
        = AddRegisterAction(QStringLiteral("RefUsers"), references, QStringLiteral("Пользователи"),
            QStringLiteral("Управление списком пользователей"), okUsers);
    QAction *posts
        = AddRegisterAction(QStringLiteral("RefPosts"), references, QStringLiteral("Должности"),
            QStringLiteral("Редактирование справочника должностей"), okPosts);
    QAction *cats
        = AddRegisterAction(QStringLiteral("RefCats"), references, QStringLiteral("Категории"),
            QStringLiteral("Редактирование справочника категорий"), okCategories);
    QAction *states
        = AddRegisterAction(QStringLiteral("RefStates"), references, QStringLiteral("Статусы"),
            QStringLiteral("Редактирование справочника  статусов"), okStatuses);
    QAction *settings = AddRegisterAction(QStringLiteral("Settings"), references,
        QStringLiteral("Параметры программы"), QStringLiteral("Настройка параметров программы"),
        okSettings);
    QAction *employees
        = AddRegisterAction(QStringLiteral("Employees"), QString(), QStringLiteral("Персонал"),
            QStringLiteral("Просмотр и редактирование перечня сотрудников"), okEmployees);

    employees->setIcon(EmployeesIcon());
    posts->setIcon(PostsIcon());
    cats->setIcon(CategoriesIcon());
    states->setIcon(StatusesIcon());

    // "Файл": connection settings, rescue copies, separator, password, separator, exit.
    QAction *exit = Action(QStringLiteral("FileExit"));
    // Both calls insert directly before the exit action, so the password entry has to go in first
    // to end up above the separator.
    FileMenu()->insertAction(exit, changePassword);
    FileMenu()->insertSeparator(exit);

    m_personnelMenu = AddMainMenu(
        QStringLiteral("PersonnelMenu"), QStringLiteral("Персонал"), PersonnelMenuGroup);
    m_personnelMenu->addAction(employees);

    ReferencesMenu()->addActions({ posts, cats, states });
    ReferencesMenu()->addSeparator();
    ReferencesMenu()->addAction(users);
    ReferencesMenu()->addSeparator();
    ReferencesMenu()->addAction(settings);

    // The toolbar shares its QAction objects with the menus, so one enabled state and one icon
    // serve both places.
    AppToolBar()->addAction(employees);
    AppToolBar()->addSeparator();
    AppToolBar()->addActions({ posts, cats, states });
}

TFormMain::~TFormMain() = default;

QStringList TFormMain::RegisterActionNames()
{
    // These names must match those given to AddRegisterAction in the constructor, because both
    // setters assert against this list.
    return { QStringLiteral("RefUsers"), QStringLiteral("RefPosts"), QStringLiteral("RefCats"),
        QStringLiteral("RefStates"), QStringLiteral("Settings"), QStringLiteral("Employees") };
}

QAction *TFormMain::AddRegisterAction(const QString &name, const QString &category,
    const QString &caption, const QString &hint, TObjectKind objectKind)
{
    // The lambdas capture the name and the kind by value, since they run long after this call's
    // arguments are gone.
    return AddAction(
        name, category, caption, hint, [this, name] { RegisterExecute(name); },
        [this, objectKind](QAction *a) { RegisterUpdate(a, objectKind); });
}

void TFormMain::SetRegisterWindow(const QString &actionName, const TFormClass &formClass)
{
    Q_ASSERT(RegisterActionNames().contains(actionName));
    // Replaces the whole entry, so a command set earlier for the action is dropped and the last
    // registration wins.
    m_openers[actionName] = { formClass, {} };
}

void TFormMain::SetRegisterCommand(const QString &actionName, std::function<void()> command)
{
    Q_ASSERT(RegisterActionNames().contains(actionName));
    m_openers[actionName] = { TFormClass(), std::move(command) };
}

bool TFormMain::HasRegisterOpener(const QString &actionName) const
{
    const auto it = m_openers.constFind(actionName);
    // An entry holding an empty command and an invalid class counts as no opener, so storing one
    // disables the action again.
    return it != m_openers.cend() && (it->command || it->formClass.isValid());
}

void TFormMain::ChangePasswordExecute()
{
    if (IDataModuleLink *module = DataModule())
        module->ChangePassword();
}

void TFormMain::ChangePasswordUpdate(QAction *action)
{
    // The order matters: short-circuiting keeps the data module from being used before the
    // connection test has passed.
    action->setEnabled(IsNotWait() && DbConnected() && DataModule()->SignedIn());
}

void TFormMain::RegisterExecute(const QString &actionName)
{
    const auto it = m_openers.constFind(actionName);
    if (it == m_openers.cend())
        return;
    // A copy: the command may change the table.
    const TRegisterOpener opener = *it;
    try {
        if (opener.command)
            opener.command();
        else if (opener.formClass.isValid())
            OpenChildForm(opener.formClass, 0, SingleChildWindows(), 0);
    } catch (const std::exception &e) {
        // Exceptions must not escape into the Qt event loop that invoked the action.
        HandleExcept(e, this, QString());
    }
}

void TFormMain::RegisterUpdate(QAction *action, TObjectKind objectKind)
{
    // The action's object name is the key into m_openers, so renaming the action would cut it off
    // from its opener.
    action->setEnabled(IsNotWait() && DbConnected() && DataModule()->CheckOpenRight(objectKind)
        && HasRegisterOpener(action->objectName()));
}
