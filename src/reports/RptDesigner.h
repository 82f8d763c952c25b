#pragma once
// The report designer (modal): the page with its bands in the middle, the datasets' fields,
// the names and system values to drag onto it on the left, the property grid on the right;
// menus and a tool bar for files, undo and redo, the clipboard, new objects and bands, fonts and
// alignment, zoom and the grid, the report's parameters and variables, a check of the template
// and its preview. It edits a copy of the report's template; the report takes it when it is
// saved (or previewed).
//
// Its open, save and save-as commands are the owner's when set (the catalogue stores templates
// in the database); without them they open and write template files.

#include "BaseTemplate.h"

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QToolBar;
class QTreeWidget;
class TKReport;
class TRptDesignCanvas;
class TRptDesignModel;
class TRptPropertyGrid;
struct TRptReport;

class TFormRptDesigner : public TBaseTemplateT<QDialog>
{
    Q_OBJECT
public:
    explicit TFormRptDesigner(TKReport &report, QWidget *parent = nullptr);
    ~TFormRptDesigner() override;

    TKReport &Report() { return m_report; }
    // The template being edited.
    const TRptReport &Template() const;
    TRptDesignModel *Model = nullptr; // owned by the form
    // Takes a template into the designer as unchanged (after the owner loaded one).
    void ResetTemplate(const TRptReport &report);

    // The owner's commands; each returns true when done. The report holds the designer's
    // template when they are called.
    std::function<bool(TFormRptDesigner &designer)> OnOpen;
    std::function<bool(TFormRptDesigner &designer)> OnSave;
    std::function<bool(TFormRptDesigner &designer)> OnSaveAs;

    // Children, owned by the form.
    QMenuBar *MenuBar = nullptr;
    QToolBar *ToolBar = nullptr;
    QTreeWidget *FieldTree = nullptr;
    QScrollArea *Scroll = nullptr;
    TRptDesignCanvas *Canvas = nullptr;
    TRptPropertyGrid *PropertyGrid = nullptr;
    QComboBox *ZoomCombo = nullptr;
    QLabel *StatusLabel = nullptr;
    QMenu *BandMenu = nullptr;

    QAction *OpenAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *SaveAsAction = nullptr;
    QAction *PreviewAction = nullptr;
    QAction *PageSetupAction = nullptr;
    QAction *CloseAction = nullptr;
    QAction *UndoAction = nullptr;
    QAction *RedoAction = nullptr;
    QAction *CutAction = nullptr;
    QAction *CopyAction = nullptr;
    QAction *PasteAction = nullptr;
    QAction *DeleteAction = nullptr;
    QAction *SelectAllAction = nullptr;
    QAction *SelectToolAction = nullptr;
    QAction *TextToolAction = nullptr;
    QAction *LineToolAction = nullptr;
    QAction *RectToolAction = nullptr;
    QAction *PictureToolAction = nullptr;
    QAction *BandAction = nullptr;
    QAction *BoldAction = nullptr;
    QAction *ItalicAction = nullptr;
    QAction *UnderlineAction = nullptr;
    QAction *AlignLeftAction = nullptr;
    QAction *AlignCenterAction = nullptr;
    QAction *AlignRightAction = nullptr;
    QAction *GridAction = nullptr;
    QAction *SnapAction = nullptr;
    QAction *ParametersAction = nullptr;
    QAction *VariablesAction = nullptr;
    QAction *CheckAction = nullptr;
    // The band menu's actions, by band kind key ("ReportTitle", "Data", "Group", "Detail", ...).
    QAction *BandKindAction(const QString &key) const;

    // The commands.
    bool Open();
    bool Save();
    bool SaveAs();
    void Preview();
    bool EditText(const QString &objectName);
    // Adds a band of the kind key; false when it cannot be added where the selection is.
    bool AddBand(const QString &key);
    void DeleteSelection();
    void CopySelection();
    void Paste();
    // The messages of what is wrong with the template over the report's datasets.
    QStringList CheckTemplate() const;

protected:
    void InitFormData() override;
    void DoneFormData() override;
    bool FormCloseQuery() override;
    // Escape and the other ways a dialog is dismissed ask about unsaved changes as closing does.
    void done(int result) override;

private:
    void buildActions();
    void buildContent();
    void fillFieldTree();
    void updateActions();
    void updateTitle();
    void applyToSelection(const QString &text, const std::function<void(struct TRptObject &)> &fn);
    QStringList insertableNames() const;

    TKReport &m_report;
    QList<QAction *> m_bandActions;
};
