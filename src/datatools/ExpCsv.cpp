/*
 * Runs a CSV export from start to finish for a dataset or a list view. The two entry operations at
 * the end wrap their argument in a TExpSource and pass it to RunCsvExport, so the rest of the code
 * does not depend on the kind of source. The dialog turns its controls into a TCsvExportParams and
 * back, and that same structure is what gets saved, loaded and handed to TCsvFileExport. Settings
 * are keyed by a section name built from the source, so each window and source pair keeps its own
 * set.
 */
#include "ExpCsv.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "FileNameEdit.h"
#include "KelListView.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

const QString kExportText = QStringLiteral("Экcпорт данных. Подождите пожалуйста...");

// The main form is preferred as parent; the active window serves when there is none, and may
// itself be null.
QWidget *DialogOwner()
{
    QWidget *main = GetMainForm();
    return main ? main : QApplication::activeWindow();
}

// Returns the count that the file export reports, or -1 when the dialog is cancelled, the run is
// interrupted or the export fails. FileName goes in as the dialog's suggestion and comes back as
// the chosen name; a cancelled dialog leaves it untouched.
int RunCsvExport(TExpSource &source, QString &FileName, bool restore)
{
    TCsvExportParams params;
    QString fileName;
    TExpSendMode mode = TExpSendMode::All;
    // The form lives only in the block below, so everything the run needs is copied out of it
    // before the block ends.
    int count = 0;
    {
        TFormPtr<TFormCsvExport> form
            = MakeForm<TFormCsvExport>(source, FileName, restore, DialogOwner());
        form->Prepare();
        if (form->exec() != QDialog::Accepted)
            return -1;
        params = form->Params();
        fileName = form->FileName();
        mode = form->SendMode();
        count = form->SendCount();
    }

    StartWait();
    ShowInStatusBar(kExportText);
    int written = -1;
    int unencodable = 0;
    RunThenAlways(
        [&] {
            // Saving comes before the export, so the chosen parameters are kept even if writing
            // the CSV fails. It has its own try block: a settings file that cannot be written is
            // reported and the export still goes on.
            if (restore) {
                const QString ini = GetProgramIniName();
                try {
                    TExpParamSection section(
                        ini, source.SectionName(QStringLiteral("EXPORT_CSV_%1.%2")));
                    SaveCsvExportParams(section, TExpParamOrigin::SettingsFile, params);
                } catch (const std::exception &e) {
                    HandleExcept(e, nullptr,
                        QStringLiteral("Ошибка сохранения параметров экспорта в файле \"%1\"!")
                            .arg(ini));
                }
            }
            // Assigned before the run, so the caller gets the chosen name even when the export
            // fails.
            FileName = fileName;
            try {
                TCsvFileExport file(source, params);
                written = file.Run(fileName, mode, count);
                unencodable = file.Unencodable();
                // Run reports a user's interruption by a negative result, not by an exception;
                // zero still counts as success.
                ShowInStatusBar(written >= 0
                        ? QStringLiteral("Операция выполнена успешно!")
                        : QStringLiteral("Экспорт данных прерван пользователем."));
            } catch (const std::exception &e) {
                // The exception may come after Run has already set the count, so it is put back to
                // -1 to make the caller see a failure.
                written = -1;
                ShowInStatusBar(QString());
                HandleExcept(e, nullptr,
                    QStringLiteral("Ошибка экспорта данных в файл: \"%1\"!")
                        .arg(QDir::toNativeSeparators(fileName)));
            }
        },
        [] { StopWait(); });
    // Shown after the wait state has ended, and only for a completed export, since the note speaks
    // of data already written.
    if (written >= 0 && unencodable > 0) {
        NoteBox(QStringLiteral("В кодировке Windows-1251 нет некоторых символов записанных "
                               "данных (%1): они заменены знаком \"?\".")
                    .arg(unencodable));
    }
    return written;
}

} // namespace

// ---- the dialog -------------------------------------------------------------------------------

TFormCsvExport::TFormCsvExport(
    TExpSource &source, const QString &fileName, bool restoreParameters, QWidget *parent)
    : TExpDialogTemplate(source, restoreParameters, parent)
{
    setObjectName(QStringLiteral("FormCsvExport"));
    setWindowTitle(QStringLiteral("Экспорт в CSV-файл"));
    PageControl->setTabText(PageControl->indexOf(tsParams), QStringLiteral("Параметры экспорта"));

    auto *grid = new QGridLayout(tsParams);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(4);
    lbFileName = new QLabel(QStringLiteral("Имя файла:"), tsParams);
    edFileName = new TKFileNameEdit(tsParams);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->SetDialogKind(TKFileNameEdit::TDialogKind::Save);
    edFileName->SetDefaultExt(QStringLiteral("csv"));
    edFileName->SetFilter(QStringLiteral("CSV-файлы (*.csv)|*.csv|Все файлы (*.*)|*.*"));
    edFileName->SetDialogTitle(QStringLiteral("Имя создаваемого текстового файла с разделителями"));
    lbFileName->setBuddy(edFileName);

    rgDivider = new QGroupBox(QStringLiteral(" Символ-разделитель "), tsParams);
    rgDivider->setObjectName(QStringLiteral("rgDivider"));
    auto *divider = new QGridLayout(rgDivider);
    // The position in this array is the Divider code kept in the parameters: 0 semicolon, 1 comma,
    // 2 tab. Reordering the texts would change the meaning of saved settings.
    const QString texts[3] = { QStringLiteral("[ ; ] - Точка с запятой"),
        QStringLiteral("[ , ] - Запятая"), QStringLiteral("[#9] - Табуляция") };
    for (int i = 0; i < 3; ++i) {
        rbDivider[i] = new QRadioButton(texts[i], rgDivider);
        rbDivider[i]->setObjectName(QStringLiteral("rbDivider%1").arg(i));
        divider->addWidget(rbDivider[i], 0, i);
    }
    rbDivider[0]->setChecked(true);

    cbHeaders = new QCheckBox(
        QStringLiteral("Вывести имена столбцов таблицы в первую строку файла"), tsParams);
    cbHeaders->setObjectName(QStringLiteral("cbHeaders"));
    cbHeaders->setChecked(true);
    cbQuoted = new QCheckBox(
        QStringLiteral("\"Строковые данные заключить в двойные кавычки\""), tsParams);
    cbQuoted->setObjectName(QStringLiteral("cbQuoted"));
    cbQuoted->setChecked(true);
    lbEncoding = new QLabel(QStringLiteral("Кодировка файла:"), tsParams);
    cbEncoding = new QComboBox(tsParams);
    cbEncoding->setObjectName(QStringLiteral("cbEncoding"));
    // The item index is the Encoding code kept in the parameters: 0 UTF-8, 1 Windows-1251.
    cbEncoding->addItems({ QStringLiteral("UTF-8 (с меткой порядка байтов)"),
        QStringLiteral("Windows-1251 (кириллица)") });
    lbEncoding->setBuddy(cbEncoding);

    grid->addWidget(lbFileName, 0, 0, 1, 2);
    grid->addWidget(edFileName, 1, 0, 1, 2);
    grid->addWidget(rgDivider, 2, 0, 1, 2);
    grid->addWidget(cbHeaders, 3, 0, 1, 2);
    grid->addWidget(cbQuoted, 4, 0, 1, 2);
    grid->addWidget(lbEncoding, 5, 0);
    grid->addWidget(cbEncoding, 5, 1);
    grid->addWidget(gbRecords, 6, 0, 1, 2);
    // Row 7 holds nothing and takes the spare height, which keeps the controls together at the
    // top.
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowMinimumHeight(2, 10);

    lvColumns->setHeaderLabels(ListHeaders());
    lvColumns->header()->resizeSection(0, 250);

    connect(edFileName, &TKFileNameEdit::fileNameChanged, this,
        [this] { OkBtn->setEnabled(!edFileName->FileName().isEmpty()); });
    edFileName->SetFileName(fileName);
    // Sets the button's first state directly, so it is right even if setting the name emitted no
    // change signal, as with an empty name.
    OkBtn->setEnabled(!edFileName->FileName().isEmpty());
    PageControl->setCurrentWidget(tsParams);
    resize(560, 440);
}

// Takes a snapshot of the controls. The loading methods also use it as their starting values.
TCsvExportParams TFormCsvExport::Params() const
{
    TCsvExportParams p;
    p.RestoreParameters = cbSaveParams->isChecked();
    for (int i = 0; i < 3; ++i) {
        if (rbDivider[i]->isChecked())
            p.Divider = i;
    }
    p.Headers = cbHeaders->isChecked();
    p.Quoted = cbQuoted->isChecked();
    p.Encoding = cbEncoding->currentIndex();
    p.Items = ListColumns();
    return p;
}

// Codes read from a file may be out of range, so they are clamped: a Divider of 7 selects button
// 2, and -1 selects button 0. The save check box is left alone here; LoadSettings sets it
// separately.
void TFormCsvExport::ShowParams(const TCsvExportParams &params)
{
    rbDivider[qBound(0, params.Divider, 2)]->setChecked(true);
    cbHeaders->setChecked(params.Headers);
    cbQuoted->setChecked(params.Quoted);
    cbEncoding->setCurrentIndex(qBound(0, params.Encoding, 1));
    FillList(params.Items, CurrentKey());
}

// A relative name is resolved against the current directory. An empty name stays empty, which
// CheckDialogValues relies on to detect a missing name.
QString TFormCsvExport::FileName() const
{
    const QString name = WithDefaultExt(edFileName->FileName(), QStringLiteral("csv"));
    return name.isEmpty() ? name : QFileInfo(name).absoluteFilePath();
}

// Each failed check opens the page where the user can correct it. The question about replacing a
// file comes last, so it is asked only when everything else is in order.
bool TFormCsvExport::CheckDialogValues()
{
    const QString fileName = FileName();
    if (fileName.isEmpty()) {
        ErrorBox(QStringLiteral("Не задано имя файла!"));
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
    // Any answer but Yes, including closing the box, counts as a refusal.
    if (info.exists()
        && QueryBox(QStringLiteral("Файл \"%1\" уже существует.\nЗаменить его?")
                        .arg(QDir::toNativeSeparators(fileName)))
            != QMessageBox::Yes)
        return false;
    return true;
}

QStringList TFormCsvExport::ListHeaders() const
{
    return { QStringLiteral("Наименование столбца"), QStringLiteral("Физическое поле") };
}

void TFormCsvExport::ShowRowTexts(QTreeWidgetItem *item, const TExpColumn &column) const
{
    item->setText(1, column.PhysicalName);
}

QString TFormCsvExport::ParamFileFilter() const
{
    return QStringLiteral("Файлы параметров экспорта (*.exc)|*.exc|Все файлы (*.*)|*.*");
}

QString TFormCsvExport::ParamFileExt() const
{
    return QStringLiteral("exc");
}

QWidget *TFormCsvExport::FirstPageFocus() const
{
    return edFileName;
}

// RunCsvExport saves under the same format, and the two must stay equal or saved settings will not
// be found again. For owner "FormMain" and source "Orders" the section is
// EXPORT_CSV_FORMMAIN.ORDERS.
QString TFormCsvExport::SectionName() const
{
    return Source().SectionName(QStringLiteral("EXPORT_CSV_%1.%2"));
}

void TFormCsvExport::LoadSettings()
{
    TExpParamSection section(SettingsFileName(), SectionName());
    TCsvExportParams p = Params();
    LoadCsvExportParams(section, TExpParamOrigin::SettingsFile, true, p);
    ShowParams(p);
    cbSaveParams->setChecked(p.RestoreParameters);
    // Writes back changes that loading made to the section. LoadParamFile has no such step for a
    // file the user picked.
    section.Flush();
}

// The controls change only after the whole load has succeeded, so an exception from an unusable
// file leaves the dialog as it was.
void TFormCsvExport::LoadParamFile(const QString &fileName)
{
    TExpParamSection section(fileName, SectionName());
    TCsvExportParams p = Params();
    LoadCsvExportParams(section, TExpParamOrigin::ChosenFile, false, p);
    ShowParams(p);
}

void TFormCsvExport::SaveParamFile(const QString &fileName)
{
    TExpParamSection section(fileName, SectionName());
    SaveCsvExportParams(section, TExpParamOrigin::ChosenFile, Params());
}

// ---- entry operations ---------------------------------------------------------------------------

int ExportDataSetToCsv(
    TKDataSet *DataSet, IKDbSelection *Grid, QString &FileName, bool RestoreParameters)
{
    // A missing or closed dataset gives the same -1 as a cancelled dialog, with no message.
    if (!DataSet || !DataSet->Active())
        return -1;
    // The source is passed on by reference and must outlive both the dialog and the run, which
    // this local object does.
    TExpDataSetSource source(DataSet, Grid);
    return RunCsvExport(source, FileName, RestoreParameters);
}

int ExportListToCsv(QTreeWidget *ListView, QString &FileName, bool RestoreParameters)
{
    if (!ListView)
        return -1;
    TExpListSource source(ListView);
    return RunCsvExport(source, FileName, RestoreParameters);
}
