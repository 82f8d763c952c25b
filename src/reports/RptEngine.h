#pragma once
// The report engine: prepares a template over the registered datasets into a document of pages.
//
// Datasets are registered under their component names (objectName()). The engine reads their
// visible rows by record index and never moves their cursors, so the windows that show them do
// not notice; a data band of range "current" prints the dataset's current record. A registered
// dataset that is closed is opened for the report (with every row read) and closed again after.
//
// Names in expressions are looked up in this order: the program's variables (the name=value
// list, matched ignoring case; their values are texts), the report's parameters, the report's
// variables, the system values. Totals: SUM, COUNT, AVG, MIN and MAX count the rows of a data
// band (the one named as their second argument, else the one their place implies: a group's
// header or footer its group, a data header or footer its band's run, a data band's own row its
// run so far, the report title and summary the whole report, the page footer the page). In
// headers and the title they are worked out ahead, over the rows still to come.
//
// Pagination: bands go down the page; one that does not fit starts a new page (page footer,
// new page, page header, column header, and the headers marked to repeat). A header is kept
// together with the first row after it. "Page" is the page number, "TotalPages" the count of
// pages, filled in once the report is finished.

#include "RptDocument.h"
#include "RptExpr.h"
#include "RptTemplate.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class TKDataSet;

class TRptEngine
{
public:
    TRptEngine();
    ~TRptEngine();
    TRptEngine(const TRptEngine &) = delete;
    TRptEngine &operator=(const TRptEngine &) = delete;

    // The datasets reports may read, under their component names (not owned).
    void SetDataSets(const QList<QPointer<TKDataSet>> &dataSets);
    QList<TKDataSet *> DataSets() const;
    TKDataSet *FindDataSet(const QString &name) const;
    // The program's variables: "name=value" lines.
    void SetVariables(const QStringList &lines);
    const QStringList &Variables() const { return m_variables; }
    // The value of the program's variable with that name (ignoring case); false when not there.
    bool FindVariable(const QString &name, QString &value) const;
    void SetReportName(const QString &name) { m_reportName = name; }
    const QString &ReportName() const { return m_reportName; }
    // The values of the report's parameters, by parameter name (as given by the user).
    void SetParameterValues(const QHash<QString, QVariant> &values) { m_parameters = values; }
    // The value of a parameter's default expression (NULL for none); raises ERptError.
    QVariant ParameterDefault(const TRptReport &report, const TRptParameter &parameter) const;

    // Called every few hundred rows with the rows printed so far; false stops the preparation
    // (Prepare raises EAbort then).
    std::function<bool(int rows)> OnProgress;

    // Raises ERptError with a Russian message naming the object, band or dataset that failed.
    std::unique_ptr<TRptDocument> Prepare(const TRptReport &report);
    // Compiles every expression against the datasets; the messages of what is wrong, empty when
    // the template is sound.
    QStringList Check(const TRptReport &report);

private:
    friend class TRptPrepare;
    QList<QPointer<TKDataSet>> m_dataSets;
    QStringList m_variables;
    QString m_reportName;
    QHash<QString, QVariant> m_parameters;
};
