#pragma once
// The about box: the program's version data, its maker, the operating system and two links.

#include "DialogTemplate.h"

#include <QString>
#include <QUrl>

class QLabel;

// The version data of the program, shown in the about box. The defaults come from the build.
struct TProgramVersionInfo
{
    QString FileDescription;
    QString ProductName;
    QString ProductVersion;
    QString FileVersion;
    QString CompanyName;
    QString MailAddress;
    QString WebAddress;
};

const TProgramVersionInfo &ProgramVersionInfo();
void SetProgramVersionInfo(const TProgramVersionInfo &info);
TProgramVersionInfo DefaultProgramVersionInfo();

// "ОС: <edition> [<major>.<minor>.<build>]" from the name and the kernel version of the system.
QString OperatingSystemLine(const QString &editionName, const QString &kernelVersion);

class TFormAbout : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget *parent = nullptr);

    QUrl MailUrl() const;
    QUrl WebUrl() const;

    void SetFormStyle() override;

    // Children of the dialog's client area, owned by it.
    QLabel *ProgramIcon = nullptr;
    QLabel *ProgramName = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *VersionLabel = nullptr;
    QLabel *CompanyLabel = nullptr;
    QLabel *OsLabel = nullptr;
    QLabel *MailLink = nullptr;
    QLabel *WebLink = nullptr;

protected:
    void InitFormComponents() override;

private:
    void MailLinkClick();
    void WebLinkClick();
};

// Shows the about box modally over the main window.
void ShowAboutBox();
