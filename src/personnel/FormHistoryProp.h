#pragma once
// One row of an employee's change history, shown read-only: its number, time, team, post,
// category, status and who made the change. Only "Закрыть" closes it.

#include "DbDialogTemplate.h"

class QLabel;
class TKDbEdit;

class TFormHistoryProp : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormHistoryProp(QWidget *parent = nullptr);
    ~TFormHistoryProp() override;

    // Children of the dialog, owned by it; every edit is disabled and read-only.
    QLabel *lbRecords = nullptr;
    QLabel *lbChanged = nullptr;
    QLabel *lbTeams = nullptr;
    QLabel *lbPosts = nullptr;
    QLabel *lbCats = nullptr;
    QLabel *lbStates = nullptr;
    QLabel *lbChanger = nullptr;
    TKDbEdit *deRecords = nullptr; // "id_records"
    TKDbEdit *deChanged = nullptr; // "changed"
    TKDbEdit *deTeams = nullptr; // "id_teams"
    TKDbEdit *dePosts = nullptr; // "posts"
    TKDbEdit *deCats = nullptr; // "categories"
    TKDbEdit *deStates = nullptr; // "states"
    TKDbEdit *deChanger = nullptr; // "changer"

protected:
    void InitFormData() override;
    // OK is never shown: a history row is not edited.
    void UpdateButtons() override;
};
