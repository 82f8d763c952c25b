/*
 * Keeps the caller's window and a copy of its style record in file-level variables and serves them
 * to the library's dialogs. SetCaller has to fill them before a dialog is built; CallerWindow then
 * gives the boxes their parent, and ApplyCallerStyle colours a finished dialog from the copy.
 * QueryBoxNo builds its own box instead of using showBox, because it needs two buttons and an
 * answer.
 */
#include "ConnContext.h"

#include "AppStyleRecord.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

Q_LOGGING_CATEGORY(lcKAdoConn, "kadrix.kadoconn", QtWarningMsg)

namespace KAdoConn {

namespace {

// Goes null by itself when the window is destroyed, so CallerWindow falls back to the active
// window instead of returning a dangling pointer.
QPointer<QWidget> g_appWindow;
TAppStyleRecord g_style;
bool g_hasStyle = false;

void showBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    // exec runs a nested event loop in which the owner may be destroyed together with its child
    // box; the guarded pointer is then null and the delete below does nothing.
    QPointer<QMessageBox> box
        = new QMessageBox(icon, caption, text, QMessageBox::Ok, CallerWindow());
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box->exec();
    delete box.data();
}

} // namespace

void SetCaller(QWidget *appWindow, const TAppStyleRecord *style)
{
    g_appWindow = appWindow;
    // Without a record the flag alone turns styling off; an older copy stays in g_style unread.
    g_hasStyle = style != nullptr;
    if (style)
        g_style = *style;
}

QWidget *CallerWindow()
{
    if (g_appWindow)
        return g_appWindow.data();
    return QApplication::activeWindow();
}

void ApplyCallerStyle(QDialog *dialog, QWidget *buttonsPanel)
{
    if (!g_hasStyle)
        return;
    ApplyFont(g_style.MainFont, dialog);
    const QColor form = StyleColorToQColor(g_style.FormColor);
    if (form.isValid()) {
        QPalette p = dialog->palette();
        p.setColor(QPalette::Window, form);
        dialog->setPalette(p);
    }
    const QColor panel = StyleColorToQColor(g_style.DialogPanelColor);
    if (buttonsPanel && panel.isValid()) {
        QPalette p = buttonsPanel->palette();
        p.setColor(QPalette::Window, panel);
        buttonsPanel->setPalette(p);
        // A plain child widget shows its parent's background unless it fills its own, so the panel
        // colour depends on this.
        buttonsPanel->setAutoFillBackground(true);
    }
}

void SetFileDialogTexts(QFileDialog &dialog, const QString &acceptText)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
}

void ErrorBox(const QString &text)
{
    showBox(QMessageBox::Critical, QStringLiteral("Ошибка"), text);
}

void InfoBox(const QString &text)
{
    showBox(QMessageBox::Information, QStringLiteral("Информация"), text);
}

void WarningBox(const QString &text)
{
    showBox(QMessageBox::Warning, QStringLiteral("Внимание!"), text);
}

bool QueryBoxNo(const QString &text)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question,
        QStringLiteral("Подтверждение"), text, QMessageBox::Yes | QMessageBox::No, CallerWindow());
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box->button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box->setDefaultButton(QMessageBox::No);
    box->setEscapeButton(QMessageBox::No);
    const bool yes = box->exec() == QMessageBox::Yes;
    delete box.data();
    return yes;
}

TWaitCursor::TWaitCursor()
{
    // Override cursors form a stack, so nested waits each need their own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace KAdoConn
