#pragma once
// What the employees register and the employee dialog share: the employees query with its
// client-side fields (row number, age, looked-up names and marking values), the formats the
// program settings give its fields, the status colouring of grid cells, and the history of each
// employee's team, category, post and status (table history).

#include <QDateTime>
#include <QString>
#include <QStringList>

class QColor;
class QObject;
class TBaseData;
class TKConnection;
class TKDataSet;
class TKDbColorGrid;
class TKField;
class TKQuery;
struct TCellFont;
struct TRecordData;
struct TSystemParameters;
enum TEditMode : int;

// ---- the employees query -------------------------------------------------------------------

// The columns of employees, in table order.
const QStringList &EmployeeColumns();

// A closed query "employees" with the base text "SELECT * FROM employees" on the module's
// connection: every column with its label, the calculated number and age, the names looked up
// from teams (not owned; the register's own dataset) and from the module's categories, posts,
// statuses and users, and the marking values of the category and the status. Its OnCalcFields
// computes number and age at the current moment; its AfterOpen applies the formats of the
// program settings (SystemParameters()). Raises EKadrixException without a module or teams.
TKQuery *CreateEmployeesQuery(QObject *owner, TKDataSet *teams, TBaseData *module);
// The same on the program's data module.
TKQuery *CreateEmployeesQuery(QObject *owner, TKDataSet *teams);

// Whole years between the birthday and now: the absolute difference in days (clock time, as
// the calendar counts it) divided by 365.25, truncated.
int EmployeeAge(const QDateTime &birthday, const QDateTime &now);
// The calculated fields of the row being calculated: number := RecNo, or 1 below 1; age from
// birthday at `now` (left empty for an empty birthday).
void CalcEmployeeFields(TKDataSet &dataSet, const QDateTime &now);

// The date fields' display format and edit mask, the passport and phone masks.
void ApplyEmployeesFormats(TKDataSet *employees, const TSystemParameters &params);

// The grid's cell-parameter event over employees or history: a cell of id_states or states
// that is not highlighted takes the status's background, text colour and added font style
// bits, each only when set (not empty, not -1), and only for a record that has a status.
void EmployeeStatusCellParams(TKDbColorGrid &Sender, TKField *Field, int RecIndex, TCellFont &AFont,
    QColor &Background, bool Highlight, bool MultiSelected);

// ---- the change history --------------------------------------------------------------------

// The fields whose change is recorded.
QString HistoryFieldList();

// A save in this mode calls for a history row: inserts and imports always; edits, moves and
// group changes when the team, category, post or status changed between the snapshots.
bool HistoryNeeded(TEditMode mode, const TRecordData *oldData, const TRecordData *newData);

// Appends the state of the saved employee (the snapshot after the save) to its history, numbered
// after its highest row; empty ids are written as NULL, the change time as a literal in the
// date format. A failure is reported ("Ошибка добавления записи в историю изменений!") and
// answers false; the employee's own save is not touched.
bool WriteHistoryRow(
    TKConnection *connection, const QString &dateFormat, const TRecordData *newData);
// With the date format of the data module that holds the connection (the default format of the
// connection options otherwise).
bool WriteHistoryRow(TKConnection *connection, const TRecordData *newData);

// Deletes every history row of the employee, without a question; false (after DeleteWhere's
// report) when they could not be deleted, so that the employee must stay.
bool DeleteEmployeeHistory(TKConnection *connection, int employeeId);

// A closed query "history" ("SELECT * FROM history") on the module's connection, read-only,
// with the labels of its columns and the names and marking values looked up as for employees.
// Raises EKadrixException without a module.
TKQuery *CreateHistoryQuery(QObject *owner, TBaseData *module);
// A closed, read-only query "history" of every history row with the employee's name (fio) and
// the names of the team (looked up in teams, not owned), category, post, status and the user who
// made the change: the history the employees register offers its reports.
TKQuery *CreateHistoryReportQuery(QObject *owner, TKDataSet *teams, TBaseData *module);
// The text that reads one employee's history in the order of its numbers.
QString HistorySql(int employeeId);
