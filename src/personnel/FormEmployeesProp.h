#pragma once
// The dialog of one employee: the page of the employee's data (personal data, identity
// document, addresses, team, category, post, status, dates and notes) and the page "История"
// with the employee's change history above the audit fields. Leaving the full name of a new
// employee warns when that name is already in the register; the free-text lists offer the most
// frequent values; the category, post and status can be picked from their dictionary windows.
//
// The register's editor binds DataSource to its employees dataset before the first show; the
// teams list comes from that dataset's lookup field "teams" unless SetTeamsDataSet gave one.

#include "DbAuditDialogTemplate.h"
#include "GridTools.h"
#include "UserData.h"

#include <QPointer>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;
class TDBEditDateTimePicker;
class TKDataSet;
class TKDataSource;
class TKDbComboBox;
class TKDbEdit;
class TKDbExportEditor;
class TKDbLookupComboBox;
class TKDbMemo;
class TKDbStyledGrid;
class TKQuery;
enum TEditMode : int;

class TFormEmployeesProp : public TDbAuditDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormEmployeesProp(QWidget *parent = nullptr);
    ~TFormEmployeesProp() override;

    // ---- children of the dialog, owned by it; the tab order is the order below ----
    TKDbEdit *deId = nullptr; // id, read-only
    TKDbEdit *deFio = nullptr; // fio; leaving it runs CheckFio
    TDBEditDateTimePicker *deBirthday = nullptr;
    TKDbEdit *deAge = nullptr; // age, read-only
    TKDbComboBox *deCitizens = nullptr;
    TKDbComboBox *deDocType = nullptr;
    TKDbEdit *deDocNumber = nullptr;
    TDBEditDateTimePicker *deDocDate = nullptr;
    TKDbEdit *deDocIssued = nullptr;
    TKDbEdit *dePhone1 = nullptr;
    TKDbEdit *deAddressDocs = nullptr;
    TKDbEdit *dePhone2 = nullptr;
    TKDbEdit *deAddressFact = nullptr;
    TKDbLookupComboBox *deCats = nullptr; // id_categories
    TKDbEdit *deTeamsId = nullptr; // id_teams as the team's number
    TKDbLookupComboBox *deTeams = nullptr; // id_teams by the team's name
    TKDbLookupComboBox *dePosts = nullptr; // id_posts
    TKDbLookupComboBox *deStates = nullptr; // id_states
    TKDbComboBox *deChannel = nullptr;
    TDBEditDateTimePicker *deDateIncoming = nullptr;
    TDBEditDateTimePicker *deDateHeader = nullptr;
    TDBEditDateTimePicker *deAttestation = nullptr;
    TKDbComboBox *deCrossAvg = nullptr;
    TKDbComboBox *deCrossMax = nullptr;
    TKDbMemo *deCommentsHrm = nullptr;
    TKDbComboBox *deReserveRecs = nullptr;
    TKDbComboBox *deLeaving = nullptr;
    TKDbComboBox *deClothings = nullptr;
    TKDbMemo *deNotes = nullptr;
    QToolButton *btnCats = nullptr;
    QToolButton *btnPosts = nullptr;
    QToolButton *btnStates = nullptr;

    // The history page.
    QLabel *lbHistory = nullptr;
    TKDbStyledGrid *dgHistory = nullptr;
    TKQuery *History = nullptr; // the employee's history rows
    TKDbExportEditor *edHistory = nullptr; // views a row, refuses every change
    QMenu *pmHistory = nullptr;
    QAction *HistoryProp = nullptr;
    QAction *HistoryGridTune = nullptr;

    // The lists of the lookup combos.
    TKDataSource *dsCats = nullptr;
    TKDataSource *dsPosts = nullptr;
    TKDataSource *dsStates = nullptr;
    TKDataSource *dsTeams = nullptr;

    // The register's teams (not owned), set before the first show; null: the teams of the
    // employees dataset's lookup field "teams".
    void SetTeamsDataSet(TKDataSet *teams);
    // The column views of the history grid (owned by the dialog through its object), null while
    // no layer provides it; its state is loaded at the first show and saved when the dialog goes.
    IKDbColumnViews *gtHistory() const { return m_gtHistory.get(); }
    void SetHistoryGridTuner(IKDbColumnViews *tool) { m_gtHistory.set(tool); }

    // The dictionary buttons: enabled while editing a field that is not read-only, with the
    // right to open the dictionary.
    void CheckButtons();
    // Warns when a new employee gets the full name of one already in the register.
    void CheckFio();
    // Focuses the first control of the page shown (only while the dialog is visible).
    void PageControlChange();
    // The enabled states of the history actions.
    void UpdateHistoryActions();

    // A full-name check still waiting for its turn runs before the values are checked.
    bool CheckDialogValues() override;

protected:
    void BeforePrepare(bool editing) override;
    void AfterPrepare(bool editing) override;
    void InitFormData() override;
    void DoneFormVariables() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildPropertyPage();
    void BuildHistoryPage();
    void SelectIntoLookup(TKDbLookupComboBox *combo, TObjectKind dictionary);
    void OpenHistory();
    void ApplyHistoryColumns();
    void HistoryPropExecute();
    void HistoryGridTuneExecute();
    void EdHistoryBeforeShowEditor(QDialog *editor, TEditMode mode);

    QPointer<TKDataSet> m_teams; // not owned
    TKDbToolSlot<IKDbColumnViews> m_gtHistory;
    QTimer *m_actionTimer = nullptr; // owned by the dialog
    bool m_fioCheckQueued = false;
};
