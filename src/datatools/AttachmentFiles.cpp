/*
 * Turns a stored attachment name into one path component, finds an unused path for it in a folder,
 * and writes bytes to the disk with a read-back check. SafeAttachmentFileName has to come first,
 * because FreeFilePathIn joins the name it gets to the folder without cleaning it; the path it
 * returns can then go to WriteVerifiedFile. Both naming functions share SplitName and CutToBytes,
 * so the stem gives way to the length limit and the extension stays. Failures are raised as
 * ESystemError with a text for the user.
 */
#include "AttachmentFiles.h"

#include "Exceptions.h"
#include "SysUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counted in bytes of UTF-8, not in characters: a Cyrillic letter takes two, so 127 of them
// already use 254.
constexpr int kMaxNameBytes = 255;

bool IsDeviceName(const QString &name)
{
    // Other systems take these as devices whatever follows the first dot.
    const QString base = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed = { QStringLiteral("CON"), QStringLiteral("PRN"),
        QStringLiteral("AUX"), QStringLiteral("NUL"), QStringLiteral("CONIN$"),
        QStringLiteral("CONOUT$"), QStringLiteral("CLOCK$") };
    if (fixed.contains(base))
        return true;
    // Exactly four characters: "com1.txt" gives the base COM1 and matches, while COM10 has five
    // and passes as an ordinary name.
    return base.size() == 4
        && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
        && base.at(3).isDigit();
}

bool Dropped(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    // Line and paragraph separators, and the invisible format characters that can show a name
    // other than it is (a right-to-left override turns "gpj.exe" around).
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Other_Format
        || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
}

bool TrimmedAtEdge(QChar c)
{
    return c == u'.' || c.isSpace();
}

int Utf8Size(const QString &text)
{
    return int(text.toUtf8().size());
}

// The text cut to at most `bytes` bytes of UTF-8, never inside a surrogate pair.
QString CutToBytes(QString text, int bytes)
{
    while (!text.isEmpty() && Utf8Size(text) > bytes) {
        text.chop(1);
        // A character outside the basic plane takes two units; once its second half is cut, the
        // first must go too, or the text would end in half a character.
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The stem and the extension (with its dot) of a name; a long tail after the last dot is no
// extension.
void SplitName(const QString &name, QString &stem, QString &extension)
{
    const int dot = name.lastIndexOf(u'.');
    // The dot must not come first, so ".profile" is all stem. The 32 includes the dot; 31 more
    // units at up to three bytes each keep the extension within 94 bytes, which leaves Fitted at
    // least 161 for the stem.
    if (dot > 0 && name.size() - dot <= 32) {
        stem = name.left(dot);
        extension = name.mid(dot);
    } else {
        stem = name;
        extension.clear();
    }
}

QString Fitted(const QString &stem, const QString &extension)
{
    const int room = kMaxNameBytes - Utf8Size(extension);
    return CutToBytes(stem, room) + extension;
}

bool PathTaken(const QString &path)
{
    // exists() follows a link, so a link whose target is gone would look free; isSymLink() counts
    // it as taken.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

[[noreturn]] void RaiseFileError(const QString &fileName, const QString &reason)
{
    throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(fileName, reason));
}

} // namespace

QString SafeAttachmentFileName(const QString &storedName)
{
    QString name = storedName;
    // Each search gives -1 when its separator is absent, so the larger result is the last
    // separator of either kind: "a/b\c" becomes "c".
    const qsizetype cut = qMax(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    QString clean;
    clean.reserve(name.size());
    for (QChar c : std::as_const(name)) {
        if (Dropped(c))
            continue;
        clean += QStringLiteral("<>:\"|?*").contains(c) ? QChar(u'_') : c;
    }
    // Runs after the dropping loop, so a dot or blank that stood behind an invisible character is
    // at the edge by now and goes as well.
    while (!clean.isEmpty() && TrimmedAtEdge(clean.front()))
        clean.remove(0, 1);
    while (!clean.isEmpty() && TrimmedAtEdge(clean.back()))
        clean.chop(1);
    if (clean.isEmpty())
        return QStringLiteral("файл");
    if (IsDeviceName(clean))
        clean.prepend(u'_');
    QString stem, extension;
    SplitName(clean, stem, extension);
    // Fitted last, since the "_" put before a device name adds a byte that counts against the
    // limit.
    const QString fitted = Fitted(stem, extension);
    return fitted.isEmpty() ? QStringLiteral("файл") : fitted;
}

QString FreeFilePathIn(const QString &folder, const QString &safeName)
{
    const QDir dir(folder);
    QString path = dir.filePath(safeName);
    if (!PathTaken(path))
        return path;
    QString stem, extension;
    SplitName(safeName, stem, extension);
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // Cut anew for each number because the suffix grows: with ".pdf" and " (2)" the stem may
        // take 247 bytes, with " (10)" only 246.
        const QString room = CutToBytes(stem, kMaxNameBytes - Utf8Size(extension + suffix));
        path = dir.filePath(room + suffix + extension);
        if (!PathTaken(path))
            return path;
    }
}

QString PrivateAttachmentFolder()
{
    const QString path = GetTempFolder() + QStringLiteral("kadrix-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(path);
    // An entry that exists already is no error yet; the checks below decide whether it can be
    // used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        throw ESystemError(
            QStringLiteral("Не удалось создать папку \"%1\": %2").arg(path, LastErrorText(true)));
    }
    // lstat describes a link itself, not its target, so a link under this name fails the folder
    // test.
    struct stat st;
    if (::lstat(native.constData(), &st) != 0) {
        throw ESystemError(
            QStringLiteral("Не удалось прочитать папку \"%1\": %2").arg(path, LastErrorText(true)));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        throw ESystemError(QStringLiteral("Папка \"%1\" не принадлежит текущему пользователю: "
                                          "файлы вложений в нее не записываются!")
                               .arg(path));
    }
    // 077 covers the bits of group and others: 0755 leaves 055 and is narrowed to 0700. The owner
    // test stands before this, so the mode of another user's folder is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        throw ESystemError(QStringLiteral("Не удалось закрыть доступ к папке \"%1\": %2")
                               .arg(path, LastErrorText(true)));
    }
    return path + u'/';
}

QByteArray Sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

void WriteVerifiedFile(const QString &fileName, const QByteArray &bytes,
    const QDateTime &lastWriteTime, QFileDevice::Permissions permissions)
{
    // Collects the bytes in a temporary file and puts it in place at commit(); an error raised
    // before that discards it and leaves the old contents as they were.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        RaiseFileError(fileName, file.errorString());
    // Set before the first byte is written, so the contents do not lie on the disk under wider
    // permissions meanwhile.
    if (permissions && !file.setPermissions(permissions))
        RaiseFileError(fileName, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        RaiseFileError(fileName, file.errorString());

    QFile written(fileName);
    if (!written.open(QIODevice::ReadOnly))
        RaiseFileError(fileName, written.errorString());
    // The new file is already in place here: a mismatch is reported, but the old contents are not
    // brought back.
    const QByteArray back = written.readAll();
    written.close();
    if (back.size() != bytes.size()) {
        RaiseFileError(fileName,
            QStringLiteral("записано %1 байт вместо %2").arg(back.size()).arg(bytes.size()));
    }
    // Byte for byte: stronger than a second checksum, and a fraction of its time.
    if (back != bytes)
        RaiseFileError(fileName, QStringLiteral("записанный файл не совпадает с данными"));
    // Comes after all writing, which would otherwise set the time anew.
    if (lastWriteTime.isValid()) {
        if (const int code = SetFileLastWriteTime(fileName, lastWriteTime.toUTC()); code != 0)
            RaiseFileError(fileName, SysErrorText(code, true));
    }
}
