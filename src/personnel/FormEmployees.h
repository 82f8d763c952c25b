#pragma once
// The register of employees ("Персонал"): the tree of teams on the left, the employees of the
// selected team and its sub-teams in the grid on the right. Numbers the rows, computes ages,
// colours rows by category and the status columns by status, names new teams from the
// program's template, asks the user's rights, and writes a history row for every save that
// changes an employee's team, category, post or status.

#include "TmplTree.h"

class TKQuery;
class TKTable;

class TFormEmployees : public TDbTreeQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormEmployees(QWidget *parent = nullptr);
    ~TFormEmployees() override;

    // Owned by the window.
    TKTable *Teams = nullptr;
    TKQuery *Employees = nullptr; // null when the program has no data module
    // The history of every employee, for the window's reports; closed until a report reads it.
    TKQuery *History = nullptr;

    bool OpenDetail(bool TreeShown, TKTreeNode *Node) override;
    void TreeVisibleChanged(bool Visible) override;
    bool OpenData() override;

    // The fields a clone takes over.
    static QString EmployeeCopiedFields();
    // The name of a new team with the id under the template (program setting 2030).
    static QString TeamName(const QString &nameTemplate, int id);

protected:
    void DetailBeforeDelete(const TRecordData *OldData, bool &Complete) override;
    void KDbEditorBeforeShowEditor(QDialog *Editor, TEditMode Mode, bool &Complete) override;
    // The default columns: which fields show, with their titles and alignment.
    void GridColumnsRebuilt() override;
    // Their designed order and widths.
    TGridColumnsLayout DesignedGridLayout() override;

private:
    void BuildInfoPanel();
    void DefineTools();
};
