#pragma once
// The extended error dialog: the description of the failed operation with the message, the
// object and the exception class below it. Rows without content are hidden and the window
// shrinks by their height.

#include <QDialog>

struct KExceptRecord;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TExtErrorBox : public QDialog
{
    Q_OBJECT
public:
    // Without a parent the box belongs to the main window (or the active window).
    explicit TExtErrorBox(const KExceptRecord &record, QWidget *parent = nullptr);
    ~TExtErrorBox() override;

    static QString helpKeyword() { return QStringLiteral("IDH_EXTERRORBOX"); }

    // The text "Копировать" puts on the clipboard, made of the visible fields.
    QString copyText() const;
    // Copies copyText() and tells the user so.
    void copyToClipboard();

private:
    // All owned by the dialog.
    QPlainTextEdit *m_description = nullptr;
    QLabel *m_messageLabel = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLabel *m_objectLabel = nullptr;
    QLineEdit *m_objectName = nullptr;
    QLabel *m_classLabel = nullptr;
    QLineEdit *m_objectClass = nullptr;
    QLabel *m_sqlLabel = nullptr;
    QPlainTextEdit *m_sql = nullptr;
    QLabel *m_exceptClassLabel = nullptr;
    QLineEdit *m_exceptClass = nullptr;
    QLabel *m_codeLabel = nullptr;
    QLineEdit *m_code = nullptr;
    QLabel *m_categoryLabel = nullptr;
    QLineEdit *m_category = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};
