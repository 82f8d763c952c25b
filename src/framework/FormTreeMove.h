#pragma once
// The dialog that picks the target of a move in a read-only copy of a tree.

#include "DialogTemplate.h"
#include "KelTreeView.h"

class TFormTreeMove : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormTreeMove(QWidget *parent = nullptr);
    ~TFormTreeMove() override;

    // Copies the nodes of View whose type is in CopyTypes (a node of another type is left out
    // with its branch; so is the selected node's branch unless IncludeSelected) and preselects.
    void CopyTree(
        TKTreeView *View, bool IncludeSelected, TNodeTypes CopyTypes, TNodeTypes TargetTypes);

    TKTreeView *TreeView = nullptr; // owned by the dialog

private:
    void CopyBranch(TKTreeNode *source, TKTreeNode *target, TKTreeNode *skipped);
    void UpdateOkButton();

    TNodeTypes m_copyTypes = 0;
    TNodeTypes m_targetTypes = 0;
};

// The node of View the user chose as target, or null after Cancel.
TKTreeNode *SelectTargetNode(
    TKTreeView *View, bool IncludeSelected, TNodeTypes CopyTypes, TNodeTypes TargetTypes);
