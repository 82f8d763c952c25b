/*
 * Builds and runs modal message boxes through one function, which makes the box, labels its
 * buttons, blocks until it is closed and returns the pressed button. The other functions choose
 * the caption, icon, buttons and default button and end up in that call, some through a captioned
 * variant. Events are still handled while a box is open, so a caller's objects may have changed
 * when the call returns. Functions returning int give a button value: Yes is 16384 and No is
 * 65536, so both count as true and the result must be compared with QMessageBox::Yes.
 */
#include "MessageBoxes.h"

#include "AppHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

namespace {

struct ButtonText
{
    QMessageBox::StandardButton button;
    const char *text; // UTF-8
};

// Set explicitly so that the boxes read in Russian whatever translator is (not) installed.
constexpr ButtonText kButtonTexts[] = {
    { QMessageBox::Ok, "OK" },
    { QMessageBox::Yes, "Да" },
    { QMessageBox::No, "Нет" },
    { QMessageBox::Cancel, "Отмена" },
    { QMessageBox::Close, "Закрыть" },
    { QMessageBox::Abort, "Прервать" },
    { QMessageBox::Retry, "Повторить" },
    { QMessageBox::Ignore, "Пропустить" },
    { QMessageBox::YesToAll, "Да для всех" },
    { QMessageBox::NoToAll, "Нет для всех" },
    { QMessageBox::Save, "Сохранить" },
    { QMessageBox::Discard, "Не сохранять" },
    { QMessageBox::Help, "Справка" },
};

// Asked again for each box, since the main window may appear or go between calls. With neither
// window the result is null and the box has no parent.
QWidget *boxParent()
{
    if (QWidget *main = GetMainForm())
        return main;
    return QApplication::activeWindow();
}

} // namespace

int ShowMessageBox(const QString &caption, const QString &text, QMessageBox::Icon icon,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // A guarded pointer: the box may go with its parent while its own event loop runs.
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, boxParent());
    // button() gives null for a button the box was not built with, so a Yes/No box takes two texts
    // from the table. A standard button without a table row keeps Qt's own text.
    for (const ButtonText &bt : kButtonTexts) {
        if (QAbstractButton *b = box->button(bt.button))
            b->setText(QString::fromUtf8(bt.text));
    }
    // A default that is not among the buttons is skipped, and Qt then picks the default itself, as
    // it does for NoButton.
    if (defaultButton != QMessageBox::NoButton && box->button(defaultButton))
        box->setDefaultButton(defaultButton);
    const int result = box->exec();
    // If the parent has already destroyed the box, the guarded pointer is null and delete does
    // nothing.
    delete box.data();
    return result;
}

void ErrorBox(const QString &text)
{
    ShowMessageBox(
        QStringLiteral("Ошибка"), text, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

void InfoBox(const QString &text)
{
    ShowMessageBox(QStringLiteral("Информация"), text, QMessageBox::Information, QMessageBox::Ok,
        QMessageBox::Ok);
}

void NoteBox(const QString &text)
{
    ShowMessageBox(
        QStringLiteral("Внимание!"), text, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

void WarningBox(const QString &text)
{
    ShowMessageBox(QStringLiteral("Предупреждение"), text, QMessageBox::Warning, QMessageBox::Ok,
        QMessageBox::Ok);
}

// No is the default, so pressing Enter does not confirm the warned action.
int WarningQuery(const QString &text)
{
    return ShowMessageBox(QStringLiteral("Предупреждение"), text, QMessageBox::Warning,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

int QueryBoxCaption(const QString &caption, const QString &text)
{
    return ShowMessageBox(
        caption, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

int QueryBoxCaptionNo(const QString &caption, const QString &text)
{
    return ShowMessageBox(
        caption, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

// Enter answers No here, while Escape answers Cancel, so a caller must handle three results.
int QueryCancelBoxCaption(const QString &caption, const QString &text)
{
    return ShowMessageBox(caption, text, QMessageBox::Question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
}

int QueryBox(const QString &text)
{
    return QueryBoxCaption(QStringLiteral("Подтверждение"), text);
}

int QueryBoxNo(const QString &text)
{
    return QueryBoxCaptionNo(QStringLiteral("Подтверждение"), text);
}

int QueryCancelBox(const QString &text)
{
    return QueryCancelBoxCaption(QStringLiteral("Подтверждение"), text);
}

bool DeleteQuery(const QString &name)
{
    return WarningQueryBool(QStringLiteral("Удалить запись \"%1\"?").arg(name));
}

// Differs from WarningQuery in showing the question icon and in reducing the answer to a bool:
// closing the box without pressing Yes gives false.
bool WarningQueryBool(const QString &text)
{
    return ShowMessageBox(QStringLiteral("Предупреждение"), text, QMessageBox::Question,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

bool ConfirmCloseApp()
{
    return QueryBoxCaptionNo(QGuiApplication::applicationDisplayName(),
               QStringLiteral("Завершить работу с программой?"))
        == QMessageBox::Yes;
}

void NotFoundBox(const QString &text)
{
    InfoBox(QStringLiteral("Строка \"%1\" не найдена!").arg(text));
}
