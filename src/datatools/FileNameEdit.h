#pragma once
// A file-name box: a line edit with a button beside it that picks the name in the file dialog.
// The dialog's filter is given in the program's notation ("Описание (*.x)|*.x|Все файлы
// (*.*)|*.*").

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TKFileNameEdit : public QWidget
{
    Q_OBJECT
public:
    enum class TDialogKind { Open, Save };

    explicit TKFileNameEdit(QWidget *parent = nullptr);

    QString FileName() const;
    void SetFileName(const QString &fileName);

    TDialogKind DialogKind() const { return m_kind; }
    void SetDialogKind(TDialogKind kind) { m_kind = kind; }
    QString Filter() const { return m_filter; }
    void SetFilter(const QString &filter) { m_filter = filter; }
    // Added to a picked name without one.
    QString DefaultExt() const { return m_defaultExt; }
    void SetDefaultExt(const QString &ext) { m_defaultExt = ext; }
    QString DialogTitle() const { return m_title; }
    void SetDialogTitle(const QString &title) { m_title = title; }

    QLineEdit *Edit() const { return m_edit; }
    QToolButton *Button() const { return m_button; }

    // Opens the file dialog; true when a name was picked.
    bool Browse();

Q_SIGNALS:
    void fileNameChanged(const QString &fileName);

private:
    QLineEdit *m_edit = nullptr; // owned by the widget
    QToolButton *m_button = nullptr; // owned by the widget
    TDialogKind m_kind = TDialogKind::Save;
    QString m_filter;
    QString m_defaultExt;
    QString m_title;
};

// The file dialog's filter of a filter in the program's notation.
QString QtFileFilter(const QString &filter);
// The name with the extension added when it has none ("otchet" -> "otchet.csv").
QString WithDefaultExt(const QString &fileName, const QString &ext);
