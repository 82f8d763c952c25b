#pragma once
// The CSV export ("Экспорт в CSV-файл"): the dialog that takes the file, the separator, the
// header line, quoting, encoding, the records and the columns, and the two entry operations that
// show it and write the file.

#include "ExpCsvFile.h"
#include "ExpDialog.h"

class IKDbSelection;
class QComboBox;
class TKDataSet;
class TKFileNameEdit;

class TFormCsvExport : public TExpDialogTemplate
{
    Q_OBJECT
public:
    TFormCsvExport(TExpSource &source, const QString &fileName, bool restoreParameters,
        QWidget *parent = nullptr);

    // Children of the dialog, owned by it.
    QLabel *lbFileName = nullptr;
    TKFileNameEdit *edFileName = nullptr;
    QGroupBox *rgDivider = nullptr;
    QRadioButton *rbDivider[3] = {};
    QCheckBox *cbHeaders = nullptr;
    QCheckBox *cbQuoted = nullptr;
    QLabel *lbEncoding = nullptr;
    QComboBox *cbEncoding = nullptr;

    TCsvExportParams Params() const;
    void ShowParams(const TCsvExportParams &params);
    // The file, with ".csv" added when the name has no extension.
    QString FileName() const;

    bool CheckDialogValues() override;

protected:
    QStringList ListHeaders() const override;
    void ShowRowTexts(QTreeWidgetItem *item, const TExpColumn &column) const override;
    QString ParamFileFilter() const override;
    QString ParamFileExt() const override;
    QWidget *FirstPageFocus() const override;
    void LoadSettings() override;
    void LoadParamFile(const QString &fileName) override;
    void SaveParamFile(const QString &fileName) override;
    QString SectionName() const override;
};

// The export of a dataset's records (the grid may be absent). FileName comes in as the proposed
// name and goes back as the file written. The number of data lines written, or -1 when the
// dialog was cancelled, the export was cancelled or the file failed (nothing is then left under
// the name).
int ExportDataSetToCsv(
    TKDataSet *DataSet, IKDbSelection *Grid, QString &FileName, bool RestoreParameters);
// The export of a list view's rows.
int ExportListToCsv(QTreeWidget *ListView, QString &FileName, bool RestoreParameters);
