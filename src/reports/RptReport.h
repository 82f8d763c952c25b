#pragma once
// The report object of the catalogue: a template with its name and tag, the engine with the
// window's datasets and variables, the export defaults, and the operations the catalogue asks
// of it — load and save a template from a stream or a file, show the report (parameters,
// preparation with the progress window, the preview) and design it.
//
// A template read from outside (a stream, a file) must be a template of this program whose every
// expression is in the language; one that is not is refused with a message naming it.

#include "RptDocument.h"
#include "RptEngine.h"
#include "RptTemplate.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QWidget;

class TKReport : public QObject
{
    Q_OBJECT
public:
    explicit TKReport(QObject *parent = nullptr);
    ~TKReport() override;

    TRptEngine &Engine() { return m_engine; }
    TRptReport &Template() { return m_template; }
    const TRptReport &Template() const { return m_template; }
    void SetTemplate(const TRptReport &report) { m_template = report; }

    QString ReportName() const { return m_name; }
    void SetReportName(const QString &name);
    int Tag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Where the export dialogs start and the file name they suggest (and the PDF's subject).
    QString ExportFolder;
    QString ExportFileName;

    // An empty report.
    void Clear();
    // Raises ERptFormatError (the message names the report).
    void LoadFromStream(const QByteArray &data);
    // The template in its stored form (compressed).
    QByteArray SaveToStream() const;
    // False without a report when the file is missing and that is not a failure; raises
    // ERptError for a file that cannot be read or is no sound template.
    bool LoadFromFile(const QString &fileName, bool failIfMissing);
    // Written whole or not at all; raises ERptError.
    void SaveToFile(const QString &fileName) const;

    // The parameters asked of the user (true also when there are none); false when cancelled.
    bool AskParameters(QWidget *parent);
    // Prepares the report with the progress window; null when the user stopped it. Raises
    // ERptError when it cannot be made.
    std::unique_ptr<TRptDocument> Prepare(const TRptPageSetup &page);
    // Asks the parameters, prepares and shows the preview; false when nothing was shown
    // (cancelled, or failed and reported).
    bool ShowReport(QWidget *parent);

    // The preview's edit action opens this (the catalogue sets it when reports may be designed);
    // the preview makes the report again afterwards.
    std::function<void(QWidget *previewWindow)> OnEdit;

private:
    TRptEngine m_engine;
    TRptReport m_template;
    QString m_name;
    int m_tag = 0;
    QHash<QString, QVariant> m_parameterValues; // given last, by parameter name
};
