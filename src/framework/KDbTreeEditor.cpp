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
    if (OnCreateNewNode)
        OnCreateNewNode(this, ParentData, etInsert, GetEditTag(etInsert), Complete);
}

// ---- texts and images ----------------------------------------------------------------------

int TKDbTreeEditor::GetNodeImage(bool Selected)
{
    int value = Selected ? m_selImage : m_nrmImage;
    if (OnGetImage)
        OnGetImage(this, Selected, value);
    return value;
}

QString TKDbTreeEditor::GetNodeName()
{
    QString value;
    if (DataSet() && !m_nameFieldName.isEmpty())
        if (const TKField *field = DataSet()->FindField(m_nameFieldName))
            value = field->DisplayText();
    if (OnGetName)
        OnGetName(this, value);
    return value;
}

QString TKDbTreeEditor::GetNodeNote()
{
    QString value;
    if (DataSet() && !m_notesFieldName.isEmpty())
        if (const TKField *field = DataSet()->FindField(m_notesFieldName))
            value = field->DisplayText();
    if (OnGetNote)
        OnGetNote(this, value);
    return value;
}

QString TKDbTreeEditor::GetNodeText()
{
    const QString name = GetNodeName();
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
    if (GetKeyValue() == id && HasRecords() && id != -1)
        return;
    if (!LocateKey(id))
        throw EKDbEditorError(QStringLiteral("Запись с id=%1 в наборе данных \"%2\" не найдена!")
                                  .arg(id)
                                  .arg(DataSet()->objectName()));
}

TKTreeNode *TKDbTreeEditor::AddCurrentNode(TKTreeView *View, TKTreeNode *Parent,
                                           TNodeType NodeType, TEditMode Mode)
{
    if (!View)
        return nullptr;
    const TTreeUpdate update(View);
    TKTreeNode *node = View->AddNode(Parent, NodeType, GetNodeText(), GetNodeImage(true),
                                     GetNodeImage(false), GetKeyValue());
    if (Parent)
        Parent->setExpanded(true);
    View->SetSelected(node);
    if (OnAfterUpdateNode)
        OnAfterUpdateNode(this, node, Mode);
    View->SortNodes();
    return node;
}

// ---- operations ----------------------------------------------------------------------------

bool TKDbTreeEditor::InsertNode(TKDbTreeLoader *Loader, TKTreeNode *Parent, TNodeType NodeType,
                                const TRecordData *ParentData)
{
    TKTreeView *view = Loader ? Loader->TreeView() : TKTreeView::ViewOf(Parent);
    return AddRecordNode(view, Parent, NodeType, nullptr, ParentData, true);
}

bool TKDbTreeEditor::CopyNode(TKDbTreeLoader *Loader, TKTreeNode *Node, bool ShowEditorForm)
{
    TKTreeView *view = TKTreeView::ViewOf(Node);
    if (!view && Loader)
        view = Loader->TreeView();
    const TTreeCopySource source { Node };
    return AddRecordNode(view, Node ? Node->parent() : nullptr, TKTreeView::GetNodeType(Node),
                         &source, nullptr, ShowEditorForm);
}

bool TKDbTreeEditor::AddRecordNode(TKTreeView *View, TKTreeNode *Parent, TNodeType NodeType,
                                   const TTreeCopySource *Copy, const TRecordData *ParentData,
                                   bool ShowEditorForm)
{
    // only an operation that shows its form waits for an idle program
    bool Complete = true;
    if (ShowEditorForm) {
        Complete = NotBusy();
        if (!Complete)
            return false;
    }
    CheckDataSet();
    const TWaitLevel level;
    ShowPrepareStatus();
    int Key = -1;
    QDialog *Editor = nullptr;
    TCopyBuffer Buffer;
    bool posted = false;
    try {
        if (Copy)
            LocateNode(Copy->Original);
        if (ShowEditorForm)
            Editor = CreateEditor();
        try {
            if (Copy)
                FillCopyBuffer(Buffer);
            StartNewRecord();
            try {
                DoBeforeProcessRecord(etInsert, Complete);
                AcquireNewKey(Key);
                SetOwnerValue(TKTreeView::GetNodeId(Parent));
                DoCreateNewRecord(etInsert, Complete);
                if (Copy)
                    PasteCopyBuffer(Buffer);
                else
                    DoCreateNewNode(ParentData, Complete);
                const bool editing = IsEditing();
                if (!ShowEditorForm) {
                    PostRecord(Editor, nullptr, etInsert, Complete, false);
                    posted = editing && Complete && !IsEditing();
                } else if (ShowAndPost(Editor, nullptr, etInsert, Complete, true, InsertError())) {
                    posted = editing && Complete && !IsEditing();
                }
                CancelEditing();
                ReleaseNewKey(Key);
            } catch (...) {
                RunCleanup(this, InsertError(), [&] { ReleaseNewKey(Key); });
                RunCleanup(this, InsertError(), [this] { CancelEditing(); });
                throw;
            }
        } catch (...) {
            RunCleanup(this, InsertError(), [&] { FreeEditor(Editor, etInsert, Complete); });
            throw;
        }
        FreeEditor(Editor, etInsert, Complete);
        if (posted)
            AddCurrentNode(View, Parent, NodeType, etInsert);
    } catch (const EAbort &) {
        Complete = false;
    } catch (const std::exception &e) {
        Complete = false;
        HandleExcept(e, this, InsertError());
    }
    FinishOperation(this, etInsert, Complete, ShowEditorForm, level, InsertError());
    ClearCopyBuffer(Buffer);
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
    const TEditMode Mode = OpenMode() != omView && AllowEdit ? etEdit : etView;
    QDialog *Editor = nullptr;
    bool posted = false;
    try {
        LocateNode(Node);
        Editor = CreateEditor();
        try {
            TRecordDataPtr OldData = CreateRecordData(DataSet());
            try {
                if (Mode == etEdit)
                    DataSet()->Edit();
                DoBeforeProcessRecord(Mode, Complete);
                const bool editing = IsEditing();
                if (ShowAndPost(Editor, OldData.get(), Mode, Complete, true, EditError()))
                    posted = editing && Complete && !IsEditing();
                CancelEditing();
            } catch (...) {
                RunCleanup(this, EditError(), [this] { CancelEditing(); });
                throw;
            }
        } catch (...) {
            RunCleanup(this, EditError(), [&] { FreeEditor(Editor, Mode, Complete); });
            throw;
        }
        FreeEditor(Editor, Mode, Complete);
        if (posted && view) {
            const TTreeUpdate update(view);
            Node->setText(0, GetNodeText());
            view->SetNodeImages(Node, GetNodeImage(true), GetNodeImage(false));
            if (Loader)
                Loader->RepositionNode(Node);
            if (OnAfterUpdateNode)
                OnAfterUpdateNode(this, Node, etEdit);
            view->SortNodes();
        }
    } catch (const EAbort &) {
        Complete = false;
    } catch (const std::exception &e) {
        Complete = false;
        HandleExcept(e, this, EditError());
    }
    FinishOperation(this, Mode, Complete, true, level, EditError());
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
    try {
        LocateNode(Node);
        ShowSaveStatus(SaveText());
        TRecordDataPtr OldData = CreateRecordData(DataSet());
        try {
            DataSet()->Edit();
            DoBeforeProcessRecord(etMove, Complete);
            SetOwnerValue(TKTreeView::GetNodeId(Target));
            DoMoveRecord(Complete);
            if (Complete) {
                const bool editing = IsEditing();
                PostRecord(nullptr, OldData.get(), etMove, Complete, false);
                posted = editing && Complete && !IsEditing();
            } else {
                CancelRecord(nullptr, OldData.get(), etMove, Complete, false);
            }
            CancelEditing();
        } catch (...) {
            RunCleanup(this, EditError(), [this] { CancelEditing(); });
            throw;
        }
        if (posted && view) {
            const TTreeUpdate update(view);
            view->MoveNode(Node, Target);
            if (OnAfterUpdateNode)
                OnAfterUpdateNode(this, Node, etDelete);
            view->SortNodes();
        }
    } catch (const EAbort &) {
        Complete = false;
    } catch (const std::exception &e) {
        Complete = false;
        HandleExcept(e, this, EditError());
    }
    FinishOperation(this, etMove, Complete, true, level, EditError());
    return Complete && posted;
}

bool TKDbTreeEditor::DeleteNode(TKTreeNode *Node, bool Ask)
{
    if (!NotBusy())
        return false;
    CheckDataSet();
    bool Result = false;
    try {
        LocateNode(Node);
        QueryDelete(Ask, Result, false);
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, this, DeleteError());
        return false;
    }
    if (!Result)
        return false;
    bool Complete = true;
    const TWaitLevel level;
    DeleteCurrent(Complete, true);
    level.Restore();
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
