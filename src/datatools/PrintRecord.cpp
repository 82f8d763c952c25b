/*
 * Builds a text report of one record or one list row and lets the user edit, copy, print or save
 * it. ShowRecordPrint and ShowListItemPrint create the form, fill it and run it modally. Both fill
 * methods write caption and value pairs through AddBlock into the document of RichEdit, which is
 * the only store of the report: printing and saving read it as it stands, with the user's edits.
 * Preview and PDF share PrintTo, while text and RTF go through WriteWhole.
 */
#include "PrintRecord.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "OpenChildForm.h"
#include "PrintRecordRtf.h"
#include "TmplDb.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

const QString kCaption = QStringLiteral("Экспорт / печать записи");
const QString kFillError = QStringLiteral("Ошибка генерация отчета для текущей записи!");
const QString kStatusText = QStringLiteral("Генерация отчета...");

// The editor's updates held and the busy counter and status text on while the text is made; all
// three restored in every case.
class TFillScope
{
public:
    explicit TFillScope(QTextEdit *edit)
        : m_edit(edit)
        , m_status(kStatusText)
    {
        m_edit->setUpdatesEnabled(false);
    }
    ~TFillScope()
    {
        // The report opens at its top, with nothing selected. The cursor is moved while updates
        // are still off, so the jump isn't painted.
        QTextCursor cursor(m_edit->document());
        cursor.movePosition(QTextCursor::Start);
        m_edit->setTextCursor(cursor);
        m_edit->setUpdatesEnabled(true);
    }
    // A copy would run the destructor's restoring a second time.
    TFillScope(const TFillScope &) = delete;
    TFillScope &operator=(const TFillScope &) = delete;

private:
    QTextEdit *m_edit;
    TBusyStatus m_status;
};

// The index is a position in SaveFilters, so the two must keep the same order. Index 3, "Все
// файлы", and -1 for an unknown filter both give RTF.
TFormPrintRecord::TSaveFormat FormatOfFilter(int index)
{
    switch (index) {
    case 1:
        return TFormPrintRecord::TSaveFormat::Text;
    case 2:
        return TFormPrintRecord::TSaveFormat::Pdf;
    default:
        return TFormPrintRecord::TSaveFormat::Rtf;
    }
}

QString SuffixOf(TFormPrintRecord::TSaveFormat format)
{
    switch (format) {
    case TFormPrintRecord::TSaveFormat::Text:
        return QStringLiteral("txt");
    case TFormPrintRecord::TSaveFormat::Pdf:
        return QStringLiteral("pdf");
    case TFormPrintRecord::TSaveFormat::Rtf:
        break;
    }
    return QStringLiteral("rtf");
}

// QSaveFile writes to a temporary file and puts it in place of the target in commit. If any step
// fails, an existing file keeps its old content.
void WriteWhole(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                               .arg(fileName, file.errorString()));
    }
}

} // namespace

TFormPrintRecord::TFormPrintRecord(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormPrintRecord"));
    setWindowTitle(kCaption);
    SetHelpKeyword(QStringLiteral("IDH_PRINTRECORD"));

    auto *client = new QVBoxLayout(ClientArea());
    client->setContentsMargins(0, 0, 0, 0);
    RichEdit = new QTextEdit(ClientArea());
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setFrameShape(QFrame::StyledPanel);
    RichEdit->setFrameShadow(QFrame::Sunken);
    RichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    RichEdit->setTabChangesFocus(false);
    // Pasted text takes the editor's formatting, the only one the save writes.
    RichEdit->setAcceptRichText(false);
    client->addWidget(RichEdit);

    OkBtn->setText(QStringLiteral("Печать"));
    OkBtn->setToolTip(QStringLiteral("Печать отчета"));
    // "Печать" leaves the window open: the template's closing OK is replaced.
    OkBtn->disconnect(this);
    connect(OkBtn, &QPushButton::clicked, this, &TFormPrintRecord::OkBtnClick);
    SaveBtn = new QPushButton(QStringLiteral("Сохранить"), ButtonsMovedPanel);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    SaveBtn->setToolTip(QStringLiteral("Сохранить текст в файле"));
    SaveBtn->setMinimumWidth(OkBtn->minimumWidth());
    // Keeps Save from becoming the dialog's default button when it gets the focus, so Enter
    // doesn't start a save there.
    SaveBtn->setAutoDefault(false);
    // The cast relies on the template's button panel having a QHBoxLayout; index 1 puts Save in
    // second place.
    static_cast<QHBoxLayout *>(ButtonsMovedPanel->layout())->insertWidget(1, SaveBtn);
    connect(SaveBtn, &QPushButton::clicked, this, &TFormPrintRecord::SaveBtnClick);
    CancelBtn->setText(QStringLiteral("Закрыть"));

    EditCopy = new QAction(QStringLiteral("Копировать"), this);
    EditCopy->setObjectName(QStringLiteral("EditCopy"));
    EditCopy->setToolTip(QStringLiteral("Копировать в буфер обмена"));
    EditCopy->setStatusTip(EditCopy->toolTip());
    EditCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(EditCopy, &QAction::triggered, RichEdit, &QTextEdit::copy);
    EditSelectAll = new QAction(QStringLiteral("Выделить все"), this);
    EditSelectAll->setObjectName(QStringLiteral("EditSelectAll"));
    EditSelectAll->setToolTip(QStringLiteral("Выделить весь документ"));
    EditSelectAll->setStatusTip(EditSelectAll->toolTip());
    EditSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(EditSelectAll, &QAction::triggered, RichEdit, &QTextEdit::selectAll);
    // The editor takes its own Ctrl+C and Ctrl+A first; the menu shows the same keys.
    for (QAction *action : { EditCopy, EditSelectAll })
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addActions({ EditCopy, EditSelectAll });

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(EditCopy);
    PopupMenu->addSeparator();
    PopupMenu->addAction(EditSelectAll);
    RichEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateEditActions();
        // For a scroll area such as QTextEdit the position is given in viewport coordinates, so
        // the viewport does the mapping.
        PopupMenu->popup(RichEdit->viewport()->mapToGlobal(at));
    });
    connect(RichEdit, &QTextEdit::copyAvailable, this, [this] { UpdateEditActions(); });
    connect(RichEdit, &QTextEdit::textChanged, this, [this] { UpdateEditActions(); });
    // The signals above report changes only; this call sets the state for the still empty editor.
    UpdateEditActions();

    resize(605, 441);
}

TFormPrintRecord::~TFormPrintRecord() = default;

QStringList TFormPrintRecord::SaveFilters()
{
    return { QStringLiteral("RTF-файлы (*.rtf)"), QStringLiteral("TXT-файлы (*.txt)"),
        QStringLiteral("PDF-файлы (*.pdf)"), QStringLiteral("Все файлы (*)") };
}

void TFormPrintRecord::InitFormData()
{
    TDialogTemplate::InitFormData();
    RichEdit->setFocus(Qt::OtherFocusReason);
}

// Copy needs a selection and "select all" needs some text. Called on each change of either and
// again just before the menu opens.
void TFormPrintRecord::UpdateEditActions()
{
    EditCopy->setEnabled(RichEdit->textCursor().hasSelection());
    EditSelectAll->setEnabled(!RichEdit->document()->isEmpty());
}

// Appends three blocks: the underlined caption with a colon, the bold value and an empty one. Two
// calls give "A:", "1", an empty line, "B:", "2" and an empty line. It works with its own cursor,
// so the user's cursor and selection play no part.
void TFormPrintRecord::AddBlock(const QString &caption, const QString &value)
{
    QTextCursor cursor(RichEdit->document());
    cursor.movePosition(QTextCursor::End);
    const QFont font = RichEdit->font();
    // An empty document already has one block. The first caption goes into it, or the report would
    // begin with an empty line.
    const bool first = RichEdit->document()->isEmpty();

    QTextCharFormat label;
    label.setFontFamilies({ font.family() });
    // pointSizeF is -1 for a font set in pixels; 10 points are used then.
    label.setFontPointSize(font.pointSizeF() > 0 ? font.pointSizeF() : 10);
    label.setFontItalic(font.italic());
    label.setFontWeight(font.weight());
    label.setFontUnderline(true);
    QTextCharFormat text = label;
    text.setFontUnderline(font.underline());
    // text starts as a copy of label, so the underline is set back to that of the editor's font in
    // the line above.
    text.setFontWeight(QFont::Bold);
    QTextCharFormat plain = label;
    plain.setFontUnderline(font.underline());

    if (!first)
        cursor.insertBlock(QTextBlockFormat(), label);
    else
        cursor.setBlockCharFormat(label);
    cursor.insertText(caption + u':', label);
    cursor.insertBlock(QTextBlockFormat(), text);
    cursor.insertText(value, text);
    // Separates this pair from the next, and ends the bold format so that text typed at the end
    // comes out plain.
    cursor.insertBlock(QTextBlockFormat(), plain);
}

// Takes the fields in dataset order and skips blobs, empty texts and, unless allFields is set,
// invisible fields. Errors are reported here and not passed on; pairs added before an error stay
// in the editor.
void TFormPrintRecord::FillFromRecord(TKDataSet *dataSet, bool allFields)
{
    TFillScope scope(RichEdit);
    RichEdit->clear();
    try {
        if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
            throw EKadrixException(QStringLiteral("Не выбран объект для выполнения операции!"));
        for (TKField *field : dataSet->Fields()) {
            // Tested first, so that DisplayText isn't asked of a blob field.
            if (field->IsBlob())
                continue;
            const QString text = field->DisplayText();
            if (text.isEmpty() || (!allFields && !field->Visible()))
                continue;
            AddBlock(field->DisplayLabel(), text);
        }
    } catch (const std::exception &e) {
        HandleExcept(e, this, kFillError);
    }
}

// The captions come from the header of the tree the row belongs to, so an item that is null or in
// no tree is refused. That check stands before clear(), and a refused call leaves the earlier text
// in place.
void TFormPrintRecord::FillFromListItem(const QTreeWidgetItem *Item)
{
    TFillScope scope(RichEdit);
    try {
        const QTreeWidget *list = Item ? Item->treeWidget() : nullptr;
        if (!list)
            throw EKadrixException(QStringLiteral("Не выбран объект для выполнения операции!"));
        RichEdit->clear();
        const QTreeWidgetItem *header = list->headerItem();
        // A row has texts for its caption and the sub-items it was given, maybe fewer than the
        // list has columns.
        const int count = qMin(list->columnCount(), Item->columnCount());
        for (int i = 0; i < count; ++i) {
            if (const QString text = Item->text(i); !text.isEmpty())
                AddBlock(header->text(i), text);
        }
    } catch (const std::exception &e) {
        HandleExcept(e, this, kFillError);
    }
}

// Draws the whole report on any paged device: the preview's printer or the PDF writer.
void TFormPrintRecord::PrintTo(QPagedPaintDevice *device)
{
    const TBusyScope busy;
    // A clone is printed, so laying the text out for the device's pages doesn't touch the document
    // on screen. It has no parent, hence the unique_ptr.
    std::unique_ptr<QTextDocument> copy(RichEdit->document()->clone());
    copy->print(device);
}

void TFormPrintRecord::OkBtnClick()
{
    try {
        // Declared before the preview, which keeps a pointer to it and has to be destroyed first.
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(windowTitle());
        printer.setCreator(QCoreApplication::applicationName());
        printer.setCopyCount(1);
        QPrintPreviewDialog preview(&printer, this);
        preview.setObjectName(QStringLiteral("PrintPreview"));
        preview.setWindowTitle(QStringLiteral("Предварительный просмотр: %1").arg(windowTitle()));
        // The preview can ask for painting more than once, for instance after a change of the page
        // setup, so each request prints the full document anew.
        connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *target) { PrintTo(target); });
        preview.resize(800, 600);
        preview.exec();
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
}

void TFormPrintRecord::SaveBtnClick()
{
    try {
        QFileDialog dialog(this, QStringLiteral("Сохранить текст в файле"));
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        // Qt's own dialog: the same on every desktop, and answerable offscreen.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setNameFilters(SaveFilters());
        // Matches the first filter, which is selected when the dialog opens; filterSelected
        // reports later changes only.
        dialog.setDefaultSuffix(SuffixOf(TSaveFormat::Rtf));
        // Keeps the suffix in step with the filter: "card" typed under the PDF filter becomes
        // "card.pdf". A suffix the user types is left as it is.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
            dialog.setDefaultSuffix(SuffixOf(FormatOfFilter(int(SaveFilters().indexOf(filter)))));
        });
        dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
        dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
        dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString fileName = dialog.selectedFiles().constFirst();
        // The chosen filter decides the format, not the suffix of the name.
        SaveToFile(
            fileName, FormatOfFilter(int(SaveFilters().indexOf(dialog.selectedNameFilter()))));
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
}

// Writes the document in one of three formats and throws ESystemError on failure, which
// SaveBtnClick catches. Plain text is written as UTF-8 and loses the bold and underline.
void TFormPrintRecord::SaveToFile(const QString &fileName, TSaveFormat format)
{
    const TBusyScope busy;
    QTextDocument *document = RichEdit->document();
    switch (format) {
    case TSaveFormat::Text:
        WriteWhole(fileName, document->toPlainText().toUtf8());
        return;
    case TSaveFormat::Rtf:
        WriteWhole(fileName, DocumentToRtf(*document));
        return;
    case TSaveFormat::Pdf: {
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly)) {
            throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                   .arg(fileName, file.errorString()));
        }
        {
            // The inner scope destroys the writer before commit closes the file it writes to.
            QPdfWriter pdf(&file);
            pdf.setTitle(windowTitle());
            pdf.setCreator(QCoreApplication::applicationName());
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(300);
            PrintTo(&pdf);
        }
        // Without a successful commit the temporary file is dropped and the target stays as it
        // was.
        if (!file.commit()) {
            throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                   .arg(fileName, file.errorString()));
        }
        return;
    }
    }
}

void ShowRecordPrint(TKDataSet *dataSet)
{
    const int answer = QueryCancelBox(
        QStringLiteral("Вывести содержимое всех стролбцов таблицы, включая невидимые?"));
    // Yes prints all columns and No just the visible ones; any other answer, such as closing the
    // box, ends here before a form is made.
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    const TFormPtr<TFormPrintRecord> form = MakeForm<TFormPrintRecord>(GetMainForm());
    form->FillFromRecord(dataSet, answer == QMessageBox::Yes);
    // Reached also when the fill failed, as FillFromRecord handles its own exceptions.
    form->exec();
}

void ShowListItemPrint(const QTreeWidgetItem *Item)
{
    const TFormPtr<TFormPrintRecord> form = MakeForm<TFormPrintRecord>(GetMainForm());
    form->FillFromListItem(Item);
    form->exec();
}

// The window is used only as the parent, which makes it the owner; the dataset comes with each
// call of Execute.
TKDbRecordPrintTool::TKDbRecordPrintTool(TDbCustomTemplate &window)
    : QObject(&window)
{
    setObjectName(QStringLiteral("KDbRecordPrint"));
}

void TKDbRecordPrintTool::Execute(TKDataSet *dataSet)
{
    ShowRecordPrint(dataSet);
}
