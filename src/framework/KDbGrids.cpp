/*
 * Implements a table view over a dataset that paints its own cells, and a descendant that takes
 * colours and font style from three marking fields of each record. The model supplies rows and
 * columns, the delegate hands each cell to PaintCell, and CellParams settles the look: selection
 * colours first, then, with row colouring on, the built-in rules and last the OnGetCellParams
 * handler. Resolved fields, one row's markings, the picked rows and the attachment pixmap are
 * cached between calls, so a change to their source has to go through CellCacheChanged or the
 * matching dirty flag. Column widths and order are kept by field name and outlive a model reset.
 */
#include "KDbGrids.h"

#include "AppStyleRecord.h"
#include "DataSetModel.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataLink.h"
#include "KDataSet.h"
#include "KField.h"
#include "KImageList.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QWheelEvent>
#include <climits>

namespace {

constexpr int kTextMargin = 3; // between a cell's edge and its text
constexpr int kIndicatorWidth = 14; // the column that marks the current record
constexpr int kWheelNotch = 120; // one step of a mouse wheel in angleDelta units
constexpr int32_t clSysAppWorkSpace = int32_t(0x8000000C);

// The result is a set of flags, so styles can be added with a bitwise or and the sum used as an
// index for StyledFont.
int StyleBitsOf(const QFont &font)
{
    return (font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0)
        | (font.underline() ? fsUnderline : 0) | (font.strikeOut() ? fsStrikeOut : 0);
}

// A marking value of a record: the integer, or -1 for null, negative and unreadable values.
int MarkValue(const TKField *field, int recIndex)
{
    if (!field || field->IsNullAt(recIndex))
        return -1;
    bool ok = false;
    // Read as 64 bits so that a number too large for int is noticed: 3000000000 gives -1 here
    // instead of wrapping round in the cast below.
    const qlonglong value = field->ValueAt(recIndex).toLongLong(&ok);
    if (!ok || value < 0 || value > INT_MAX)
        return -1;
    return int(value);
}

} // namespace

// ---- helpers of the grid ---------------------------------------------------------------------

// Every data cell is drawn by the grid itself.
class TColorGridDelegate final : public QAbstractItemDelegate
{
public:
    // The grid is also the QObject parent, so the delegate is destroyed with it and m_grid needs
    // no check.
    explicit TColorGridDelegate(TKDbColorGrid *grid)
        : QAbstractItemDelegate(grid)
        , m_grid(grid)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        m_grid->PaintCell(*painter, option, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // A text 50 pixels wide asks for 57: the margin of 3 on both sides and one pixel more. The
        // height is the common row height, so fitting a row to its contents does not make rows
        // differ.
        const QString text = index.data(Qt::DisplayRole).toString();
        return QSize(option.fontMetrics.horizontalAdvance(text) + 2 * kTextMargin + 1,
            m_grid->verticalHeader()->defaultSectionSize());
    }

private:
    TKDbColorGrid *m_grid; // the owner
};

namespace {

// The narrow column left of the data: an arrow at the current record, an I-beam while it is
// being edited. It draws no row numbers, so its width does not grow with the row count.
class TGridIndicator final : public QHeaderView
{
public:
    explicit TGridIndicator(TKDbColorGrid *grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid)
    {
        // Row height comes from RefreshFonts alone; a fixed header keeps the user from dragging a
        // single row to another size.
        setSectionResizeMode(QHeaderView::Fixed);
        setHighlightSections(false);
        setSectionsClickable(false);
    }

    QSize sizeHint() const override { return QSize(kIndicatorWidth, defaultSectionSize()); }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = rect;
        opt.section = logicalIndex;
        opt.orientation = Qt::Vertical;
        opt.position = QStyleOptionHeader::Middle;
        // Only the empty section is drawn by the style. The option carries no text, which is what
        // keeps row numbers out.
        style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);

        TKDataSetModel *model = m_grid->DataModel();
        if (logicalIndex != model->CurrentRow())
            return;
        const TKDataSet *ds = m_grid->DataSet();
        const bool editing = ds && ds->State() == TDataSetState::dsEdit;
        painter->save();
        // The I-beam consists of straight one-pixel lines that smoothing would blur; the arrow has
        // slanted edges and half-pixel corners that need it.
        painter->setRenderHint(QPainter::Antialiasing, !editing);
        const QColor ink = palette().color(QPalette::ButtonText);
        const QPoint c = rect.center();
        if (editing) {
            painter->setPen(QPen(ink, 1));
            // With the centre at (6, 10) the stem runs from y 6 to y 14 and the two bars from x 4
            // to x 8. The arrow drawn otherwise has its tip at (8.5, 10.5).
            painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
            painter->drawLine(c.x() - 2, c.y() - 4, c.x() + 2, c.y() - 4);
            painter->drawLine(c.x() - 2, c.y() + 4, c.x() + 2, c.y() + 4);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ink);
            const QPointF arrow[3] = { QPointF(c.x() - 2.5, c.y() - 4.5),
                QPointF(c.x() + 2.5, c.y() + 0.5), QPointF(c.x() - 2.5, c.y() + 5.5) };
            painter->drawPolygon(arrow, 3);
        }
        painter->restore();
    }

private:
    TKDbColorGrid *m_grid; // the owner
};

} // namespace

// The grid's own observer of the dataset: what the model does not report to the view.
class TKDbColorGrid::TGridLink final : public TKDataLink
{
public:
    explicit TGridLink(TKDbColorGrid *grid)
        : m_grid(grid)
    { }

protected:
    // These three events may replace the field objects, so they lead to a full reset of the
    // caches, while the record events below drop only the cached values.
    void ActiveChanged() override { m_grid->DataLayoutChanged(); }
    void DataSetChanged() override { m_grid->DataLayoutChanged(); }
    void LayoutChanged() override { m_grid->DataLayoutChanged(); }
    // Starting or ending an edit changes the mark in the indicator column, which has to be
    // repainted although no cell value has changed.
    void EditingChanged() override { m_grid->EditingChanged(); }
    void RecordChanged(TKField *) override { m_grid->CellCacheChanged(false); }
    void RowChanged(int) override { m_grid->CellCacheChanged(false); }

private:
    TKDbColorGrid *m_grid; // the owner
};

// ---- TKDbColorGrid ---------------------------------------------------------------------------

TKDbColorGrid::TKDbColorGrid(QWidget *parent)
    : QTableView(parent)
    , m_link(std::make_unique<TGridLink>(this))
    , m_options(TDbGridOption::dgTitles | TDbGridOption::dgIndicator | TDbGridOption::dgColumnResize
          | TDbGridOption::dgColLines | TDbGridOption::dgRowLines | TDbGridOption::dgTabs)
{
    // The headers must be in place before RefreshFonts and ApplyOptions run at the end, because
    // both set sizes and modes on them.
    setVerticalHeader(new TGridIndicator(this));
    m_model = new TKDataSetModel(this);
    // setModel gives the view a new selection model and ties the headers to the data model. The
    // connections below therefore come after it: selectionModel() is then the right object, and on
    // a reset the headers have rebuilt their sections before ModelReset sizes and moves them.
    setModel(m_model);
    setItemDelegate(new TColorGridDelegate(this));
    setShowGrid(false); // the cells draw the lines the options ask for
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setHighlightSections(false);
    m_selection = new TKDbGridSelection(this);

    connect(m_model, &QAbstractItemModel::modelReset, this, &TKDbColorGrid::ModelReset);
    // Inserted or removed rows shift the numbers of the rows after them, so both the row flags of
    // the selection and the cached marking of a row number become invalid.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        MarkSelectionDirty();
        CellCacheChanged(false);
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        MarkSelectionDirty();
        CellCacheChanged(false);
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] { CellCacheChanged(false); });
    connect(m_model, &TKDataSetModel::currentRowChanged, this, &TKDbColorGrid::CurrentRowMoved);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &TKDbColorGrid::MarkSelectionDirty);
    // Widths the user gave a column are kept for its field over a requery or reopening.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
        [this](int logicalIndex, int, int newSize) {
            // This also runs for sizes set by code, so a width that ModelReset works out from the
            // field is remembered just like one the user dragged. The upper-case key makes the
            // lookup independent of the case of the name.
            if (const TKField *f = FieldOfColumn(logicalIndex))
                m_widths.insert(f->FieldName().toUpper(), newSize);
        });
    // So is the order the user dragged them into.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        // ApplyColumnOrder walks m_order while it moves sections. Without this flag each move
        // would rewrite the list in the middle of that loop.
        if (!m_applyingOrder)
            RememberColumnOrder();
    });

    RefreshFonts();
    RefreshColors();
    ApplyOptions();
}

TKDbColorGrid::~TKDbColorGrid()
{
    // The adapter and the link go first: nothing may reach a grid being taken apart.
    delete m_selection;
    // MultiSelect tests this pointer, so a cell query that still arrives during destruction finds
    // no multiple selection instead of a deleted object.
    m_selection = nullptr;
    m_link.reset();
}

TKDataSet *TKDbColorGrid::DataSet() const
{
    return m_model->DataSet();
}

void TKDbColorGrid::SetDataSet(TKDataSet *dataSet)
{
    if (dataSet == DataSet())
        return;
    m_model->SetDataSet(dataSet);
    m_link->SetDataSet(dataSet);
    // The field pointers cached so far belong to the previous dataset and must not be used with
    // the new one.
    DataLayoutChanged();
}

TKField *TKDbColorGrid::FieldOfColumn(int column) const
{
    return m_model->FieldOfColumn(column);
}

void TKDbColorGrid::SetOptions(TDbGridOptions options)
{
    if (options == m_options)
        return;
    m_options = options;
    ApplyOptions();
}

void TKDbColorGrid::ApplyOptions()
{
    horizontalHeader()->setVisible(m_options.testFlag(TDbGridOption::dgTitles));
    verticalHeader()->setVisible(m_options.testFlag(TDbGridOption::dgIndicator));
    horizontalHeader()->setSectionResizeMode(m_options.testFlag(TDbGridOption::dgColumnResize)
            ? QHeaderView::Interactive
            : QHeaderView::Fixed);
    // As in the grids the users know, the titles that resize the columns also move them.
    horizontalHeader()->setSectionsMovable(m_options.testFlag(TDbGridOption::dgColumnResize));
    setTabKeyNavigation(m_options.testFlag(TDbGridOption::dgTabs));
    // Line, row-select and always-show options are not stored anywhere else; the paint code tests
    // them each time, so a repaint is enough to apply them.
    viewport()->update();
}

TKImageList *TKDbColorGrid::Images() const
{
    return m_images;
}

void TKDbColorGrid::SetImages(TKImageList *images)
{
    if (images == m_images)
        return;
    // A list that has been replaced must no longer reset the pixmap of its successor. The
    // disconnect takes off both connections made below.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (images) {
        connect(images, &TKImageList::changed, this, &TKDbColorGrid::ImagesChanged);
        // A destroyed list also drops the cached pixmap, so no image of it is painted afterwards.
        connect(images, &QObject::destroyed, this, &TKDbColorGrid::ImagesChanged);
    }
    ImagesChanged();
}

void TKDbColorGrid::ImagesChanged()
{
    m_attachPixmap = QPixmap();
    // A separate flag is needed because a null pixmap is a possible answer of the list: with it
    // the list is asked once, not again for every cell.
    m_attachPixmapDone = false;
    viewport()->update();
}

void TKDbColorGrid::SetAttachImage(int index)
{
    if (index == m_attachImage)
        return;
    m_attachImage = index;
    ImagesChanged();
}

void TKDbColorGrid::SetAttachField(const QString &name)
{
    if (name == m_attachField)
        return;
    m_attachField = name;
    // Clearing the flag is enough; the name is looked up by AttachFieldObject when a cell next
    // asks for it.
    m_attachResolved = false;
    viewport()->update();
}

void TKDbColorGrid::SetColorRows(bool value)
{
    if (value == m_colorRows)
        return;
    m_colorRows = value;
    // A descendant may refuse the new value here by calling SetColorRows(false) from its
    // CheckColorRows. That nested call ends at once, since the value is then false and the check
    // has nothing left to refuse.
    CheckColorRows();
    viewport()->update();
}

void TKDbColorGrid::SetDefaultDrawing(bool value)
{
    if (value == m_defaultDrawing)
        return;
    m_defaultDrawing = value;
    viewport()->update();
}

// The plain grid has no rules of its own. Descendants override this to change the font and
// background, which arrive already filled with the normal or selection colours.
void TKDbColorGrid::GetDefaultCellParams(TKField *, int, TCellFont &, QColor &, bool, bool) { }

// Called with true when the field objects or their names may have changed, and with false when
// only record values have. Overrides must call this version too, or the attachment field stays
// resolved to an old object.
void TKDbColorGrid::CellCacheChanged(bool fields)
{
    if (fields)
        m_attachResolved = false;
}

TKField *TKDbColorGrid::AttachFieldObject() const
{
    // An inactive dataset gives null without touching the cache, so the lookup is made only once
    // the dataset is open. A name that is not found is remembered as null and not searched for
    // again until the cache is reset.
    TKDataSet *ds = DataSet();
    if (!ds || !ds->Active())
        return nullptr;
    if (!m_attachResolved) {
        m_attachFieldObject = m_attachField.isEmpty() ? nullptr : ds->FindField(m_attachField);
        m_attachResolved = true;
    }
    return m_attachFieldObject;
}

bool TKDbColorGrid::CellHighlighted(int row, int column) const
{
    if (row < 0 || row != m_model->CurrentRow())
        return false;
    // Without row select only the cell in the current column is highlighted; with it the column
    // does not matter and the whole current row is.
    if (!m_options.testFlag(TDbGridOption::dgRowSelect) && column != currentIndex().column())
        return false;
    return m_options.testFlag(TDbGridOption::dgAlwaysShowSelection) || hasFocus();
}

bool TKDbColorGrid::RowMultiSelected(int row) const
{
    if (row < 0 || !MultiSelect())
        return false;
    // The selection is a list of ranges, and searching it for every painted cell would be slow. It
    // is spread once per change into one flag per row: a range of rows 3 to 5 in a table of 10
    // sets flags 3, 4 and 5, and each query is then a plain lookup.
    if (m_multiDirty) {
        m_multiRows.assign(size_t(qMax(0, m_model->rowCount())), false);
        const QItemSelection picked = selectionModel()->selection();
        for (const QItemSelectionRange &range : picked) {
            // Ranges are cut to the present row count, so one that reaches past the end cannot
            // write outside the vector.
            const int bottom = qMin(range.bottom(), int(m_multiRows.size()) - 1);
            for (int r = qMax(0, range.top()); r <= bottom; ++r)
                m_multiRows[size_t(r)] = true;
        }
        m_multiDirty = false;
    }
    return size_t(row) < m_multiRows.size() && m_multiRows[size_t(row)];
}

bool TKDbColorGrid::CellShowsAttachment(int row, int column) const
{
    if (m_attachField.isEmpty() || m_attachImage < 0 || !m_images)
        return false;
    const TKField *field = FieldOfColumn(column);
    // Field objects are compared, not names, so the test is cheap for each cell. The row is
    // checked before any value is read from it.
    if (!field || field != AttachFieldObject() || row < 0 || row >= m_model->rowCount())
        return false;
    if (field->IsNullAt(row))
        return false;
    // The image stands for a positive number: 2 shows it, while 0, a negative number or a text
    // that is no number leaves the cell to be drawn as text.
    return field->ValueAt(row).toLongLong() > 0;
}

const QFont &TKDbColorGrid::StyledFont(int styleBits) const
{
    // The mask keeps the index within the 16 fonts built by RefreshFonts, whatever bits a caller
    // passes.
    return m_fonts[size_t(styleBits & 15)];
}

TKDbColorGrid::TCellParams TKDbColorGrid::CellParams(int row, int column) const
{
    TCellParams cell;
    cell.Highlight = CellHighlighted(row, column);
    cell.MultiSelected = RowMultiSelected(row);
    // Picked rows look selected unless a rule says otherwise.
    const bool picked = cell.Highlight || cell.MultiSelected;
    cell.Font.Font = m_fonts[0];
    cell.Font.Color = picked ? m_colors.highlightedText : m_colors.text;
    cell.Background = picked ? m_colors.highlight : m_colors.base;
    // With row colouring off neither the built-in rules nor the handler runs. With it on the
    // handler comes last, so it sees the result of the rules and has the final word.
    if (m_colorRows) {
        TKField *field = FieldOfColumn(column);
        // The rules and the handler may change the grid; painting is logically const.
        auto *self = const_cast<TKDbColorGrid *>(this);
        if (m_defaultDrawing)
            self->GetDefaultCellParams(
                field, row, cell.Font, cell.Background, cell.Highlight, cell.MultiSelected);
        if (OnGetCellParams)
            OnGetCellParams(
                *self, field, row, cell.Font, cell.Background, cell.Highlight, cell.MultiSelected);
    }
    cell.Attachment = CellShowsAttachment(row, column);
    return cell;
}

void TKDbColorGrid::PaintCell(
    QPainter &painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    const int column = index.column();
    const TCellParams cell = CellParams(row, column);
    const QRect rect = option.rect;
    painter.fillRect(rect, cell.Background);

    // The image takes the place of the text, and OnDrawColumnCell is not called for such a cell.
    if (cell.Attachment) {
        DrawAttachment(painter, rect, column);
    } else {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const int alignment = index.data(Qt::TextAlignmentRole).toInt();
            const QRect textRect = rect.adjusted(kTextMargin, 0, -kTextMargin, 0);
            painter.setFont(cell.Font.Font);
            painter.setPen(cell.Font.Color);
            const QFontMetrics fm = painter.fontMetrics();
            // Measuring first leaves a text that fits unchanged; a longer one is cut at the right
            // and ends in an ellipsis, for right-aligned columns too.
            const QString shown = fm.horizontalAdvance(text) > textRect.width()
                ? fm.elidedText(text, Qt::ElideRight, textRect.width())
                : text;
            painter.drawText(textRect,
                (alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                shown);
        }
        if (OnDrawColumnCell) {
            // The handler may change pen, brush, font or clipping; the saved state keeps that away
            // from the frame and lines below and from the cells painted next.
            painter.save();
            OnDrawColumnCell(*const_cast<TKDbColorGrid *>(this), painter, rect,
                FieldOfColumn(column), row, cell.Highlight);
            painter.restore();
        }
    }

    // Only the single-cell highlight gets its frame here. With row select paintEvent draws one
    // frame around the whole row instead.
    if (cell.Highlight && !m_options.testFlag(TDbGridOption::dgRowSelect) && IsActiveControl()) {
        painter.save();
        painter.setPen(QPen(cell.Font.Color, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Qt draws an outline one pixel wider than the rectangle. In a cell from x 0 to x 79 this
        // frame runs from 1 to 78, one pixel inside both edges, and leaves x 79 to the column
        // line.
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
        painter.restore();
    }

    // The lines come last, so the background fill, an image or a handler's drawing cannot cover
    // them. Each cell draws just its right and bottom edge, which gives one line between
    // neighbours and not two.
    if (m_options & (TDbGridOption::dgColLines | TDbGridOption::dgRowLines)) {
        painter.setPen(m_colors.grid);
        if (m_options.testFlag(TDbGridOption::dgColLines))
            painter.drawLine(rect.topRight(), rect.bottomRight());
        if (m_options.testFlag(TDbGridOption::dgRowLines))
            painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }
}

// Needs an image list, which CellShowsAttachment has checked before PaintCell comes here. The
// pixmap is fetched for the screen's pixel ratio but placed by its logical size.
void TKDbColorGrid::DrawAttachment(QPainter &painter, const QRect &rect, int column) const
{
    if (!m_attachPixmapDone) {
        m_attachPixmap = m_images->Pixmap(m_attachImage, devicePixelRatioF());
        m_attachPixmapDone = true;
    }
    if (m_attachPixmap.isNull())
        return;
    const QSize size = m_images->ImageSize();
    // An image 16 high in a row of 21 starts (21 - 16 + 1) / 2 = 3 pixels below the top edge.
    const int top = rect.top() + (rect.height() - size.height() + 1) / 2;
    // Alignment is asked of row 0 as it is used per column here; a cell is being painted, so that
    // row exists. In a column 80 wide a 16-pixel image starts at 63 when right-aligned, at 32 when
    // centred and at 0 otherwise.
    const int alignment = m_model->index(0, column).data(Qt::TextAlignmentRole).toInt();
    int left = rect.left();
    if (alignment & Qt::AlignRight)
        left = rect.left() + rect.width() - size.width() - 1;
    else if (alignment & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - size.width()) / 2;
    painter.drawPixmap(QRect(QPoint(left, top), size), m_attachPixmap);
}

bool TKDbColorGrid::IsActiveControl() const
{
    const QWidget *form = this;
    // The climb stops at an MDI child as well as at a real window, since each child remembers its
    // own focused widget. The grid thus stays the active control of its form while another form
    // has the focus, unlike with hasFocus().
    while (form->parentWidget() && !form->isWindow() && !qobject_cast<const QMdiSubWindow *>(form))
        form = form->parentWidget();
    return form->focusWidget() == this;
}

QRect TKDbColorGrid::RowRect(int row) const
{
    // Starts left of the viewport when the grid is scrolled sideways, so the rectangle spans all
    // columns and not just the visible ones.
    return QRect(-horizontalOffset(), rowViewportPosition(row), horizontalHeader()->length(),
        rowHeight(row));
}

void TKDbColorGrid::UpdateRow(int row)
{
    // Callers pass rows without checking them: -1 for no current row, or a former row that has
    // since been removed. Both end here.
    if (row < 0 || row >= m_model->rowCount())
        return;
    viewport()->update(RowRect(row));
    QHeaderView *indicator = verticalHeader();
    // The indicator is a widget of its own, and updating the grid's viewport does not repaint it.
    indicator->viewport()->update(0, indicator->sectionViewportPosition(row),
        indicator->viewport()->width(), indicator->sectionSize(row));
}

void TKDbColorGrid::CurrentRowMoved(int row)
{
    // The model reports only the new row, so the last one painted as current is kept here; without
    // it the old highlight and arrow would remain on the screen.
    UpdateRow(m_paintedCurrentRow);
    m_paintedCurrentRow = row;
    UpdateRow(row);
}

void TKDbColorGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The highlight and the focus frame cover whole rows.
    UpdateRow(previous.row());
    UpdateRow(current.row());
}

void TKDbColorGrid::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    // Unless dgAlwaysShowSelection is set, the highlight exists only while the grid has the focus,
    // so gaining or losing it changes the look of the current row.
    UpdateRow(m_model->CurrentRow());
}

void TKDbColorGrid::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    UpdateRow(m_model->CurrentRow());
}

void TKDbColorGrid::paintEvent(QPaintEvent *event)
{
    // Every paint reads the markings afresh, while the cells of a row painted one after another
    // still share a single read.
    CellCacheChanged(false);
    QTableView::paintEvent(event);
    if (!m_options.testFlag(TDbGridOption::dgRowSelect) || !hasFocus())
        return;
    const int row = m_model->CurrentRow();
    if (row < 0)
        return;
    const QRect frame = RowRect(row);
    // A partial repaint that does not touch the current row needs no frame.
    if (!frame.intersects(event->rect()))
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(m_colors.frame, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // One pixel less in width and height puts the right and bottom lines on the last pixels of the
    // row instead of just outside it.
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void TKDbColorGrid::wheelEvent(QWheelEvent *event)
{
    bool handled = false;
    if (OnMouseWheel)
        OnMouseWheel(*this, *event, handled);
    if (handled) {
        event->accept();
        return;
    }
    TKDataSet *ds = DataSet();
    if (!ds || !ds->Active()) {
        event->ignore();
        return;
    }
    // A fine-grained wheel moves one record per whole notch turned.
    m_wheelDelta += event->angleDelta().y();
    // The division rounds toward zero and the rest is kept with its sign. Three turns of 50 add up
    // to 150, which is one notch with 30 left over; three of -50 give one notch down and -30.
    const int notches = m_wheelDelta / kWheelNotch;
    m_wheelDelta -= notches * kWheelNotch;
    if (notches == 0) {
        event->accept();
        return;
    }
    int moved = 0;
    try {
        // Turning the wheel up gives a positive count and must go to earlier records, hence the
        // minus sign.
        moved = ds->MoveBy(-notches);
    } catch (const EAbort &) {
        // a handler ended the move silently
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка перехода к другой записи!"));
    }
    // When no record was passed, at either end of the data or after an exception, the event is
    // left unaccepted and Qt can offer it to the parent, for example to scroll the form.
    event->setAccepted(moved != 0);
}

void TKDbColorGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        RefreshFonts();
        viewport()->update();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        RefreshColors();
        viewport()->update();
        break;
    default:
        break;
    }
}

void TKDbColorGrid::RefreshFonts()
{
    const QFont base = font();
    // The loop counter is the set of style bits itself, so each font lands at the index StyledFont
    // looks up. Entry 0 is the grid's own font; styles are only added to it, so a bold grid font
    // stays bold in every entry.
    for (int bits = 0; bits < 16; ++bits) {
        QFont f = base;
        if (bits & fsBold)
            f.setBold(true);
        if (bits & fsItalic)
            f.setItalic(true);
        if (bits & fsUnderline)
            f.setUnderline(true);
        if (bits & fsStrikeOut)
            f.setStrikeOut(true);
        m_fonts[size_t(bits)] = f;
    }
    // The same height for every row, bold or not.
    const int height = QFontMetrics(m_fonts[fsBold]).height() + 6;
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
}

void TKDbColorGrid::RefreshColors()
{
    const QPalette &p = palette();
    // The active group is used throughout, so the cells keep their colours when the window becomes
    // inactive.
    m_colors.base = p.color(QPalette::Active, QPalette::Base);
    m_colors.text = p.color(QPalette::Active, QPalette::Text);
    m_colors.highlight = p.color(QPalette::Active, QPalette::Highlight);
    m_colors.highlightedText = p.color(QPalette::Active, QPalette::HighlightedText);
    m_colors.frame = p.color(QPalette::Active, QPalette::WindowText);
    m_colors.workspace = StyleColorToQColor(clSysAppWorkSpace);
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    const QRgb grid = QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &opt, this));
    // A style without a grid colour of its own answers 0; the palette's middle shade then serves
    // for the lines.
    m_colors.grid = grid != 0 ? QColor::fromRgba(grid) : p.color(QPalette::Active, QPalette::Mid);
}

void TKDbColorGrid::ApplyStyle(const TAppStyleRecord &style)
{
    const QColor color = StyleColorToQColor(style.GridColor);
    if (color.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Base, color);
        // The palette change comes back through changeEvent, which refreshes the cached colours
        // and repaints. An invalid colour leaves the palette as it is.
        setPalette(p);
    }
    ApplyFont(style.GridFont, this);
}

void TKDbColorGrid::DataLayoutChanged()
{
    CellCacheChanged(true);
    m_multiDirty = true;
    viewport()->update();
}

void TKDbColorGrid::EditingChanged()
{
    CellCacheChanged(false);
    UpdateRow(m_model->CurrentRow());
}

void TKDbColorGrid::ModelReset()
{
    CellCacheChanged(true);
    m_multiDirty = true;
    // A partly turned notch from before the reset must not count toward a move in the new data.
    m_wheelDelta = 0;
    // Columns shown for the first time get a width from their field; the others keep theirs.
    const QFontMetrics fm(m_fonts[0]);
    const QFontMetrics titles(horizontalHeader()->font());
    const int digit = fm.horizontalAdvance(u'0');
    // resizeSection makes the sectionResized handler write to m_widths, so the loop reads from a
    // copy that stays as it was at the start.
    const QHash<QString, int> widths = m_widths;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const TKField *f = FieldOfColumn(c);
        int width = widths.value(f->FieldName().toUpper(), -1);
        // A field 10 characters wide with digits of 7 pixels needs 10 * 7 + 6 + 2 = 78. A title 40
        // pixels wide needs 56, so the column gets 78.
        if (width < 0)
            width = qMax(f->DisplayWidth() * digit + 2 * kTextMargin + 2,
                titles.horizontalAdvance(f->DisplayLabel()) + 16);
        horizontalHeader()->resizeSection(c, width);
    }
    // The header forgets its order with the columns.
    ApplyColumnOrder();
    // Reading the order back drops names that no longer have a column and adds the new columns at
    // their places.
    RememberColumnOrder();
    m_paintedCurrentRow = m_model->CurrentRow();
}

void TKDbColorGrid::ApplyColumnOrder()
{
    QHeaderView *header = horizontalHeader();
    m_applyingOrder = true;
    int visual = 0;
    // Each name found goes to the next position from the left, and columns not named end up behind
    // them. With columns A, B, C and the order C, A, the first step moves C to the front; A is
    // then already second, giving C, A, B. A name without a column is skipped and takes no
    // position.
    for (const QString &name : std::as_const(m_order)) {
        int column = -1;
        for (int c = 0; c < m_model->columnCount() && column < 0; ++c) {
            if (FieldOfColumn(c)->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                column = c;
        }
        if (column < 0)
            continue;
        const int from = header->visualIndex(column);
        if (from != visual)
            header->moveSection(from, visual);
        ++visual;
    }
    m_applyingOrder = false;
}

void TKDbColorGrid::RememberColumnOrder()
{
    // A closed dataset shows no columns: the order of the last ones shown stands.
    const int count = m_model->columnCount();
    if (count == 0)
        return;
    QHeaderView *header = horizontalHeader();
    m_order.clear();
    for (int visual = 0; visual < count; ++visual) {
        if (const TKField *f = FieldOfColumn(header->logicalIndex(visual)))
            m_order << f->FieldName();
    }
}

TGridColumnsLayout TKDbColorGrid::ColumnLayout() const
{
    TGridColumnsLayout layout;
    // A width of 0 means that none is known for the field; SetColumnLayout ignores it and leaves
    // the present width alone.
    for (const QString &name : m_order)
        layout.Columns.append({ name, m_widths.value(name.toUpper(), 0) });
    return layout;
}

void TKDbColorGrid::SetColumnLayout(const TGridColumnsLayout &layout)
{
    // May be called before the dataset is open: with no columns the loops below do nothing, and
    // the stored order and widths are applied by ModelReset once columns appear.
    m_order.clear();
    for (const TGridColumnsLayout::TColumn &c : layout.Columns) {
        m_order << c.FieldName;
        if (c.Width > 0)
            m_widths.insert(c.FieldName.toUpper(), c.Width);
    }
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int width = m_widths.value(FieldOfColumn(c)->FieldName().toUpper(), -1);
        if (width > 0)
            horizontalHeader()->resizeSection(c, width);
    }
    ApplyColumnOrder();
    RememberColumnOrder();
}

// ---- selection: the picked rows are the adapter's bookmarks ----------------------------------

TKDataSet *TKDbColorGrid::SelectionDataSet() const
{
    return m_selection->SelectionDataSet();
}

bool TKDbColorGrid::MultiSelect() const
{
    return m_selection && m_selection->MultiSelect();
}

void TKDbColorGrid::SetMultiSelect(bool on)
{
    m_selection->SetMultiSelect(on);
    m_multiDirty = true;
    viewport()->update();
}

int TKDbColorGrid::SelectedCount() const
{
    return m_selection->SelectedCount();
}

QList<TBookmark> TKDbColorGrid::SelectedRows() const
{
    return m_selection->SelectedRows();
}

bool TKDbColorGrid::CurrentRowSelected() const
{
    return m_selection->CurrentRowSelected();
}

void TKDbColorGrid::SetCurrentRowSelected(bool selected)
{
    m_selection->SetCurrentRowSelected(selected);
}

void TKDbColorGrid::ClearSelection()
{
    m_selection->ClearSelection();
}

void TKDbColorGrid::SelectAll()
{
    m_selection->SelectAll();
}

bool TKDbColorGrid::RefreshSelection()
{
    return m_selection->RefreshSelection();
}

// ---- TKDbStyledGrid --------------------------------------------------------------------------

TKDbStyledGrid::TKDbStyledGrid(QWidget *parent)
    : TKDbColorGrid(parent)
{
    // Switches on the call to GetDefaultCellParams, where the markings are applied; it still takes
    // effect only while row colouring is on.
    SetDefaultDrawing(true);
}

void TKDbStyledGrid::SetFieldFontStyle(const QString &name)
{
    FieldNameChanged(m_fieldFontStyle, name);
}

void TKDbStyledGrid::SetFieldFontColor(const QString &name)
{
    FieldNameChanged(m_fieldFontColor, name);
}

void TKDbStyledGrid::SetFieldCellColor(const QString &name)
{
    FieldNameChanged(m_fieldCellColor, name);
}

void TKDbStyledGrid::FieldNameChanged(QString &member, const QString &name)
{
    if (member == name)
        return;
    member = name;
    // The cached field belongs to the old name, so a full reset is needed, not just one of the row
    // values.
    CellCacheChanged(true);
    CheckColorRows();
    viewport()->update();
}

void TKDbStyledGrid::CheckColorRows()
{
    // Row colouring needs all three names. They have to be set before SetColorRows(true), which is
    // otherwise undone at once, and blanking any of them later switches the colouring off.
    if (ColorRows()
        && (m_fieldFontStyle.trimmed().isEmpty() || m_fieldFontColor.trimmed().isEmpty()
            || m_fieldCellColor.trimmed().isEmpty()))
        SetColorRows(false);
}

void TKDbStyledGrid::CellCacheChanged(bool fields)
{
    TKDbColorGrid::CellCacheChanged(fields);
    // MarkingAt rejects negative rows before it looks at the cache, so -1 can never match.
    m_cachedRow = -1;
    if (fields)
        m_resolved = false;
}

void TKDbStyledGrid::ResolveFields() const
{
    if (m_resolved)
        return;
    // Needs an open dataset, which MarkingAt has checked. A blank or unknown name gives a null
    // field, which MarkValue turns into -1, meaning no marking.
    TKDataSet *ds = DataSet();
    const auto find = [ds](const QString &name) {
        const QString trimmed = name.trimmed();
        return trimmed.isEmpty() ? nullptr : ds->FindField(trimmed);
    };
    m_fontStyleField = find(m_fieldFontStyle);
    m_fontColorField = find(m_fieldFontColor);
    m_cellColorField = find(m_fieldCellColor);
    m_resolved = true;
}

TKDbStyledGrid::TMarking TKDbStyledGrid::MarkingAt(int recIndex) const
{
    TKDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || recIndex < 0
        || recIndex >= ds->LoadedRecordCount())
        return TMarking();
    // The cache holds one row, which is enough because the cells of a row are painted one after
    // another and share its three values.
    if (recIndex == m_cachedRow)
        return m_cachedMarking;
    ResolveFields();
    TMarking marking;
    marking.FontStyle = MarkValue(m_fontStyleField, recIndex);
    marking.FontColor = MarkValue(m_fontColorField, recIndex);
    marking.CellColor = MarkValue(m_cellColorField, recIndex);
    m_cachedRow = recIndex;
    m_cachedMarking = marking;
    return marking;
}

void TKDbStyledGrid::GetDefaultCellParams(TKField *, int RecIndex, TCellFont &AFont,
    QColor &Background, bool Highlight, bool MultiSelected)
{
    TKDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    const TMarking marking = MarkingAt(RecIndex);
    // Marking colours are left out for picked rows so that the selection stays visible. A row that
    // is picked but not highlighted gets the workspace colour, which tells it apart from the
    // highlighted one.
    if (MultiSelected || Highlight) {
        if (MultiSelected && !Highlight)
            Background = WorkspaceColor();
    } else {
        if (marking.FontColor >= 0) {
            const QColor color = StyleColorToQColor(marking.FontColor);
            if (color.isValid())
                AFont.Color = color;
        }
        if (marking.CellColor >= 0) {
            const QColor color = StyleColorToQColor(marking.CellColor);
            if (color.isValid())
                Background = color;
        }
    }
    if (marking.FontStyle >= 0)
        AFont.Font = StyledFont(StyleBitsOf(AFont.Font) | (marking.FontStyle & 15));
}
