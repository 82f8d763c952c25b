/*
 * Keeps a file name in a line edit and lets a file dialog fill it. The edit's text is the one
 * place the name is stored: typing, SetFileName and a confirmed Browse all end there, and its
 * change signal goes on as fileNameChanged. Two free functions translate filter strings and
 * complete bare names.
 */
#include "FileNameEdit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TKFileNameEdit::TKFileNameEdit(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("FileNameText"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("FileNameButton"));
    m_button->setText(QStringLiteral("..."));
    m_button->setToolTip(QStringLiteral("Выбрать файл"));
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    // Carries the raw text, while FileName() returns it trimmed; raised by SetFileName as well as
    // by typing.
    connect(m_edit, &QLineEdit::textChanged, this, &TKFileNameEdit::fileNameChanged);
    connect(m_button, &QToolButton::clicked, this, [this] { Browse(); });
}

QString TKFileNameEdit::FileName() const
{
    return m_edit->text().trimmed();
}

void TKFileNameEdit::SetFileName(const QString &fileName)
{
    m_edit->setText(QDir::toNativeSeparators(fileName));
}

bool TKFileNameEdit::Browse()
{
    QFileDialog dialog(window(), m_title);
    dialog.setObjectName(QStringLiteral("FileNameDialog"));
    // Qt wants this option set before the dialog's other properties.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QtFileFilter(m_filter));
    dialog.setDefaultSuffix(m_defaultExt);
    if (m_kind == TDialogKind::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile); // the folder must exist, the dialog sees to it
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    const QFileInfo current(FileName());
    // With no name, or one whose folder does not exist, the dialog keeps its own starting folder.
    if (!FileName().isEmpty() && current.dir().exists()) {
        dialog.setDirectory(current.dir());
        dialog.selectFile(current.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    SetFileName(dialog.selectedFiles().constFirst());
    return true;
}

QString QtFileFilter(const QString &filter)
{
    // "A (*.x)|*.x|B|*.y" gives four parts and the result "A (*.x);;B (*.y)". A last part without
    // a partner is dropped, so an empty filter gives an empty string.
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts.at(i);
        const QString patterns = parts.at(i + 1);
        // The description names its patterns already, as the file dialog wants them.
        filters << (description.contains(u'(')
                ? description
                : QStringLiteral("%1 (%2)").arg(description, patterns));
    }
    return filters.join(QStringLiteral(";;"));
}

QString WithDefaultExt(const QString &fileName, const QString &ext)
{
    // Only the file name's own last dot counts: "otchet.v2" stays as it is, "a.b/otchet" gets the
    // extension. ext is given without its dot.
    if (fileName.isEmpty() || ext.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + u'.' + ext;
}
