#pragma once
// What the Excel and CSV export dialogs share: two pages (the export's own parameters, and the
// list of columns "Столбцы таблицы"), the choice of records with their count, the box that keeps
// the parameters in the settings file, and the "Параметры" button whose menu loads and saves
// parameter files.
//
// The column list has a check box per row (ticking a row gathers the ticked rows at the top and
// keeps the row in view), "Вверх" (Ctrl+Up) and "Вниз" (Ctrl+Down) swap the selected row with
// its neighbour. Each row carries its whole column description; ListColumns() reads it back.

#include "DialogTemplate.h"
#include "ExpColumns.h"
#include "KelListView.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TExpDialogTemplate : public TDialogTemplate
{
    Q_OBJECT
public:
    // The source must outlive the dialog.
    TExpDialogTemplate(TExpSource &source, bool restoreParameters, QWidget *parent = nullptr);
    ~TExpDialogTemplate() override;

    TExpSource &Source() const { return m_source; }
    bool RestoreParameters() const { return m_restoreParameters; }

    // Children of the dialog, owned by it.
    QTabWidget *PageControl = nullptr;
    QWidget *tsParams = nullptr; // the first page; its caption and controls are the dialog's
    QWidget *tsColumns = nullptr;
    QLabel *lbColumns = nullptr;
    TKSortListView *lvColumns = nullptr; // check boxes, rows keyed by their source index
    QPushButton *btnUp = nullptr;
    QPushButton *btnDown = nullptr;
    QGroupBox *gbRecords = nullptr;
    QRadioButton *rbSelected = nullptr;
    QRadioButton *rbAll = nullptr;
    QLabel *lbCount = nullptr;
    QLineEdit *edCount = nullptr;
    QCheckBox *cbSaveParams = nullptr;
    QPushButton *btnParams = nullptr;
    QMenu *ParamsMenu = nullptr;
    QAction *MoveUp = nullptr;
    QAction *MoveDown = nullptr;
    QAction *LoadParams = nullptr;
    QAction *SaveParams = nullptr;

    TExpSendMode SendMode() const;
    // The number of records of the chosen mode, as counted when the dialog opened.
    int SendCount() const;
    int AllCount() const { return m_allCount; }
    int SelectedCount() const { return m_selectedCount; }

    // The rows as the list shows them now.
    TExpColumns ListColumns() const;
    // Shows the rows; the row with the source index (or else the first) becomes current.
    void FillList(const TExpColumns &columns, int currentKey = -1);
    // The source index of the current row, -1 without one.
    int CurrentKey() const;
    // A row's description, and a row changed to another (not a tick of the user's).
    TExpColumn RowColumn(const QTreeWidgetItem *item) const;
    void SetRow(QTreeWidgetItem *item, const TExpColumn &column);

    // The dialog's opening steps: the counts and the mode, the column list, the remembered
    // parameters (when kept), the ticked rows at the top, the first row current.
    void Prepare();

protected:
    // The captions of the list's columns; the first holds the check box and the caption.
    virtual QStringList ListHeaders() const = 0;
    // The texts of a row's other columns.
    virtual void ShowRowTexts(QTreeWidgetItem *item, const TExpColumn &column) const = 0;
    // The parameter file dialog's filter and extension.
    virtual QString ParamFileFilter() const = 0;
    virtual QString ParamFileExt() const = 0;
    // The widget that takes the focus on the first page.
    virtual QWidget *FirstPageFocus() const = 0;
    // Opening with the settings file's section (when kept): loads it into the dialog's state.
    virtual void LoadSettings() = 0;
    // A chosen parameter file: loads it (raising when refused) or saves into it.
    virtual void LoadParamFile(const QString &fileName) = 0;
    virtual void SaveParamFile(const QString &fileName) = 0;

    // The settings file, and this dialog's section there and in parameter files.
    QString SettingsFileName() const;
    virtual QString SectionName() const = 0;

    void showEvent(QShowEvent *event) override;
    // Space ticks the current row whichever of its cells is current.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ItemChanged(QTreeWidgetItem *item, int column);
    void GatherTicked(int keepKey);
    void ShowCount();
    void UpdateActions();
    void LoadParamsExecute();
    void SaveParamsExecute();
    QString ChooseParamFile(bool save);
    void PageChanged(int index);

    TExpSource &m_source;
    bool m_restoreParameters;
    int m_allCount = 0;
    int m_selectedCount = 1;
    bool m_filling = false;
};
