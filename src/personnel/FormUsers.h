#pragma once
// The register of the program's users ("Пользователи системы"), for administrators: accounts
// are added, edited and blocked (never deleted); a blocked account's row is pale red and takes
// no editor operation while it is current, an active one's is pale green. Every save and block
// is refused when it would duplicate a login or leave no active administrator.

#include "TmplQuery.h"

class TKQuery;

class TFormUsers : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormUsers(QWidget *parent = nullptr);
    ~TFormUsers() override;

    static constexpr int DeletedColor = 15395583; // 0xEAEAFF, pale red
    static constexpr int ActiveColor = 15400938; // 0xEAFFEA, pale green

    TKQuery *Users = nullptr; // owned by the window

    bool OpenData() override;

protected:
    void KDbEditorBeforeDelete(bool &Complete) override;
    void GridColumnsRebuilt() override;
    TGridColumnsLayout DesignedGridLayout() override;

private:
    void CreateUsersQuery();
    void DefineTools();
    void BuildInfoPanel();
    // The save of the current record breaks no rule of the accounts (raises the refusal).
    void CheckAccountRules() const;
};
