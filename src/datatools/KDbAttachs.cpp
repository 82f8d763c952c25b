/*
 * Manages the files attached to a record: the count shown in the editor's dataset, the deletion of
 * all attachments of a record, and the window that adds, deletes, opens and saves them. The count
 * field is set up before the dataset opens, and the counts query is then linked to it as its
 * lookup source. In the window one query holds the attachment list; each row keeps the record's
 * id, and the query is moved to that record before a file is read or deleted. ShowAttachments owns
 * the query and tells the caller whether anything changed.
 */
#include "KDbAttachs.h"

#include "AppHelpers.h"
#include "AttachmentFiles.h"
#include "AttachmentStore.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormWait.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KField.h"
#include "KStatusBar.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "MessageBoxes.h"
#include "OpenChildForm.h"
#include "SqlHelpers.h"
#include "SysUtils.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QToolBar>
#include <QTreeWidgetItem>

namespace {

// AddAttachmentCountField creates the field under this name and CreateAttachmentCounts finds it
// again by it.
const QString kCountField = QStringLiteral("attachs_cnt");
const QString kCaption = QStringLiteral("Прикрепленные файлы");

// The wait window and the status line of one run over files; both gone at the end.
class TFileRun
{
public:
    explicit TFileRun(const QString &first) { ShowWaitWindow(first); }
    // Runs on every way out of a run, including break and exceptions, so the wait window can't
    // stay behind.
    ~TFileRun()
    {
        CloseWaitWindow();
        ShowInStatusBar(QString());
    }
    // A copy would close the wait window a second time, possibly in the middle of the run.
    TFileRun(const TFileRun &) = delete;
    TFileRun &operator=(const TFileRun &) = delete;
    void Step(const QString &text)
    {
        UpdateWaitWindow(text);
        ShowInStatusBar(text);
    }
};

// Qt's own file dialog: the same on every desktop, answerable offscreen, in Russian whatever
// translator is (not) installed.
void PrepareFileDialog(QFileDialog &dialog, const QString &acceptText)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, acceptText);
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
}

// Gives the editor's dataset or raises, both for a null editor and for an editor without a
// dataset; callers can use the result unchecked.
TKDataSet *EditorDataSet(TKDbCustomEditor *editor)
{
    TKDataSet *ds = editor ? editor->DataSet() : nullptr;
    if (!ds)
        throw EKDbEditorError(QStringLiteral("Не определен набор данных для вложений!"));
    return ds;
}

} // namespace

// Adds the count as a lookup field, still without a lookup dataset; CreateAttachmentCounts
// supplies that later. A failure is reported here and gives nullptr, so callers must be ready for
// it.
TKField *AddAttachmentCountField(TKDbCustomEditor *editor)
{
    try {
        TKDataSet *ds = EditorDataSet(editor);
        // Asked before the check for a closed dataset, so a repeated call returns the present
        // field even when the dataset is already open.
        if (TKField *existing = ds->FindField(kCountField))
            return existing;
        ds->CheckInactive("AddAttachmentCountField");
        // The editor's key field is matched with object_id of the counts query, and the field
        // shows cnt from the matching record.
        TKField *f = ds->AddLookupField(kCountField, TFieldType::ftInteger, 0,
            editor->KeyFieldName(), nullptr, QStringLiteral("object_id"), QStringLiteral("cnt"));
        f->SetDisplayLabel(kCaption);
        return f;
    } catch (const std::exception &e) {
        HandleExcept(e, editor, QStringLiteral("Ошибка создания поля \"%1\"!").arg(kCaption));
        return nullptr;
    }
}

// Prepares the counts query without opening it. It is created with the given owner and, unlike
// AddAttachmentCountField, lets exceptions through to the caller.
TKQuery *CreateAttachmentCounts(TKConnection *connection, TKDbCustomEditor *editor, QObject *owner)
{
    TKDataSet *ds = EditorDataSet(editor);
    auto *counts = new TKQuery(owner);
    counts->setObjectName(AttachmentCountsName());
    counts->SetConnection(connection);
    counts->SetCommandTimeout(kHelperTimeout);
    counts->SetSQL(AttachmentCountsSql());
    // The query takes the view name as its only parameter, the same name under which
    // ShowAttachments lists and stores files.
    counts->SetParams({ editor->GetObjectName(etView) });
    TKField *f = ds->FindField(kCountField);
    // The link is made only for a lookup field that has none yet, and only while the dataset is
    // closed. A further counts query therefore leaves an earlier link alone.
    if (f && f->Lookup() && !f->LookupDataSet() && !ds->Active())
        f->SetLookupDataSet(counts);
    return counts;
}

TKQuery *OpenAttachmentCounts(TKConnection *connection, TKDbCustomEditor *editor, QObject *owner)
{
    TKQuery *counts = CreateAttachmentCounts(connection, editor, owner);
    try {
        counts->Open();
    } catch (...) {
        // A query that failed to open is of no use to the caller, who gets the exception instead
        // of a pointer; left alone, it would stay with its owner.
        delete counts;
        throw;
    }
    return counts;
}

// Removes all attachment rows of the editor's current record. False means that an error was
// reported; having nothing to delete counts as success.
bool DeleteAttachments(TKConnection *connection, TKDbCustomEditor *editor)
{
    try {
        if (!connection)
            throw EKelDbError(QStringLiteral("Нет соединения с базой данных!"));
        const int id = editor ? editor->GetKeyValue() : -1;
        // No editor or no current record, so there is nothing to delete. The connection is checked
        // earlier, so a missing one is an error even then.
        if (id < 0)
            return true;
        DeleteAttachmentRows(connection, editor->GetObjectName(etView), id);
        return true;
    } catch (const std::exception &e) {
        HandleExcept(e, editor, QStringLiteral("Ошибка удаления прикрепленных файлов!"));
        return false;
    }
}

// ---- the attachments window ---------------------------------------------------------------------

TFormDbAttachs::TFormDbAttachs(QWidget *parent)
    : TListTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbAttachs"));
    setWindowTitle(kCaption);
    ListView->setHeaderLabels(
        { QStringLiteral("Имя файла"), QStringLiteral("Размер"), QStringLiteral("Изменен") });
    ListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ListView->headerItem()->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);
    QHeaderView *header = ListView->header();
    // The last section must not stretch, because the file name column takes all the spare width
    // and the other two keep their sizes.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->resizeSection(1, 100);
    // The last-write time shows whole: date and time.
    header->resizeSection(2,
        qMax(100,
            ListView->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16));
    // Several files are saved or deleted at once.
    ListView->SetMultiSelect(true);

    using T = TFormDbAttachs;
    using K = QKeySequence;
    // Each row joins an action member with its name, caption, shortcuts, hint, icon, handler and a
    // function that sets its enabled state. Adding and deleting also need m_canChange; opening and
    // saving stay possible in a read-only window.
    const TActionRow<T> actions[] = {
        { &T::AttachAdd, "AttachAdd", "Добавить", { K(Qt::CTRL | Qt::Key_Insert) },
            "Прикрепить файлы к записи", diInsert, &T::AttachAddExecute,
            [](T &w, QAction *a) {
                a->setEnabled(IsNotWait() && w.m_canChange && w.QueryOpen());
            } },
        { &T::AttachDelete, "AttachDelete", "Удалить", { K(Qt::CTRL | Qt::Key_Delete) },
            "Удалить выделенные файлы из списка прикрепленных файлов", diDelete,
            &T::AttachDeleteExecute,
            [](T &w, QAction *a) {
                a->setEnabled(
                    IsNotWait() && w.m_canChange && w.QueryOpen() && !w.SelectedRows().isEmpty());
            } },
        { &T::AttachOpen, "AttachOpen", "Открыть",
            { K(Qt::CTRL | Qt::Key_Return), K(Qt::CTRL | Qt::Key_Enter) },
            "Открыть выделенные файлы программой, связанной с их типом", diEdit,
            &T::AttachOpenExecute,
            [](T &w, QAction *a) {
                a->setEnabled(IsNotWait() && w.QueryOpen() && !w.SelectedRows().isEmpty());
            } },
        { &T::AttachSave, "AttachSave", "Сохранить", { K(Qt::CTRL | Qt::Key_S) },
            "Сохранить выделенные файлы на диске", diExportFile, &T::AttachSaveExecute,
            [](T &w, QAction *a) {
                a->setEnabled(IsNotWait() && w.QueryOpen() && !w.SelectedRows().isEmpty());
            } },
    };
    AddActions(*this, actions);
    for (QAction *a : { AttachAdd, AttachDelete, AttachOpen, AttachSave })
        a->setProperty("Category", QStringLiteral("Правка"));

    // The file actions head the "Правка" menu and the list's pop-up menu.
    for (QMenu *menu : { menuEdit, PopupMenu }) {
        // Every insertion goes before the same old first action, so the new entries end up in the
        // order written here: add, delete, separator, open, save, separator. In an empty menu
        // value(0) gives nullptr, and Qt then appends.
        QAction *before = menu->actions().value(0);
        menu->insertActions(before, { AttachAdd, AttachDelete });
        menu->insertSeparator(before);
        menu->insertActions(before, { AttachOpen, AttachSave });
        menu->insertSeparator(before);
    }
    QAction *first = ToolBar->actions().value(0);
    ToolBar->insertActions(first, { AttachAdd, AttachDelete, AttachOpen, AttachSave });
    ToolBar->insertSeparator(first);

    // Goes through the action and not straight to OpenSelected, so a double click takes the same
    // path as the menu.
    connect(ListView, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *, int) { ExecuteAction(AttachOpen); });

    // UpdateStatus addresses these three panels by index: description, id and count.
    StatusBar->addPanel(200);
    StatusBar->addPanel(120);
    StatusBar->addPanel(0);
    resize(720, 420);
}

TFormDbAttachs::~TFormDbAttachs() = default;

// Binds the window to one record and must come before the list is loaded. The query stays the
// caller's and has to outlive the window's use of it. Clearing m_changed makes Changed() speak
// only of what happens from here on.
void TFormDbAttachs::SetOwner(TKQuery *Query, const QString &ObjectName, int ObjectId,
    const QString &ObjectDesc, int WindowTag, bool CanChange, const TAttachmentLimits &Limits)
{
    m_query = Query;
    m_objectName = ObjectName;
    m_objectId = ObjectId;
    m_objectDesc = ObjectDesc;
    SetFormTag(this, WindowTag);
    m_canChange = CanChange;
    m_limits = Limits;
    m_changed = false;
    UpdateStatus();
}

bool TFormDbAttachs::QueryOpen() const
{
    return QueryActive(m_query);
}

// Collects the selected rows from top to bottom, so that runs over several files follow the list
// order. The pointers are those of the list itself and become invalid once a row is deleted or the
// list is cleared.
QList<QTreeWidgetItem *> TFormDbAttachs::SelectedRows() const
{
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < ListView->Count(); ++i) {
        if (ListView->Item(i)->isSelected())
            rows << ListView->Item(i);
    }
    return rows;
}

QString TFormDbAttachs::RowFileName(QTreeWidgetItem *Row) const
{
    return Row ? Row->text(0) : QString();
}

// Appends a row for the query's current record, so the caller must have the cursor in place:
// OpenData by its loop, AddFiles by storing the file just before.
QTreeWidgetItem *TFormDbAttachs::AddRow()
{
    const QString name = m_query->FieldByName(QStringLiteral("filename"))->AsString();
    // The size is shown in units of 1024 bytes with two decimals: 1536 bytes give 1.50, padded on
    // the left to eight characters.
    const double size
        = double(m_query->FieldByName(QStringLiteral("filesize"))->AsLargeInt()) / 1024.0;
    // The id goes in as the row's key, which LocateRow later reads back with ItemKey.
    QTreeWidgetItem *row = ListView->AddItem(name,
        { QString::asprintf("%8.2f Kb", size),
            m_query->FieldByName(QStringLiteral("filetime"))->DisplayText() },
        m_query->FieldByName(QStringLiteral("id"))->AsInteger());
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(2, Qt::AlignHCenter | Qt::AlignVCenter);
    row->setIcon(0, GetFileTypeIcon(name));
    return row;
}

// Moves the query to the record of the row or raises. Deleting and extracting work on the current
// record, so without this step they would hit whichever file the cursor was on.
void TFormDbAttachs::LocateRow(QTreeWidgetItem *Row)
{
    const int id = ItemKey(Row);
    if (!m_query->Locate(QStringLiteral("id"), id)) {
        throw EKelDbError(QStringLiteral("Запись с id=%1 в наборе данных \"%2\" не найдена!")
                              .arg(id)
                              .arg(m_query->objectName()));
    }
}

bool TFormDbAttachs::OpenData()
{
    try {
        // Cleared before the test, so a closed query leaves an empty list and not rows of earlier
        // data.
        ListView->clear();
        if (!QueryOpen())
            return false;
        m_query->Requery();
        for (m_query->First(); !m_query->Eof(); m_query->Next()) {
            // Caught for each record, so one that can't be shown is reported and the rest of the
            // list still loads.
            try {
                AddRow();
            } catch (const std::exception &e) {
                HandleExcept(e, this, QStringLiteral("Ошибка добавления файла в список вложений!"));
            }
        }
        return true;
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки списка вложений!"));
        return false;
    }
}

void TFormDbAttachs::LoadDataDone()
{
    // The list template's one-line status gives way to the three panels of this window.
    TDataTemplate::LoadDataDone();
    UpdateStatus();
}

void TFormDbAttachs::UpdateStatus()
{
    StatusBar->setPanelText(0, m_objectDesc);
    StatusBar->setPanelText(1, QStringLiteral("Id: %1").arg(m_objectId));
    StatusBar->setPanelText(2, QStringLiteral("Объектов: %1").arg(ListView->Count()));
}

// Only asks for the names; AddFiles does the size checks and the storing.
void TFormDbAttachs::AttachAddExecute()
{
    QFileDialog dialog(this, QStringLiteral("Прикрепить файлы"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    PrepareFileDialog(dialog, QStringLiteral("Открыть"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QStringLiteral("Все файлы (*)"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddFiles(dialog.selectedFiles());
}

// Stores the files one by one for the bound record. A file that is refused, declined or fails is
// skipped and the rest go on, so a run can end with only some of them stored.
void TFormDbAttachs::AddFiles(const QStringList &FileNames)
{
    if (FileNames.isEmpty() || !QueryOpen())
        return;
    {
        // The surrounding block ends the run, and with it the wait window, before the status is
        // counted anew.
        TFileRun run(QStringLiteral("Подготовка операции..."));
        for (const QString &file : FileNames) {
            const QFileInfo info(file);
            const QString name = info.fileName();
            run.Step(QStringLiteral("Загрузка файла \"%1\"...").arg(name));
            const qint64 size = info.size();
            // Inside this switch, continue belongs to the loop and skips the file, while break
            // only leaves the switch and goes on to store it.
            switch (CheckAttachmentSize(size, m_limits)) {
            case TAttachmentSizeCheck::Refuse:
                ErrorBox(QStringLiteral("Файл \"%1\" слишком большой - %2 кБ. Файл не будет "
                                        "загружен в базу данных!")
                             .arg(name, AttachmentKbText(size)));
                continue;
            case TAttachmentSizeCheck::Ask:
                // Anything but an explicit yes, such as closing the box, skips the file.
                if (QueryBoxNo(QStringLiteral("Файл \"%1\" слишком большой - %2 кБ. Вы уверены, "
                                              "что хотите загрузить его в базу данных?")
                                   .arg(name, AttachmentKbText(size)))
                    != QMessageBox::Yes)
                    continue;
                break;
            case TAttachmentSizeCheck::Accept:
                break;
            }
            try {
                StoreAttachment(m_query, m_objectName, m_objectId, file);
                // Set as soon as the file is stored, so the change is reported to the caller even
                // if adding the row below fails.
                m_changed = true;
                // Relies on the query standing on the record just stored, as AddRow reads its
                // fields.
                ListView->SetSelected(AddRow());
                ScrollSelectedIntoView(ListView);
            } catch (const std::exception &e) {
                HandleExcept(e, this,
                    QStringLiteral("Ошибка сохранения вложения для object_name=\"%1\", "
                                   "object_id=\"%2\"!")
                        .arg(m_objectName)
                        .arg(m_objectId));
            }
        }
    }
    UpdateStatus();
}

// Asks for confirmation and leaves the work to DeleteSelected, which doesn't ask again and reads
// the selection anew.
void TFormDbAttachs::AttachDeleteExecute()
{
    const QList<QTreeWidgetItem *> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    const QString question = ListView->MultiSelect()
        ? QStringLiteral("Удалить выделенные файлы ( %1 ) из списка прикрепленных файлов "
                         "(вложений)?")
              .arg(rows.size())
        : QStringLiteral("Удалить файл \"%1\" из списка прикрепленных файлов (вложений)?")
              .arg(RowFileName(rows.constFirst()));
    if (QueryBoxCaptionNo(QStringLiteral("Предупреждение"), question) != QMessageBox::Yes)
        return;
    DeleteSelected();
}

// Deletes the selected files in list order and stops at the first failure. Files deleted before it
// stay deleted, and the failed one and those after it remain in the list.
void TFormDbAttachs::DeleteSelected()
{
    const QList<QTreeWidgetItem *> rows = SelectedRows();
    if (rows.isEmpty() || !QueryOpen())
        return;
    {
        TFileRun run(QStringLiteral("Подготовка операции..."));
        for (QTreeWidgetItem *row : rows) {
            // Taken before the deletion, because the error message below needs it.
            const int id = ItemKey(row);
            run.Step(QStringLiteral("Удаление файла \"%1\"...").arg(RowFileName(row)));
            try {
                LocateRow(row);
            } catch (const std::exception &e) {
                HandleExcept(e, this, QStringLiteral("Ошибка поиска файла в списке вложений!"));
                break;
            }
            try {
                m_query->Delete();
            } catch (const std::exception &e) {
                HandleExcept(e, this,
                    QStringLiteral("Ошибка удаления вложения для object_name=\"%1\", "
                                   "object_id=\"%2\", id=\"%3\"!")
                        .arg(m_objectName)
                        .arg(m_objectId)
                        .arg(id));
                break;
            }
            // Only after the record is gone, so the list never loses a file that is still stored.
            // Deleting the item also takes it out of the tree, and the loop doesn't touch this
            // pointer again.
            delete row;
            m_changed = true;
        }
    }
    UpdateStatus();
}

void TFormDbAttachs::AttachOpenExecute()
{
    OpenSelected();
}

// Extracts each selected file to disk and starts the program for its type. The first failure ends
// the run; programs started before it stay open.
void TFormDbAttachs::OpenSelected()
{
    const QList<QTreeWidgetItem *> rows = SelectedRows();
    if (rows.isEmpty() || !QueryOpen())
        return;
    TFileRun run(QStringLiteral("Подготовка операции..."));
    for (QTreeWidgetItem *row : rows) {
        run.Step(QStringLiteral("Открытие файла \"%1\"...").arg(RowFileName(row)));
        try {
            LocateRow(row);
            // A private folder and a safe name: whatever the stored name says, the file goes
            // nowhere else and nobody else reads it.
            const QString file = PrivateAttachmentFolder()
                + SafeAttachmentFileName(
                    m_query->FieldByName(QStringLiteral("filename"))->AsString());
            // The copy is readable and writable by its owner alone. It must be complete before the
            // next line hands its path to another program.
            ExtractAttachment(m_query, file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            OpenWithDefaultProgram(file);
        } catch (const std::exception &e) {
            HandleExcept(e, this, QStringLiteral("Ошибка открытия файла из списка вложений!"));
            break;
        }
    }
}

// Asks where to save: a file path for one selected row, a folder for several. SaveSelected draws
// the same line by the number of rows, so the two must agree on it.
void TFormDbAttachs::AttachSaveExecute()
{
    const QList<QTreeWidgetItem *> rows = SelectedRows();
    if (rows.isEmpty())
        return;
    QString target;
    if (rows.size() == 1) {
        QFileDialog dialog(this, QStringLiteral("Сохранить файл"));
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        PrepareFileDialog(dialog, QStringLiteral("Сохранить"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("Все файлы (*)"));
        // The stored name is only a proposal and is made fit for a file name first; the user may
        // change it.
        dialog.selectFile(SafeAttachmentFileName(RowFileName(rows.constFirst())));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        target = dialog.selectedFiles().constFirst();
    } else {
        QFileDialog dialog(this, QStringLiteral("Выберите каталог для сохранения файлов"));
        dialog.setObjectName(QStringLiteral("FolderDialog"));
        PrepareFileDialog(dialog, QStringLiteral("Выбрать"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        target = dialog.selectedFiles().constFirst();
    }
    SaveSelected(target);
}

// Writes the selected files to disk. The argument is the full file path when one row is selected
// and the folder when there are more.
void TFormDbAttachs::SaveSelected(const QString &FileOrFolder)
{
    const QList<QTreeWidgetItem *> rows = SelectedRows();
    if (rows.isEmpty() || !QueryOpen())
        return;
    TFileRun run(QStringLiteral("Подготовка операции..."));
    const bool intoFolder = rows.size() > 1;
    for (QTreeWidgetItem *row : rows) {
        const QString stored = RowFileName(row);
        // Several files go into the folder under their own names, never over a file there.
        const QString file = intoFolder
            ? FreeFilePathIn(FileOrFolder, SafeAttachmentFileName(stored))
            : FileOrFolder;
        run.Step(QStringLiteral("Сохранение файла \"%1\"...").arg(stored));
        try {
            LocateRow(row);
            ExtractAttachment(m_query, file);
        } catch (const std::exception &e) {
            HandleExcept(e, this,
                QStringLiteral("Ошибка сохранения вложения для object_name=\"%1\", "
                               "object_id=\"%2\", id=\"%3\", filename=\"%4\" в файле \"%5\"!")
                    .arg(m_objectName)
                    .arg(m_objectId)
                    .arg(ItemKey(row))
                    .arg(stored, file));
            // After a run into a folder the rows still selected are those that were saved. A
            // failed one doesn't stop the others there, whereas a single file has nothing to
            // follow it.
            row->setSelected(false);
            if (!intoFolder)
                break;
        }
    }
}

// Opens the attachment window for the editor's current record and waits until it is closed. The
// result is true when files were added or deleted, so the caller knows that its counts are out of
// date; errors are reported here and don't reach the caller.
bool ShowAttachments(
    TKConnection *connection, TKDbCustomEditor *editor, int windowTag, bool canChange)
{
    bool changed = false;
    // Declared outside the try block so that the release at the end is reached after an error as
    // well.
    TKQuery *query = nullptr;
    try {
        if (!connection || !editor)
            throw EKelDbError(QStringLiteral("Нет соединения с базой данных!"));
        const int id = editor->GetKeyValue();
        // Having no current record is an error here, because the window needs a record to attach
        // files to; DeleteAttachments lets the same case pass.
        if (id < 0)
            throw EKadrixException(QStringLiteral("Не выбран объект для выполнения операции!"));
        const QString objectName = editor->GetObjectName(etView);
        query = OpenAttachmentList(connection, objectName, id);
        // Read at each opening and handed to the window, which keeps using these values until it
        // is closed.
        const TAttachmentLimits limits = ReadAttachmentLimits(connection);
        const TFormPtr<TFormDbAttachs> form = MakeForm<TFormDbAttachs>(GetMainForm());
        // A window of its own above the main window, not one of its MDI children.
        form->setWindowFlags(Qt::Window);
        // Has to precede LoadData, since the list is filled from the query set here.
        form->SetOwner(
            query, objectName, id, editor->GetObjectDesc(etView), windowTag, canChange, limits);
        form->LoadData();
        form->ShowModal();
        changed = form->Changed();
    } catch (const std::exception &e) {
        HandleExcept(e, editor, QStringLiteral("Ошибка обработки прикрепленных файлов!"));
    }
    // The form is local to the try block and gone by now, so nothing in the window can still use
    // the query. The pointer is still null if the failure came before the list was opened.
    FreeQuery(query);
    return changed;
}
