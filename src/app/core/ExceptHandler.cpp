/*
 * Turns caught exceptions into records and passes them to a prioritised list of reporting
 * channels. HandleExcept() and HandleSqlExcept() build a KExceptRecord and give it to the
 * installed TExceptHandler, whose dispatch() offers it to each enabled channel that is not busy
 * and whose kind is in the mask. The channels here write to the status bar or show a dialog.
 * Nothing is reported until InstallExceptHandler() has been called. Since dialogs run nested event
 * loops, handlers and channels are tracked through QPointer.
 */
#include "ExceptHandler.h"

#include "AppHelpers.h"
#include "Exceptions.h"
#include "ExtErrorBox.h"
#include "MessageBoxes.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// Messages below warning level are off by default, so the debug line in HandleSqlExcept() appears
// only when the category is enabled.
Q_LOGGING_CATEGORY(lcAppCore, "kadrix.appcore", QtWarningMsg)

namespace {

// Does not own the handler. It becomes null when the handler is destroyed, and reports are then
// ignored.
QPointer<TExceptHandler> g_handler;

QString chopLineEnds(QString text)
{
    // Only the end is trimmed; line breaks inside the text stay.
    qsizetype n = text.size();
    while (n > 0 && (text.at(n - 1) == QLatin1Char('\r') || text.at(n - 1) == QLatin1Char('\n')))
        --n;
    text.truncate(n);
    return text;
}

QString className(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

// Reports the failure of a channel while that channel is still marked busy, so that it is not
// entered again by its own failure.
void reportChannelFailure(const std::exception &e, TCustomExceptChannel *channel)
{
    // The report goes through the whole dispatch again, with the channel as sender, so the other
    // channels can show it.
    HandleExcept(e, channel,
        QStringLiteral("Сбой обработки исключительной ситуации в канале \"%1\"!")
            .arg(className(channel)),
        ExceptMaskStandard);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TCustomExceptChannel::TCustomExceptChannel(TExceptHandler *owner)
    : QObject(owner)
    , m_owner(owner)
{ }

TCustomExceptChannel::~TCustomExceptChannel()
{
    // The owner is null here when the handler itself is being destroyed, as its destructor
    // detaches the channels first.
    if (m_owner)
        m_owner->channelDestroyed(this);
}

bool TCustomExceptChannel::disableAfterFailure() const
{
    return false;
}

int TCustomExceptChannel::channelKind() const
{
    return 0;
}

void TCustomExceptChannel::handleExcept(const KExceptRecord &) { }

// ---------------------------------------------------------------------------------------------

int TStatusExceptChannel::channelKind() const
{
    return eckStatusLine;
}

QString TStatusExceptChannel::statusText(const KExceptRecord &record)
{
    // Both texts are put in by one arg() call, so a "%2" inside the description is not taken for a
    // placeholder.
    QString text = record.Description.isEmpty()
        ? record.ExceptMessage
        : QStringLiteral("%1 (%2)").arg(record.Description, record.ExceptMessage);
    // The status line is one line high.
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    // A whole run of breaks becomes one space, so "a\r\n\r\nb" turns into "a b".
    text.replace(lineBreaks, QStringLiteral(" "));
    return QStringLiteral("ОШИБКА! %1...").arg(text);
}

void TStatusExceptChannel::handleExcept(const KExceptRecord &record)
{
    ShowInStatusBar(statusText(record));
}

// ---------------------------------------------------------------------------------------------

int TDialogsExceptChannel::channelKind() const
{
    return eckDialogs;
}

QString TDialogsExceptChannel::errorBoxText(const KExceptRecord &r)
{
    QString text;
    // Blank parts are skipped, and each part kept is followed by an empty line.
    auto addPart = [&text](const QString &part) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            text += t % QLatin1String("\n\n");
    };
    const bool hasDescription = !r.Description.isEmpty();
    // The headline is the description if there is one; the exception's own message then follows as
    // a quoted part, otherwise it is the headline itself.
    addPart(hasDescription ? r.Description : r.ExceptMessage);
    if (hasDescription)
        addPart(QStringLiteral("Сообщение: \"%1\"").arg(r.ExceptMessage));
    if (!r.ObjectName.isEmpty()) {
        addPart(QStringLiteral("Объект, вызвавший ошибку: %1, класс: %2")
                    .arg(r.ObjectName,
                        r.ObjectClass.isEmpty() ? QStringLiteral("<?\?\?>") : r.ObjectClass));
    } else if (!r.ObjectClass.isEmpty()) {
        addPart(QStringLiteral("Класс, вызвавший ошибку: %1").arg(r.ObjectClass));
    }
    if (!r.SqlStatement.isEmpty())
        addPart(QStringLiteral("SQL запрос: [%1]").arg(r.SqlStatement));
    text += QStringLiteral("Класс exception: %1").arg(r.ExceptClass);
    return text;
}

void TDialogsExceptChannel::handleExcept(const KExceptRecord &record)
{
    ErrorBox(errorBoxText(record));
}

// ---------------------------------------------------------------------------------------------

void TExDlgExceptChannel::handleExcept(const KExceptRecord &record)
{
    if (record.Description.isEmpty()) {
        TDialogsExceptChannel::handleExcept(record);
        return;
    }
    // The hour-glass would hide that the program waits for the user now.
    SuspendWait();
    // Resumes the wait state on every way out, also when the dialog throws.
    struct Resume
    {
        ~Resume() { ResumeWait(); }
    } resume;
    // The box can be destroyed while its event loop runs. The pointer is then null, and deleting
    // null does nothing.
    QPointer<TExtErrorBox> box = new TExtErrorBox(record);
    box->exec();
    delete box.data();
}

// ---------------------------------------------------------------------------------------------

TExceptHandler::TExceptHandler(QObject *parent)
    : QObject(parent)
{ }

TExceptHandler::~TExceptHandler()
{
    // Children are deleted by QObject after this body; they must not call back into us then.
    for (TCustomExceptChannel *c : m_channels)
        c->m_owner = nullptr;
    m_channels.clear();
}

int TExceptHandler::AddChannel(TCustomExceptChannel *channel, int priority, bool enabled)
{
    if (!channel)
        return -1;
    // Takes the channel off its former handler's list, so that only one handler reports through
    // it.
    if (channel->m_owner && channel->m_owner != this)
        channel->m_owner->channelDestroyed(channel);
    channel->setParent(this);
    channel->m_owner = this;
    channel->m_priority = std::clamp(priority, 0, 255);
    channel->m_enabled = enabled;
    // Adding a channel again moves it to its new priority instead of listing it twice.
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), channel), m_channels.end());
    // Lower numbers come first and equal ones keep the order of adding. With priorities 10, 20,
    // 20, 30 a new 20 goes to index 3, before the 30.
    auto pos = std::find_if(m_channels.begin(), m_channels.end(),
        [&](TCustomExceptChannel *c) { return c->m_priority > channel->m_priority; });
    pos = m_channels.insert(pos, channel);
    // The position holds only until the list changes.
    return int(pos - m_channels.begin());
}

void TExceptHandler::channelDestroyed(TCustomExceptChannel *channel)
{
    // Compares pointers only, as the channel may already be in its destructor. A channel that is
    // not listed changes nothing.
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), channel), m_channels.end());
}

void TExceptHandler::dispatch(const KExceptRecord &record, quint16 mask)
{
    // Quiet mode can only remove kinds from the mask, never add any.
    if (m_quiet)
        mask &= ExceptMaskQuiet;
    // A channel's modal dialog runs an event loop: channels, or the dispatcher itself, may go
    // away before the loop ends.
    QPointer<TExceptHandler> self(this);
    // Works on a copy, since a channel may change the handler's list while the loop runs;
    // destroyed channels show up as null.
    std::vector<QPointer<TCustomExceptChannel>> channels(m_channels.begin(), m_channels.end());
    for (const QPointer<TCustomExceptChannel> &channel : channels) {
        if (!self)
            return;
        // A busy channel is one whose handleExcept() is still running further up the stack. A
        // nested report passes it by and goes to the others.
        if (!channel || !channel->m_enabled || channel->m_busy)
            continue;
        const int kind = channel->channelKind();
        // The mask has 16 bits, so other kinds are refused before the shift. Kind 2, for example,
        // needs bit value 4.
        if (kind < 0 || kind > 15 || !(mask & (1u << kind)))
            continue;
        channel->m_busy = true;
        try {
            channel->handleExcept(record);
        } catch (const std::exception &e) {
            // The channel is checked again because it may have been destroyed before the exception
            // arrived. It is disabled before the failure is reported.
            if (channel && channel->disableAfterFailure())
                channel->m_enabled = false;
            if (channel)
                reportChannelFailure(e, channel);
        } catch (...) {
            if (channel && channel->disableAfterFailure())
                channel->m_enabled = false;
            if (channel)
                reportChannelFailure(
                    EKadrixException(QStringLiteral("Неизвестная ошибка")), channel);
        }
        // Cleared only after a failure has been reported; clearing it earlier would let the report
        // reach the failed channel again.
        if (channel)
            channel->m_busy = false;
    }
}

// ---------------------------------------------------------------------------------------------

void InstallExceptHandler(TExceptHandler *handler)
{
    g_handler = handler;
}

void RemoveExceptHandler()
{
    g_handler = nullptr;
}

TExceptHandler *ExceptHandler()
{
    return g_handler;
}

QString ExceptionClassName(const std::exception &e)
{
    if (auto *k = dynamic_cast<const EKadrixException *>(&e))
        return QString::fromLatin1(k->className());
    // The compiler's type name is mangled: with GCC or Clang std::runtime_error reads
    // "St13runtime_error". If demangling fails, the raw name is used.
    const char *mangled = typeid(e).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // __cxa_demangle() allocates its result with malloc(), so it needs free(); a null pointer is
    // allowed.
    std::free(demangled);
    return name;
}

QString ExceptionMessage(const std::exception &e)
{
    if (auto *k = dynamic_cast<const EKadrixException *>(&e))
        return k->message();
    return QString::fromUtf8(e.what());
}

KExceptRecord MakeExceptRecord(const std::exception &e, QObject *sender, const QString &sql,
    const QString &description, int category, int code)
{
    KExceptRecord r;
    r.ErrCategory = category;
    r.ErrCode = code;
    r.ExceptClass = ExceptionClassName(e);
    r.ExceptMessage = ExceptionMessage(e);
    if (sender) {
        r.ObjectClass = className(sender);
        r.ObjectName = sender->objectName();
    }
    QString statement = sql;
    // A statement given by the caller wins. Otherwise a sender with a property named "SQL"
    // supplies it, so query objects need not be known by type here.
    if (statement.isEmpty() && sender) {
        const QVariant senderSql = sender->property("SQL");
        if (senderSql.isValid())
            statement = senderSql.toString();
    }
    r.SqlStatement = chopLineEnds(statement);
    r.Description = description;
    return r;
}

void HandleExcept(const std::exception &e, QObject *sender, const QString &description,
    quint16 mask, int category, int code)
{
    // The order of the arguments differs between the two functions: here the description moves to
    // the end and the SQL text is empty.
    HandleSqlExcept(e, sender, QString(), mask, category, code, description);
}

void HandleSqlExcept(const std::exception &e, QObject *sender, const QString &sql, quint16 mask,
    int category, int code, const QString &description)
{
    TExceptHandler *handler = g_handler;
    // The silent exception ends an operation that has already been reported or cancelled.
    if (!handler || dynamic_cast<const EAbort *>(&e))
        return;
    const KExceptRecord record = MakeExceptRecord(e, sender, sql, description, category, code);
    qCDebug(lcAppCore) << "exception" << record.ExceptClass << record.Description;
    handler->dispatch(record, mask);
}

void SuppressErrorDialogs()
{
    // Quiet mode is a flag, not a counter: one RestoreErrorDialogs() ends it however often it was
    // set. It belongs to the installed handler, so without one the call has no effect.
    if (g_handler)
        g_handler->setQuietMode(true);
}

void RestoreErrorDialogs()
{
    if (g_handler)
        g_handler->setQuietMode(false);
}
