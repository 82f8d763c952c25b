#pragma once
// The rows a user picked in a grid, as the record editor sees them: bookmarks of the grid's
// dataset. The styled grid implements the interface itself; TKDbGridSelection gives a plain
// QTableView over a TKDataSetModel the same abilities.

#include "DbTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QItemSelection;
class QTableView;
class TKDataSet;
class TKDataSetModel;

class IKDbSelection
{
public:
    virtual ~IKDbSelection() = default;

    // The object whose destruction ends this selection (the grid, or the adapter that lives as
    // long as the grid); users of the selection watch its destroyed() signal.
    virtual QObject *SelectionObject() = 0;
    // The dataset the bookmarks belong to; null while the grid shows none.
    virtual TKDataSet *SelectionDataSet() const = 0;

    // Several rows can be selected only in multi-select mode; switching it off clears them.
    virtual bool MultiSelect() const = 0;
    virtual void SetMultiSelect(bool on) = 0;

    // Always 0 outside multi-select mode.
    virtual int SelectedCount() const = 0;
    // In the order of the records in the dataset. A row deleted or filtered out since it was
    // picked is dropped once the grid has been told; until then it may still be listed.
    virtual QList<TBookmark> SelectedRows() const = 0;

    // Whether the dataset's current record is one of the selected rows.
    virtual bool CurrentRowSelected() const = 0;
    virtual void SetCurrentRowSelected(bool selected) = 0;

    virtual void ClearSelection() = 0;
    // Every record of the dataset (multi-select mode only).
    virtual void SelectAll() = 0;
    // Drops the rows that no longer exist or are no longer visible; true when one was dropped.
    virtual bool RefreshSelection() = 0;
};

// The selection of a QTableView whose model is a TKDataSetModel. The bookmarks are kept here, so
// that the selection survives a requery or a filter change of the dataset, which reset the view's
// own selection; the view shows them as selected rows. Owned by the view (QObject child).
class TKDbGridSelection : public QObject, public IKDbSelection
{
    Q_OBJECT
public:
    // The view's model must be a TKDataSetModel, set before (else the selection stays empty).
    // The adapter takes charge of the view's selection mode and of the model's cursor selection.
    explicit TKDbGridSelection(QTableView *view);
    ~TKDbGridSelection() override;

    QTableView *View() const;

    QObject *SelectionObject() override { return this; }
    TKDataSet *SelectionDataSet() const override;
    bool MultiSelect() const override { return m_multiSelect; }
    void SetMultiSelect(bool on) override;
    int SelectedCount() const override;
    QList<TBookmark> SelectedRows() const override;
    bool CurrentRowSelected() const override;
    void SetCurrentRowSelected(bool selected) override;
    void ClearSelection() override;
    void SelectAll() override;
    bool RefreshSelection() override;

private:
    TKDataSetModel *Model() const;
    void AttachModel();
    void ViewSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void BeginModelChange();
    void EndModelChange();
    // Shows the kept bookmarks as the view's selection.
    void ShowSelection();
    void SortRows();

    QPointer<QTableView> m_view; // not owned: the view owns this adapter
    QPointer<TKDataSetModel> m_model; // not owned
    QList<QMetaObject::Connection> m_modelConnections;
    QMetaObject::Connection m_selectionConnection;
    QList<TBookmark> m_rows;
    bool m_multiSelect = false;
    int m_modelChanging = 0; // nested model changes under way
    bool m_showing = false; // the view's selection is being set from m_rows
};
