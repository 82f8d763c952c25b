/*
 * Turns one exception record into a modal window of read-only fields and can put the same details
 * on the clipboard. The constructor does nearly all the work: it copies the record's texts into
 * widgets, lays them out in a grid, then hides the rows that are not to be seen and fits the
 * window to the rest. The record is not kept after that. The clipboard text is read back from the
 * widgets, so a row's hidden state decides both what the user sees and what is copied.
 */
#include "ExtErrorBox.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The result may be null when there is neither a main form nor an active window; the dialog is
// then a top-level window without a parent.
QWidget *defaultParent()
{
    if (QWidget *main = GetMainForm())
        return main;
    return QApplication::activeWindow();
}

// The height is fixed to hold the given number of text lines, longer text scrolls. With a line
// spacing of 16, a frame width of 1 and a document margin of 4, three lines give 16 * 3 + (2 + 8)
// = 58 pixels. The font in force during this call is the one measured.
QPlainTextEdit *makeMemo(QWidget *parent, const QString &text, const QString &hint, int lines)
{
    auto *memo = new QPlainTextEdit(text, parent);
    memo->setReadOnly(true);
    memo->setToolTip(hint);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const int frame = 2 * memo->frameWidth() + int(memo->document()->documentMargin() * 2);
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * lines + frame);
    return memo;
}

QLineEdit *makeField(QWidget *parent, const QString &text, const QString &hint)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setReadOnly(true);
    edit->setToolTip(hint);
    // Setting the text leaves the cursor at its end, which would scroll a long value so that its
    // beginning is out of view.
    edit->setCursorPosition(0);
    return edit;
}

// The buddy has to exist already, which is why the constructor creates each field before its
// label.
QLabel *makeLabel(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

// The rows are hidden only after the layout is complete, and the size is adjusted after that. A
// new row needs its place in the grid, its hiding rule and, if it is to be copied, a line in
// copyText.
TExtErrorBox::TExtErrorBox(const KExceptRecord &record, QWidget *parent)
    : QDialog(parent ? parent : defaultParent())
{
    setObjectName(QStringLiteral("ExtErrorBox"));
    setWindowTitle(QStringLiteral("Ошибка"));
    setProperty("HelpKeyword", helpKeyword());
    setModal(true);

    m_description = makeMemo(this, record.Description, QStringLiteral("Описание ошибки"), 3);
    m_description->setObjectName(QStringLiteral("DescriptionMemo"));
    m_description->setMinimumWidth(520);

    m_message = makeMemo(this, record.ExceptMessage, QStringLiteral("Сообщение ядра системы"), 4);
    m_message->setObjectName(QStringLiteral("MessageMemo"));
    m_messageLabel = makeLabel(this, QStringLiteral("Сообщение:"), m_message);

    m_objectName
        = makeField(this, record.ObjectName, QStringLiteral("Имя объекта, вызвавшего ошибку"));
    m_objectName->setObjectName(QStringLiteral("ObjectNameEdit"));
    m_objectLabel = makeLabel(this, QStringLiteral("Объект, вызвавший ошибку:"), m_objectName);
    m_objectClass
        = makeField(this, record.ObjectClass, QStringLiteral("Класс объекта, вызвавшего ошибку"));
    m_objectClass->setObjectName(QStringLiteral("ObjectClassEdit"));
    m_classLabel = makeLabel(this, QStringLiteral("класс:"), m_objectClass);

    m_sql = makeMemo(this, record.SqlStatement,
        QStringLiteral("Текст SQL запроса (для объектов базы данных)"), 4);
    m_sql->setObjectName(QStringLiteral("SqlMemo"));
    m_sql->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_sqlLabel = makeLabel(this, QStringLiteral("SQL запрос:"), m_sql);

    m_exceptClass = makeField(this, record.ExceptClass, QStringLiteral("Класс ошибки"));
    m_exceptClass->setObjectName(QStringLiteral("ExceptClassEdit"));
    m_exceptClassLabel = makeLabel(this, QStringLiteral("Класс ошибки:"), m_exceptClass);

    // The two numbers always give some text, "0" at the least, so an emptiness test could not
    // decide whether their rows are shown.
    m_code = makeField(this, QString::number(record.ErrCode), QStringLiteral("Код ошибки"));
    m_code->setObjectName(QStringLiteral("CodeEdit"));
    m_codeLabel = makeLabel(this, QStringLiteral("Код:"), m_code);
    m_category
        = makeField(this, QString::number(record.ErrCategory), QStringLiteral("Категория ошибки"));
    m_category->setObjectName(QStringLiteral("CategoryEdit"));
    m_categoryLabel = makeLabel(this, QStringLiteral("Категория:"), m_category);

    m_copyButton = new QPushButton(QStringLiteral("Копировать"), this);
    m_copyButton->setObjectName(QStringLiteral("CopyBtn"));
    m_copyButton->setToolTip(QStringLiteral("Копировать текст сообщения в буфер обмена"));
    // Push buttons in a dialog are auto-default unless told otherwise. Without this line, Enter
    // would press the copy button while it has the focus; now Enter goes to the close button, the
    // default one.
    m_copyButton->setAutoDefault(false);
    m_closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    m_closeButton->setObjectName(QStringLiteral("CloseBtn"));
    m_closeButton->setToolTip(QStringLiteral("Закрыть сообщение об ошибке"));
    m_closeButton->setDefault(true);

    // Four columns: label, field, label, field. The object row and the code row use all four; the
    // other fields span columns 1 to 3, and the description, which has no label, spans the full
    // width. Columns 1 and 3 share spare width equally.
    auto *grid = new QGridLayout;
    grid->addWidget(m_description, 0, 0, 1, 4);
    grid->addWidget(m_messageLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(m_message, 1, 1, 1, 3);
    grid->addWidget(m_objectLabel, 2, 0);
    grid->addWidget(m_objectName, 2, 1);
    grid->addWidget(m_classLabel, 2, 2);
    grid->addWidget(m_objectClass, 2, 3);
    grid->addWidget(m_sqlLabel, 3, 0, Qt::AlignTop);
    grid->addWidget(m_sql, 3, 1, 1, 3);
    grid->addWidget(m_exceptClassLabel, 4, 0);
    grid->addWidget(m_exceptClass, 4, 1, 1, 3);
    grid->addWidget(m_codeLabel, 5, 0);
    grid->addWidget(m_code, 5, 1);
    grid->addWidget(m_categoryLabel, 5, 2);
    grid->addWidget(m_category, 5, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_copyButton);
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton);

    auto *root = new QVBoxLayout(this);
    root->addLayout(grid);
    root->addSpacing(4);
    root->addLayout(buttons);
    // The window is exactly as tall as its visible rows.
    root->setSizeConstraint(QLayout::SetFixedSize);

    const bool noMessage = record.ExceptMessage.isEmpty();
    m_messageLabel->setHidden(noMessage);
    m_message->setHidden(noMessage);
    // The object's name and class form one row and are hidden together, only when both are empty.
    // A sender with a class but no name still shows the row, with an empty name field.
    const bool noObject = record.ObjectName.isEmpty() && record.ObjectClass.isEmpty();
    for (QWidget *w : { static_cast<QWidget *>(m_objectLabel), static_cast<QWidget *>(m_objectName),
             static_cast<QWidget *>(m_classLabel), static_cast<QWidget *>(m_objectClass) })
        w->setHidden(noObject);
    // These rows are hidden whatever the record holds, and copyText does not include them.
    for (QWidget *w : { static_cast<QWidget *>(m_sqlLabel), static_cast<QWidget *>(m_sql),
             static_cast<QWidget *>(m_codeLabel), static_cast<QWidget *>(m_code),
             static_cast<QWidget *>(m_categoryLabel), static_cast<QWidget *>(m_category) })
        w->hide();
    adjustSize();

    // Escape closes through QDialog::reject, as the close button does.
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_copyButton, &QPushButton::clicked, this, &TExtErrorBox::copyToClipboard);
    // Otherwise the first focus would go to the description memo, which comes first in the tab
    // order.
    m_closeButton->setFocus();
}

TExtErrorBox::~TExtErrorBox() = default;

// Hidden flags are tested rather than visibility, because a widget counts as visible only once its
// window is shown; this way the text is the same before the dialog opens. For the message "Disk
// full", the object "Table1" of class "QObject" and the exception EAbort, the lines after the
// description are "Сообщение: Disk full", "Объект, вызвавший ошибку: Table1, класс: QObject" and
// "Класс ошибки: EAbort".
QString TExtErrorBox::copyText() const
{
    QString text = m_description->toPlainText();
    auto addLine = [&text](const QString &part) {
        // The line break goes before a part, not after it, so an empty description leaves no blank
        // first line and the text has no trailing break.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += part;
    };
    if (!m_message->isHidden())
        addLine(m_messageLabel->text() % QLatin1Char(' ') % m_message->toPlainText());
    if (!m_objectName->isHidden())
        addLine(m_objectLabel->text() % QLatin1Char(' ') % m_objectName->text());
    // Continues the line of the object's name instead of starting a new one; this relies on the
    // two fields being hidden or shown together.
    if (!m_objectClass->isHidden())
        text += QLatin1String(", ") % m_classLabel->text() % QLatin1Char(' ')
            % m_objectClass->text();
    if (!m_exceptClass->isHidden())
        addLine(m_exceptClassLabel->text() % QLatin1Char(' ') % m_exceptClass->text());
    return text;
}

void TExtErrorBox::copyToClipboard()
{
    // Built once, so the confirmation gets exactly the string that went to the clipboard.
    const QString text = copyText();
    CopyWideTextToClipboard(text);
    ShowMessageBox(QStringLiteral("Текст скопирован в буфер обмена Windows"), text,
        QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
}
