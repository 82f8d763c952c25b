#pragma once
// Find in a list or a tree: the rows of a list view, or the nodes of a tree view, whose texts
// contain (or equal) a text are listed, and the picked one becomes the selected row or node.

#include "DialogTemplate.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QGroupBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TKSortListView;
class TKTreeView;

class TFormFind : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormFind(QWidget *parent = nullptr);
    ~TFormFind() override;

    QGroupBox *ParamsBox = nullptr;
    QLineEdit *edText = nullptr;
    QCheckBox *chCase = nullptr;
    QCheckBox *chWhole = nullptr;
    QLabel *lbResult = nullptr;
    QTreeWidget *ListView = nullptr;
    QPushButton *SearchBtn = nullptr;

    // The source searched; exactly one is set.
    void SetSource(TKSortListView *List);
    void SetSource(TKTreeView *Tree);
    void RunSearch();
    // The source row or node of the chosen result row; null for none.
    QTreeWidgetItem *ChosenSource() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FindState();
    void ListState();
    bool Matches(const QString &text) const;

    TKSortListView *m_list = nullptr; // not owned
    TKTreeView *m_tree = nullptr; // not owned
};

// The find dialog over the list; true when a row was chosen and is now the selected one.
bool FindInListView(TKSortListView *ListView);
// The same over the nodes of the tree.
bool FindInTreeView(TKTreeView *TreeView);
