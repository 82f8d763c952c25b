#pragma once
// The Excel export: the dialog that sets up the sheet and its columns, and the two entry
// operations that show it and write the workbook (a real .xlsx file), which then opens in the
// user's spreadsheet program.

#include "ExpDialog.h"
#include "ExpExcelSheet.h"

class IKDbSelection;
class QComboBox;
class QPlainTextEdit;
class QSpinBox;
class TKDataSet;
class TKFileNameEdit;

class TFormExpExcel : public TExpDialogTemplate
{
    Q_OBJECT
public:
    // The initial parameters give the title, notes, sheet name, orientation and font size.
    TFormExpExcel(TExpSource &source, const TExcelExportParams &initial, bool restoreParameters,
        QWidget *parent = nullptr);

    // Children of the dialog, owned by it.
    QLabel *lbTitle = nullptr;
    QLineEdit *edTitle = nullptr;
    QLabel *lbNotes = nullptr;
    QPlainTextEdit *mmNotes = nullptr;
    QCheckBox *cbCreateTime = nullptr;
    QLabel *lbSheetName = nullptr;
    QLineEdit *edSheetName = nullptr;
    QLabel *lbOrientation = nullptr;
    QComboBox *cbOrientation = nullptr;
    QLabel *lbFontSize = nullptr;
    QSpinBox *seFontSize = nullptr;
    QLabel *lbFileName = nullptr;
    TKFileNameEdit *edFileName = nullptr;
    QPushButton *btnProperties = nullptr;
    QAction *Properties = nullptr;

    // The parameters as the dialog shows them, and the dialog showing parameters.
    TExcelExportParams Params() const;
    void ShowParams(const TExcelExportParams &params);
    // The workbook's file, with ".xlsx" added when the name has no extension.
    QString FileName() const;

    // The properties of the current row ("Параметры поля"); true after OK.
    bool EditProperties();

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

// The export of a dataset's records (the grid may be absent; it gives the columns and the
// selection). Orientation is the initial index of the orientation list. True when the workbook
// was written.
bool ExportDataSetToExcel(TKDataSet *DataSet, IKDbSelection *Grid, const QString &Title,
    bool RestoreParameters, int Orientation, const QString &Notes, const QString &Attribution,
    const QString &SheetName);
// The export of a list view's rows.
bool ExportListToExcel(QTreeWidget *ListView, const QString &Title, const QString &SheetName,
    bool RestoreParameters, int Orientation, const QString &Notes, const QString &Attribution);

// Opens a written workbook in the user's spreadsheet program; a failure is a message, not an
// error of the export. False when it could not be opened.
bool OpenExportedFile(const QString &fileName);
