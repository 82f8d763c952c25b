#pragma once
// The sort order's dialog ("Выбор направления сортировки..."): the order's columns in a list,
// each ascending or descending, added, removed and moved by the user; and the small dialog in
// which one column and its direction are chosen.

#include "DialogTemplate.h"
#include "TmplEditors.h"

class QComboBox;
class QRadioButton;
class QTreeWidgetItem;
class TKDbOrder;

class TFormDbOrder : public TEditorsTemplate
{
    Q_OBJECT
public:
    // Works on its own rows: the order changes only when the caller reads them back.
    explicit TFormDbOrder(TKDbOrder *order, QWidget *parent = nullptr);
    ~TFormDbOrder() override;

    QAction *AddItem = nullptr;
    QAction *DelItem = nullptr;
    QAction *ClearAll = nullptr;
    QAction *ResetAll = nullptr;
    QAction *MoveUp = nullptr;
    QAction *MoveDown = nullptr;
    QAction *RestoreOrder = nullptr;

    // Rows from an order string: one per part that names a field of the dataset.
    void LoadFromOrder(const QString &orderText);
    // The rows in list order as "name asc" / "name desc", joined by ", ".
    QString ReadOrder() const;

private:
    QTreeWidgetItem *RowOfField(const QString &fieldName) const;
    void SetRowDirection(QTreeWidgetItem *row, bool descending);
    bool AskUser(const QString &text) const;
    void RowsChanged();

    TKDbOrder *m_order; // not owned
};

class TFormDbOrderItem : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormDbOrderItem(QWidget *parent = nullptr);
    ~TFormDbOrderItem() override;

    QComboBox *cbField = nullptr;
    QRadioButton *rbAsc = nullptr;
    QRadioButton *rbDesc = nullptr;

    // The columns of the order's dataset, the given one preselected.
    void Prepare(TKDbOrder *order, const QString &fieldName, bool descending);
    // The chosen field's name; empty for none.
    QString FieldName() const;
    bool Descending() const;

private:
    void UpdateOkButton();
};
