#pragma once
// The grouping parameters: the ordered columns to group by and the ordered result columns (a
// number field with a function), each list with "Добавить", "Удалить" (after a question),
// "Вверх" and "Вниз". "Продолжить" needs rows in both lists.

#include "DialogTemplate.h"
#include "GroupParams.h"

class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TKDataSet;
class TKSortListView;

class TFormGroupPrm : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormGroupPrm(QWidget *parent = nullptr);
    ~TFormGroupPrm() override;

    // Children, owned by the dialog.
    QLabel *lbGroups = nullptr;
    TKSortListView *lvGroups = nullptr;
    QPushButton *btnGroupAdd = nullptr;
    QPushButton *btnGroupDelete = nullptr;
    QPushButton *btnGroupUp = nullptr;
    QPushButton *btnGroupDown = nullptr;
    QLabel *lbResults = nullptr;
    TKSortListView *lvResults = nullptr;
    QPushButton *btnResultAdd = nullptr;
    QPushButton *btnResultDelete = nullptr;
    QPushButton *btnResultUp = nullptr;
    QPushButton *btnResultDown = nullptr;

    // The dataset whose fields are offered (not owned).
    void SetDataSet(const TKDataSet *dataSet) { m_dataSet = dataSet; }
    void SetParams(const TGroupingParams &params);
    TGroupingParams Params() const;

    bool CheckDialogValues() override;

private:
    QTreeWidgetItem *AddGroupRow(const QString &fieldName, const QString &displayName);
    QTreeWidgetItem *AddResultRow(
        const QString &fieldName, const QString &displayName, int function);
    void AddGroupClick();
    void AddResultClick();
    void DeleteClick(TKSortListView *list);
    void MoveClick(TKSortListView *list, int step);
    void UpdateButtons();

    const TKDataSet *m_dataSet = nullptr; // not owned
};
