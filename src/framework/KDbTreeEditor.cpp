/*
 * Inserts, copies, edits, moves and deletes the records behind a tree and keeps its nodes in step
 * with them. Apart from deletion, each operation does its record work inside RunOperation, under a
 * TRecordScope, and touches the tree only when the record has really been posted. Node texts,
 * images and ids are read from the dataset's current record, so the order matters: bring the
 * dataset to the right record, post, then update the node. The event handlers can replace each
 * text or image before it reaches the tree.
 */
#include "KDbTreeEditor.h"

#include "EditorSupport.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KDbTreeLoader.h"
#include "KField.h"

#include <QDialog>

using namespace KDbEditorTexts;

namespace {

// The update bracket of a tree for one block.
class TTreeUpdate
{
public:
    // A null view is accepted and makes the bracket do nothing. The destructor closes the update
    // on every way out of the block, exceptions included.
    explicit TTreeUpdate(TKTreeView *view)
        : m_view(view)
    {
        if (m_view)
            m_view->BeginUpdate();
    }
    ~TTreeUpdate()
    {
        if (m_view)
            m_view->EndUpdate();
    }
    // A copy would call EndUpdate a second time for a single BeginUpdate.
    TTreeUpdate(const TTreeUpdate &) = delete;
    TTreeUpdate &operator=(const TTreeUpdate &) = delete;

private:
    TKTreeView *m_view;
};

} // namespace

TKDbTreeEditor::TKDbTreeEditor(QObject *owner)
    : TKDbCustomEditor(owner)
{ }

TKDbTreeEditor::~TKDbTreeEditor() = default;

void TKDbTreeEditor::DoCreateNewNode(const TRecordData *ParentData, bool &Complete)
{
    // The handler can set Complete to false; without a handler it keeps its value.
    if (OnCreateNewNode)
        OnCreateNewNode(this, ParentData, etInsert, GetEditTag(etInsert), Complete);
}

// ---- texts and images ----------------------------------------------------------------------

int TKDbTreeEditor::GetNodeImage(bool Selected)
{
    // The configured image is only the default; the handler receives it by reference and may put
    // another in its place. The name, note and text getters work the same way.
    int value = Selected ? m_selImage : m_nrmImage;
    if (OnGetImage)
        OnGetImage(this, Selected, value);
    return value;
}

QString TKDbTreeEditor::FieldText(const QString &fieldName) const
{
    // No dataset, no field name or an unknown field all give an empty text rather than an error.
    if (DataSet() && !fieldName.isEmpty())
        if (const TKField *field = DataSet()->FindField(fieldName))
            return field->DisplayText();
    return QString();
}

QString TKDbTreeEditor::GetNodeName()
{
    QString value = FieldText(m_nameFieldName);
    if (OnGetName)
        OnGetName(this, value);
    return value;
}

QString TKDbTreeEditor::GetNodeNote()
{
    QString value = FieldText(m_notesFieldName);
    if (OnGetNote)
        OnGetNote(this, value);
    return value;
}

QString TKDbTreeEditor::GetNodeText()
{
    const QString name = GetNodeName();
    // Trimming keeps a blank note from producing empty brackets: "Pump" with " old " becomes "Pump
    // (old)", with "  " it stays "Pump".
    const QString notes = GetNodeNote().trimmed();
    QString value = notes.isEmpty() ? name : name + QLatin1String(" (") + notes + QLatin1Char(')');
    if (OnGetText)
        OnGetText(this, value);
    return value;
}

void TKDbTreeEditor::LocateNode(const TKTreeNode *Node)
{
    CheckDataSet();
    const int id = TKTreeView::GetNodeId(Node);
    // Saves the search when the dataset already stands on the record. An id of -1 is not accepted
    // as a match and goes through LocateKey.
    if (GetKeyValue() == id && HasRecords() && id != -1)
        return;
    // Failure throws instead of returning, so the code after a call can count on standing on the
    // node's record.
    if (!LocateKey(id))
        throw EKDbEditorError(QStringLiteral("Запись с id=%1 в наборе данных \"%2\" не найдена!")
                                  .arg(id)
                                  .arg(DataSet()->objectName()));
}

TKTreeNode *TKDbTreeEditor::AddCurrentNode(
    TKTreeView *View, TKTreeNode *Parent, TNodeType NodeType, TEditMode Mode)
{
    if (!View)
        return nullptr;
    const TTreeUpdate update(View);
    // Text, images and id all come from the current record, so the caller has to be on the new
    // record when it calls this.
    TKTreeNode *node = View->AddNode(
        Parent, NodeType, GetNodeText(), GetNodeImage(true), GetNodeImage(false), GetKeyValue());
    if (Parent)
        Parent->setExpanded(true);
    View->SetSelected(node);
    if (OnAfterUpdateNode)
        OnAfterUpdateNode(this, node, Mode);
    // Sorting comes after the handler, so that changes it makes to the node are taken into
    // account.
    View->SortNodes();
    return node;
}

// ---- operations ----------------------------------------------------------------------------

bool TKDbTreeEditor::InsertNode(
    TKDbTreeLoader *Loader, TKTreeNode *Parent, TNodeType NodeType, const TRecordData *ParentData)
{
    // The loader's tree has precedence here, while CopyNode asks the node first. If no view is
    // found the record is still added, only without a node.
    TKTreeView *view = Loader ? Loader->TreeView() : TKTreeView::ViewOf(Parent);
    return AddRecordNode(view, Parent, NodeType, nullptr, ParentData, true);
}

bool TKDbTreeEditor::CopyNode(TKDbTreeLoader *Loader, TKTreeNode *Node, bool ShowEditorForm)
{
    TKTreeView *view = TKTreeView::ViewOf(Node);
    if (!view && Loader)
        view = Loader->TreeView();
    // The copy becomes a sibling of the original, with the same parent and node type. The source
    // is a local whose address is passed on, which holds because AddRecordNode uses it only during
    // the call.
    const TTreeCopySource source { Node };
    return AddRecordNode(view, Node ? Node->parent() : nullptr, TKTreeView::GetNodeType(Node),
        &source, nullptr, ShowEditorForm);
}

bool TKDbTreeEditor::AddRecordNode(TKTreeView *View, TKTreeNode *Parent, TNodeType NodeType,
    const TTreeCopySource *Copy, const TRecordData *ParentData, bool ShowEditorForm)
{
    // only an operation that shows its form waits for an idle program
    bool Complete = !ShowEditorForm || NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    const TWaitLevel level;
    ShowPrepareStatus();
    TCopyBuffer Buffer;
    bool posted = false;
    RunOperation(this, etInsert, Complete, ShowEditorForm, kInsertError, [&] {
        TRecordScope record(this, kInsertError, etInsert, Complete);
        // The buffer is filled from the current record, so the original is located first, and it
        // is read before BeginNewRecord starts the new one.
        if (Copy)
            LocateNode(Copy->Original);
        if (ShowEditorForm)
            record.Dialog = CreateEditor();
        if (Copy)
            FillCopyBuffer(Buffer);
        BeginNewRecord(record, etInsert, TKTreeView::GetNodeId(Parent), Complete);
        if (Copy)
            PasteCopyBuffer(Buffer);
        else
            DoCreateNewNode(ParentData, Complete);
        // Taken before posting: a node is added only if the dataset was editing here, is no longer
        // editing afterwards, and Complete is still true. A record that had already left editing
        // by this point therefore gets no node.
        const bool editing = IsEditing();
        if (!ShowEditorForm) {
            PostRecord(record.Dialog, nullptr, etInsert, Complete, false);
            posted = editing && Complete && !IsEditing();
        } else if (ShowAndPost(record.Dialog, nullptr, etInsert, Complete, true, kInsertError)) {
            posted = editing && Complete && !IsEditing();
        }
        record.Finish();
        if (posted)
            AddCurrentNode(View, Parent, NodeType, etInsert);
    });
    ClearCopyBuffer(Buffer);
    // Complete alone can be true with nothing posted, so both are needed to report a new record.
    return Complete && posted;
}

bool TKDbTreeEditor::EditNode(TKDbTreeLoader *Loader, TKTreeNode *Node, bool AllowEdit)
{
    bool Complete = NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    TKTreeView *view = TKTreeView::ViewOf(Node);
    const TWaitLevel level;
    ShowPrepareStatus();
    // View mode of the editor overrides AllowEdit: with omView the record is only shown, whatever
    // the caller passes.
    const TEditMode Mode = OpenMode() != omView && AllowEdit ? etEdit : etView;
    bool posted = false;
    RunOperation(this, Mode, Complete, true, kEditError, [&] {
        TRecordScope record(this, kEditError, Mode, Complete);
        LocateNode(Node);
        record.Dialog = CreateEditor();
        // Held in a local until the operation ends, because ShowAndPost gets only the raw pointer.
        const TRecordDataPtr OldData = BeginEdit(record, Mode, Mode == etEdit, Complete);
        const bool editing = IsEditing();
        if (ShowAndPost(record.Dialog, OldData.get(), Mode, Complete, true, kEditError))
            posted = editing && Complete && !IsEditing();
        record.Finish();
        if (posted && view) {
            const TTreeUpdate update(view);
            // The dataset still has to stand on the edited record here, since the new text and
            // images are read from it.
            Node->setText(0, GetNodeText());
            view->SetNodeImages(Node, GetNodeImage(true), GetNodeImage(false));
            if (Loader)
                Loader->RepositionNode(Node);
            if (OnAfterUpdateNode)
                OnAfterUpdateNode(this, Node, etEdit);
            view->SortNodes();
        }
    });
    // Unlike the insert, this does not tell whether anything was posted: looking at a record
    // without changing it can return true as well.
    return Complete;
}

bool TKDbTreeEditor::MoveNode(TKTreeNode *Node, TKTreeNode *Target)
{
    bool Complete = NotBusy();
    if (!Complete)
        return false;
    CheckDataSet();
    // a branch cannot go inside itself
    if (TKTreeView::IsInBranch(Target, Node))
        return false;
    TKTreeView *view = TKTreeView::ViewOf(Node);
    const TWaitLevel level;
    bool posted = false;
    RunOperation(this, etMove, Complete, true, kEditError, [&] {
        TRecordScope record(this, kEditError, etMove, Complete);
        LocateNode(Node);
        ShowSaveStatus(kSaveText);
        const TRecordDataPtr OldData = BeginEdit(record, etMove, true, Complete);
        // The target's id becomes the owner value: moving node 12 under node 5 locates record 12
        // and writes 5 as its owner.
        SetOwnerValue(TKTreeView::GetNodeId(Target));
        DoMoveRecord(Complete);
        // DoMoveRecord can refuse by clearing Complete; the change is then cancelled, posted stays
        // false and the node keeps its place in the tree.
        if (Complete) {
            const bool editing = IsEditing();
            PostRecord(nullptr, OldData.get(), etMove, Complete, false);
            posted = editing && Complete && !IsEditing();
        } else {
            CancelRecord(nullptr, OldData.get(), etMove, Complete, false);
        }
        record.Finish();
        if (posted && view) {
            const TTreeUpdate update(view);
            view->MoveNode(Node, Target);
            if (OnAfterUpdateNode)
                OnAfterUpdateNode(this, Node, etDelete);
            view->SortNodes();
        }
    });
    return Complete && posted;
}

bool TKDbTreeEditor::DeleteNode(TKTreeNode *Node, bool Ask)
{
    if (!NotBusy())
        return false;
    CheckDataSet();
    // DeleteCurrent below is given no node and works on the current record, which the callback
    // passed here brings to the node's record.
    if (!ConfirmDelete(Ask, false, [&] { LocateNode(Node); }))
        return false;
    bool Complete = true;
    {
        // The busy counter is back before the tree changes.
        const TWaitLevel level;
        DeleteCurrent(Complete, true);
    }
    // If the deletion was not completed, the node stays in the tree.
    if (Complete) {
        if (TKTreeView *view = TKTreeView::ViewOf(Node)) {
            // the node deleted is the one asked for, whatever was selected
            if (view->Selected() != Node)
                view->SetSelected(Node);
            view->DeleteSelected();
        }
    }
    return Complete;
}
