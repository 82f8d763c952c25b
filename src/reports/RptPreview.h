#pragma once
// The preview of a prepared report: its pages as they print, one under the other, with zoom,
// page navigation, finding text, the outline of its groups, page setup, printing, the exports,
// opening and saving prepared reports, and the designer when the report may be edited.

#include "BaseTemplate.h"
#include "RptDocument.h"
#include "RptExport.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The pages of a document, drawn at the zoom, one under the other on a grey ground.
class TRptPageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class TFit { None, Width, Page };
    static constexpr int kGap = 14; // pixels around and between pages

    explicit TRptPageView(QWidget *parent = nullptr);

    void SetDocument(const TRptDocument *doc); // not owned
    const TRptDocument *Document() const { return m_doc; }

    double Zoom() const { return m_zoom; }
    void SetZoom(double zoom); // 0.1 .. 8; the fit mode goes back to None
    TFit Fit() const { return m_fit; }
    void SetFit(TFit fit);

    // The page at the top of the view (0-based).
    int CurrentPage() const;
    // Scrolls so that the point of the page (mm from its top) is at the top of the view.
    void GoToPage(int page, double yMm = 0);
    // The item marked as found; -1 for none.
    void SetHighlight(int page, int item);
    int HighlightPage() const { return m_highlightPage; }
    int HighlightItem() const { return m_highlightItem; }
    // Where a page is drawn, in viewport pixels.
    QRect PageRect(int page) const;

Q_SIGNALS:
    void CurrentPageChanged(int page);
    void ZoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double pixelsPerMm() const;
    QSize pageSize(int page) const;
    int pageTop(int page) const;
    void relayout();
    void applyFit();
    QImage pageImage(int page);
    void emitPage();

    const TRptDocument *m_doc = nullptr;
    double m_zoom = 1.0;
    TFit m_fit = TFit::None;
    std::vector<int> m_tops; // page tops in content pixels
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    QHash<int, QImage> m_cache; // rendered pages at the current zoom
    std::vector<int> m_cacheOrder;
    int m_highlightPage = -1;
    int m_highlightItem = -1;
    int m_lastPage = -1;
};

class TFormRptPreview : public TBaseTemplateT<QDialog>
{
    Q_OBJECT
public:
    explicit TFormRptPreview(QWidget *parent = nullptr);
    ~TFormRptPreview() override;

    // The document shown; the preview owns it.
    void SetDocument(std::unique_ptr<TRptDocument> doc);
    const TRptDocument *Document() const { return m_doc.get(); }

    // Where the export and save dialogs start, the file name they suggest (the report's name)
    // and the PDF's subject.
    QString ExportFolder;
    QString ExportFileName;
    QString Subject;
    // The sheet the report was made for, and how to make it again for another (page setup);
    // without it page setup is off.
    TRptPageSetup PageSetup;
    std::function<std::unique_ptr<TRptDocument>(const TRptPageSetup &setup)> OnPageSetup;
    // Opens the report's designer; without it the edit action is hidden.
    std::function<void()> OnEdit;

    // Children, owned by the form.
    QToolBar *ToolBar = nullptr;
    TRptPageView *View = nullptr;
    QTreeWidget *OutlineTree = nullptr;
    QSplitter *Splitter = nullptr;
    QWidget *FindPanel = nullptr;
    QLineEdit *FindEdit = nullptr;
    QCheckBox *FindCase = nullptr;
    QComboBox *ZoomCombo = nullptr;
    QSpinBox *PageSpin = nullptr;
    QLabel *PageCountLabel = nullptr;
    QLabel *StatusLabel = nullptr;
    QMenu *ExportMenu = nullptr;
    QMenu *ToolsMenu = nullptr;

    QAction *PrintAction = nullptr;
    QAction *OpenAction = nullptr;
    QAction *SaveAction = nullptr;
    QAction *ExportAction = nullptr;
    QAction *QuickExportAction = nullptr;
    QAction *ZoomInAction = nullptr;
    QAction *ZoomOutAction = nullptr;
    QAction *FindAction = nullptr;
    QAction *FindNextAction = nullptr;
    QAction *OutlineAction = nullptr;
    QAction *PageSetupAction = nullptr;
    QAction *ToolsAction = nullptr;
    QAction *CopyPageAction = nullptr;
    QAction *EditAction = nullptr;
    QAction *FirstAction = nullptr;
    QAction *PriorAction = nullptr;
    QAction *NextAction = nullptr;
    QAction *LastAction = nullptr;
    QAction *CloseAction = nullptr;
    QList<QAction *> ExportActions; // one per format, in RptExportFormats() order

    // The operations of the actions.
    bool Print();
    bool OpenPrepared();
    bool SavePrepared();
    // Asks for the file and writes it; the files written, empty when cancelled or failed.
    QStringList ExportTo(TRptExportFormat format);
    bool QuickExport();
    // The next match of the find text after the current one; false (with a note) when none.
    bool FindNext();
    bool ShowPageSetup();

protected:
    void InitFormData() override;
    void DoneFormData() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildActions();
    void buildContent();
    void fillOutline();
    void documentChanged();
    void updateActions();
    void pageChanged(int page);
    void zoomChanged(double zoom);
    void zoomPicked(int index);
    void outlineClicked(QTreeWidgetItem *item);
    QString defaultName() const;
    // Runs the output with the progress window; false after a report of its failure.
    bool withProgress(const QString &text,
        const std::function<void(const std::function<bool(int page)> &onPage)> &run);

    std::unique_ptr<TRptDocument> m_doc;
    QString m_lastFind;
    int m_findPage = 0;
    int m_findItem = -1;
};
