/*
 * Lets the user edit the database connection, try it and store it in the configuration file.
 * EditConnection picks the starting values from the file or, failing that, from the current
 * configuration string, and runs the dialog with them. Inside the dialog fieldsConfig is the one
 * way from widgets to settings: the test, the checks and the saving all start from it. OK goes
 * through checkValues, then creates a missing SQLite file if the user agrees, then writes the
 * configuration; a failure at any of these steps leaves the dialog open.
 */
#include "ConnDialog.h"

#include "ConnContext.h"
#include "PgTools.h"
#include "SqliteTools.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace KAdoConn {

namespace {

// Limit on the whole configuration string in UTF-8 bytes, not characters: a path of 600 Cyrillic
// letters takes 1200 bytes and is refused, while 600 Latin letters can still fit.
constexpr int kMaxConfigBytes = 1024;
// One hour. The spin box clamps to its range, so an interval of 5000000 would be shown as 3600000.
constexpr int kMaxWatchDogMs = 3600000;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QLineEdit *lineEdit(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

} // namespace

// The order matters: showConfig writes into widgets that buildForm creates, and the style needs
// the finished buttons panel. The given settings are kept in m_shown so that accept can tell
// whether anything was edited; saved says whether they came from a readable file.
TFormConnParams::TFormConnParams(
    const QString &cfgPath, const TConnConfig &shown, bool saved, QWidget *parent)
    : QDialog(parent)
    , m_cfgPath(cfgPath)
    , m_shown(shown)
    , m_saved(saved)
{
    setObjectName(QStringLiteral("FormConnParams"));
    setWindowTitle(QStringLiteral("Настройка соединения с БД"));
    buildForm();
    showConfig(shown);
    ApplyCallerStyle(this, m_buttonsPanel);
}

void TFormConnParams::buildForm()
{
    auto *root = new QVBoxLayout(this);

    auto *source = new QGroupBox(QStringLiteral("База данных"), this);
    auto *sourceLayout = new QVBoxLayout(source);
    auto *kinds = new QButtonGroup(this);

    m_sqlite = new QRadioButton(QStringLiteral("Локальная база данных (SQLite)"), source);
    m_sqlite->setObjectName(QStringLiteral("rbSqlite"));
    kinds->addButton(m_sqlite);
    sourceLayout->addWidget(m_sqlite);
    auto *fileForm = new QFormLayout;
    fileForm->setContentsMargins(24, 0, 0, 6);
    auto *fileRow = new QHBoxLayout;
    m_file = lineEdit("edFile", source);
    m_file->setMinimumWidth(280);
    m_browse = new QPushButton(QStringLiteral("Обзор..."), source);
    m_browse->setObjectName(QStringLiteral("btBrowse"));
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    auto *fileLabel = new QLabel(QStringLiteral("Файл базы данных:"), source);
    fileLabel->setBuddy(m_file);
    fileForm->addRow(fileLabel, fileRow);
    sourceLayout->addLayout(fileForm);
    // The label is listed with its fields so that updateEnabled greys out the whole row. A widget
    // added to this block but not to the list would stay enabled under PostgreSQL.
    m_sqliteFields = { fileLabel, m_file, m_browse };

    m_postgres = new QRadioButton(QStringLiteral("Сервер PostgreSQL"), source);
    m_postgres->setObjectName(QStringLiteral("rbPostgres"));
    kinds->addButton(m_postgres);
    sourceLayout->addWidget(m_postgres);
    auto *pgForm = new QFormLayout;
    pgForm->setContentsMargins(24, 0, 0, 0);
    m_host = lineEdit("edHost", source);
    m_host->setPlaceholderText(QStringLiteral("имя или адрес сервера"));
    m_port = new QSpinBox(source);
    m_port->setObjectName(QStringLiteral("sePort"));
    m_port->setRange(1, 65535);
    m_port->setValue(kDefaultPgPort);
    m_port->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_database = lineEdit("edDatabase", source);
    m_user = lineEdit("edUser", source);
    m_password = lineEdit("edPassword", source);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("пусто: из файла паролей ~/.pgpass"));
    // These captions are narrow Cyrillic literals, hence fromUtf8 in the loop; the Latin-1
    // conversion in lineEdit suits only the ASCII object names.
    const std::pair<const char *, QWidget *> pgRows[] = {
        { "Сервер:", m_host },
        { "Порт:", m_port },
        { "База данных:", m_database },
        { "Пользователь:", m_user },
        { "Пароль:", m_password },
    };
    for (const auto &[text, field] : pgRows) {
        auto *label = new QLabel(QString::fromUtf8(text), source);
        label->setBuddy(field);
        pgForm->addRow(label, field);
        m_pgFields << label << field;
    }
    sourceLayout->addLayout(pgForm);
    root->addWidget(source);

    auto *options = new QGroupBox(QStringLiteral("Параметры соединения"), this);
    auto *optionsForm = new QFormLayout(options);
    m_dateFormat = lineEdit("edDateFormat", options);
    // The limit also cuts text set from code, so a longer stored format is shown shortened to 32
    // characters.
    m_dateFormat->setMaxLength(kMaxDateFormatLength);
    m_dateFormat->setToolTip(QStringLiteral("Формат дат в условиях отбора, например 'yyyy-mm-dd'"));
    optionsForm->addRow(QStringLiteral("Формат даты:"), m_dateFormat);
    m_upperEnabled = new QCheckBox(QStringLiteral("Сравнивать текст без учёта регистра"), options);
    m_upperEnabled->setObjectName(QStringLiteral("cbUpperEnabled"));
    optionsForm->addRow(m_upperEnabled);
    m_watchDog = new QSpinBox(options);
    m_watchDog->setObjectName(QStringLiteral("seWatchDog"));
    m_watchDog->setRange(0, kMaxWatchDogMs);
    m_watchDog->setSingleStep(100);
    m_watchDog->setSuffix(QStringLiteral(" мс"));
    m_watchDog->setToolTip(QStringLiteral("0 — соединение не проверяется"));
    m_watchDog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    optionsForm->addRow(QStringLiteral("Проверка соединения каждые:"), m_watchDog);
    root->addWidget(options);
    root->addStretch(1);

    m_buttonsPanel = new QWidget(this);
    m_buttonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    auto *buttons = new QHBoxLayout(m_buttonsPanel);
    buttons->setContentsMargins(0, 6, 0, 0);
    m_test = new QPushButton(QStringLiteral("Проверить соединение"), m_buttonsPanel);
    m_test->setObjectName(QStringLiteral("btTest"));
    // Keeps this button from becoming the default one when it gets the focus, so that Enter does
    // not start a connection test.
    m_test->setAutoDefault(false);
    buttons->addWidget(m_test);
    buttons->addStretch(1);
    auto *box
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_buttonsPanel);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->addWidget(box);
    root->addWidget(m_buttonsPanel);

    // One signal covers both directions: the two buttons exclude each other, so choosing
    // PostgreSQL unchecks this one and emits toggled as well.
    connect(m_sqlite, &QRadioButton::toggled, this, &TFormConnParams::updateEnabled);
    connect(m_browse, &QPushButton::clicked, this, &TFormConnParams::browseFile);
    connect(m_test, &QPushButton::clicked, this, &TFormConnParams::testConnection);
    connect(box, &QDialogButtonBox::accepted, this, &TFormConnParams::accept);
    connect(box, &QDialogButtonBox::rejected, this, &TFormConnParams::reject);
}

// Any backend other than PostgreSQL, None included, selects the SQLite button, so exactly one
// choice is made whatever the settings hold.
void TFormConnParams::showConfig(const TConnConfig &config)
{
    const bool pg = config.Backend == TConnBackend::PostgreSQL;
    m_postgres->setChecked(pg);
    m_sqlite->setChecked(!pg);
    m_file->setText(config.Backend == TConnBackend::SQLite ? config.SqliteFile : QString());
    m_host->setText(config.Host);
    m_port->setValue(config.Port);
    m_database->setText(config.Database);
    m_user->setText(config.User);
    m_password->setText(config.Password);
    // completed fills in every missing item, which is what makes the three dereferences below
    // valid.
    const TConnOptions o = config.Options.completed();
    m_dateFormat->setText(*o.DateFormat);
    m_upperEnabled->setChecked(*o.UpperEnabled);
    m_watchDog->setValue(*o.WatchDog);
    // Needed besides the signal: when a new form shows PostgreSQL settings, the SQLite button goes
    // from unchecked to unchecked, emits nothing, and its fields would stay enabled.
    updateEnabled();
}

void TFormConnParams::updateEnabled()
{
    const bool sqlite = m_sqlite->isChecked();
    for (QWidget *w : std::as_const(m_sqliteFields))
        w->setEnabled(sqlite);
    for (QWidget *w : std::as_const(m_pgFields))
        w->setEnabled(!sqlite);
}

// Fills only the chosen backend's settings; the other's stay at their defaults, so values left in
// its greyed fields reach neither the file nor the comparison in accept.
TConnConfig TFormConnParams::fieldsConfig() const
{
    TConnConfig c;
    if (m_sqlite->isChecked()) {
        c.Backend = TConnBackend::SQLite;
        c.SqliteFile = m_file->text().trimmed();
    } else {
        c.Backend = TConnBackend::PostgreSQL;
        c.Host = m_host->text().trimmed();
        c.Port = m_port->value();
        c.Database = m_database->text().trimmed();
        c.User = m_user->text().trimmed();
        // Not trimmed, unlike the other texts: spaces at the ends may belong to the password.
        c.Password = m_password->text();
    }
    c.Options.DateFormat = m_dateFormat->text().trimmed();
    c.Options.UpperEnabled = m_upperEnabled->isChecked();
    c.Options.WatchDog = m_watchDog->value();
    return c;
}

void TFormConnParams::browseFile()
{
    const QString current = ResolveSqliteFile(m_cfgPath, m_file->text().trimmed());
    // With no current file the dialog opens in the configuration file's folder, the base of
    // relative paths.
    const QString start = current.isEmpty() ? QFileInfo(m_cfgPath).absolutePath() : current;
    QFileDialog dialog(this, QStringLiteral("Файл базы данных SQLite"), start,
        QStringLiteral("Базы данных SQLite (*.db *.sqlite *.sqlite3);;Все файлы (*)"));
    // An existing file is opened; for a new name OK offers to create the database there.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // In save mode Qt would ask whether to overwrite an existing file, which would mislead here,
    // as choosing a database does not replace it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets one: "staff" becomes "staff.db".
    dialog.setDefaultSuffix(QStringLiteral("db"));
    SetFileDialogTexts(dialog, QStringLiteral("Выбрать"));
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();
    // Inside the configuration's folder the path is kept relative, so the folder can move.
    const QDir cfgFolder = QFileInfo(m_cfgPath).absoluteDir();
    const QString relative = cfgFolder.relativeFilePath(chosen);
    // With the configuration in /opt/app, /opt/app/data/a.db becomes data/a.db, while /opt/a.db
    // would become ../a.db and is therefore kept absolute.
    m_file->setText(relative.startsWith(QStringLiteral("..")) ? chosen : relative);
}

// Tries the values as they stand in the fields, saved or not, and changes neither the
// configuration file nor m_changed.
void TFormConnParams::testConnection()
{
    const TConnConfig c = fieldsConfig();
    QString error;
    if (c.Backend == TConnBackend::SQLite) {
        if (c.SqliteFile.isEmpty()) {
            WarningBox(QStringLiteral("Укажите файл базы данных!"));
            return;
        }
        const QString path = ResolveSqliteFile(m_cfgPath, c.SqliteFile);
        const QFileInfo info(path);
        // A missing file is reported without a probe. If its folder exists, this is only a notice,
        // since OK can create the file; without the folder OK would refuse too, so it is an error.
        if (!info.exists()) {
            if (info.absoluteDir().exists())
                InfoBox(QStringLiteral("Файл базы данных \"%1\" ещё не создан; он будет создан при "
                                       "сохранении параметров подключения.")
                            .arg(native(path)));
            else
                ErrorBox(
                    QStringLiteral("Папка \"%1\" не найдена!").arg(native(info.absolutePath())));
            return;
        }
        bool ok;
        {
            // The inner block ends the wait cursor before a message box opens; otherwise the box
            // would be shown under it.
            TWaitCursor wait;
            ok = Sqlite::Probe(path, &error);
        }
        if (ok)
            InfoBox(QStringLiteral("Соединение с базой данных установлено успешно."));
        else
            ErrorBox(QStringLiteral("Не удалось открыть базу данных \"%1\": %2.")
                         .arg(native(path), error));
        return;
    }
    // Only the database name is required. An empty host is let through, as libpq then uses its own
    // default.
    if (c.Database.isEmpty()) {
        WarningBox(QStringLiteral("Укажите имя базы данных!"));
        return;
    }
    bool ok;
    {
        TWaitCursor wait;
        ok = Pg::Probe(c, &error);
    }
    if (ok)
        InfoBox(QStringLiteral("Соединение с сервером PostgreSQL установлено успешно."));
    else
        ErrorBox(QStringLiteral("Не удалось подключиться к серверу PostgreSQL:\n%1").arg(error));
}

// Stops at the first value that fails and hands back its message and the widget to focus. Both
// outputs are written only on refusal. Nothing is created or saved here, so accept can call it
// before its lasting steps.
bool TFormConnParams::checkValues(QString *message, QWidget **field) const
{
    const TConnConfig c = fieldsConfig();
    auto refuse = [&](const QString &text, QWidget *w) {
        *message = text;
        *field = w;
        return false;
    };
    if (c.Backend == TConnBackend::SQLite) {
        if (c.SqliteFile.isEmpty())
            return refuse(QStringLiteral("Укажите файл базы данных!"), m_file);
        const QFileInfo info(ResolveSqliteFile(m_cfgPath, c.SqliteFile));
        // accept asks only whether the path exists, so a folder not caught here would pass for an
        // existing database.
        if (info.isDir())
            return refuse(QStringLiteral("\"%1\" является папкой, а не файлом базы данных!")
                              .arg(native(info.absoluteFilePath())),
                m_file);
        if (!info.absoluteDir().exists())
            return refuse(
                QStringLiteral("Папка \"%1\" не найдена!").arg(native(info.absolutePath())),
                m_file);
    } else if (c.Database.isEmpty()) {
        return refuse(QStringLiteral("Укажите имя базы данных!"), m_database);
    }
    if (c.Options.DateFormat->isEmpty())
        return refuse(QStringLiteral("Укажите формат даты!"), m_dateFormat);
    // The semicolon separates the items of the configuration string; inside the format it would
    // cut the value short and start a bogus item.
    if (c.Options.DateFormat->contains(u';'))
        return refuse(QStringLiteral("Формат даты не может содержать символ ';'!"), m_dateFormat);
    // Measures the string built with the options included, since they count towards the limit too.
    // The blame goes to the file or database field, though any long value can be the cause.
    if (BuildConfigString(m_cfgPath, c, c.Options).toUtf8().size() > kMaxConfigBytes)
        return refuse(QStringLiteral("Параметры подключения не помещаются в %1 символа! Сократите "
                                     "путь к файлу базы данных или другие параметры.")
                          .arg(kMaxConfigBytes),
            c.Backend == TConnBackend::SQLite ? static_cast<QWidget *>(m_file)
                                              : static_cast<QWidget *>(m_database));
    return true;
}

// Runs the lasting steps in an order that can be undone: the database is created first, and
// removed again if the configuration cannot be written. Returning without QDialog::accept keeps
// the form open with its values.
void TFormConnParams::accept()
{
    QString message;
    QWidget *field = nullptr;
    if (!checkValues(&message, &field)) {
        WarningBox(message);
        if (field)
            field->setFocus();
        return;
    }
    const TConnConfig c = fieldsConfig();
    // A new database only when the user confirms it: a mistyped name must not make one.
    QString created;
    if (c.Backend == TConnBackend::SQLite) {
        const QString path = ResolveSqliteFile(m_cfgPath, c.SqliteFile);
        if (!QFileInfo::exists(path)) {
            if (!QueryBoxNo(QStringLiteral("Файл базы данных \"%1\" не найден.\n\nСоздать новую "
                                           "базу данных?")
                                .arg(native(path)))) {
                m_file->setFocus();
                return;
            }
            QString error;
            bool ok;
            {
                TWaitCursor wait;
                ok = Sqlite::CreateDatabase(path, &error);
            }
            if (!ok) {
                // Clears what the failed attempt may have left. A remaining partial file would
                // pass the exists test at the next OK and be taken for a finished database.
                Sqlite::RemoveDatabaseFiles(path);
                ErrorBox(QStringLiteral("Не удалось создать базу данных \"%1\": %2.")
                             .arg(native(path), error));
                m_file->setFocus();
                return;
            }
            qCDebug(lcKAdoConn) << "new database created:" << path;
            // Stays empty for a database that already existed, so the cleanup after a failed write
            // can touch only one made by this call.
            created = path;
        }
    }
    // Nothing to write when the fields equal what was shown from a readable file. If that file was
    // missing or damaged, m_saved is false and the configuration is written even when the user
    // edited nothing.
    if (m_saved && c == m_shown) {
        // The program connects again to the database just made.
        m_changed = !created.isEmpty();
        QDialog::accept();
        return;
    }
    QString error;
    if (!WriteConfigFile(m_cfgPath, c, &error)) {
        if (!created.isEmpty())
            Sqlite::RemoveDatabaseFiles(created);
        ErrorBox(QStringLiteral("Не удалось сохранить файл конфигурации \"%1\": %2")
                     .arg(native(m_cfgPath), error));
        return;
    }
    qCDebug(lcKAdoConn) << "configuration saved:" << m_cfgPath;
    m_changed = true;
    // The base version must be named: a plain accept() would call this override again without end.
    QDialog::accept();
}

// Returns true when the program has to connect again: the configuration was written, or its
// database was newly created.
bool EditConnection(const QString &cfgPath, const QString &current)
{
    TConnConfig shown;
    bool saved = false;
    if (QFileInfo::exists(cfgPath)) {
        QString reason;
        saved = ReadConfigFile(cfgPath, shown, &reason);
        if (!saved)
            WarningBox(DamagedConfigText(cfgPath, reason)
                + QStringLiteral("\nУкажите параметры подключения заново."));
    }
    if (!saved) {
        // Replaces the settings as a whole, so nothing a failed read may have put into them
        // survives.
        shown = ParseConfigString(current);
        if (shown.Backend == TConnBackend::None) {
            // Starts from clean defaults when the string names no known provider. The options
            // dropped here come back from ParseOptions below.
            shown = TConnConfig();
            shown.Backend = TConnBackend::SQLite;
        }
        if (shown.Backend == TConnBackend::SQLite && shown.SqliteFile.isEmpty())
            shown.SqliteFile = QString::fromLatin1(kDefaultDatabaseFile);
    }
    // The file's own options win, the current string fills the gaps, and defaults come last. With
    // WatchDog=500 in the file and 2000 in the string, 500 is shown; without the file's item,
    // 2000.
    shown.Options = shown.Options.mergedWith(ParseOptions(current)).completed();
    TFormConnParams dialog(cfgPath, shown, saved, CallerWindow());
    // The result of exec is not enough, because OK with nothing edited also accepts; changed()
    // carries the answer.
    dialog.exec();
    return dialog.changed();
}

} // namespace KAdoConn
