#pragma once
// Data grids over a dataset that draw every cell themselves: the colour grid decides a cell's
// font and background from rules and an event, and can show an icon instead of an attachment
// counter; the styled grid takes those rules from three marking fields of the record (font
// style bits, font colour, cell colour; -1, null or a missing field meaning none).
//
// The grid's model is its own TKDataSetModel (one column per visible field); the grid follows
// the dataset's current record and implements the selection interface of the record editor:
// in multi-select mode the picked rows are kept as bookmarks, so they survive a requery.
//
// Painting reads the record by row index (no cursor movement, no SQL); fonts, colours, the
// marking fields and the attachment picture are cached and refreshed when the font, palette,
// style, dataset layout or image list change, so a cell costs the same in any grid size.

#include "FormStorage.h"
#include "KDbSelection.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTableView>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QStyleOptionViewItem;
class TKDataSetModel;
class TKField;
class TKImageList;
struct TAppStyleRecord;

// The font a cell is drawn with and the colour of its text.
struct TCellFont
{
    QFont Font;
    QColor Color;
};

enum class TDbGridOption : int {
    dgTitles = 0x01, // column titles shown
    dgIndicator = 0x02, // the narrow column that marks the current record
    dgColumnResize = 0x04, // the user may resize columns
    dgColLines = 0x08, // lines between columns
    dgRowLines = 0x10, // lines between rows
    dgTabs = 0x20, // Tab moves between columns
    dgRowSelect = 0x40, // the whole current row is highlighted, not one cell
    dgAlwaysShowSelection = 0x80, // the highlight stays while the grid has no focus
};
Q_DECLARE_FLAGS(TDbGridOptions, TDbGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TDbGridOptions)

// Font style bits of the marking fields and of the style record's fonts.
enum : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TKDbColorGrid : public QTableView, public IKDbSelection
{
    Q_OBJECT
public:
    // The last word on a cell: Field is the column's field (null for none), RecIndex the record
    // drawn (RecNo() - 1 of that row; the dataset's cursor does not move while painting).
    using TGetCellParamsEvent = std::function<void(TKDbColorGrid &Sender, TKField *Field,
        int RecIndex, TCellFont &AFont, QColor &Background, bool Highlight, bool MultiSelected)>;
    // Asked before the grid's own wheel handling; Handled = true keeps the grid out of it.
    using TMouseWheelEvent
        = std::function<void(TKDbColorGrid &Sender, QWheelEvent &Event, bool &Handled)>;
    // After a cell's text was drawn (not for attachment icons), before the focus frame and
    // the grid lines.
    using TDrawColumnCellEvent = std::function<void(TKDbColorGrid &Sender, QPainter &Painter,
        const QRect &Rect, TKField *Field, int RecIndex, bool Highlight)>;

    // What a cell is drawn with now.
    struct TCellParams
    {
        TCellFont Font;
        QColor Background;
        bool Highlight = false;
        bool MultiSelected = false;
        bool Attachment = false; // the icon is drawn instead of the text
    };

    explicit TKDbColorGrid(QWidget *parent = nullptr);
    ~TKDbColorGrid() override;

    TKDataSet *DataSet() const;
    void SetDataSet(TKDataSet *dataSet);
    TKDataSetModel *DataModel() const { return m_model; }
    TKField *FieldOfColumn(int column) const;

    // Titles, indicator, column resize, column and row lines and tabs by default.
    TDbGridOptions Options() const { return m_options; }
    void SetOptions(TDbGridOptions options);

    TKImageList *Images() const;
    void SetImages(TKImageList *images); // not owned; forgotten when the list is destroyed
    int AttachImage() const { return m_attachImage; }
    void SetAttachImage(int index);
    QString AttachField() const { return m_attachField; }
    void SetAttachField(const QString &name);
    // Apply the cell rules and OnGetCellParams while drawing.
    bool ColorRows() const { return m_colorRows; }
    void SetColorRows(bool value);
    // Apply the built-in rules (GetDefaultCellParams) before OnGetCellParams.
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool value);

    TGetCellParamsEvent OnGetCellParams;
    TMouseWheelEvent OnMouseWheel;
    TDrawColumnCellEvent OnDrawColumnCell;

    // Switches ColorRows off when the grid's rules cannot work.
    virtual void CheckColorRows() = 0;

    // The cell as it is drawn now (row and column of the model).
    TCellParams CellParams(int row, int column) const;
    // The cell is the current one (with dgRowSelect: in the current row) and the grid has the
    // focus or dgAlwaysShowSelection.
    bool CellHighlighted(int row, int column) const;
    // Multi-select mode and the row is one of the picked rows.
    bool RowMultiSelected(int row) const;
    bool CellShowsAttachment(int row, int column) const;
    // The grid's font with the style bits added (cached).
    const QFont &StyledFont(int styleBits) const;
    // The background of picked rows that are not the current one.
    QColor WorkspaceColor() const { return m_colors.workspace; }

    // The grid colour and the grid font (with its colour) of the style record.
    void ApplyStyle(const TAppStyleRecord &style);

    // The columns as last shown, in their order with their widths. The grid keeps them by
    // field name over every requery and reopening, and while its dataset is closed.
    TGridColumnsLayout ColumnLayout() const;
    // Takes the order and the widths (0 keeps a column's own) as the user's and applies them to
    // the columns shown now and at every reopening; columns it does not name follow in their
    // own order.
    void SetColumnLayout(const TGridColumnsLayout &layout);

    // --- IKDbSelection ---
    QObject *SelectionObject() override { return this; }
    TKDataSet *SelectionDataSet() const override;
    bool MultiSelect() const override;
    void SetMultiSelect(bool on) override;
    int SelectedCount() const override;
    QList<TBookmark> SelectedRows() const override;
    bool CurrentRowSelected() const override;
    void SetCurrentRowSelected(bool selected) override;
    void ClearSelection() override;
    void SelectAll() override;
    bool RefreshSelection() override;

protected:
    // The built-in rules; nothing here.
    virtual void GetDefaultCellParams(TKField *Field, int RecIndex, TCellFont &AFont,
        QColor &Background, bool Highlight, bool MultiSelected);
    // Cached values read from records are stale (every paint starts afresh); with fields, the
    // dataset's fields may have changed as well.
    virtual void CellCacheChanged(bool fields);

    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class TColorGridDelegate;
    class TGridLink;

    void PaintCell(
        QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void DrawAttachment(QPainter &painter, const QRect &rect, int column) const;
    bool IsActiveControl() const;
    QRect RowRect(int row) const;
    void UpdateRow(int row);
    void RefreshFonts();
    void RefreshColors();
    void ApplyOptions();
    void DataLayoutChanged();
    void EditingChanged();
    void ModelReset();
    void ApplyColumnOrder();
    void RememberColumnOrder();
    void MarkSelectionDirty() { m_multiDirty = true; }
    void CurrentRowMoved(int row);
    void ImagesChanged();
    TKField *AttachFieldObject() const;

    TKDataSetModel *m_model = nullptr; // owned (child)
    TKDbGridSelection *m_selection = nullptr; // owned (child)
    std::unique_ptr<TGridLink> m_link;
    TDbGridOptions m_options;
    QPointer<TKImageList> m_images;
    int m_attachImage = -1;
    QString m_attachField;
    bool m_colorRows = true;
    bool m_defaultDrawing = false;
    int m_wheelDelta = 0; // of a wheel turned by less than a notch
    int m_paintedCurrentRow = -1;

    struct TColors
    {
        QColor base, text, highlight, highlightedText, workspace, grid, frame;
    };
    TColors m_colors;
    std::array<QFont, 16> m_fonts; // the grid's font with each combination of style bits

    mutable bool m_attachResolved = false;
    mutable TKField *m_attachFieldObject = nullptr; // owned by the dataset
    mutable QPixmap m_attachPixmap; // dropped when the images change
    mutable bool m_attachPixmapDone = false;
    mutable bool m_multiDirty = true;
    mutable std::vector<bool> m_multiRows; // rows of the view's selection in multi-select mode

    QHash<QString, int> m_widths; // column widths by upper-cased field name
    QStringList m_order; // field names in the order last shown
    bool m_applyingOrder = false;
};

// The grid of the registers: the marking fields FONT_STYLE, FONT_COLOR and CELL_COLOR of each
// record give the font style bits, the text colour and the background of its row. A highlighted
// cell keeps the highlight colours and a picked row that is not the current one is drawn on the
// workspace colour; the font style applies in every case.
class TKDbStyledGrid : public TKDbColorGrid
{
    Q_OBJECT
public:
    // The marking values of one record; -1 stands for none.
    struct TMarking
    {
        int FontStyle = -1;
        int FontColor = -1;
        int CellColor = -1;
    };

    explicit TKDbStyledGrid(QWidget *parent = nullptr);

    QString FieldFontStyle() const { return m_fieldFontStyle; }
    void SetFieldFontStyle(const QString &name);
    QString FieldFontColor() const { return m_fieldFontColor; }
    void SetFieldFontColor(const QString &name);
    QString FieldCellColor() const { return m_fieldCellColor; }
    void SetFieldCellColor(const QString &name);

    // ColorRows goes off while one of the three field names is blank.
    void CheckColorRows() override;

    // The marking of a record (a record index); all -1 when the dataset is closed or empty.
    TMarking MarkingAt(int recIndex) const;

protected:
    void GetDefaultCellParams(TKField *Field, int RecIndex, TCellFont &AFont, QColor &Background,
        bool Highlight, bool MultiSelected) override;
    void CellCacheChanged(bool fields) override;

private:
    void FieldNameChanged(QString &member, const QString &name);
    void ResolveFields() const;

    QString m_fieldFontStyle = QStringLiteral("FONT_STYLE");
    QString m_fieldFontColor = QStringLiteral("FONT_COLOR");
    QString m_fieldCellColor = QStringLiteral("CELL_COLOR");

    mutable bool m_resolved = false;
    mutable TKField *m_fontStyleField = nullptr; // owned by the dataset
    mutable TKField *m_fontColorField = nullptr;
    mutable TKField *m_cellColorField = nullptr;
    mutable int m_cachedRow = -1; // the cells of one row share its marking
    mutable TMarking m_cachedMarking;
};
