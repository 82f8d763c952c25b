/*
 * Ties action names to what they open: five names get a form class and "Settings" gets a function.
 * The strings are lookup keys, so they must agree with the main window's names. main() calls this
 * before showing the window.
 */
#include "Registers.h"

#include "FormCats.h"
#include "FormEmployees.h"
#include "FormMain.h"
#include "FormPosts.h"
#include "FormSettings.h"
#include "FormStates.h"
#include "FormUsers.h"

void RegisterPersonnelRegisters(TFormMain &mainForm)
{
    mainForm.SetRegisterWindow(QStringLiteral("Employees"), FormClassOf<TFormEmployees>());
    mainForm.SetRegisterWindow(QStringLiteral("RefUsers"), FormClassOf<TFormUsers>());
    mainForm.SetRegisterWindow(QStringLiteral("RefPosts"), FormClassOf<TFormPosts>());
    mainForm.SetRegisterWindow(QStringLiteral("RefCats"), FormClassOf<TFormCats>());
    mainForm.SetRegisterWindow(QStringLiteral("RefStates"), FormClassOf<TFormStates>());
    mainForm.SetRegisterCommand(QStringLiteral("Settings"), ShowSettings);
}
