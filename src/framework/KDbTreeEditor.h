#pragma once
// The record editor of a tree's nodes: inserts, copies, opens, moves and deletes the record
// behind a node of a TKTreeView and keeps the tree in step (new nodes, texts, images, places).
// One editor serves the groups of a tree loader, another its items.

#include "KDbEditor.h"
#include "KelTreeView.h"

class TKDbTreeEditor;
class TKDbTreeLoader;

using TKDbNodeImageEvent = std::function<void(TKDbTreeEditor *Sender, bool Selected, int &Value)>;
using TKDbNodeTextEvent = std::function<void(TKDbTreeEditor *Sender, QString &Value)>;
// ParentData is the snapshot of the parent node's record, or null.
using TKDbCreateNodeEvent = std::function<void(TKDbTreeEditor *Sender,
    const TRecordData *ParentData, TEditMode Mode, int EditTag, bool &Complete)>;
using TKDbAfterUpdateNodeEvent
    = std::function<void(TKDbTreeEditor *Sender, TKTreeNode *Node, TEditMode Mode)>;

class TKDbTreeEditor : public TKDbCustomEditor
{
    Q_OBJECT
    Q_PROPERTY(bool CheckDataSetState READ CheckDataSetState WRITE SetCheckDataSetState)
    Q_PROPERTY(QString NameFieldName READ NameFieldName WRITE SetNameFieldName)
    Q_PROPERTY(QString NotesFieldName READ NotesFieldName WRITE SetNotesFieldName)
    Q_PROPERTY(int NrmImage READ NrmImage WRITE SetNrmImage)
    Q_PROPERTY(int SelImage READ SelImage WRITE SetSelImage)
public:
    explicit TKDbTreeEditor(QObject *owner = nullptr);
    ~TKDbTreeEditor() override;

    bool CheckDataSetState() const { return m_checkDataSetState; }
    void SetCheckDataSetState(bool value) { m_checkDataSetState = value; }
    QString NameFieldName() const { return m_nameFieldName; }
    void SetNameFieldName(const QString &value) { m_nameFieldName = value; }
    QString NotesFieldName() const { return m_notesFieldName; }
    void SetNotesFieldName(const QString &value) { m_notesFieldName = value; }
    int NrmImage() const { return m_nrmImage; }
    void SetNrmImage(int value) { m_nrmImage = value; }
    int SelImage() const { return m_selImage; }
    void SetSelImage(int value) { m_selImage = value; }

    TKDbNodeImageEvent OnGetImage;
    TKDbNodeTextEvent OnGetName, OnGetNote, OnGetText;
    TKDbCreateNodeEvent OnCreateNewNode;
    TKDbAfterUpdateNodeEvent OnAfterUpdateNode;

    // Fires OnCreateNewNode with etInsert and the insert tag.
    virtual void DoCreateNewNode(const TRecordData *ParentData, bool &Complete);

    // ---- the node of the current record ----
    int GetNodeImage(bool Selected);
    QString GetNodeName();
    QString GetNodeNote();
    // "name (notes)", or the name alone when the trimmed notes are empty; then OnGetText.
    QString GetNodeText();

    // Moves the dataset to the node's record; raises EKDbEditorError when it is not there.
    void LocateNode(const TKTreeNode *Node);

    // ---- operations (false: refused, cancelled or failed — failures are reported) ----
    bool InsertNode(TKDbTreeLoader *Loader, TKTreeNode *Parent, TNodeType NodeType,
        const TRecordData *ParentData);
    bool CopyNode(TKDbTreeLoader *Loader, TKTreeNode *Node, bool ShowEditorForm);
    bool EditNode(TKDbTreeLoader *Loader, TKTreeNode *Node, bool AllowEdit);
    // Target null moves to the top level.
    bool MoveNode(TKTreeNode *Node, TKTreeNode *Target);
    bool DeleteNode(TKTreeNode *Node, bool Ask);

protected:
    // A node of NodeType for the current record under Parent, selected; the tree re-sorted.
    TKTreeNode *AddCurrentNode(
        TKTreeView *View, TKTreeNode *Parent, TNodeType NodeType, TEditMode Mode);

private:
    // The node whose record a new one copies (a null node is an error when the record is
    // looked for, as with every operation on a node).
    struct TTreeCopySource
    {
        const TKTreeNode *Original;
    };
    // The body of InsertNode and CopyNode: a new record owned by Parent's record — a copy of
    // Copy's record, or (Copy null) one filled by DoCreateNewNode(ParentData) — shown when
    // ShowEditorForm and posted; then a node of NodeType for it under Parent in View.
    bool AddRecordNode(TKTreeView *View, TKTreeNode *Parent, TNodeType NodeType,
        const TTreeCopySource *Copy, const TRecordData *ParentData, bool ShowEditorForm);
    // The display text of the current record's field; empty without the field.
    QString FieldText(const QString &fieldName) const;

    bool m_checkDataSetState = true;
    QString m_nameFieldName;
    QString m_notesFieldName;
    int m_nrmImage = -1;
    int m_selImage = -1;
};
