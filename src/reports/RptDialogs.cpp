/*
 * Asks the user for a report file to open or save and turns report titles into usable file names.
 * Both dialogs take the same path: startFolder() picks the folder, prepare() sets what they share,
 * then each sets its own mode and filter and runs modally. Only a path comes back, and an empty
 * one means the user cancelled; reading or writing the file is left to the caller.
 */
#include "RptDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

void prepare(QFileDialog &dialog, const QString &folder, const QString &accept)
{
    // Qt's own dialog: the same on every desktop, and answerable offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Set by hand because Qt's own dialog otherwise takes these texts from whatever Qt translation
    // is loaded.
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, accept);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dialog.setViewMode(QFileDialog::Detail);
    QList<QUrl> places { QUrl::fromLocalFile(QDir::homePath()) };
    if (!folder.isEmpty() && QDir(folder).exists())
        places.prepend(QUrl::fromLocalFile(folder));
    // Replaces Qt's default places: the given folder first if it exists, then the home folder.
    dialog.setSidebarUrls(places);
}

QString startFolder(const QString &folder)
{
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QDir::homePath();
}

} // namespace

QString RptOpenFileName(
    QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    QFileDialog dialog(parent, caption, startFolder(folder));
    dialog.setObjectName(QStringLiteral("RptOpenDialog"));
    prepare(dialog, folder, QStringLiteral("Открыть"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString RptSaveFileName(QWidget *parent, const QString &caption, const QString &folder,
    const QString &fileName, const QString &filter, const QString &extension)
{
    QFileDialog dialog(parent, caption, startFolder(folder));
    dialog.setObjectName(QStringLiteral("RptSaveDialog"));
    prepare(dialog, folder, QStringLiteral("Сохранить"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    // Added only to a name typed without a suffix: with "krt", "sales" becomes "sales.krt".
    dialog.setDefaultSuffix(extension);
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

QString RptFileNameOf(const QString &title)
{
    static const QRegularExpression bad(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1F]"));
    // Replacing comes first, then trimming, then leading dots go, as they would hide the file on
    // Unix: "..Sales 1/2" gives "Sales 1_2".
    QString name = QString(title).replace(bad, QStringLiteral("_")).trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    // A title of dots or spaces alone ends up empty and gets the stock name.
    return name.isEmpty() ? QStringLiteral("Отчет") : name.left(120);
}

QString RptTemplateFilter()
{
    return QStringLiteral("Шаблоны отчетов Кадрикс (*.%1);;Все файлы (*)")
        .arg(QLatin1String(kRptTemplateExtension));
}

QString RptDocumentFilter()
{
    return QStringLiteral("Подготовленные отчеты (*.%1);;Все файлы (*)")
        .arg(QLatin1String(kRptDocumentExtension));
}
