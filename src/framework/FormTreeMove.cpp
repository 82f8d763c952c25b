/*
 * Shows a filtered copy of a tree and returns the node of the original tree that the user picked
 * in it. SelectTargetNode runs the whole path: CopyTree fills the dialog's own tree through the
 * recursive CopyBranch, UpdateOkButton lets OK through for target types, and the choice is mapped
 * back to the source view by node type and id. The two type sets are kept in members because
 * copying and later selection changes both read them.
 */
#include "FormTreeMove.h"

#include "AppHelpers.h"

#include <QPushButton>
#include <QVBoxLayout>

TFormTreeMove::TFormTreeMove(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormTreeMove"));
    setWindowTitle(QStringLiteral("Переместить в..."));
    SetHelpKeyword(QStringLiteral("IDH_TREEMOVE"));
    OkBtn->setToolTip(QStringLiteral("Переместить запись в выделенную группу"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    TreeView = new TKTreeView(ClientArea());
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->SetAutoExpMode(emAll);
    layout->addWidget(TreeView);
    connect(TreeView, &TKTreeView::NodeChanged, this, [this] { UpdateOkButton(); });
    // A double click goes through the button, so it obeys the same target-type check as OK.
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (OkBtn->isEnabled())
            OkBtn->click();
    });
    resize(340, 420);
}

TFormTreeMove::~TFormTreeMove() = default;

void TFormTreeMove::CopyBranch(TKTreeNode *source, TKTreeNode *target, TKTreeNode *skipped)
{
    // Leaving here drops the children too, whatever their own types. Skipping the moved node's
    // branch keeps it from being offered as a target inside itself.
    if (source == skipped || !ntInSet(m_copyTypes, TKTreeView::GetNodeType(source)))
        return;
    const TKTreeView *view = TKTreeView::ViewOf(source);
    TKTreeNode *copy = TreeView->AddNode(target, TKTreeView::GetNodeType(source), source->text(0),
        view->NodeSelImage(source), view->NodeNrmImage(source), TKTreeView::GetNodeId(source));
    for (int i = 0; i < source->childCount(); ++i)
        CopyBranch(source->child(i), copy, skipped);
}

void TFormTreeMove::CopyTree(
    TKTreeView *View, bool IncludeSelected, TNodeTypes CopyTypes, TNodeTypes TargetTypes)
{
    m_copyTypes = CopyTypes;
    m_targetTypes = TargetTypes;
    TreeView->clear();
    // Without a source the tree stays empty and OK is disabled.
    if (!View) {
        UpdateOkButton();
        return;
    }
    TreeView->SetImages(View->Images());
    TKTreeNode *selected = View->Selected();
    StartWait();
    View->BeginUpdate();
    TreeView->BeginUpdate();
    // unsorted while copying: the copy keeps the order of the view
    TreeView->SetSortMode(stNone);
    for (int i = 0; i < View->topLevelItemCount(); ++i)
        CopyBranch(View->topLevelItem(i), nullptr, IncludeSelected ? nullptr : selected);
    TreeView->SetSortMode(View->SortMode());
    TreeView->ExpandNodes(emAll);
    TreeView->EndUpdate();
    View->EndUpdate();
    StopWait();
    // The copy has node objects of its own, so the selected node is looked up by type and id. If
    // it was left out, the first top-level node is taken; an empty copy gives null.
    TKTreeNode *preselect = nullptr;
    if (IncludeSelected && selected)
        preselect = TreeView->FindNode(
            ntFlag(TKTreeView::GetNodeType(selected)), TKTreeView::GetNodeId(selected));
    if (!preselect)
        preselect = TreeView->topLevelItemCount() > 0 ? TreeView->topLevelItem(0) : nullptr;
    TreeView->SetSelected(preselect);
    // Called directly so that OK matches the new target types even if the selection reports no
    // change.
    UpdateOkButton();
}

void TFormTreeMove::UpdateOkButton()
{
    TKTreeNode *node = TreeView->Selected();
    OkBtn->setEnabled(node && ntInSet(m_targetTypes, TKTreeView::GetNodeType(node)));
}

TKTreeNode *SelectTargetNode(
    TKTreeView *View, bool IncludeSelected, TNodeTypes CopyTypes, TNodeTypes TargetTypes)
{
    if (!View)
        return nullptr;
    TFormTreeMove form(View->window());
    form.CopyTree(View, IncludeSelected, CopyTypes, TargetTypes);
    if (form.exec() != QDialog::Accepted)
        return nullptr;
    TKTreeNode *chosen = form.TreeView->Selected();
    if (!chosen)
        return nullptr;
    // The chosen node belongs to the dialog's copy and dies with it, so its counterpart in View is
    // returned.
    return View->FindNode(ntFlag(TKTreeView::GetNodeType(chosen)), TKTreeView::GetNodeId(chosen));
}
