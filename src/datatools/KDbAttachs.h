#pragma once
// Files attached to any record of any register, stored in the database (see AttachmentStore.h):
// the count column of a register's dataset, the attachments window of one record and the
// deletion of a record's files with the record.

#include "AttachmentStore.h"
#include "TmplList.h"

#include <QString>

class QObject;
class TKConnection;
class TKDbCustomEditor;
class TKField;
class TKQuery;

// The attachments window of one record ("Прикрепленные файлы"): its files in a list window, with
// adding several files, opening, saving one or many into a folder, deleting and refreshing.
// Shown modally by ShowAttachments, which owns the list query.
class TFormDbAttachs : public TListTemplate
{
    Q_OBJECT
public:
    explicit TFormDbAttachs(QWidget *parent = nullptr);
    ~TFormDbAttachs() override;

    QAction *AttachAdd = nullptr; // "Добавить", Ctrl+Ins
    QAction *AttachDelete = nullptr; // "Удалить", Ctrl+Del
    QAction *AttachOpen = nullptr; // "Открыть", Ctrl+Enter and a double click
    QAction *AttachSave = nullptr; // "Сохранить", Ctrl+S

    // The record whose files are shown: its list query (not owned), object name, key value
    // and description, the calling window's Tag, whether files may be added and deleted, and
    // the size thresholds.
    void SetOwner(TKQuery *Query, const QString &ObjectName, int ObjectId,
        const QString &ObjectDesc, int WindowTag, bool CanChange, const TAttachmentLimits &Limits);
    TKQuery *Query() const { return m_query; }
    // Files were added or deleted since the window opened.
    bool Changed() const { return m_changed; }

    // The steps of the actions once their dialogs are answered.
    void AddFiles(const QStringList &FileNames);
    void DeleteSelected();
    void OpenSelected();
    void SaveSelected(const QString &FileOrFolder);

protected:
    // Fills the list from the query, read again.
    bool OpenData() override;
    void LoadDataDone() override;

private:
    bool QueryOpen() const;
    // The selected rows in list order.
    QList<QTreeWidgetItem *> SelectedRows() const;
    QTreeWidgetItem *AddRow();
    // Makes the row's file the query's current row; raises when it is no longer there.
    void LocateRow(QTreeWidgetItem *Row);
    QString RowFileName(QTreeWidgetItem *Row) const;
    void UpdateStatus();

    void AttachAddExecute();
    void AttachDeleteExecute();
    void AttachOpenExecute();
    void AttachSaveExecute();

    TKQuery *m_query = nullptr; // not owned
    QString m_objectName;
    int m_objectId = -1;
    QString m_objectDesc;
    bool m_canChange = false;
    bool m_changed = false;
    TAttachmentLimits m_limits;
};

// The integer lookup field "attachs_cnt" ("Прикрепленные файлы") of the editor's closed dataset:
// the number of files of each record, looked up by the editor's key field in the count query;
// empty for a record without files. A failure is reported ("Ошибка создания поля ...") and
// answers null; a dataset that has the field already keeps it.
TKField *AddAttachmentCountField(TKDbCustomEditor *editor);
// The count query of the editor's object name, not yet open, owned by owner; attached to the
// count field when the field has no query yet and the dataset is closed.
TKQuery *CreateAttachmentCounts(TKConnection *connection, TKDbCustomEditor *editor, QObject *owner);
// The same, opened. Raises when the query cannot be opened (and frees it).
TKQuery *OpenAttachmentCounts(TKConnection *connection, TKDbCustomEditor *editor, QObject *owner);

// The attachments window of the editor's current record (its object name, key value and
// description), modal; canChange allows adding and deleting. True when files were added or
// deleted. Failures are reported with "Ошибка обработки прикрепленных файлов!".
bool ShowAttachments(
    TKConnection *connection, TKDbCustomEditor *editor, int windowTag, bool canChange);
// Deletes every file of the editor's current record (inside the record's own deletion, so that
// the files go with the record or neither does). False after a reported failure
// ("Ошибка удаления прикрепленных файлов!"), which refuses the record's deletion.
bool DeleteAttachments(TKConnection *connection, TKDbCustomEditor *editor);
