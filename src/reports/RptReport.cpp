/*
 * Holds one report template with the parameter values given for it, and turns them into a prepared
 * document or a preview window. A template read from a stream or a file is parsed and its
 * expressions checked before it replaces the held one. ShowReport runs the whole chain:
 * AskParameters, then Prepare, then the preview, which calls Prepare again for a changed page
 * setup or after an edit. The values accepted last are passed to the engine at each preparation
 * and fill the next dialog, until a load or Clear drops them.
 */
#include "RptReport.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormProgress.h"
#include "KDataSet.h"
#include "RptFormat.h"
#include "RptParams.h"
#include "RptPreview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// The biggest template file read: the stored form's own limit.
constexpr qint64 kMaxTemplateFile = kRptMaxStoredBytes;

} // namespace

TKReport::TKReport(QObject *parent)
    : QObject(parent)
{ }

TKReport::~TKReport() = default;

void TKReport::SetReportName(const QString &name)
{
    m_name = name;
    m_engine.SetReportName(name);
}

void TKReport::Clear()
{
    m_template = TRptReport();
    m_parameterValues.clear();
}

void TKReport::LoadFromStream(const QByteArray &data)
{
    // Both steps can throw, so they work on a local report: after a refusal the held template and
    // its parameter values are as before.
    TRptReport report = ReadReportTemplate(data, m_name);
    CheckReportExpressions(report, m_name);
    m_template = report;
    // Values are kept by name, so one given for the old template would otherwise fill a parameter
    // of the same name in the new one.
    m_parameterValues.clear();
}

QByteArray TKReport::SaveToStream() const
{
    return WriteReportTemplate(m_template);
}

bool TKReport::LoadFromFile(const QString &fileName, bool failIfMissing)
{
    QFile file(fileName);
    if (!file.exists()) {
        if (!failIfMissing)
            return false;
        throw ERptError(
            QStringLiteral("Файл \"%1\" не найден!").arg(QDir::toNativeSeparators(fileName)));
    }
    if (!file.open(QIODevice::ReadOnly))
        throw ERptError(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    if (file.size() > kMaxTemplateFile)
        throw ERptFormatError(QStringLiteral("Шаблон отчета \"%1\": больше %2 МБ")
                                  .arg(QFileInfo(fileName).fileName())
                                  .arg(kMaxTemplateFile / 1024 / 1024));
    // The read has its own bound because the file may grow after the size check. The extra byte
    // keeps an oversized file from looking like one of exactly the permitted size.
    const QByteArray data = file.read(kMaxTemplateFile + 1);
    // Errors in the template are reported under the file's name; the report's own name is not
    // changed by loading.
    const QString name = QFileInfo(fileName).fileName();
    TRptReport report = ReadReportTemplate(data, name);
    CheckReportExpressions(report, name);
    m_template = report;
    m_parameterValues.clear();
    return true;
}

void TKReport::SaveToFile(const QString &fileName) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so an exception
    // before that leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ERptError(QStringLiteral("Не удалось создать файл \"%1\": %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    // Like every file the program writes for the user: readable by the user alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray data = SaveToStream();
    // A short write skips commit, and the temporary file is discarded when the object goes out of
    // scope.
    if (file.write(data) != data.size() || !file.commit())
        throw ERptError(QStringLiteral("Ошибка записи файла \"%1\": %2")
                            .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

bool TKReport::AskParameters(QWidget *parent)
{
    if (m_template.Parameters.isEmpty())
        return true;
    QHash<QString, QVariant> values;
    for (const TRptParameter &p : m_template.Parameters) {
        // A value accepted earlier wins over the default expression, which is then not evaluated
        // at all.
        if (m_parameterValues.contains(p.Name)) {
            values.insert(p.Name, m_parameterValues.value(p.Name));
            continue;
        }
        try {
            values.insert(p.Name, m_engine.ParameterDefault(m_template, p));
        } catch (const std::exception &e) {
            HandleExcept(e, this,
                QStringLiteral("Ошибка вычисления значения параметра \"%1\"!").arg(p.Name));
            // A default that cannot be computed is reported but does not stop the report: the
            // dialog opens with this parameter empty.
            values.insert(p.Name, QVariant());
        }
    }
    TFormRptParams dialog(m_template.Parameters, values, parent);
    dialog.CreateForm();
    {
        // A dialog of its own is shown, never under the hour-glass.
        SuspendWait();
        const int result = dialog.exec();
        ResumeWait();
        if (result != QDialog::Accepted)
            return false;
    }
    // Reached only on acceptance, so a cancelled dialog leaves the earlier values in force.
    m_parameterValues = dialog.Values();
    return true;
}

std::unique_ptr<TRptDocument> TKReport::Prepare(const TRptPageSetup &page)
{
    // The page setup goes into a copy, so a sheet tried in the preview does not change the
    // template that is saved or designed.
    TRptReport report = m_template;
    report.Page = page;
    // The rows the report reads, for the gauge.
    int total = 0;
    // A dataset used by two bands is counted for both, and one that is not active adds nothing, so
    // the total is an estimate.
    for (const TRptDataBand *data : AllDataBands(report)) {
        if (TKDataSet *ds = m_engine.FindDataSet(data->DataSet); ds && ds->Active())
            total += ds->LoadedRecordCount();
    }
    m_engine.SetParameterValues(m_parameterValues);
    // A progress window that is already open belongs to the caller: it is used here but left open.
    const bool own = !ProgressShown();
    if (own)
        ShowProgress(
            QStringLiteral("Подготовка отчета \"%1\"...").arg(m_name), qMax(1, total), true);
    // The callback's result tells whether to go on; with no progress window there is nothing to
    // cancel, so it is true.
    m_engine.OnProgress = [total](int rows) {
        if (!ProgressShown())
            return true;
        // The position is held within the range: with a total of 120, row 150 shows as 120; with a
        // total of 0 the range is 1 and the position stops there.
        SetProgressPosition(qMin(rows, qMax(1, total)));
        return !ProgressCancelled();
    };
    TBusyStatus status(QStringLiteral("Подготовка отчета..."));
    std::unique_ptr<TRptDocument> doc;
    try {
        doc = m_engine.Prepare(report);
    } catch (const EAbort &) {
        // The engine outlives this call, so the callback is removed on each way out; otherwise a
        // later run would report against an old total.
        m_engine.OnProgress = nullptr;
        if (own)
            CloseProgress();
        return nullptr;
    } catch (...) {
        m_engine.OnProgress = nullptr;
        if (own)
            CloseProgress();
        throw;
    }
    m_engine.OnProgress = nullptr;
    if (own)
        CloseProgress();
    return doc;
}

bool TKReport::ShowReport(QWidget *parent)
{
    if (!AskParameters(parent))
        return false;
    std::unique_ptr<TRptDocument> doc;
    try {
        doc = Prepare(m_template.Page);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка подготовки отчета \"%1\"!").arg(m_name));
        return false;
    }
    // Null means the user stopped the preparation, so there is no error to report.
    if (!doc)
        return false;
    TFormRptPreview preview(parent);
    preview.CreateForm();
    preview.ExportFolder = ExportFolder;
    preview.ExportFileName = ExportFileName.isEmpty() ? m_name : ExportFileName;
    preview.Subject = m_name;
    preview.PageSetup = m_template.Page;
    // This callback and the edit one hold plain references to the report and the preview, which
    // both exist for as long as exec runs.
    preview.OnPageSetup = [this](const TRptPageSetup &setup) { return Prepare(setup); };
    if (OnEdit) {
        preview.OnEdit = [this, &preview] {
            OnEdit(&preview);
            // The report as the designer left it.
            try {
                preview.PageSetup = m_template.Page;
                // A stopped or failed preparation leaves the previous document in the preview.
                if (auto again = Prepare(m_template.Page))
                    preview.SetDocument(std::move(again));
            } catch (const std::exception &e) {
                HandleExcept(
                    e, this, QStringLiteral("Ошибка подготовки отчета \"%1\"!").arg(m_name));
            }
        };
    }
    preview.SetDocument(std::move(doc));
    SuspendWait();
    preview.exec();
    ResumeWait();
    preview.DestroyForm();
    return true;
}
