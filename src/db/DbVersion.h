#pragma once
// Schema versioning. The program and the database each carry a version number; right after the
// connection opens (before sign-in) CheckDbVersion compares them and, with the user's consent,
// creates a new database from the creation script or brings an old one up to date with the
// numbered update scripts, logging every statement to a file beside the script.
//
// Scripts: "CreateDb.sql" (script number 0) and "Update_%d.sql" (script n brings version n to
// n + 1), read line by line as UTF-8 text. Statements end with the current delimiter (";" at the
// start); a line whose trimmed text starts with DELIMITER (any case) sets it to the rest of the
// line. On a line that starts a statement, everything from the first "/*", then "--", then "//"
// is cut off; blank lines between statements are skipped, blank lines inside one are kept; the
// lines of a statement are joined with line breaks; a last statement may go without delimiter.

#include <QString>
#include <functional>

class QDateTime;
class QIODevice;
class TKConnection;

// The database version this program works with.
constexpr int KadrixDbVersion = 4;

class TDbVersionControl
{
public:
    explicit TDbVersionControl(TKConnection *connection);
    virtual ~TDbVersionControl();
    TDbVersionControl(const TDbVersionControl &) = delete;
    TDbVersionControl &operator=(const TDbVersionControl &) = delete;

    TKConnection *Connection() const { return m_connection; }

    virtual int ProgramVersion() const { return KadrixDbVersion; }

    // The version row: "SELECT DISTINCT version FROM version", the first row's value, -1 when
    // there is no row. Raises when the table cannot be read (it is missing).
    virtual int GetDbVersion();
    virtual void SetDbVersion(int version);
    // Runs one statement of a script (300 s) and logs it; a failure is logged and reported, and
    // the user decides whether the script goes on. True: the script may go on. A failed
    // statement leaves no transaction open: one it opened is rolled back.
    virtual bool ExecScriptStatement(const QString &statement, const QString &logFile);
    // True when the whole script ran, or the user chose to go on after a failed statement.
    virtual bool ExecScriptFile(int scriptNumber, const QString &fileName);

    // The version, creating the version table when it is missing: with 1 in a database that
    // already has tables, with 0 in an empty one (so that the creation script is offered).
    // -1 when the version cannot be read at all.
    virtual int ReadDbVersion();
    // The questions and scripts of a connect; true: go on to sign-in, false: disconnect.
    virtual bool CheckDbVersion();
    // Finds and runs script n (0: creation); asks for the file when it is not in the folder.
    virtual bool RunScript(int scriptNumber);
    virtual bool StoreDbVersion(int version);

    // Where the scripts are looked for, with a trailing "/": "SQL" under the data folder, else
    // "SQL" under the program folder, else the data folder itself; inside it the backend's
    // subfolder ("sqlite", "postgresql") when there is one. SetScriptFolder overrides the rule
    // (empty: back to the rule).
    QString ScriptFolder() const;
    void SetScriptFolder(const QString &folder) { m_scriptFolder = folder; }

    // "CreateDb.sql" for 0, else "Update_%d.sql".
    static QString ScriptFileName(int scriptNumber);
    // The script's name with its extension replaced by "_yyyymmdd_hhnnss.log", in the script's
    // folder when that can be written to, else in the program folder.
    static QString LogFileName(const QString &scriptFile, const QDateTime &time);
    // The comment cutting of a statement's first line.
    static QString CutScriptComments(const QString &line);
    // Reads a script from the device's current position by the rules above and hands each
    // statement to onStatement as soon as it ends (a lone delimiter gives an empty one); reading
    // stops when onStatement returns false. onLine, when set, gets the device position after each
    // line. False: onStatement stopped it. validUtf8, when given, tells whether all of the text
    // read was UTF-8 (a bad sequence is read as U+FFFD).
    static bool SplitScript(QIODevice &device,
        const std::function<bool(const QString &)> &onStatement,
        const std::function<void(qint64)> &onLine = {}, bool *validUtf8 = nullptr);

    // Rescue copies before an update, supplied by the owner of the connection: whether they are
    // supported for the current configuration, and "disconnect, copy, connect again" answering
    // whether the connection is open afterwards. Unset: not supported.
    std::function<bool()> RescueCopySupported;
    std::function<bool()> CreateRescueCopy;

protected:
    // The open-file dialog for a missing script; empty when the user cancels.
    virtual QString SelectScriptFile(
        int scriptNumber, const QString &folder, const QString &expectedName);

private:
    bool DatabaseIsEmpty();
    int QueryInteger(const QString &sql, int noRowValue);

    TKConnection *m_connection; // not owned
    QString m_scriptFolder;
};
