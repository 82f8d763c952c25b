#pragma once
// The record editor: the component through which a data window inserts, copies, views, edits,
// moves, group-modifies, imports and deletes the records of its dataset. It checks rights, takes
// and releases new keys, shows the record's dialog modally, posts or cancels, raises a fixed
// sequence of events, writes optional log messages and repeats a one-record operation over the
// rows selected in the grid.
//
// The editor stands in for the data source of the window: it names the dataset (DataSet), can be
// switched off (Enabled) and never starts editing by itself (AutoEdit is false). Its owner
// (QObject parent) is the window; the window's "Tag" property and caption give the defaults of
// the operation tag and the object description.
//
// Operations return true when they were carried out. Rights refusals and cancels answer false
// silently; failures are reported through HandleExcept and answer false; a dataset that is not
// set or not open raises EKDbEditorError before anything changes. Every operation leaves the
// dataset in browse state, releases every key it took and leaves the busy counter as it found it.

#include "KDbSelection.h"
#include "RecordData.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

// Status and error texts shared by the record editor and the tree editor.
namespace KDbEditorTexts {
inline const QString kSaveText = QStringLiteral("Сохранение данных. Подождите пожалуйста...");
inline const QString kDeleteText = QStringLiteral("Удаление данных. Подождите пожалуйста...");
inline const QString kInsertError = QStringLiteral("Ошибка добавления записи!");
inline const QString kEditError = QStringLiteral("Ошибка редактирования записи!");
inline const QString kImportError = QStringLiteral("Ошибка импорта записи!");
inline const QString kDeleteError = QStringLiteral("Ошибка удаления записи!");
} // namespace KDbEditorTexts

class QDialog;
class QWidget;
class TKDataSet;
class TKField;
class TKDbCustomEditor;
class TKDbEditor;
class TKDbExportEditor;
class TRecordScope;

// The mode of a record operation; the values are handed to rights, events and log texts.
enum TEditMode : int {
    etView = 0,
    etInsert = 1,
    etImport = 2,
    etEdit = 3,
    etMove = 4,
    etModify = 5,
    etDelete = 6
};
// A set of edit modes: bit n for the mode of value n.
using TEditModes = unsigned;
constexpr TEditModes etFlag(TEditMode mode)
{
    return 1u << unsigned(mode);
}
constexpr bool etInSet(TEditModes set, TEditMode mode)
{
    return (set & etFlag(mode)) != 0;
}

// How opening a record chooses between viewing and editing.
enum TOpenMode : int { omAuto, omEdit, omView, omCheck };
// What happens after a record failed while several (MP) or one (SP) are processed.
enum TMultiExcept : int { meQuery, meStop, meContinue };
enum TExportMode : int { etExcel, etCsvFile };

// A class of editor forms: builds a new, not yet shown dialog owned by the given window. An empty
// function means "no class".
using TEditorClass = std::function<QDialog *(QWidget *owner)>;
template <class Dialog> TEditorClass EditorClassOf()
{
    return [](QWidget *owner) -> QDialog * { return new Dialog(owner); };
}

// ---- event types (Complete starts true; a handler clears it to stop the operation) ----------
using TKDbGetEditTagEvent
    = std::function<void(TKDbCustomEditor *Sender, TEditMode Mode, int &EditTag)>;
using TKDbGetTextEvent
    = std::function<void(TKDbCustomEditor *Sender, TEditMode Mode, QString &Name)>;
using TKDbGetEditorClassEvent
    = std::function<void(TKDbCustomEditor *Sender, TEditorClass &EditorClass)>;
using TKDbProcessEvent
    = std::function<void(TKDbCustomEditor *Sender, TEditMode Mode, int EditTag, bool &Complete)>;
using TKDbEditorFormEvent = std::function<void(
    TKDbCustomEditor *Sender, QDialog *Editor, TEditMode Mode, int EditTag, bool &Complete)>;
using TKDbKeyEvent = std::function<void(TKDbCustomEditor *Sender, int &Value)>;
using TKDbCopyBufferEvent = std::function<void(TKDbCustomEditor *Sender, TCopyBuffer &Buffer)>;
// The snapshots belong to the editor and are valid only during the event; either may be null.
using TKDbPostEvent
    = std::function<void(TKDbCustomEditor *Sender, QDialog *Editor, const TRecordData *OldData,
        const TRecordData *NewData, TEditMode Mode, int EditTag, bool &Complete)>;
using TKDbValueEvent = std::function<void(TKDbCustomEditor *Sender, QString &Value)>;
using TKDbDeleteEvent = std::function<void(TKDbCustomEditor *Sender, const TRecordData *OldData,
    const TRecordData *NewData, TEditMode Mode, int EditTag, bool &Complete)>;
using TKDbLogMsgEvent = std::function<void(TKDbCustomEditor *Sender, const TRecordData *OldData,
    const TRecordData *NewData, TEditMode Mode, int EditTag, QString &Text)>;
using TKDbSaveToLogEvent
    = std::function<void(TKDbCustomEditor *Sender, int EditTag, const QString &Text)>;
using TKDbEditRightsEvent = std::function<void(TKDbEditor *Sender, TEditMode Mode, bool &Enable)>;
using TKDbNotifyEvent = std::function<void(TKDbEditor *Sender)>;
using TKDbGetExportTagEvent
    = std::function<void(TKDbExportEditor *Sender, TExportMode Mode, int &ExportTag)>;
using TKDbExportTextEvent = std::function<void(TKDbExportEditor *Sender, QString &Value)>;

// ---- callbacks of the per-record operations -----------------------------------------------
// Sets the fields of the record being modified (or fills a new imported one); clearing Complete
// cancels that record.
using TKDbModifyProc = std::function<void(
    QObject *ProcOwner, TKDbEditor *Sender, const QVariant &Data, bool &Complete)>;
using TKDbFillProc = TKDbModifyProc;
// Does one record of a run over the selection; Complete false counts as a failure.
using TKDbProcessProc
    = std::function<void(TKDbEditor *Sender, const QVariant &Data, bool &Complete)>;
// Whether the current record may be processed; a refused one is counted as skipped.
using TKDbCheckProc = std::function<void(TKDbEditor *Sender, bool &Allowed)>;

// ---- the data tools the editor's entry points open ----------------------------------------
// The export, statistics and grouping dialogs live in a higher layer, which registers them here
// at start-up. An entry point without a registered tool does nothing and answers false (or -1).
struct TKDbExcelExportRequest
{
    QString Caption;
    QString Comment;
    QString Copyright; // already filled with the program's version data
    QString ObjectName;
};
struct TKDbEditorTools
{
    // True when the workbook was made.
    std::function<bool(TKDbExportEditor &editor, const TKDbExcelExportRequest &request)>
        ExportToExcel;
    // The number of records written (-1: cancelled or failed); FileName comes back as the file
    // written.
    std::function<int(TKDbExportEditor &editor, QString &FileName)> ExportToCsv;
    // Shows the statistics of the fields (separated by ',' or ';') at once.
    std::function<void(TKDbCustomEditor &editor, const QString &fields)> ShowStatistics;
    // The statistics parameter dialog: false when cancelled, else Picked holds the chosen list.
    std::function<bool(TKDbCustomEditor &editor, const QString &fields, QString &Picked)>
        PickStatisticFields;
    std::function<void(TKDbCustomEditor &editor)> ShowGrouping;
};
void SetKDbEditorTools(const TKDbEditorTools &tools);
const TKDbEditorTools &KDbEditorTools();

// Fills "%s" (and "%0:s"-style indexed) placeholders with the texts, "%%" gives "%"; other
// placeholders stay as they are. Used for texts the user configures.
QString FormatTextArgs(const QString &format, const QStringList &args);
// Fills the placeholders of a configured text with one integer: %d, %u, %x and %s with the
// optional "-", width and ".precision" of the usual format syntax ("%.2d" of 7 gives "07");
// "%%" gives "%". Raises EKadrixException for a placeholder it cannot fill.
QString FormatIntegerArg(const QString &format, int value);

class TKDbCustomEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool CheckTags READ CheckTags WRITE SetCheckTags)
    Q_PROPERTY(QString KeyFieldName READ KeyFieldName WRITE SetKeyFieldName)
    Q_PROPERTY(QString BlockFieldName READ BlockFieldName WRITE SetBlockFieldName)
    Q_PROPERTY(bool BlockValue READ BlockValue WRITE SetBlockValue)
    Q_PROPERTY(QString OwnerFieldName READ OwnerFieldName WRITE SetOwnerFieldName)
    Q_PROPERTY(QString CopiedFields READ CopiedFields WRITE SetCopiedFields)
    Q_PROPERTY(QString ObjectName READ ObjectName WRITE SetObjectName)
    Q_PROPERTY(QString ObjectDesc READ ObjectDesc WRITE SetObjectDesc)
    Q_PROPERTY(bool LogEnable READ LogEnable WRITE SetLogEnable)
    Q_PROPERTY(bool NewRecordAppend READ NewRecordAppend WRITE SetNewRecordAppend)
    Q_PROPERTY(bool EditBlockedRecords READ EditBlockedRecords WRITE SetEditBlockedRecords)
    Q_PROPERTY(bool MoveBlockedRecords READ MoveBlockedRecords WRITE SetMoveBlockedRecords)
    Q_PROPERTY(QString StatisticFields READ StatisticFields WRITE SetStatisticFields)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)
public:
    explicit TKDbCustomEditor(QObject *owner = nullptr);
    ~TKDbCustomEditor() override;

    // ---- the data source part ----
    TKDataSet *DataSet() const { return m_dataSet; } // not owned
    void SetDataSet(TKDataSet *dataSet);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    bool AutoEdit() const { return m_autoEdit; }
    void SetAutoEdit(bool value) { m_autoEdit = value; }
    int Tag() const { return m_tag; }
    void SetTag(int value) { m_tag = value; }
    // The component name; objectName().
    QString Name() const { return objectName(); }

    // ---- published properties ----
    bool CheckTags() const { return m_checkTags; }
    void SetCheckTags(bool value) { m_checkTags = value; }
    QString KeyFieldName() const { return m_keyFieldName; }
    void SetKeyFieldName(const QString &value) { m_keyFieldName = value; }
    QString BlockFieldName() const { return m_blockFieldName; }
    void SetBlockFieldName(const QString &value) { m_blockFieldName = value; }
    bool BlockValue() const { return m_blockValue; }
    void SetBlockValue(bool value) { m_blockValue = value; }
    QString OwnerFieldName() const { return m_ownerFieldName; }
    void SetOwnerFieldName(const QString &value) { m_ownerFieldName = value; }
    // Separated by line breaks, commas or semicolons.
    QString CopiedFields() const { return m_copiedFields; }
    void SetCopiedFields(const QString &value) { m_copiedFields = value; }
    QString ObjectName() const { return m_objectName; }
    void SetObjectName(const QString &value) { m_objectName = value; }
    QString ObjectDesc() const { return m_objectDesc; }
    void SetObjectDesc(const QString &value) { m_objectDesc = value; }
    bool LogEnable() const { return m_logEnable; }
    void SetLogEnable(bool value) { m_logEnable = value; }
    bool NewRecordAppend() const { return m_newRecordAppend; }
    void SetNewRecordAppend(bool value) { m_newRecordAppend = value; }
    TOpenMode OpenMode() const { return m_openMode; }
    void SetOpenMode(TOpenMode value) { m_openMode = value; }
    bool EditBlockedRecords() const { return m_editBlockedRecords; }
    void SetEditBlockedRecords(bool value) { m_editBlockedRecords = value; }
    bool MoveBlockedRecords() const { return m_moveBlockedRecords; }
    void SetMoveBlockedRecords(bool value) { m_moveBlockedRecords = value; }
    // Separated by commas or semicolons.
    QString StatisticFields() const { return m_statisticFields; }
    void SetStatisticFields(const QString &value) { m_statisticFields = value; }

    // ---- published events, in their order ----
    TKDbGetEditTagEvent OnGetEditTag;
    TKDbGetTextEvent OnGetObjectName;
    TKDbGetTextEvent OnGetObjectDesc;
    TKDbGetEditorClassEvent OnGetEditorClass;
    TKDbProcessEvent OnBeforeProcessRecord, OnAfterProcessRecord;
    TKDbProcessEvent OnBeforeCalcel, OnAfterCalcel;
    TKDbEditorFormEvent OnBeforeShowEditor, OnBeforeFreeEditor;
    TKDbKeyEvent OnGetNewKey, OnFreeNewKey;
    TKDbProcessEvent OnCreateNewRecord, OnCreateSetDefault;
    TKDbCopyBufferEvent OnCopyRecord, OnPasteRecord;
    TKDbProcessEvent OnMoveRecord;
    TKDbPostEvent OnBeforePost, OnAfterPost, OnAfterPostLogged;
    // A save commits in one transaction: from OnBeforePost through the record's write to this
    // event, which writes what belongs to the record (rows of other tables). Clearing Complete
    // (after reporting why) or raising undoes all of it, and the edit stays in the dataset.
    TKDbPostEvent OnBeforeCommit;
    TKDbValueEvent OnDeleteQuery;
    TKDbProcessEvent OnBlockRecord, OnCustomDelete;
    TKDbDeleteEvent OnBeforeDelete, OnAfterDelete, OnAfterDeleteLogged;
    TKDbLogMsgEvent OnGetInsertLogMsg, OnGetChangeLogMsg, OnGetDeleteLogMsg;
    TKDbSaveToLogEvent OnSaveToLog;

    // ---- virtual operations, in slot order ----
    virtual void ShowPrepareStatus();
    virtual void ShowSaveStatus(const QString &Text);
    virtual void ShowDeleteStatus();
    virtual void ClearStatus();
    virtual void DoBeforeProcessRecord(TEditMode Mode, bool &Complete);
    virtual void DoAfterProcessRecord(TEditMode Mode, bool &Complete, bool ClearText);
    virtual void DoCreateNewRecord(TEditMode Mode, bool &Complete);
    virtual void DoCreateSetDefault(TEditMode Mode, bool &Complete);
    virtual void FillCopyBuffer(TCopyBuffer &Buffer);
    virtual void PasteCopyBuffer(TCopyBuffer &Buffer);
    virtual void DoMoveRecord(bool &Complete);
    virtual void PostRecord(
        QDialog *Editor, const TRecordData *OldData, TEditMode Mode, bool &Complete, bool ShowText);
    virtual void CancelRecord(
        QDialog *Editor, const TRecordData *OldData, TEditMode Mode, bool &Complete, bool ShowText);
    virtual void QueryDelete(bool Ask, bool &Result, bool Several);
    virtual void DeleteCurrent(bool &Complete, bool ClearText);
    virtual void AcquireNewKey(int &Key);
    virtual void ReleaseNewKey(int &Key);
    virtual void SetOwnerValue(int OwnerId);
    virtual int GetSelectedCount();
    virtual QString GetSelectedKeys();
    virtual int CheckEditTag(int Tag);
    virtual int GetEditTag(TEditMode Mode);
    virtual QString GetObjectName(TEditMode Mode);
    virtual QString GetObjectDesc(TEditMode Mode);
    virtual void SaveTextToLog(int Tag, const QString &Text);
    virtual void SaveModeTextToLog(TEditMode Mode, const QString &Text);
    virtual bool LogEnabled();
    virtual void LogInsert(TEditMode Mode, int Tag, const TRecordData *NewData);
    virtual void LogChange(
        TEditMode Mode, int Tag, const TRecordData *OldData, const TRecordData *NewData);
    virtual void LogDelete(TEditMode Mode, int Tag, const TRecordData *OldData);

    // ---- tests and utilities ----
    bool NotBusy() const;
    bool DataSetActive() const;
    bool HasRecords() const;
    bool IsEditing() const;
    bool CanPaste() const;
    void CancelEditing();
    // Raises EKDbEditorError "<name>: Свойство DataSet не определено!" unless DataSetActive.
    void CheckDataSet() const;
    TKField *KeyField() const; // null when absent
    TKField *OwnerField() const; // null when absent
    TKField *BlockField() const; // null when absent
    bool KeyIsInteger() const;
    // -1 without an integer key field, without a record, or for a null key.
    int GetKeyValue() const;
    bool LocateKey(int Id);
    bool OwnerIsInteger() const;
    int GetOwnerValue() const;
    // The block field exists and is Boolean.
    bool CanBlock() const;
    // The current record's block field holds BlockValue.
    bool RecordBlocked() const;

    // Raises EKDbEditorError when OnGetEditorClass gives no class.
    TEditorClass FindEditorClass();
    // A new editor form owned by the editor's owner (when that is a widget); its creation hooks
    // have run.
    QDialog *CreateEditor();
    // Shows the form modally, never under the hour-glass; true when it was closed with OK.
    bool ShowEditor(QDialog *Editor, TEditMode Mode, bool &Complete);
    // Raises OnBeforeFreeEditor and frees the form in every case; Editor becomes null.
    void FreeEditor(QDialog *&Editor, TEditMode Mode, bool &Complete);

    void ShowStatistic(const QString &Fields, bool Single);
    void ShowGrouping();

protected:
    // Raises an event with the tag of the mode; the tag is worked out only for an assigned
    // handler.
    void FireProcessEvent(const TKDbProcessEvent &event, TEditMode Mode, bool &Complete);
    // The window that owns the editor, or null.
    QWidget *OwnerForm() const;
    // Appends or inserts a new record, as NewRecordAppend says.
    void StartNewRecord();
    // The start of an insert under the record's scope: the new record (StartNewRecord), whose
    // edit an early exit now cancels, then the before-process event, the new key, the owner and
    // the create event.
    void BeginNewRecord(TRecordScope &record, TEditMode Mode, int OwnerId, bool &Complete);
    // The start of an edit (or a view) of the current record under the record's scope: its
    // values as they were, which it returns, the dataset's Edit when asked (an early exit now
    // cancels it) and the before-process event.
    TRecordDataPtr BeginEdit(TRecordScope &record, TEditMode Mode, bool Edit, bool &Complete);
    // Whether to delete (QueryDelete) once findRecord, if any, has made the record current; an
    // error of either is reported and answers no.
    bool ConfirmDelete(bool Ask, bool Several, const std::function<void()> &findRecord = nullptr);
    // Posts the edit, running `written` once the database took it (see TKDataSet::Post); an
    // abort clears Complete instead of going on. A post that fails with the edit still in the
    // dataset is remembered as a failed save.
    void PostDataSet(bool &Complete, const std::function<void()> &written = nullptr);
    // Shows the dialog, then posts what it holds after OK (PostRecord) or cancels
    // (CancelRecord). A save that fails keeps every value typed: the failure is reported with
    // ErrorText, a lost connection is waited for, and the dialog shows again until the save
    // succeeds or the user cancels. True when the dialog last ended with OK.
    bool ShowAndPost(QDialog *Editor, const TRecordData *OldData, TEditMode Mode, bool &Complete,
        bool ShowText, const QString &ErrorText);

private:
    void DataSetDestroyed();
    // "<object> [<table>]: <what>: <record>." of the new record, else the old one, when logging.
    void LogRecord(const TKDbLogMsgEvent &event, const QString &what, const TRecordData *OldData,
        const TRecordData *NewData, TEditMode Mode, int Tag);
    // A log message through its event (which may change or clear it), then to the log.
    void SaveLogMessage(const TKDbLogMsgEvent &event, const TRecordData *OldData,
        const TRecordData *NewData, TEditMode Mode, int Tag, QString text);
    // Waits for the data module to restore the dataset's connection when it is lost.
    void WaitForConnection();

    QPointer<TKDataSet> m_dataSet;
    bool m_enabled = true;
    bool m_autoEdit = false;
    int m_tag = 0;

    bool m_checkTags = true;
    QString m_keyFieldName;
    QString m_blockFieldName;
    bool m_blockValue = true;
    QString m_ownerFieldName;
    QString m_copiedFields;
    QString m_objectName;
    QString m_objectDesc;
    bool m_logEnable = false;
    bool m_newRecordAppend = true;
    TOpenMode m_openMode = omAuto;
    bool m_editBlockedRecords = false;
    bool m_moveBlockedRecords = true;
    QString m_statisticFields;
    bool m_saveFailed = false; // the last PostDataSet failed with the edit kept
};

class TKDbEditor : public TKDbCustomEditor
{
    Q_OBJECT
    Q_PROPERTY(bool ShowProgressOnMP READ ShowProgressOnMP WRITE SetShowProgressOnMP)
    Q_PROPERTY(bool ClearSelectionAfterProcess READ ClearSelectionAfterProcess WRITE
            SetClearSelectionAfterProcess)
public:
    explicit TKDbEditor(QObject *owner = nullptr);
    ~TKDbEditor() override;

    bool ShowProgressOnMP() const { return m_showProgressOnMP; }
    void SetShowProgressOnMP(bool value) { m_showProgressOnMP = value; }
    TMultiExcept ShowQueryOnErrorMP() const { return m_showQueryOnErrorMP; }
    void SetShowQueryOnErrorMP(TMultiExcept value) { m_showQueryOnErrorMP = value; }
    TMultiExcept ShowQueryOnErrorSP() const { return m_showQueryOnErrorSP; }
    void SetShowQueryOnErrorSP(TMultiExcept value) { m_showQueryOnErrorSP = value; }
    bool ClearSelectionAfterProcess() const { return m_clearSelectionAfterProcess; }
    void SetClearSelectionAfterProcess(bool value) { m_clearSelectionAfterProcess = value; }
    // The grid whose selected rows are the selection (not owned); forgotten when it goes away.
    IKDbSelection *DbGrid() const { return m_grid; }
    void SetDbGrid(IKDbSelection *grid);

    TKDbEditRightsEvent OnGetEditRights;
    TKDbNotifyEvent OnBeforeProcessRecords, OnAfterProcessRecords;

    // True only while ProcessSelected works through two or more records.
    bool MultiRecordRun() const { return m_multiRecordRun; }

    int GetSelectedCount() override;
    QString GetSelectedKeys() override;

    // ---- rights tests ----
    bool SelectionReady(bool CheckBlocked);
    bool CanInsert(bool AskRights);
    bool CanImport(bool AskRights);
    bool CanCopy(bool AskRights);
    bool CanOpen(bool AskRights);
    bool CanEdit(bool AskRights);
    bool CanModify(bool AskRights);
    bool CanMove(bool AskRights);
    bool CanDelete(bool AskRights);

    // ---- selection ----
    bool GetMultiSelect() const;
    void SetMultiSelect(bool On);
    void ClearSelection();
    void RefreshSelection();

    // ---- operations ----
    bool InsertRecord(int OwnerId);
    bool CopyRecord(int OwnerId, bool ShowEditorForm);
    bool EditRecord(bool AllowEdit);
    // The answer to the question (true without asking), not the outcome of the deletion.
    bool DeleteRecords(bool Ask);
    bool MoveRecords(int NewOwnerId);
    // Conflict, when given, takes the message of a record another workstation changed or locked
    // meanwhile: such a record is cancelled and answers false without being reported, so that a
    // group run can count it and go on. Every other failure is reported as usual.
    bool ModifyRecord(const QVariant &Data, const QString &StatusText,
        const TKDbModifyProc &ModifyProc, QObject *ProcOwner, QString *Conflict = nullptr);
    // ErrorMessage, when given, receives the message of the error that failed the record (it
    // is reported all the same).
    bool ImportRecord(int OwnerId, const QVariant &Source, const QString &StatusText,
        const TKDbFillProc &FillProc, QObject *ProcOwner, QString *ErrorMessage = nullptr);
    bool ProcessSelected(const QVariant &Data, const QString &StatusText, bool DisableControls,
        bool Forward, bool ShowSummary, const TKDbProcessProc &ProcessProc,
        const TKDbCheckProc &CheckProc);

protected:
    // Asks OnGetEditRights when AskRights and it is assigned; true otherwise.
    bool AskEditRights(TEditMode Mode, bool AskRights);
    // One record of a move run.
    void MoveCurrent(int NewOwnerId, bool &Complete);

private:
    // A change of the current record without a dialog, under the busy counter and StatusText:
    // the record edited, changed by `change` (which may clear Complete), then posted or
    // cancelled.
    void ChangeCurrent(TEditMode Mode, const QString &StatusText, bool &Complete,
        const std::function<void()> &change, QString *Conflict = nullptr);

    struct TRunCounters
    {
        int Total = 0;
        int Done = 0;
        int Skipped = 0;
    };
    // false stops the run.
    bool ProcessCurrent(const QVariant &Data, TMultiExcept Reaction,
        const TKDbProcessProc &ProcessProc, const TKDbCheckProc &CheckProc, TRunCounters &Counters);
    void GridDestroyed();

    IKDbSelection *m_grid = nullptr; // not owned
    QMetaObject::Connection m_gridConnection;
    bool m_showProgressOnMP = true;
    TMultiExcept m_showQueryOnErrorMP = meQuery;
    TMultiExcept m_showQueryOnErrorSP = meStop;
    bool m_clearSelectionAfterProcess = true;
    bool m_multiRecordRun = false;
};

class TKDbExportEditor : public TKDbEditor
{
    Q_OBJECT
    Q_PROPERTY(QString ExcelCopyright READ ExcelCopyright WRITE SetExcelCopyright)
    Q_PROPERTY(QString ExcelComments READ ExcelComments WRITE SetExcelComments)
public:
    explicit TKDbExportEditor(QObject *owner = nullptr);
    ~TKDbExportEditor() override;

    // A format with three "%s": the program's product name, internal name and trademarks.
    QString ExcelCopyright() const { return m_excelCopyright; }
    void SetExcelCopyright(const QString &value) { m_excelCopyright = value; }
    QString ExcelComments() const { return m_excelComments; }
    void SetExcelComments(const QString &value) { m_excelComments = value; }

    TKDbGetExportTagEvent OnGetExportTag;
    TKDbExportTextEvent OnGetExcelCopyright, OnGetExcelCaption, OnGetExcelComment;
    TKDbExportTextEvent OnGetExcelLogMsg, OnGetCsvFileLogMsg;

    virtual int GetExportTag(TExportMode ExportMode);
    // True when the workbook was made.
    virtual bool DoExportToExcel();
    // The number of records written (-1 when nothing was written).
    virtual int DoExportToCsv();

private:
    QString m_excelCopyright;
    QString m_excelComments;
};
