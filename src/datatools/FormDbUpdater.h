#pragma once
// The group updater's dialog: one ticked or unticked row per available item with the item's
// caption and the value it will write; ticking a row switches its item on (an item without a
// value asks for one at once), "Свойства" opens the row's value dialog, "Очистить" switches every
// item off. The dialog works on the items themselves: the updater restores them on cancel.

#include "TmplEditors.h"

class QTreeWidgetItem;
class TKDUItem;
class TKDbUpdater;

class TFormDbUpdater : public TEditorsTemplate
{
    Q_OBJECT
public:
    explicit TFormDbUpdater(TKDbUpdater *updater, QWidget *parent = nullptr);
    ~TFormDbUpdater() override;

    QAction *EditItem = nullptr;
    QAction *ClearAll = nullptr;

    // One row for every available item, in the updater's order.
    void LoadItems();
    static TKDUItem *ItemOf(const QTreeWidgetItem *row);
    QTreeWidgetItem *RowOf(const TKDUItem *item) const;
    // The value dialog of the row below its caption column; true when confirmed.
    bool EditRow(QTreeWidgetItem *row);

private:
    void RowChanged(QTreeWidgetItem *row, int column);
    void RefreshRow(QTreeWidgetItem *row);
    // The check box follows the item without raising the change handler.
    void SetRowChecked(QTreeWidgetItem *row, bool checked);

    TKDbUpdater *m_updater; // not owned
    bool m_loading = false;
};
