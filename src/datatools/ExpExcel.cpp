/*
 * Runs an Excel export from start to finish. An entry operation wraps a dataset or a list view in
 * a source object and fills the initial parameters; RunExcelExport then shows the dialog, copies
 * its answers out, keeps the parameters in the settings file, writes the sheet and opens the
 * workbook. The dialog holds its state in its controls: Params() reads them into one structure and
 * ShowParams() puts one back, and loading and saving of parameters go through this pair. Prepare()
 * has to run between constructing the dialog and exec(), because the column list is filled there.
 */
#include "ExpExcel.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "ExpExcelParam.h"
#include "FileNameEdit.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "MessageBoxes.h"
#include "SysUtils.h"
#include "XlsxWriter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kExportText = QStringLiteral("Экcпорт данных. Подождите пожалуйста...");
const QString kExportError = QStringLiteral("Ошибка экспорта данных в Microsoft Excel!");

// The parent for the export dialog: the main form, or whatever window is active while there is no
// main form.
QWidget *DialogOwner()
{
    QWidget *main = GetMainForm();
    return main ? main : QApplication::activeWindow();
}

// Where a new workbook is proposed: the user's documents, named after the sheet.
QString ProposedFileName(const QString &sheetName)
{
    // An empty location or a folder that does not exist falls back to the home directory, so that
    // the proposal does not fail the folder test in CheckDialogValues.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // The name first goes through the same function that Run uses for the sheet's name. Dots then
    // become underscores, so a part like "1.2" turns into "1_2" and the one dot left is that of
    // ".xlsx".
    QString name = ExcelSheetName(sheetName);
    name.replace(u'.', u'_');
    return QDir(folder).filePath(name + QStringLiteral(".xlsx"));
}

// Returns true once the workbook is written. Cancelling the dialog, declining the cut to the
// sheet's capacity, cancelling the progress window and an exception during the writing all give
// false. A failure to open the finished file does not change the result.
bool RunExcelExport(
    TExpSource &source, const TExcelExportParams &initial, bool restore, const QString &attribution)
{
    // These four outlive the dialog: they are filled from it inside the block below and used after
    // it is gone.
    TExcelExportParams params;
    QString fileName;
    TExpSendMode mode = TExpSendMode::All;
    int count = 0;
    {
        TFormPtr<TFormExpExcel> form
            = MakeForm<TFormExpExcel>(source, initial, restore, DialogOwner());
        form->Prepare();
        if (form->exec() != QDialog::Accepted)
            return false;
        // The controls are read while the form still exists; nothing after this block may refer to
        // it.
        params = form->Params();
        fileName = form->FileName();
        mode = form->SendMode();
        count = form->SendCount();
    }

    StartWait();
    ShowInStatusBar(kExportText);
    bool done = false;
    int cutTexts = 0;
    RunThenAlways(
        [&] {
            // The caller's flag decides whether the settings file is written at all; the user's
            // check box travels inside params. If the user clears the box, the section is still
            // saved with the flag off, and LoadExcelExportParams then ignores the rest of it at
            // the next opening.
            if (restore) {
                const QString ini = GetProgramIniName();
                try {
                    TExpParamSection section(
                        ini, source.SectionName(QStringLiteral("EXPORT_EXCEL_%1.%2")));
                    SaveExcelExportParams(section, TExpParamOrigin::SettingsFile, params);
                } catch (const std::exception &e) {
                    // Failing to keep the parameters is reported here and the export goes on,
                    // which is why this try block is separate from the one around the sheet.
                    HandleExcept(e, nullptr,
                        QStringLiteral("Ошибка сохранения параметров экспорта в файле \"%1\"!")
                            .arg(ini));
                }
            }
            try {
                TExcelSheetExport sheet(source, params, attribution, source.IsList());
                // Mode "all" sends as many records as were counted when the dialog opened.
                std::vector<int> rows = source.Rows(mode, count, count);
                // Run raises an error for more records than fit, so the excess is settled with the
                // user first. The capacity depends on the lines above the table: notes or a
                // creation time push the header down and leave room for fewer records.
                if (int(rows.size()) > sheet.MaxDataRows()) {
                    const int fit = sheet.MaxDataRows();
                    const int answer = QueryBox(QStringLiteral(
                        "Лист Microsoft Excel вмещает под заголовком таблицы не "
                        "более %1 записей, а для экспорта выбрано %2.\nЭкспортировать "
                        "первые %1 записей?")
                                                    .arg(fit)
                                                    .arg(rows.size()));
                    if (answer != QMessageBox::Yes) {
                        ShowInStatusBar(QString());
                        // This leaves just the lambda: StopWait still runs, done stays false and
                        // the function returns false.
                        return;
                    }
                    // Keeps the records from the start of the list, in their order.
                    rows.resize(size_t(fit));
                }
                if (sheet.Run(fileName, rows) == TExcelSheetExport::TResult::Cancelled) {
                    ShowInStatusBar(QStringLiteral("Экспорт данных прерван пользователем."));
                    return;
                }
                cutTexts = sheet.CutTexts();
                // Set after Run has returned without cancelling, so the note about cut texts and
                // the opening of the file below depend on a written workbook.
                done = true;
                ShowInStatusBar(QStringLiteral("Экспорт данных в Microsoft Excel завершен!"));
            } catch (const std::exception &e) {
                ShowInStatusBar(QString());
                HandleExcept(e, nullptr, kExportError);
            }
        },
        [] { StopWait(); });
    // Both this note and the opening of the file wait until StopWait has run.
    if (done && cutTexts > 0) {
        NoteBox(QStringLiteral("В ячейке листа помещается не более %1 символов: тексты "
                               "длиннее (%2) записаны без окончания.")
                    .arg(TXlsxWriter::CellTextLimit)
                    .arg(cutTexts));
    }
    if (done)
        OpenExportedFile(fileName);
    return done;
}

} // namespace

// ---- the dialog -------------------------------------------------------------------------------

TFormExpExcel::TFormExpExcel(
    TExpSource &source, const TExcelExportParams &initial, bool restoreParameters, QWidget *parent)
    : TExpDialogTemplate(source, restoreParameters, parent)
{
    setObjectName(QStringLiteral("FormExpExcel"));
    setWindowTitle(QStringLiteral("Экспорт в Microsoft Excel"));
    PageControl->setTabText(PageControl->indexOf(tsParams), QStringLiteral("Параметры листа"));

    auto *grid = new QGridLayout(tsParams);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(3);
    lbTitle = new QLabel(QStringLiteral("Заголовок таблицы:"), tsParams);
    edTitle = new QLineEdit(tsParams);
    edTitle->setObjectName(QStringLiteral("edTitle"));
    lbNotes = new QLabel(QStringLiteral("Примечания:"), tsParams);
    mmNotes = new QPlainTextEdit(tsParams);
    mmNotes->setObjectName(QStringLiteral("mmNotes"));
    mmNotes->setTabChangesFocus(true);
    mmNotes->setFixedHeight(56);
    cbCreateTime = new QCheckBox(
        QStringLiteral("Добавить строку с датой и временем построения отчета"), tsParams);
    cbCreateTime->setObjectName(QStringLiteral("cbCreateTime"));
    lbSheetName = new QLabel(QStringLiteral("Имя листа:"), tsParams);
    edSheetName = new QLineEdit(tsParams);
    edSheetName->setObjectName(QStringLiteral("edSheetName"));
    lbOrientation = new QLabel(QStringLiteral("Ориентация страницы:"), tsParams);
    cbOrientation = new QComboBox(tsParams);
    cbOrientation->setObjectName(QStringLiteral("cbOrientation"));
    // The position in this list is the stored PageOrientation: 0 leaves the page alone, 1 is
    // portrait, 2 is landscape. Reordering the items would change the meaning of saved parameters
    // and of the Orientation argument of the entry operations.
    cbOrientation->addItems({ QStringLiteral("Не устанавливать"), QStringLiteral("Книжная"),
        QStringLiteral("Альбомная") });
    lbFontSize = new QLabel(QStringLiteral("Размер шрифта:"), tsParams);
    seFontSize = new QSpinBox(tsParams);
    seFontSize->setObjectName(QStringLiteral("seFontSize"));
    // The same limits, 1 to 100, are passed when BaseFontSize is read from a parameter section;
    // change them together.
    seFontSize->setRange(1, 100);
    seFontSize->setAlignment(Qt::AlignRight);
    lbFileName = new QLabel(QStringLiteral("Файл рабочей книги:"), tsParams);
    edFileName = new TKFileNameEdit(tsParams);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->SetDialogKind(TKFileNameEdit::TDialogKind::Save);
    edFileName->SetFilter(
        QStringLiteral("Книги Microsoft Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*"));
    edFileName->SetDefaultExt(QStringLiteral("xlsx"));
    edFileName->SetDialogTitle(QStringLiteral("Имя файла создаваемой рабочей книги"));
    lbTitle->setBuddy(edTitle);
    lbNotes->setBuddy(mmNotes);
    lbSheetName->setBuddy(edSheetName);
    lbOrientation->setBuddy(cbOrientation);
    lbFontSize->setBuddy(seFontSize);
    lbFileName->setBuddy(edFileName);

    grid->addWidget(lbTitle, 0, 0, 1, 3);
    grid->addWidget(edTitle, 1, 0, 1, 3);
    grid->addWidget(lbNotes, 2, 0, 1, 3);
    grid->addWidget(mmNotes, 3, 0, 1, 3);
    grid->addWidget(cbCreateTime, 4, 0, 1, 3);
    grid->addWidget(lbSheetName, 5, 0);
    grid->addWidget(lbOrientation, 5, 1);
    grid->addWidget(lbFontSize, 5, 2);
    grid->addWidget(edSheetName, 6, 0);
    grid->addWidget(cbOrientation, 6, 1);
    grid->addWidget(seFontSize, 6, 2);
    grid->addWidget(lbFileName, 7, 0, 1, 3);
    grid->addWidget(edFileName, 8, 0, 1, 3);
    // The record choice is created by the base class; each export dialog places it on its own
    // first page.
    grid->addWidget(gbRecords, 9, 0, 1, 3);
    grid->setRowStretch(10, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    grid->setRowMinimumHeight(7, 8);

    lvColumns->setHeaderLabels(ListHeaders());
    lvColumns->header()->resizeSection(0, 185);
    lvColumns->header()->resizeSection(1, 115);
    lvColumns->header()->resizeSection(2, 60);
    btnProperties = new QPushButton(QStringLiteral("Свойства"), tsColumns);
    btnProperties->setObjectName(QStringLiteral("btnProperties"));
    // The button joins the grid that the base class laid out on the column page; with another kind
    // of layout it would get no place there.
    if (auto *columns = qobject_cast<QGridLayout *>(tsColumns->layout()))
        columns->addWidget(btnProperties, 3, 1);
    Properties = new QAction(QStringLiteral("Свойства"), this);
    Properties->setObjectName(QStringLiteral("Properties"));
    Properties->setShortcuts(
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    Properties->setToolTip(QStringLiteral("Параметры экспортируемого поля"));
    btnProperties->setToolTip(Properties->toolTip());
    addAction(Properties);
    connect(Properties, &QAction::triggered, this, [this] { EditProperties(); });
    // The button goes through the action, so the click, the shortcuts and the action's own state
    // share one path to EditProperties.
    connect(btnProperties, &QPushButton::clicked, Properties, &QAction::trigger);
    connect(lvColumns, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // EditProperties works on the list's selected row, so the double-clicked row is made
        // current first.
        lvColumns->setCurrentItem(item);
        EditProperties();
    });

    connect(edFileName, &TKFileNameEdit::fileNameChanged, this,
        [this] { OkBtn->setEnabled(!edFileName->FileName().isEmpty()); });

    // The entry operations leave Items empty and the list has no rows yet, so this call sets the
    // controls of the first page and leaves the column list to Prepare().
    ShowParams(initial);
    cbSaveParams->setChecked(restoreParameters);
    // A blank sheet name gives way to the title, so a caller that passes just a title still gets a
    // meaningful file name.
    edFileName->SetFileName(ProposedFileName(
        initial.SheetName.trimmed().isEmpty() ? initial.Title : initial.SheetName));
    // Sets the button's first state directly instead of relying on the signal connected above.
    OkBtn->setEnabled(!edFileName->FileName().isEmpty());
    PageControl->setCurrentWidget(tsParams);
    resize(600, 500);
}

// A snapshot of all controls. Items holds the unticked rows too, in list order, so that saving
// keeps the whole arrangement; the sheet export picks out the ticked ones itself.
TExcelExportParams TFormExpExcel::Params() const
{
    TExcelExportParams p;
    p.RestoreParameters = cbSaveParams->isChecked();
    p.Title = edTitle->text();
    p.Notes = mmNotes->toPlainText();
    p.ShowCreateTime = cbCreateTime->isChecked();
    p.SheetName = edSheetName->text();
    p.PageOrientation = cbOrientation->currentIndex();
    p.BaseFontSize = seFontSize->value();
    p.Items = ListColumns();
    return p;
}

// Leaves cbSaveParams alone although Params() reads it; callers that want the box changed set it
// themselves.
void TFormExpExcel::ShowParams(const TExcelExportParams &params)
{
    edTitle->setText(params.Title);
    mmNotes->setPlainText(params.Notes);
    cbCreateTime->setChecked(params.ShowCreateTime);
    edSheetName->setText(params.SheetName);
    // An index outside the list is pulled to the nearest end, for example 7 becomes 2 and -1
    // becomes 0; otherwise the combo box could end up with no choice.
    cbOrientation->setCurrentIndex(qBound(0, params.PageOrientation, 2));
    seFontSize->setValue(params.BaseFontSize);
    // Nothing is refilled when both the parameters and the list are empty. Otherwise the list is
    // rebuilt, and passing the current key keeps the same source column current even if its row
    // has moved.
    if (!params.Items.isEmpty() || lvColumns->Count() > 0)
        FillList(params.Items, CurrentKey());
}

QString TFormExpExcel::FileName() const
{
    const QString name = WithDefaultExt(edFileName->FileName(), QStringLiteral("xlsx"));
    // A relative name is resolved against the current directory, so the checks, the writer and the
    // opening of the file use one absolute path. An empty name stays empty, which is what
    // CheckDialogValues tests for.
    return name.isEmpty() ? name : QFileInfo(name).absoluteFilePath();
}

bool TFormExpExcel::EditProperties()
{
    if (!IsNotWait())
        return false;
    QTreeWidgetItem *item = lvColumns->Selected();
    if (!item)
        return false;
    // The form edits a copy of the row's description. Cancelling drops the copy, and the row
    // changes in SetRow after OK.
    TExpColumn column = RowColumn(item);
    TFormPtr<TFormExpExcelParam> form = MakeForm<TFormExpExcelParam>(this);
    form->ShowColumn(column);
    if (form->exec() != QDialog::Accepted)
        return false;
    // Overwrites the caption, the alignment and the width; the tick and the other fields keep what
    // RowColumn returned.
    form->ApplyTo(column);
    SetRow(item, column);
    return true;
}

// Tests from the cheapest to the one that asks a question: file name, ticked columns, folder,
// existing file. A refused value brings up the page where it can be corrected.
bool TFormExpExcel::CheckDialogValues()
{
    const QString fileName = FileName();
    if (fileName.isEmpty()) {
        ErrorBox(QStringLiteral("Не задано имя файла рабочей книги!"));
        PageControl->setCurrentWidget(tsParams);
        edFileName->setFocus();
        return false;
    }
    if (TickedColumns(ListColumns()).isEmpty()) {
        ErrorBox(QStringLiteral("Не отмечено ни одного столбца для экспорта!"));
        PageControl->setCurrentWidget(tsColumns);
        return false;
    }
    const QFileInfo info(fileName);
    if (!info.dir().exists()) {
        ErrorBox(QStringLiteral("Папка \"%1\" не существует!")
                     .arg(QDir::toNativeSeparators(info.path())));
        PageControl->setCurrentWidget(tsParams);
        edFileName->setFocus();
        return false;
    }
    // Comes last so that the user is not asked about replacing a file when another test would
    // refuse the dialog anyway. Any answer but Yes refuses the values without a further message.
    if (info.exists()
        && QueryBox(QStringLiteral("Файл \"%1\" уже существует.\nЗаменить его?")
                        .arg(QDir::toNativeSeparators(fileName)))
            != QMessageBox::Yes)
        return false;
    return true;
}

// The order fixes the column numbers that ShowRowTexts writes to: 1 alignment, 2 width, 3 physical
// field.
QStringList TFormExpExcel::ListHeaders() const
{
    return { QStringLiteral("Наименование столбца"), QStringLiteral("Выравнивание"),
        QStringLiteral("Ширина"), QStringLiteral("Физическое поле") };
}

void TFormExpExcel::ShowRowTexts(QTreeWidgetItem *item, const TExpColumn &column) const
{
    item->setText(1, ExpAlignText(column.AlignCode));
    item->setText(2, column.WidthText);
    // The width is a number, so it lines up on the right like its values in a sheet.
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(3, column.PhysicalName);
}

QString TFormExpExcel::ParamFileFilter() const
{
    return QStringLiteral("Файлы параметров экспорта (*.exp)|*.exp|Все файлы (*.*)|*.*");
}

QString TFormExpExcel::ParamFileExt() const
{
    return QStringLiteral("exp");
}

QWidget *TFormExpExcel::FirstPageFocus() const
{
    return edTitle;
}

QString TFormExpExcel::SectionName() const
{
    // RunExcelExport builds the name from the same pattern when it saves. The two must stay equal,
    // or LoadSettings would not find what the last export kept.
    return Source().SectionName(QStringLiteral("EXPORT_EXCEL_%1.%2"));
}

void TFormExpExcel::LoadSettings()
{
    TExpParamSection section(SettingsFileName(), SectionName());
    // Starts from what the dialog shows, so any value the section lacks keeps its present setting.
    TExcelExportParams p = Params();
    LoadExcelExportParams(section, TExpParamOrigin::SettingsFile, true, p);
    ShowParams(p);
    // ShowParams does not touch this box, so the loaded flag is shown separately. When the flag is
    // off, the other values in p are still those read from the dialog.
    cbSaveParams->setChecked(p.RestoreParameters);
    // Items that no longer name a column were dropped from the section.
    section.Flush();
}

void TFormExpExcel::LoadParamFile(const QString &fileName)
{
    TExpParamSection section(fileName, SectionName());
    TExcelExportParams p = Params();
    // A file without this dialog's section raises an exception here, before ShowParams, so the
    // dialog stays as it was. The check box for keeping parameters is not changed by a chosen
    // file.
    LoadExcelExportParams(section, TExpParamOrigin::ChosenFile, false, p);
    ShowParams(p);
}

void TFormExpExcel::SaveParamFile(const QString &fileName)
{
    TExpParamSection section(fileName, SectionName());
    SaveExcelExportParams(section, TExpParamOrigin::ChosenFile, Params());
}

// ---- entry operations ---------------------------------------------------------------------------

bool ExportDataSetToExcel(TKDataSet *DataSet, IKDbSelection *Grid, const QString &Title,
    bool RestoreParameters, int Orientation, const QString &Notes, const QString &Attribution,
    const QString &SheetName)
{
    // A missing or closed dataset ends the export silently: no dialog and no message.
    if (!DataSet || !DataSet->Active())
        return false;
    // Lives on the stack until RunExcelExport returns, which satisfies the dialog's demand that
    // its source outlive it.
    TExpDataSetSource source(DataSet, Grid);
    TExcelExportParams initial;
    initial.Title = Title;
    initial.Notes = Notes;
    initial.SheetName = SheetName;
    // Out-of-range values from callers are clamped: 5 becomes 2 (landscape), -1 becomes 0 (not
    // set).
    initial.PageOrientation = qBound(0, Orientation, 2);
    initial.RestoreParameters = RestoreParameters;
    return RunExcelExport(source, initial, RestoreParameters, Attribution);
}

// Follows the same path as the dataset export with a list view as the source. Mind the argument
// order when switching between the two: here SheetName comes third, there it comes last.
bool ExportListToExcel(QTreeWidget *ListView, const QString &Title, const QString &SheetName,
    bool RestoreParameters, int Orientation, const QString &Notes, const QString &Attribution)
{
    if (!ListView)
        return false;
    TExpListSource source(ListView);
    TExcelExportParams initial;
    initial.Title = Title;
    initial.Notes = Notes;
    initial.SheetName = SheetName;
    initial.PageOrientation = qBound(0, Orientation, 2);
    initial.RestoreParameters = RestoreParameters;
    return RunExcelExport(source, initial, RestoreParameters, Attribution);
}

bool OpenExportedFile(const QString &fileName)
{
    // The conversion to a file URL takes care of drive letters, spaces and characters such as "#"
    // that would be misread in a plain URL string.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)))
        return true;
    NoteBox(QStringLiteral("Книга записана в файл \"%1\", но открыть её не удалось: не найдена "
                           "программа для работы с электронными таблицами.")
                .arg(QDir::toNativeSeparators(fileName)));
    return false;
}
