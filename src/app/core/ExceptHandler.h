#pragma once
// The process-wide exception dispatcher: every operation that catches a failure at its own
// boundary hands it to HandleExcept / HandleSqlExcept, which build one KExceptRecord and pass it to
// the registered channels (the status line and the error dialog in this program).

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <exception>
#include <vector>

// The logging category of the app-core layer.
Q_DECLARE_LOGGING_CATEGORY(lcAppCore)

struct KExceptRecord
{
    int ErrCategory = 0;
    int ErrCode = 0;
    QString ExceptClass;
    QString ExceptMessage;
    QString ObjectClass; // empty without a sender
    QString ObjectName; // empty when the sender has no name
    QString SqlStatement; // trailing CR and LF removed
    QString Description; // may be empty
};

// Channel kinds are bits 0..15 of a report's mask.
enum TExceptChannelKind : int {
    eckDialogs = 1,
    eckStatusLine = 2,
};

constexpr quint16 ExceptMaskStandard = 510; // kinds 1..8: every ordinary report
constexpr quint16 ExceptMaskLogOnly = 184; // kinds 3, 4, 5, 7: no channel of ours shows these
constexpr quint16 ExceptMaskQuiet = 0xFFB9; // quiet mode drops kinds 1, 2 and 6

class TExceptHandler;

class TCustomExceptChannel : public QObject
{
    Q_OBJECT
public:
    // The channel belongs to its dispatcher (QObject parent).
    explicit TCustomExceptChannel(TExceptHandler *owner);
    ~TCustomExceptChannel() override;

    TExceptHandler *owner() const { return m_owner; }
    int priority() const { return m_priority; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool busy() const { return m_busy; }

    // Whether a channel that failed while handling a report is switched off.
    virtual bool disableAfterFailure() const;
    // The channel's bit in a report's mask; kinds above 15 never receive anything.
    virtual int channelKind() const;
    // Shows or records one report; may throw, the dispatcher reports that failure in turn.
    virtual void handleExcept(const KExceptRecord &record);

private:
    friend class TExceptHandler;
    TExceptHandler *m_owner; // not owned: the owner is the QObject parent
    int m_priority = 0;
    bool m_enabled = true;
    bool m_busy = false;
};

// One line "ОШИБКА! ...": in the main window's status bar.
class TStatusExceptChannel : public TCustomExceptChannel
{
    Q_OBJECT
public:
    using TCustomExceptChannel::TCustomExceptChannel;
    int channelKind() const override;
    void handleExcept(const KExceptRecord &record) override;

    static QString statusText(const KExceptRecord &record);
};

// The plain error box with every known detail of the report.
class TDialogsExceptChannel : public TCustomExceptChannel
{
    Q_OBJECT
public:
    using TCustomExceptChannel::TCustomExceptChannel;
    int channelKind() const override;
    void handleExcept(const KExceptRecord &record) override;

    static QString errorBoxText(const KExceptRecord &record);
};

// A report with a description opens the extended error dialog; without one, the plain error box.
class TExDlgExceptChannel : public TDialogsExceptChannel
{
    Q_OBJECT
public:
    using TDialogsExceptChannel::TDialogsExceptChannel;
    void handleExcept(const KExceptRecord &record) override;
};

class TExceptHandler : public QObject
{
    Q_OBJECT
public:
    explicit TExceptHandler(QObject *parent = nullptr);
    ~TExceptHandler() override;

    // Takes ownership of the channel and places it after every channel whose priority is not
    // higher than its own (priority is clamped to 0..255); returns its position in the list.
    int AddChannel(TCustomExceptChannel *channel, int priority, bool enabled);
    template <class Channel> int AddChannel(int priority, bool enabled)
    {
        return AddChannel(new Channel(this), priority, enabled);
    }

    int channelCount() const { return int(m_channels.size()); }
    TCustomExceptChannel *channel(int index) const { return m_channels.at(size_t(index)); }

    bool quietMode() const { return m_quiet; }
    void setQuietMode(bool quiet) { m_quiet = quiet; }

    // Passes the record to every enabled, idle channel whose kind is in the mask.
    void dispatch(const KExceptRecord &record, quint16 mask);

private:
    friend class TCustomExceptChannel;
    void channelDestroyed(TCustomExceptChannel *channel);

    std::vector<TCustomExceptChannel *> m_channels; // owned (QObject children)
    bool m_quiet = false;
};

// The process-wide dispatcher. Installing does not transfer ownership; a destroyed dispatcher
// uninstalls itself. Reports made while none is installed show nothing.
void InstallExceptHandler(TExceptHandler *handler);
void RemoveExceptHandler();
TExceptHandler *ExceptHandler();

// Fills the record the dispatcher hands to its channels (the class names, the sender's name and
// class, the SQL text or the sender's "SQL" property).
KExceptRecord MakeExceptRecord(const std::exception &e, QObject *sender, const QString &sql,
    const QString &description, int category = 0, int code = 0);
// The class name shown in reports: className() of our own exceptions, else the demangled type.
QString ExceptionClassName(const std::exception &e);
// The message of any exception: our own exceptions' QString, else what() read as UTF-8.
QString ExceptionMessage(const std::exception &e);

void HandleExcept(const std::exception &e, QObject *sender, const QString &description,
    quint16 mask = ExceptMaskStandard, int category = 0, int code = 0);
void HandleSqlExcept(const std::exception &e, QObject *sender, const QString &sql,
    quint16 mask = ExceptMaskStandard, int category = 0, int code = 0,
    const QString &description = QString());

// Quiet mode on / off; the calls are not counted.
void SuppressErrorDialogs();
void RestoreErrorDialogs();
