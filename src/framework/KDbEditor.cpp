/*
 * Runs the record operations of a database screen (insert, copy, open, edit, delete, move, modify,
 * import, export) on one dataset, with user dialogs, rights, status text and logging supplied
 * through event handlers. A public operation checks the dataset and the rights, then hands its
 * body to RunOperation, which turns exceptions into a cleared Complete flag and then runs the
 * after-event. Inside the body a TRecordScope holds the dialog, the reserved key and the open
 * edit, and undoes them if an exception leaves it. Records are posted through PostRecord, which
 * commits one transaction from within the dataset's post and writes the log afterwards. Complete
 * travels by reference through the handlers, and one that clears it before the post stops the
 * save. Operations on several selected rows go through ProcessSelected, which calls the
 * single-record step for one row at a time.
 */
#include "KDbEditor.h"

#include "EditorSupport.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormAbout.h"
#include "FormProgress.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <optional>

using namespace KDbEditorTexts;

namespace {

// Selection flags of the log lists: required, visible, index, "id", tagged; changes leave out
// "visible".
constexpr int kLogListFlags = 0xB6;
// The same mask as kLogListFlags with bit 0x04 cleared: 0xB6 - 0x04 = 0xB2.
constexpr int kLogChangeFlags = 0xB2;

TKDbEditorTools &Tools()
{
    // Built on first use, so the tools can be installed or read from other static initialisers
    // whatever their order.
    static TKDbEditorTools tools;
    return tools;
}

} // namespace

void SetKDbEditorTools(const TKDbEditorTools &tools)
{
    // Replaces the whole set. KDbEditorTools hands out a reference to this same object, so a
    // caller that kept one sees the new tools at once.
    Tools() = tools;
}

const TKDbEditorTools &KDbEditorTools()
{
    return Tools();
}

// Expands %s and %N:s placeholders from args and turns %% into a single %. An explicit index also
// moves the running position: "%1:s-%s" with A, B, C gives "B-C", because taking index 1 sets next
// to 2. A placeholder beyond the end of args yields nothing, and other text is kept, so this
// function does not raise format errors.
QString FormatTextArgs(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size());
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A lone % at the very end has nothing after it to examine and is copied as text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out += c;
            continue;
        }
        if (format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        int index = -1;
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        // Digits count as an index only when a colon follows. In "%10s" there is no colon, j stays
        // on the 1, the test for s fails and the text is kept as written.
        if (k > j && k < n && format.at(k) == QLatin1Char(':')) {
            index = format.mid(j, k - j).toInt();
            j = k + 1;
        }
        if (j < n && (format.at(j) == QLatin1Char('s') || format.at(j) == QLatin1Char('S'))) {
            const int use = index >= 0 ? index : next;
            next = use + 1;
            if (use < args.size())
                out += args.at(use);
            // Continue after the letter; the loop's own ++i steps over it.
            i = j;
            continue;
        }
        out += c; // not a placeholder of ours: kept as written
    }
    return out;
}

// Formats one integer with the pattern % [index:] [-] [width] [.precision] letter, for d, u, x and
// s in either case. Each placeholder receives the same value, so "%d/%d" with 5 gives "5/5".
// Unlike FormatTextArgs it throws on an unknown letter, on a format that ends inside a placeholder
// and on an index other than 0.
QString FormatIntegerArg(const QString &format, int value)
{
    QString out;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // an argument index ("0:") can only name the one argument there is
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        if (k > j && k < n && format.at(k) == QLatin1Char(':')) {
            if (format.mid(j, k - j).toInt() != 0)
                throw EKadrixException(
                    QStringLiteral("Неверный формат \"%1\": задано одно значение").arg(format));
            j = k + 1;
        }
        // The minus sign asks for left alignment: "%-5d" with 42 gives 42 and three spaces, "%5d"
        // puts the spaces first.
        const bool left = j < n && format.at(j) == QLatin1Char('-');
        if (left)
            ++j;
        int width = 0;
        // Width is capped at 255 at each digit, so a long run of digits can neither overflow the
        // int nor ask for a huge string. Precision below is capped in the same way.
        while (j < n && format.at(j).isDigit())
            width = qMin(width * 10 + format.at(j++).digitValue(), 255);
        int precision = -1;
        // -1 means no precision was written, while a dot without digits means 0. The difference
        // matters for s, where 0 cuts the text to nothing and -1 leaves it whole.
        if (j < n && format.at(j) == QLatin1Char('.')) {
            precision = 0;
            ++j;
            while (j < n && format.at(j).isDigit())
                precision = qMin(precision * 10 + format.at(j++).digitValue(), 255);
        }
        if (j >= n)
            throw EKadrixException(QStringLiteral("Неверный формат \"%1\"").arg(format));
        QString text;
        switch (format.at(j).toLower().unicode()) {
        case 'd':
            // Widened to 64 bits before qAbs because the smallest int has no positive counterpart
            // in 32 bits. The sign is added after the zero padding, so "%.3d" with -7 gives "-007"
            // and the precision counts digits only.
            text = QString::number(qAbs(qint64(value)));
            if (precision > text.size())
                text = QString(precision - text.size(), QLatin1Char('0')) + text;
            if (value < 0)
                text.prepend(QLatin1Char('-'));
            break;
        case 'u':
            // A negative value is shown as its 32-bit unsigned pattern: -1 becomes 4294967295 here
            // and FFFFFFFF under x.
            text = QString::number(quint32(value));
            if (precision > text.size())
                text = QString(precision - text.size(), QLatin1Char('0')) + text;
            break;
        case 'x':
            text = QString::number(quint32(value), 16).toUpper();
            if (precision > text.size())
                text = QString(precision - text.size(), QLatin1Char('0')) + text;
            break;
        case 's':
            // For s the precision is a maximum length, not a minimum digit count: "%.2s" with
            // 12345 gives "12".
            text = QString::number(value);
            if (precision >= 0)
                text.truncate(precision);
            break;
        default:
            throw EKadrixException(QStringLiteral("Неверный формат \"%1\"").arg(format));
        }
        // Width is applied last, over sign and zeros: "%6.3d" with -7 gives two spaces and "-007".
        // Longer text is not cut.
        if (text.size() < width)
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        i = j;
    }
    return out;
}

// =================================================================================================
// TKDbCustomEditor

TKDbCustomEditor::TKDbCustomEditor(QObject *owner)
    : QObject(owner)
{ }

TKDbCustomEditor::~TKDbCustomEditor() = default;

void TKDbCustomEditor::SetDataSet(TKDataSet *dataSet)
{
    m_dataSet = dataSet;
}

// ---- status ----

void TKDbCustomEditor::ShowPrepareStatus()
{
    // Opens a wait that must be closed later, by ClearStatus or by DoAfterProcessRecord at the end
    // of RunOperation. The other Show...Status methods open one in the same way.
    StartWait();
    ShowInStatusBar(QStringLiteral("Подготовка операции..."));
}

void TKDbCustomEditor::ShowSaveStatus(const QString &Text)
{
    StartWait();
    ShowInStatusBar(Text.isEmpty() ? kSaveText : Text);
}

void TKDbCustomEditor::ShowDeleteStatus()
{
    StartWait();
    ShowInStatusBar(kDeleteText);
}

void TKDbCustomEditor::ClearStatus()
{
    ShowInStatusBar(QString());
    StopWait();
}

// ---- single-record events ----

void TKDbCustomEditor::FireProcessEvent(
    const TKDbProcessEvent &event, TEditMode Mode, bool &Complete)
{
    // An unset handler leaves Complete as it was. The edit tag is worked out only when there is a
    // handler to receive it, so OnGetEditTag is not asked for nothing.
    if (event)
        event(this, Mode, GetEditTag(Mode), Complete);
}

void TKDbCustomEditor::DoBeforeProcessRecord(TEditMode Mode, bool &Complete)
{
    FireProcessEvent(OnBeforeProcessRecord, Mode, Complete);
}

// Closes the wait opened at the start of the operation, whether or not the handler throws;
// otherwise the program would stay in its waiting state after a failing OnAfterProcessRecord.
// ClearText is false where the caller wants its status text to remain, as in a run over several
// records.
void TKDbCustomEditor::DoAfterProcessRecord(TEditMode Mode, bool &Complete, bool ClearText)
{
    try {
        FireProcessEvent(OnAfterProcessRecord, Mode, Complete);
    } catch (...) {
        if (ClearText)
            ShowInStatusBar(QString());
        StopWait();
        throw;
    }
    if (ClearText)
        ShowInStatusBar(QString());
    StopWait();
}

void TKDbCustomEditor::DoCreateNewRecord(TEditMode Mode, bool &Complete)
{
    FireProcessEvent(OnCreateNewRecord, Mode, Complete);
}

void TKDbCustomEditor::DoCreateSetDefault(TEditMode Mode, bool &Complete)
{
    FireProcessEvent(OnCreateSetDefault, Mode, Complete);
}

// Must be called while the source record is still current, because the values are read from the
// dataset's present position.
void TKDbCustomEditor::FillCopyBuffer(TCopyBuffer &Buffer)
{
    AddToCopyBuffer(DataSet(), Buffer);
    if (OnCopyRecord)
        OnCopyRecord(this, Buffer);
}

// The configured fields are pasted first and the handler runs after them, so OnPasteRecord can
// replace what was copied.
void TKDbCustomEditor::PasteCopyBuffer(TCopyBuffer &Buffer)
{
    if (!m_copiedFields.isEmpty())
        PasteFromCopyBuffer(DataSet(), Buffer, m_copiedFields);
    if (OnPasteRecord)
        OnPasteRecord(this, Buffer);
}

void TKDbCustomEditor::DoMoveRecord(bool &Complete)
{
    FireProcessEvent(OnMoveRecord, etMove, Complete);
}

// Posts the record and passes the dataset a callback through which PostRecord and DeleteCurrent
// commit. An abort only clears Complete, while other exceptions go on to the caller. In both cases
// m_saveFailed records whether the dataset is still in edit or insert state, which tells
// ShowAndPost that the typed values survive and can be offered again.
void TKDbCustomEditor::PostDataSet(bool &Complete, const std::function<void()> &written)
{
    m_saveFailed = false;
    try {
        DataSet()->Post(written);
    } catch (const EAbort &) {
        m_saveFailed = IsEditing();
        Complete = false;
    } catch (...) {
        m_saveFailed = IsEditing();
        throw;
    }
}

// Saves the record being edited: begin a transaction, OnBeforePost, post, OnBeforeCommit, commit,
// OnAfterPost, log, OnAfterPostLogged. It returns without effect when Complete is already false or
// nothing is being edited, which is what happens when a dialog opened for viewing is closed with
// OK. Leaving before Commit drops the transaction.
void TKDbCustomEditor::PostRecord(
    QDialog *Editor, const TRecordData *OldData, TEditMode Mode, bool &Complete, bool ShowText)
{
    if (!Complete || !IsEditing())
        return;
    if (ShowText)
        ShowSaveStatus(QString());
    // Rolled back unless the record and what belongs to it were all written. A connection that
    // cannot even begin it fails the save like the post itself would.
    std::optional<TKTransaction> transaction;
    try {
        transaction.emplace(DataSet()->Connection());
    } catch (...) {
        // The edit has not been touched yet, so the failure counts as one that can be retried from
        // the dialog.
        m_saveFailed = true;
        throw;
    }
    TRecordDataPtr NewData = CreateRecordData(DataSet());
    if (OnBeforePost) {
        try {
            OnBeforePost(this, Editor, OldData, NewData.get(), Mode, GetEditTag(Mode), Complete);
        } catch (const EAbort &) {
            // An abort in OnBeforePost is a refusal, not a failed save: m_saveFailed stays false,
            // so ShowAndPost returns and does not reopen the dialog.
            Complete = false;
        }
        // the handler may have changed fields
        NewData = CreateRecordData(DataSet());
    }
    if (Complete) {
        PostDataSet(Complete, [&] {
            if (OnBeforeCommit) {
                bool written = true;
                // Runs after the record was written but before the commit, so dependent rows
                // stored here share its transaction. Clearing written throws an abort out of the
                // callback: Commit is not reached, and PostDataSet clears Complete.
                OnBeforeCommit(
                    this, Editor, OldData, NewData.get(), Mode, GetEditTag(Mode), written);
                if (!written)
                    throw EAbort(QString());
            }
            transaction->Commit();
        });
    }
    // The record is committed by now. Clearing Complete here cannot take it back; it only skips
    // the log entry and OnAfterPostLogged and makes the operation report no success.
    if (Complete && OnAfterPost)
        OnAfterPost(this, Editor, OldData, NewData.get(), Mode, GetEditTag(Mode), Complete);
    if (!Complete)
        return;
    // Shared by the normal path and the catch below: the record is stored even if writing the log
    // fails, so the handler is still told before the error goes on.
    const auto logged = [&] {
        if (OnAfterPostLogged)
            OnAfterPostLogged(
                this, Editor, OldData, NewData.get(), Mode, GetEditTag(Mode), Complete);
    };
    try {
        // The tag is resolved only when the log will use it, because GetEditTag can call a handler
        // and show a message.
        const int tag = LogEnabled() ? GetEditTag(Mode) : 0;
        if (Mode == etInsert || Mode == etImport)
            LogInsert(Mode, tag, NewData.get());
        else
            LogChange(Mode, tag, OldData, NewData.get());
    } catch (...) {
        logged();
        throw;
    }
    logged();
}

// Shows the dialog and saves, reopening it as long as the save fails with the edit still open.
// Returns true when the loop ends without a failed save, which includes a handler's refusal, so
// callers must look at Complete for the outcome. Returns false after the dialog was refused or
// cancelled, with the edit already undone.
bool TKDbCustomEditor::ShowAndPost(QDialog *Editor, const TRecordData *OldData, TEditMode Mode,
    bool &Complete, bool ShowText, const QString &ErrorText)
{
    bool accepted = ShowEditor(Editor, Mode, Complete);
    while (accepted) {
        m_saveFailed = false;
        try {
            PostRecord(Editor, OldData, Mode, Complete, ShowText);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            // Only a failed save is retried. An error from OnBeforePost, OnAfterPost or the log
            // leaves the flag false and goes on to RunOperation, since showing the dialog again
            // would not help.
            if (!m_saveFailed)
                throw;
            HandleExcept(e, this, ErrorText);
        }
        if (!m_saveFailed)
            return true;
        // Nothing was saved and the dialog still holds what was typed: offer it again.
        WaitForConnection();
        // ShowSaveStatus and earlier calls may each have opened a wait; all must be closed or the
        // dialog would open while the program still counts as busy.
        while (!IsNotWait())
            ClearStatus();
        accepted = Editor->exec() == QDialog::Accepted;
        // The failed attempt may have cleared Complete, and PostRecord does nothing when it is
        // false. Pressing OK again therefore has to set it back to true.
        Complete = accepted;
    }
    CancelRecord(Editor, OldData, Mode, Complete, ShowText);
    return false;
}

void TKDbCustomEditor::WaitForConnection()
{
    // Checks the connection only when the dataset uses the data module's own one; a dataset on
    // another connection, or with none, is left alone.
    TBaseDataTemplate *module = DataModule();
    TKConnection *connection = DataSet() ? DataSet()->Connection() : nullptr;
    if (module && connection && module->Connection() == connection)
        module->CheckConnection(300);
}

// Undoes the open edit between the OnBeforeCalcel and OnAfterCalcel events. With ShowText it also
// opens a wait of its own.
void TKDbCustomEditor::CancelRecord(
    QDialog *Editor, const TRecordData *OldData, TEditMode Mode, bool &Complete, bool ShowText)
{
    Q_UNUSED(Editor)
    Q_UNUSED(OldData)
    if (ShowText) {
        StartWait();
        ShowInStatusBar(QStringLiteral("Отмена внесенных изменений..."));
    }
    FireProcessEvent(OnBeforeCalcel, Mode, Complete);
    CancelEditing();
    // A dialog closed with Cancel has cleared Complete: the after-event fires only when the
    // before-event set it again.
    if (Complete)
        FireProcessEvent(OnAfterCalcel, Mode, Complete);
}

// ---- deleting ----

bool TKDbCustomEditor::ConfirmDelete(
    bool Ask, bool Several, const std::function<void()> &findRecord)
{
    // The answer to whether a deletion may start. findRecord, when given, runs first so that the
    // count and the question refer to the right record; an abort or a reported error in either
    // step counts as no.
    bool Result = false;
    try {
        if (findRecord)
            findRecord();
        QueryDelete(Ask, Result, Several);
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, this, kDeleteError);
        return false;
    }
    return Result;
}

// Gives false without asking when nothing is selected or the dataset is inactive (count 0 or -1),
// and true without asking when Ask is false. The wording with the number of records needs both
// Several and more than one record; OnDeleteQuery may rewrite the text before it is shown.
void TKDbCustomEditor::QueryDelete(bool Ask, bool &Result, bool Several)
{
    const int count = GetSelectedCount();
    Result = count > 0;
    if (!Result || !Ask)
        return;
    QString text = Several && count > 1
        ? QStringLiteral("Удалить все выделенные записи (всего будет удалено %1 записи(ей))?")
              .arg(count)
        : QStringLiteral("Удалить выделенную запись?");
    if (OnDeleteQuery)
        OnDeleteQuery(this, text);
    Result = WarningQuery(text) == QMessageBox::Yes;
}

// Deletes the current record in one of three ways: OnCustomDelete if set, otherwise marking the
// block field if there is a usable one, otherwise a real delete. All three run in the transaction
// opened before OnBeforeDelete and commit only while Complete is true. The log and the
// after-events follow the commit.
void TKDbCustomEditor::DeleteCurrent(bool &Complete, bool ClearText)
{
    const TWaitLevel level;
    ShowDeleteStatus();
    const auto refreshQuietly = [this] {
        try {
            DataSet()->Refresh();
        } catch (const std::exception &) {
            // the record is gone or blocked already; a stale grid is the lesser harm
        }
    };
    RunOperation(this, etDelete, Complete, ClearText, kDeleteError, [&] {
        TRecordScope record(this, kDeleteError, etDelete, Complete);
        // Taken before anything changes, since the after-events and the log need the values once
        // the record is gone.
        TRecordDataPtr OldData = CreateRecordData(DataSet());
        record.EditStarted();
        // What OnBeforeDelete removes with the record (its dependent rows) commits with the
        // deletion, or neither does.
        TKTransaction transaction(DataSet()->Connection());
        const auto commit = [&] { transaction.Commit(); };
        if (OnBeforeDelete)
            OnBeforeDelete(this, OldData.get(), nullptr, etDelete, GetEditTag(etDelete), Complete);
        if (Complete) {
            // The custom handler does the removal itself, so there is no dataset post to commit
            // from; the commit is made here, and the dataset is reread because it knows nothing of
            // the change.
            if (OnCustomDelete) {
                OnCustomDelete(this, etDelete, GetEditTag(etDelete), Complete);
                if (Complete) {
                    commit();
                    refreshQuietly();
                }
            } else if (CanBlock()) {
                // Blocking is an ordinary edit of the record, which stays in the table with its
                // block field set to m_blockValue. OnBlockRecord replaces that assignment when it
                // is set. The refresh then lets a filtering query drop the row.
                DataSet()->Edit();
                DoBeforeProcessRecord(etDelete, Complete);
                if (OnBlockRecord)
                    OnBlockRecord(this, etDelete, GetEditTag(etDelete), Complete);
                else
                    BlockField()->SetAsBoolean(m_blockValue);
                if (Complete) {
                    PostDataSet(Complete, commit);
                    if (Complete)
                        refreshQuietly();
                } else {
                    CancelEditing();
                }
            } else {
                try {
                    DataSet()->Delete(commit);
                } catch (const EAbort &) {
                    Complete = false;
                }
            }
        }
        if (Complete) {
            // As in PostRecord, this runs after the commit, and the logged event fires even when
            // writing the log throws.
            if (OnAfterDelete)
                OnAfterDelete(
                    this, OldData.get(), nullptr, etDelete, GetEditTag(etDelete), Complete);
            const auto logged = [&] {
                if (OnAfterDeleteLogged)
                    OnAfterDeleteLogged(
                        this, OldData.get(), nullptr, etDelete, GetEditTag(etDelete), Complete);
            };
            try {
                LogDelete(etDelete, LogEnabled() ? GetEditTag(etDelete) : 0, OldData.get());
            } catch (...) {
                logged();
                throw;
            }
            logged();
        }
        record.Finish();
    });
}

// ---- keys and owner ----

void TKDbCustomEditor::AcquireNewKey(int &Key)
{
    // -1 means no key is reserved, and ReleaseNewKey relies on it. A key is requested only in an
    // open edit with an integer key field, because it is written straight into that field.
    Key = -1;
    if (IsEditing() && KeyIsInteger() && OnGetNewKey) {
        OnGetNewKey(this, Key);
        KeyField()->SetAsInteger(Key);
    }
}

// Gives the reserved key back through OnFreeNewKey, after a successful save as well as after a
// cancelled one. Calling it again is harmless because Key is set to -1 on the first call.
void TKDbCustomEditor::ReleaseNewKey(int &Key)
{
    if (Key < 0 || !KeyIsInteger() || !OnFreeNewKey)
        return;
    // forgotten first, so that a failing handler is not asked twice for the same key
    int released = Key;
    Key = -1;
    OnFreeNewKey(this, released);
}

// Writes the owner reference of the record being edited; zero or a negative id clears the field to
// null. Without an open edit or an integer owner field nothing happens.
void TKDbCustomEditor::SetOwnerValue(int OwnerId)
{
    if (!IsEditing() || !OwnerIsInteger())
        return;
    TKField *field = OwnerField();
    // The field may be read-only for the user, so the flag is lifted for this one write and put
    // back on both paths, including a failing write.
    const bool readOnly = field->ReadOnly();
    field->SetReadOnly(false);
    try {
        if (OwnerId <= 0)
            field->Clear();
        else
            field->SetAsInteger(OwnerId);
    } catch (...) {
        field->SetReadOnly(readOnly);
        throw;
    }
    field->SetReadOnly(readOnly);
}

// ---- selection ----

int TKDbCustomEditor::GetSelectedCount()
{
    // -1 says there is no usable dataset and 0 that it is empty. Callers test for greater than
    // zero, so both mean nothing to process.
    if (!DataSetActive())
        return -1;
    return HasRecords() ? 1 : 0;
}

QString TKDbCustomEditor::GetSelectedKeys()
{
    // Negative keys are treated as missing and give an empty string, the same as no record.
    const int key = HasRecords() ? GetKeyValue() : -1;
    return key >= 0 ? QString::number(key) : QString();
}

// ---- tags, names, log ----

int TKDbCustomEditor::CheckEditTag(int Tag)
{
    // With checking on, a tag of zero or less is shown to the user as an error and replaced by
    // 9998, so the operation goes on with a positive tag. With checking off the tag passes
    // unchanged.
    if (m_checkTags && Tag <= 0) {
        ErrorBox(QStringLiteral("Некорректный тэг операции: %1.").arg(Tag));
        return 9998;
    }
    return Tag;
}

// The dataset's tag wins when it is positive, then the editor's own, and OnGetEditTag has the last
// word. It is worked out anew on each call, so a handler may be asked several times in one
// operation and should answer consistently.
int TKDbCustomEditor::GetEditTag(TEditMode Mode)
{
    int tag = (m_dataSet && m_dataSet->Tag() > 0) ? m_dataSet->Tag() : m_tag;
    if (OnGetEditTag)
        OnGetEditTag(this, Mode, tag);
    return CheckEditTag(tag);
}

// The configured name comes first, then the dataset's object name; the handler receives the result
// and may replace it.
QString TKDbCustomEditor::GetObjectName(TEditMode Mode)
{
    QString name = m_objectName;
    if (name.isEmpty() && m_dataSet)
        name = m_dataSet->objectName();
    if (OnGetObjectName)
        OnGetObjectName(this, Mode, name);
    return name;
}

// Falls back to the title of the owning form. When the owner is not a widget the description stays
// empty unless the handler fills it.
QString TKDbCustomEditor::GetObjectDesc(TEditMode Mode)
{
    QString desc = m_objectDesc;
    if (desc.isEmpty()) {
        if (QWidget *form = OwnerForm())
            desc = form->windowTitle();
    }
    if (OnGetObjectDesc)
        OnGetObjectDesc(this, Mode, desc);
    return desc;
}

void TKDbCustomEditor::SaveTextToLog(int Tag, const QString &Text)
{
    if (!LogEnabled() || Text.isEmpty())
        return;
    // The arg() overload with several strings replaces them in one pass, so a %1 inside a
    // description or Text is not taken for a placeholder.
    const QString message = QStringLiteral("\"%1\" [%2]: %3.")
                                .arg(GetObjectDesc(etView), GetObjectName(etView), Text);
    OnSaveToLog(this, Tag, message);
}

void TKDbCustomEditor::SaveModeTextToLog(TEditMode Mode, const QString &Text)
{
    if (!LogEnabled() || Text.isEmpty())
        return;
    const QString message
        = QStringLiteral("\"%1\" [%2]: %3.").arg(GetObjectDesc(Mode), GetObjectName(Mode), Text);
    OnSaveToLog(this, GetEditTag(Mode), message);
}

bool TKDbCustomEditor::LogEnabled()
{
    // Both the switch and a handler are needed. The other log methods rely on this test before
    // they call OnSaveToLog.
    return m_logEnable && OnSaveToLog;
}

void TKDbCustomEditor::LogInsert(TEditMode Mode, int Tag, const TRecordData *NewData)
{
    LogRecord(
        OnGetInsertLogMsg, QStringLiteral("Создана новая запись"), nullptr, NewData, Mode, Tag);
}

// Logs the changed fields with their new and their former values. If the comparison yields no text
// for the old side, the whole new record is logged instead, so a save that changed nothing visible
// still leaves an entry.
void TKDbCustomEditor::LogChange(
    TEditMode Mode, int Tag, const TRecordData *OldData, const TRecordData *NewData)
{
    if (!LogEnabled())
        return;
    const QString desc = GetObjectDesc(Mode);
    const QString name = GetObjectName(Mode);
    const QString old = ChangedFieldsText(OldData, NewData, 0);
    QString text;
    if (!old.isEmpty()) {
        // One call with four strings, not a chain: field values are user text and may contain %1
        // or %4, which a chained arg() would replace.
        text = QStringLiteral("\"%1\" [%2]: Изменена запись: %3. Прежнее значение: %4.")
                   .arg(desc, name, ChangedFieldsText(NewData, OldData, kLogChangeFlags), old);
    } else {
        text = QStringLiteral("\"%1\" [%2]: Изменена запись: %3.")
                   .arg(desc, name, RecordDataText(NewData, kLogChangeFlags));
    }
    SaveLogMessage(OnGetChangeLogMsg, OldData, NewData, Mode, Tag, text);
}

void TKDbCustomEditor::LogDelete(TEditMode Mode, int Tag, const TRecordData *OldData)
{
    LogRecord(OnGetDeleteLogMsg, QStringLiteral("Удалена запись"), OldData, nullptr, Mode, Tag);
}

void TKDbCustomEditor::LogRecord(const TKDbLogMsgEvent &event, const QString &what,
    const TRecordData *OldData, const TRecordData *NewData, TEditMode Mode, int Tag)
{
    if (!LogEnabled())
        return;
    // An insertion has only new data and a deletion only old data, so whichever exists is listed.
    const TRecordData *shown = NewData ? NewData : OldData;
    SaveLogMessage(event, OldData, NewData, Mode, Tag,
        QStringLiteral("\"%1\" [%2]: %3: %4.")
            .arg(GetObjectDesc(Mode), GetObjectName(Mode), what,
                RecordDataText(shown, kLogListFlags)));
}

// text is taken by value because the handler may rewrite it; emptying it suppresses the entry.
// OnSaveToLog is not tested here, so callers must have checked LogEnabled.
void TKDbCustomEditor::SaveLogMessage(const TKDbLogMsgEvent &event, const TRecordData *OldData,
    const TRecordData *NewData, TEditMode Mode, int Tag, QString text)
{
    if (event)
        event(this, OldData, NewData, Mode, Tag, text);
    if (!text.isEmpty())
        OnSaveToLog(this, Tag, text);
}

// ---- tests ----

bool TKDbCustomEditor::NotBusy() const
{
    return IsNotWait();
}

bool TKDbCustomEditor::DataSetActive() const
{
    // A disabled editor behaves as if it had no dataset. The tests for records, editing and
    // selection build on this one.
    return m_enabled && m_dataSet && m_dataSet->Active();
}

bool TKDbCustomEditor::HasRecords() const
{
    return DataSetActive() && !m_dataSet->IsEmpty();
}

bool TKDbCustomEditor::IsEditing() const
{
    if (!DataSetActive())
        return false;
    const TDataSetState state = m_dataSet->State();
    // New and changed records both count as editing; the code that posts, cancels or writes key
    // and owner values depends on it.
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

bool TKDbCustomEditor::CanPaste() const
{
    return bool(OnPasteRecord) || !m_copiedFields.isEmpty();
}

void TKDbCustomEditor::CancelEditing()
{
    if (IsEditing())
        m_dataSet->Cancel();
}

// Throws straight to the caller: the public operations call it before RunOperation, so a missing
// dataset is not reported as a failed operation.
void TKDbCustomEditor::CheckDataSet() const
{
    if (!DataSetActive())
        throw EKDbEditorError(QStringLiteral("%1: Свойство DataSet не определено!").arg(Name()));
}

// Looked up by name on each call, so it follows a change of dataset or field name. Null means no
// dataset, no name or no such field; the owner and block fields work alike.
TKField *TKDbCustomEditor::KeyField() const
{
    return m_dataSet && !m_keyFieldName.isEmpty() ? m_dataSet->FindField(m_keyFieldName) : nullptr;
}

TKField *TKDbCustomEditor::OwnerField() const
{
    return m_dataSet && !m_ownerFieldName.isEmpty() ? m_dataSet->FindField(m_ownerFieldName)
                                                    : nullptr;
}

TKField *TKDbCustomEditor::BlockField() const
{
    return m_dataSet && !m_blockFieldName.isEmpty() ? m_dataSet->FindField(m_blockFieldName)
                                                    : nullptr;
}

bool TKDbCustomEditor::KeyIsInteger() const
{
    const TKField *field = KeyField();
    return field && IsIntegerFieldType(field->DataType());
}

namespace {
// The integer of the current record (the one being inserted included), -1 when there is none.
int CurrentInteger(const TKDataSet *dataSet, const TKField *field)
{
    // field is used without a null test, so callers check KeyIsInteger or OwnerIsInteger first.
    if (!dataSet || !dataSet->Active())
        return -1;
    // The first record inserted into an empty table has values although the dataset still counts
    // as empty, hence the exception for dsInsert.
    if (dataSet->IsEmpty() && dataSet->State() != TDataSetState::dsInsert)
        return -1;
    return field->IsNull() ? -1 : field->AsInteger();
}
} // namespace

int TKDbCustomEditor::GetKeyValue() const
{
    return KeyIsInteger() && m_enabled ? CurrentInteger(m_dataSet, KeyField()) : -1;
}

// Moves the dataset's cursor to the record with this key; returns false without moving when the
// key is not an integer field or the dataset is unusable.
bool TKDbCustomEditor::LocateKey(int Id)
{
    if (!KeyIsInteger() || !DataSetActive())
        return false;
    return m_dataSet->Locate(m_keyFieldName, QVariant(Id));
}

bool TKDbCustomEditor::OwnerIsInteger() const
{
    const TKField *field = OwnerField();
    return field && IsIntegerFieldType(field->DataType());
}

int TKDbCustomEditor::GetOwnerValue() const
{
    return OwnerIsInteger() && m_enabled ? CurrentInteger(m_dataSet, OwnerField()) : -1;
}

bool TKDbCustomEditor::CanBlock() const
{
    const TKField *field = BlockField();
    // A block field of another type is ignored, and DeleteCurrent then deletes the record for
    // real.
    return field && field->DataType() == TFieldType::ftBoolean;
}

bool TKDbCustomEditor::RecordBlocked() const
{
    // Blocked means equal to m_blockValue, which can be either boolean: with false configured, a
    // record whose field is false is the blocked one.
    return CanBlock() && HasRecords() && BlockField()->AsBoolean() == m_blockValue;
}

// ---- editor form ----

QWidget *TKDbCustomEditor::OwnerForm() const
{
    return qobject_cast<QWidget *>(parent());
}

// The class is a callable that builds the dialog for a given parent. It comes only from
// OnGetEditorClass, so an operation that shows a dialog fails here when no handler supplies one.
TEditorClass TKDbCustomEditor::FindEditorClass()
{
    TEditorClass editorClass;
    if (OnGetEditorClass)
        OnGetEditorClass(this, editorClass);
    if (!editorClass)
        throw EKDbEditorError(QStringLiteral("%1: Не найден класс формы-редактора записи!\n"
                                             "Смотри обработчик события OnGetEditorClass.")
                                  .arg(Name()));
    return editorClass;
}

QDialog *TKDbCustomEditor::CreateEditor()
{
    const TEditorClass editorClass = FindEditorClass();
    QDialog *form = editorClass(OwnerForm());
    if (!form)
        throw EKDbEditorError(QStringLiteral("%1: Не найден класс формы-редактора записи!\n"
                                             "Смотри обработчик события OnGetEditorClass.")
                                  .arg(Name()));
    // Forms based on the template need their CreateForm step before use; the test avoids running
    // it twice for a form that did it while being built.
    if (TFormTemplate *t = FormTemplateOf(form); t && !t->FormCreated())
        t->CreateForm();
    return form;
}

// Runs the dialog and returns true only for OK with Complete still set. It returns false without
// showing anything when there is no dialog or when the operation was already stopped.
bool TKDbCustomEditor::ShowEditor(QDialog *Editor, TEditMode Mode, bool &Complete)
{
    if (!Complete || !Editor)
        return false;
    if (OnBeforeShowEditor)
        OnBeforeShowEditor(this, Editor, Mode, GetEditTag(Mode), Complete);
    // A handler that stopped the operation must not leave the user typing into a dialog whose
    // OK would be thrown away.
    if (!Complete)
        return false;
    // The operation opened at least one wait before coming here; all are closed so that the user
    // can work in the dialog.
    while (!IsNotWait())
        ClearStatus();
    const int result = Editor->exec();
    Complete = Complete && result == QDialog::Accepted;
    return Complete;
}

void TKDbCustomEditor::FreeEditor(QDialog *&Editor, TEditMode Mode, bool &Complete)
{
    if (!Editor)
        return;
    QDialog *form = Editor;
    // The caller's pointer is cleared before the handler runs. If the handler throws, the second
    // call from the destructor of TRecordScope finds null and does not free the form twice.
    Editor = nullptr;
    try {
        if (OnBeforeFreeEditor)
            OnBeforeFreeEditor(this, form, Mode, GetEditTag(Mode), Complete);
    } catch (...) {
        FreeForm(form);
        throw;
    }
    FreeForm(form);
}

void TKDbCustomEditor::StartNewRecord()
{
    if (m_newRecordAppend)
        m_dataSet->Append();
    else
        m_dataSet->Insert();
}

// ---- statistics and grouping ----

void TKDbCustomEditor::ShowStatistic(const QString &Fields, bool Single)
{
    const TKDbEditorTools &tools = Tools();
    // An empty argument means the configured list. With Single the list goes to the tool as it is;
    // otherwise one name is shown directly and several are offered for choice.
    const QString list = Fields.isEmpty() ? m_statisticFields : Fields;
    const auto show = [&](const QString &fields) {
        if (tools.ShowStatistics)
            tools.ShowStatistics(*this, fields);
    };
    if (Single) {
        show(list);
        return;
    }
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    int names = 0;
    // Blank entries are not counted: "A; ,B" splits into A, a space and B, giving two names and
    // therefore the choice.
    for (const QString &name : list.split(separators, Qt::SkipEmptyParts))
        names += name.trimmed().isEmpty() ? 0 : 1;
    if (names == 0)
        return;
    if (names == 1) {
        show(list);
        return;
    }
    QString picked;
    if (tools.PickStatisticFields && tools.PickStatisticFields(*this, list, picked))
        show(picked);
}

void TKDbCustomEditor::ShowGrouping()
{
    if (m_dataSet && Tools().ShowGrouping)
        Tools().ShowGrouping(*this);
}

// =================================================================================================
// TKDbEditor

TKDbEditor::TKDbEditor(QObject *owner)
    : TKDbCustomEditor(owner)
{ }

TKDbEditor::~TKDbEditor()
{
    if (m_gridConnection)
        disconnect(m_gridConnection);
}

// The grid is not owned. Its destroyed signal resets m_grid, so the editor does not keep a pointer
// to a deleted grid, and the link to the previous grid is cut first so that its end cannot clear
// the new one.
void TKDbEditor::SetDbGrid(IKDbSelection *grid)
{
    if (m_gridConnection)
        disconnect(m_gridConnection);
    m_gridConnection = {};
    m_grid = grid;
    if (grid && grid->SelectionObject())
        m_gridConnection = connect(
            grid->SelectionObject(), &QObject::destroyed, this, &TKDbEditor::GridDestroyed);
}

void TKDbEditor::GridDestroyed()
{
    m_grid = nullptr;
    m_gridConnection = {};
}

// A grid with multiple selection but no marked rows still counts as one, the current record; so
// operations work without marking anything.
int TKDbEditor::GetSelectedCount()
{
    if (!DataSetActive())
        return -1;
    if (DataSet()->IsEmpty())
        return 0;
    if (m_grid && m_grid->MultiSelect()) {
        const int selected = m_grid->SelectedCount();
        if (selected > 0)
            return selected;
    }
    return 1;
}

// Gives the keys of the marked rows as a list such as "3,7", or the current key when none are
// marked. Rows no longer in the dataset and rows with a null key are left out, so the list can be
// shorter than GetSelectedCount.
QString TKDbEditor::GetSelectedKeys()
{
    if (!HasRecords())
        return QString();
    if (!m_grid || !m_grid->MultiSelect() || m_grid->SelectedCount() <= 0)
        return TKDbCustomEditor::GetSelectedKeys();
    if (!KeyIsInteger())
        return QString();
    // The values are read by record index, so the cursor never leaves the current record.
    const TKField *key = KeyField();
    const TKDataSet *ds = DataSet();
    QStringList keys;
    for (const TBookmark &b : m_grid->SelectedRows()) {
        const int recIndex = ds->RecIndexOf(b);
        if (recIndex < 0 || key->IsNullAt(recIndex))
            continue;
        keys << QString::number(key->ValueAt(recIndex).toLongLong());
    }
    return keys.join(QLatin1Char(','));
}

// ---- rights ----

bool TKDbEditor::AskEditRights(TEditMode Mode, bool AskRights)
{
    // Without a handler the operation is allowed. AskRights false skips the question, so only the
    // state of the data decides.
    bool Enable = true;
    if (AskRights && OnGetEditRights)
        OnGetEditRights(this, Mode, Enable);
    return Enable;
}

namespace {
bool InBrowse(const TKDataSet *dataSet)
{
    return dataSet && dataSet->State() == TDataSetState::dsBrowse;
}
} // namespace

bool TKDbEditor::SelectionReady(bool CheckBlocked)
{
    // Requires a selected record, a dataset that is not in the middle of an edit and, if asked, a
    // current record that is not blocked.
    return GetSelectedCount() > 0 && InBrowse(DataSet()) && !(CheckBlocked && RecordBlocked());
}

bool TKDbEditor::CanInsert(bool AskRights)
{
    return AskEditRights(etInsert, AskRights) && DataSetActive() && InBrowse(DataSet());
}

bool TKDbEditor::CanImport(bool AskRights)
{
    return AskEditRights(etImport, AskRights) && DataSetActive() && InBrowse(DataSet());
}

bool TKDbEditor::CanCopy(bool AskRights)
{
    // A copy needs a way to carry values over, a source record and the right to insert; there is
    // no separate right for copying.
    return CanPaste() && SelectionReady(false) && CanInsert(AskRights);
}

bool TKDbEditor::CanOpen(bool AskRights)
{
    // In omEdit opening is editing and needs that right. In omCheck the view right is asked, and
    // in the remaining mode viewing needs no right.
    if (OpenMode() == omEdit)
        return CanEdit(AskRights);
    const bool enable = OpenMode() == omCheck ? AskEditRights(etView, AskRights) : true;
    return enable && GetSelectedCount() > 0 && InBrowse(DataSet());
}

bool TKDbEditor::CanEdit(bool AskRights)
{
    return AskEditRights(etEdit, AskRights) && SelectionReady(!EditBlockedRecords());
}

bool TKDbEditor::CanModify(bool AskRights)
{
    return AskEditRights(etModify, AskRights) && SelectionReady(!EditBlockedRecords());
}

bool TKDbEditor::CanMove(bool AskRights)
{
    return AskEditRights(etMove, AskRights) && SelectionReady(!MoveBlockedRecords());
}

bool TKDbEditor::CanDelete(bool AskRights)
{
    // A blocked record is refused whatever the settings say, unlike in CanEdit and CanMove, where
    // blocked records can be admitted.
    return AskEditRights(etDelete, AskRights) && SelectionReady(true);
}

// ---- selection ----

bool TKDbEditor::GetMultiSelect() const
{
    return m_grid && m_grid->MultiSelect();
}

void TKDbEditor::SetMultiSelect(bool On)
{
    if (!m_grid)
        return;
    const TBusyScope busy;
    m_grid->SetMultiSelect(On);
}

void TKDbEditor::ClearSelection()
{
    if (!m_grid)
        return;
    const TBusyScope busy;
    m_grid->ClearSelection();
}

void TKDbEditor::RefreshSelection()
{
    if (!m_grid)
        return;
    const TBusyScope busy;
    m_grid->RefreshSelection();
}

// ---- operations ----

namespace {
// A rights test before an operation starts: a refusal, and an error of the test, end it quietly
// (the error is reported).
template <class Test> bool Allowed(QObject *sender, const QString &errorText, Test test)
{
    try {
        return test();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, sender, errorText);
        return false;
    }
}
} // namespace

// The common frame of the operations. The body and the after-step are guarded separately, so
// DoAfterProcessRecord runs, and its wait is closed, even when the body failed. mode is a
// reference on purpose: EditRecord settles it inside the body, and the after-step must see the
// final value.
void RunOperation(TKDbCustomEditor *editor, const TEditMode &mode, bool &complete, bool clearText,
    const QString &errorText, const std::function<void()> &body)
{
    const auto atBoundary = [&](const std::function<void()> &step) {
        try {
            step();
        } catch (const EAbort &) {
            // An abort is a silent stop, while other errors are also reported. In both cases the
            // caller learns of it only through complete.
            complete = false;
        } catch (const std::exception &e) {
            complete = false;
            HandleExcept(e, editor, errorText);
        }
    };
    atBoundary(body);
    atBoundary([&] { editor->DoAfterProcessRecord(mode, complete, clearText); });
}

TRecordScope::TRecordScope(
    TKDbCustomEditor *editor, const QString &errorText, TEditMode mode, bool &complete)
    : m_editor(editor)
    , m_errorText(errorText)
    , m_mode(mode)
    , m_complete(complete)
{ }

// Cleans up after an exception; after Finish has run there is nothing left to do. The steps are
// guarded one by one, so a failing key release does not prevent the edit from being cancelled or
// the dialog from being freed, and nothing is thrown from the destructor.
TRecordScope::~TRecordScope()
{
    const auto cleanUp = [this](const std::function<void()> &step) {
        try {
            RunCleanup(m_editor, m_errorText, step);
        } catch (...) {
            // not ours to report: the error that ended the operation goes on
        }
    };
    if (m_editing) {
        cleanUp([this] { m_editor->ReleaseNewKey(Key); });
        cleanUp([this] { m_editor->CancelEditing(); });
    }
    cleanUp([this] { m_editor->FreeEditor(Dialog, m_mode, m_complete); });
}

// The orderly end of an operation, allowed to throw, unlike the destructor. CancelEditing has no
// effect after a successful post. m_editing is cleared only after the first two steps, so if one
// of them throws, the destructor tries them again.
void TRecordScope::Finish()
{
    m_editor->CancelEditing();
    m_editor->ReleaseNewKey(Key);
    m_editing = false;
    m_editor->FreeEditor(Dialog, m_mode, m_complete);
}

// Takes the snapshot before the edit begins, so it holds the stored values that PostRecord
// compares and logs. EditStarted comes before Edit so that a failure from there on is undone by
// the scope. With Edit false, as in viewing, only the event runs.
TRecordDataPtr TKDbCustomEditor::BeginEdit(
    TRecordScope &record, TEditMode Mode, bool Edit, bool &Complete)
{
    TRecordDataPtr OldData = CreateRecordData(DataSet());
    record.EditStarted();
    if (Edit)
        DataSet()->Edit();
    DoBeforeProcessRecord(Mode, Complete);
    return OldData;
}

// The order matters: the key and the owner can be written only once the new record is open, and
// OnCreateNewRecord runs last so that it finds both filled in and may change them.
void TKDbCustomEditor::BeginNewRecord(
    TRecordScope &record, TEditMode Mode, int OwnerId, bool &Complete)
{
    StartNewRecord();
    record.EditStarted();
    DoBeforeProcessRecord(Mode, Complete);
    AcquireNewKey(record.Key);
    SetOwnerValue(OwnerId);
    DoCreateNewRecord(Mode, Complete);
}

// Returns false at once while another operation is running; otherwise the result tells whether the
// record was saved.
bool TKDbEditor::InsertRecord(int OwnerId)
{
    bool Complete = NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    if (!Allowed(this, kInsertError, [this] { return CanInsert(true); }))
        return false;
    const TWaitLevel level;
    ShowPrepareStatus();
    RunOperation(this, etInsert, Complete, true, kInsertError, [&] {
        TRecordScope record(this, kInsertError, etInsert, Complete);
        // The dialog is created before the new record is opened, so a missing editor class fails
        // without leaving an edit to undo.
        record.Dialog = CreateEditor();
        BeginNewRecord(record, etInsert, OwnerId, Complete);
        DoCreateSetDefault(etInsert, Complete);
        ShowAndPost(record.Dialog, nullptr, etInsert, Complete, true, kInsertError);
        record.Finish();
    });
    return Complete;
}

bool TKDbEditor::CopyRecord(int OwnerId, bool ShowEditorForm)
{
    // only a copy that shows its form waits for an idle program
    bool Complete = !ShowEditorForm || NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    // a copy needs a record to copy from
    if (!HasRecords())
        return false;
    if (!Allowed(this, kInsertError, [this] { return CanInsert(true); }))
        return false;
    const TWaitLevel level;
    ShowPrepareStatus();
    // Declared outside the body so that it is cleared below whether or not the body failed.
    TCopyBuffer Buffer;
    RunOperation(this, etInsert, Complete, ShowEditorForm, kInsertError, [&] {
        TRecordScope record(this, kInsertError, etInsert, Complete);
        if (ShowEditorForm)
            record.Dialog = CreateEditor();
        // Must come before BeginNewRecord, after which the current record is the new one and the
        // source values can no longer be read.
        if (Buffer.empty())
            FillCopyBuffer(Buffer);
        BeginNewRecord(record, etInsert, OwnerId, Complete);
        PasteCopyBuffer(Buffer);
        if (!ShowEditorForm)
            PostRecord(record.Dialog, nullptr, etInsert, Complete, false);
        else
            ShowAndPost(record.Dialog, nullptr, etInsert, Complete, true, kInsertError);
        record.Finish();
    });
    ClearCopyBuffer(Buffer);
    return Complete;
}

// Opens the current record for editing or, when editing is not possible, for viewing in the same
// dialog. In view mode the dataset is not put into edit state, so PostRecord has nothing to save.
bool TKDbEditor::EditRecord(bool AllowEdit)
{
    bool Complete = NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    // opening needs a record, and in omCheck mode the right to view it
    if (!HasRecords() || !InBrowse(DataSet()))
        return false;
    if (OpenMode() == omCheck
        && !Allowed(this, kEditError, [this] { return AskEditRights(etView, true); }))
        return false;
    const TWaitLevel level;
    ShowPrepareStatus();
    TEditMode Mode = etView;
    RunOperation(this, Mode, Complete, true, kEditError, [&] {
        // The mode is settled before the scope is built, because the scope is given it at
        // construction. A missing right, a blocked record or AllowEdit false does not fail the
        // operation but falls back to etView.
        Mode = OpenMode() != omView && CanEdit(true) && AllowEdit ? etEdit : etView;
        TRecordScope record(this, kEditError, Mode, Complete);
        record.Dialog = CreateEditor();
        const TRecordDataPtr OldData = BeginEdit(record, Mode, Mode == etEdit, Complete);
        ShowAndPost(record.Dialog, OldData.get(), Mode, Complete, true, kEditError);
        record.Finish();
    });
    return Complete;
}

// Asks once for the whole selection, then tests CanDelete for each record, so refused ones are
// skipped and counted. Rows are handled from last to first. The result says that the deletion was
// confirmed, not that the records were removed.
bool TKDbEditor::DeleteRecords(bool Ask)
{
    CheckDataSet();
    const bool Result = ConfirmDelete(Ask, true);
    if (Result)
        ProcessSelected(
            QVariant(), kDeleteText, true, false, true,
            [this](
                TKDbEditor *, const QVariant &, bool &Complete) { DeleteCurrent(Complete, false); },
            [this](TKDbEditor *, bool &Allowed) { Allowed = CanDelete(true); });
    return Result;
}

// Edits the current record without a dialog: begin, change, post, or cancel if change cleared
// Complete. MoveCurrent and ModifyRecord supply the change. If Conflict is given, a record changed
// or locked by someone else is returned there as text and not reported.
void TKDbEditor::ChangeCurrent(TEditMode Mode, const QString &StatusText, bool &Complete,
    const std::function<void()> &change, QString *Conflict)
{
    CheckDataSet();
    const TWaitLevel level;
    ShowSaveStatus(StatusText);
    // A conflict reaches the dataset's error handler first, which would report it.
    const QPointer<TKDataSet> ds = DataSet();
    const TKDataSet::TErrorEvent postError = ds->OnPostError;
    const auto isConflict = [](const std::exception &e) {
        const auto *db = dynamic_cast<const EDbError *>(&e);
        return db
            && (db->kind() == TDbErrorKind::RecordChanged || db->kind() == TDbErrorKind::Locked);
    };
    if (Conflict) {
        ds->OnPostError = [&](TKDataSet &dataSet, const std::exception &e, TDataAction &action) {
            // Only conflicts are taken over; other errors still reach the handler that was
            // installed before.
            if (isConflict(e)) {
                *Conflict = ExceptionMessage(e);
                action = TDataAction::daAbort;
            } else if (postError) {
                postError(dataSet, e, action);
            }
        };
    }
    // Puts the former handler back on leaving the function, since the temporary one refers to
    // local variables. The dataset may have been destroyed meanwhile, which the QPointer shows.
    struct TRestore
    {
        const QPointer<TKDataSet> &ds;
        const TKDataSet::TErrorEvent &handler;
        bool replaced;
        ~TRestore()
        {
            if (replaced && ds)
                ds->OnPostError = handler;
        }
    } restore { ds, postError, Conflict != nullptr };
    RunOperation(this, Mode, Complete, false, kEditError, [&] {
        TRecordScope record(this, kEditError, Mode, Complete);
        const TRecordDataPtr OldData = BeginEdit(record, Mode, true, Complete);
        change();
        bool post = Complete;
        if (post) {
            try {
                PostRecord(nullptr, OldData.get(), Mode, Complete, false);
            } catch (const EDbError &e) {
                // A conflict can also arrive here as an exception. It is recorded and the edit
                // cancelled; other database errors go on to RunOperation.
                if (!Conflict || !isConflict(e))
                    throw;
                *Conflict = ExceptionMessage(e);
                Complete = false;
                post = false;
            }
        }
        if (!post)
            CancelRecord(nullptr, OldData.get(), Mode, Complete, false);
        record.Finish();
    });
}

// The new owner is written before OnMoveRecord runs, so the handler sees the record in its new
// place. An id of zero or less clears the owner.
void TKDbEditor::MoveCurrent(int NewOwnerId, bool &Complete)
{
    Complete = true;
    ChangeCurrent(etMove, kSaveText, Complete, [&] {
        SetOwnerValue(NewOwnerId);
        DoMoveRecord(Complete);
    });
}

bool TKDbEditor::MoveRecords(int NewOwnerId)
{
    return ProcessSelected(
        QVariant(NewOwnerId), kSaveText, true, true, true,
        [this](TKDbEditor *, const QVariant &Data, bool &Complete) {
            MoveCurrent(Data.toInt(), Complete);
        },
        [this](TKDbEditor *, bool &Allowed) { Allowed = CanMove(true); });
}

// ModifyProc makes the change while the record is in edit state and may clear Complete to cancel
// it; without a ModifyProc nothing is saved.
bool TKDbEditor::ModifyRecord(const QVariant &Data, const QString &StatusText,
    const TKDbModifyProc &ModifyProc, QObject *ProcOwner, QString *Conflict)
{
    bool Complete = true;
    ChangeCurrent(
        etModify, StatusText, Complete,
        [&] {
            if (ModifyProc)
                ModifyProc(ProcOwner, this, Data, Complete);
            else
                Complete = false;
        },
        Conflict);
    return Complete;
}

// Adds one record without a dialog, filled by FillProc; a missing FillProc cancels it. The text of
// an error is also stored in ErrorMessage for the caller, but an abort leaves that untouched.
bool TKDbEditor::ImportRecord(int OwnerId, const QVariant &Source, const QString &StatusText,
    const TKDbFillProc &FillProc, QObject *ProcOwner, QString *ErrorMessage)
{
    bool Complete = true;
    CheckDataSet();
    if (!Allowed(this, kImportError, [this] { return CanImport(true); }))
        return false;
    const TWaitLevel level;
    ShowSaveStatus(StatusText);
    RunOperation(this, etImport, Complete, true, kImportError, [&] {
        try {
            TRecordScope record(this, kImportError, etImport, Complete);
            BeginNewRecord(record, etImport, OwnerId, Complete);
            // The handler is passed etInsert, so it sets the same defaults as for a record entered
            // by hand.
            DoCreateSetDefault(etInsert, Complete);
            if (FillProc)
                FillProc(ProcOwner, this, Source, Complete);
            else
                Complete = false;
            if (Complete)
                PostRecord(nullptr, nullptr, etImport, Complete, false);
            else
                CancelRecord(nullptr, nullptr, etImport, Complete, false);
            // Sets the key to -1, so the release inside Finish does nothing more.
            ReleaseNewKey(record.Key);
            record.Finish();
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            if (ErrorMessage)
                *ErrorMessage = ExceptionMessage(e);
            throw;
        }
    });
    return Complete;
}

// Handles one record and returns whether the run may go on, which is not the same as success: a
// skipped record, or a failed one under meContinue, also gives true. CheckProc runs outside the
// try block, so its exceptions end the whole run.
bool TKDbEditor::ProcessCurrent(const QVariant &Data, TMultiExcept Reaction,
    const TKDbProcessProc &ProcessProc, const TKDbCheckProc &CheckProc, TRunCounters &Counters)
{
    ++Counters.Total;
    bool allowed = true;
    if (CheckProc)
        CheckProc(this, allowed);
    if (!allowed) {
        ++Counters.Skipped;
        return true;
    }
    bool Complete = true;
    try {
        if (ProcessProc)
            ProcessProc(this, Data, Complete);
        else
            Complete = false;
    } catch (const EAbort &) {
        Complete = false;
    } catch (const std::exception &e) {
        Complete = false;
        HandleExcept(e, this, QString());
    }
    if (Complete) {
        ++Counters.Done;
        return true;
    }
    switch (Reaction) {
    case meQuery:
        // The question is whether to interrupt, so Yes returns false.
        return QueryBox(QStringLiteral("Во время обработки данных произошла ошибка. Прервать "
                                       "выполнение операции?"))
            != QMessageBox::Yes;
    case meStop:
        return false;
    case meContinue:
        return true;
    }
    return false;
}

// Applies ProcessProc to the current record, or to the marked rows when there are at least two.
// The result is false for an empty selection, a cancelled or stopped run or an error of the run
// itself; single failures under meContinue do not change it.
bool TKDbEditor::ProcessSelected(const QVariant &Data, const QString &StatusText,
    bool DisableControls, bool Forward, bool ShowSummary, const TKDbProcessProc &ProcessProc,
    const TKDbCheckProc &CheckProc)
{
    m_multiRecordRun = false;
    const int Count = GetSelectedCount();
    bool Result = Count > 0;
    if (Count <= 0)
        return false;

    StartWait();
    ShowInStatusBar(StatusText);
    // A handler may destroy the dataset during the run, so it is held by a QPointer and tested
    // again before each row and before the controls are enabled.
    QPointer<TKDataSet> ds = DataSet();
    const bool controlsDisabled = DisableControls && ds;
    if (controlsDisabled)
        ds->DisableControls();
    bool progressOpened = false;
    bool summaryShown = false;
    try {
        if (OnBeforeProcessRecords)
            OnBeforeProcessRecords(this);
        TRunCounters counters;
        if (Count < 2) {
            // a run stopped by an error is no success: the selection and the text stay
            if (!ProcessCurrent(Data, m_showQueryOnErrorSP, ProcessProc, CheckProc, counters))
                Result = false;
        } else {
            m_multiRecordRun = true;
            // A progress window opened by a caller is used but not closed; progressOpened marks
            // the one opened here.
            if (m_showProgressOnMP && !ProgressShown()) {
                ShowProgress(StatusText, Count, true);
                progressOpened = true;
            }
            // A copy of the list, since processing may change the grid's selection while the loop
            // runs.
            const QList<TBookmark> rows = m_grid ? m_grid->SelectedRows() : QList<TBookmark>();
            const qsizetype n = rows.size();
            for (qsizetype i = 0; i < n && ds; ++i) {
                // With three rows, Forward visits 0, 1, 2 and the other direction 2, 1, 0.
                const TBookmark &b = rows.at(Forward ? i : n - 1 - i);
                if (!ds->BookmarkValid(b))
                    continue;
                try {
                    ds->GotoBookmark(b);
                } catch (const std::exception &) {
                    continue; // gone since it was picked: not counted
                }
                // Looked at before the row is processed, so a cancelled run leaves the present row
                // untouched and uncounted.
                if (ProgressShown() && ProgressCancelled()) {
                    Result = false;
                    break;
                }
                if (!ProcessCurrent(Data, m_showQueryOnErrorMP, ProcessProc, CheckProc, counters)) {
                    Result = false;
                    break;
                }
                if (ProgressShown())
                    StepProgress(1);
            }
            if (progressOpened) {
                // Reset before the call, so an exception from CloseProgress does not lead to a
                // second close below.
                progressOpened = false;
                CloseProgress();
            }
            if (Result && m_clearSelectionAfterProcess && m_grid)
                m_grid->ClearSelection();
        }
        if (OnAfterProcessRecords)
            OnAfterProcessRecords(this);
        if (ShowSummary) {
            const QString summary
                = QStringLiteral("Из %1 записей успешно обработано - %2, пропущено - %3.")
                      .arg(counters.Total)
                      .arg(counters.Done)
                      .arg(counters.Skipped);
            ShowInStatusBar(summary);
            summaryShown = true;
            if (m_multiRecordRun)
                InfoBox(summary);
        }
    } catch (const EAbort &) {
        Result = false;
    } catch (const std::exception &e) {
        Result = false;
        HandleExcept(e, this, QStringLiteral("Ошибка мультиобработки!"));
    }
    if (progressOpened)
        CloseProgress();
    m_multiRecordRun = false;
    if (controlsDisabled && ds)
        ds->EnableControls();
    // the summary stays readable in the status bar
    if (Result && !summaryShown)
        ShowInStatusBar(QString());
    StopWait();
    return Result;
}

// =================================================================================================
// TKDbExportEditor

TKDbExportEditor::TKDbExportEditor(QObject *owner)
    : TKDbEditor(owner)
{ }

TKDbExportEditor::~TKDbExportEditor() = default;

// The editor's tag is replaced by a positive "Tag" property of the owning form; OnGetExportTag may
// then change it, and the result is checked like an edit tag.
int TKDbExportEditor::GetExportTag(TExportMode ExportMode)
{
    int tag = Tag();
    if (QWidget *form = OwnerForm()) {
        const int formTag = form->property("Tag").toInt();
        if (formTag > 0)
            tag = formTag;
    }
    if (OnGetExportTag)
        OnGetExportTag(this, ExportMode, tag);
    return CheckEditTag(tag);
}

bool TKDbExportEditor::DoExportToExcel()
{
    CheckDataSet();
    QString copyright = m_excelCopyright;
    if (OnGetExcelCopyright)
        OnGetExcelCopyright(this, copyright);
    QString caption = GetObjectDesc(etView);
    if (OnGetExcelCaption)
        OnGetExcelCaption(this, caption);
    QString comment = m_excelComments;
    if (OnGetExcelComment)
        OnGetExcelComment(this, comment);
    const TProgramVersionInfo &version = ProgramVersionInfo();
    const QString internalName = QFileInfo(GetProgramFileName()).completeBaseName();
    copyright
        = FormatTextArgs(copyright, { version.ProductName, internalName, version.CompanyName });

    const TKDbEditorTools &tools = KDbEditorTools();
    if (!tools.ExportToExcel)
        return false;
    const TKDbExcelExportRequest request { caption, comment, copyright, GetObjectName(etView) };
    const bool done = tools.ExportToExcel(*this, request);
    if (done && LogEnabled()) {
        QString text = QStringLiteral("\"%1\" [%2]: Экспорт данных в Microsoft Excel.")
                           .arg(GetObjectDesc(etView), GetObjectName(etView));
        if (OnGetExcelLogMsg)
            OnGetExcelLogMsg(this, text);
        if (!text.isEmpty())
            OnSaveToLog(this, GetExportTag(etExcel), text);
    }
    return done;
}

// Returns the number of exported records as the tool reports it, or -1 when no tool is installed.
// Zero and negative counts are not logged.
int TKDbExportEditor::DoExportToCsv()
{
    CheckDataSet();
    const TKDbEditorTools &tools = KDbEditorTools();
    if (!tools.ExportToCsv)
        return -1;
    QString fileName;
    const int count = tools.ExportToCsv(*this, fileName);
    if (count > 0 && LogEnabled()) {
        // The count is turned into a string first so that the four values go in with one arg()
        // call; a file name containing %4 then stays as it is.
        QString text = QStringLiteral("\"%1\" [%2]: Экспорт данных в CSV файл \"%3\". Всего "
                                      "выгружено %4 записей.")
                           .arg(GetObjectDesc(etView), GetObjectName(etView), fileName,
                               QString::number(count));
        if (OnGetCsvFileLogMsg)
            OnGetCsvFileLogMsg(this, text);
        if (!text.isEmpty())
            OnSaveToLog(this, GetExportTag(etCsvFile), text);
    }
    return count;
}
