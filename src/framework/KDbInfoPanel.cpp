/*
 * Styles the labels, value texts and pictures on a panel, stretches chosen ones to its right edge
 * and lets the user copy what one of them shows. Loaded makes the first full pass over fonts,
 * hints and widths, by itself at the first show if the owner has not called it; later resizes
 * repeat only the stretching. Each pass searches all descendants afresh, so controls need no
 * registration, but one added later stays untouched until the next pass. The update counter holds
 * back font and stretch passes. Right-clicks on texts, pictures or the bare panel all end in
 * ShowPopup, which records the control that the copy action then reads.
 */
#include "KDbInfoPanel.h"

#include "AppStyleRecord.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KField.h"
#include "SysUtils.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Set on a control once it shows the panel's pop-up menu, so that it is connected only once.
const char kPanelPopupProperty[] = "KDbInfoPanelPopup";
// Read by StretchControls and written by AddFieldText under the same literal name, so the two must
// change together.
const char kTagProperty[] = "Tag";

enum class TInfoKind { None, Label, Text, Image };

// The value types are tested first because TKStaticText is itself a QLabel and would otherwise be
// taken for a caption.
TInfoKind KindOf(const QWidget *w)
{
    if (qobject_cast<const TKDbText *>(w) || qobject_cast<const TKStaticText *>(w)
        || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w))
        return TInfoKind::Text;
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        // Only a label with a picture and no text counts as an image. The kind is worked out anew
        // on every ApplyFonts, so it follows what the label holds at that moment.
        if (label->text().isEmpty() && !label->pixmap().isNull())
            return TInfoKind::Image;
        return TInfoKind::Label;
    }
    return TInfoKind::None;
}

QString PlainTextOf(const QWidget *w)
{
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(w))
        return memo->toPlainText();
    if (const auto *memo = qobject_cast<const QTextEdit *>(w))
        return memo->toPlainText();
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    return QString();
}

// The tooltip of a data control, or empty when the control is not bound to a dataset.
QString DataControlHint(QWidget *w)
{
    TKDbControl *control = DbControlOf(w);
    if (!control || !control->DataSource() || !control->DataSource()->DataSet())
        return QString();
    const TKDataSet *ds = control->DataSource()->DataSet();
    QString hint = ds->objectName() % u'.' % control->DataField();
    if (const TKField *field = ds->FindField(control->DataField()))
        hint = field->DisplayLabel().remove(QStringLiteral(" [#]"));
    const QString key = control->NullValueKey().toString(QKeySequence::NativeText);
    // The two-argument arg() fills both places in one pass, so a "%2" inside a field's label is
    // left as it is.
    if (!key.isEmpty())
        hint = QStringLiteral("%1 (удалить значение: %2)").arg(hint, key);
    return hint;
}

} // namespace

TKStaticText::TKStaticText(QWidget *parent)
    : QLabel(parent)
{
    // Values are shown literally, so text that looks like HTML is not rendered as markup.
    setTextFormat(Qt::PlainText);
}

TKStaticText::TKStaticText(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

TKDbInfoPanel::TKDbInfoPanel(QWidget *parent)
    : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fontLabels = font();
    m_fontTexts = font();
    m_colorText = StyleColorToQColor(clSysWindow);
}

TKDbInfoPanel::~TKDbInfoPanel() = default;

void TKDbInfoPanel::SetFontLabels(const QFont &font, const QColor &color)
{
    m_fontLabels = font;
    m_fontLabelsColor = color;
    ApplyFonts();
}

void TKDbInfoPanel::SetFontTexts(const QFont &font, const QColor &color)
{
    m_fontTexts = font;
    m_fontTextsColor = color;
    ApplyFonts();
}

void TKDbInfoPanel::SetColorText(const QColor &color)
{
    m_colorText = color;
    ApplyFonts();
}

QMenu *TKDbInfoPanel::PopupMenu() const
{
    return m_popupMenu;
}

void TKDbInfoPanel::SetPopupMenu(QMenu *menu)
{
    if (menu == m_popupMenu)
        return;
    // Controls already connected need no reconnecting, since ShowPopup reads m_popupMenu at the
    // moment of the click. The pass below reaches those that have no menu yet.
    m_popupMenu = menu;
    ApplyFonts();
}

void TKDbInfoPanel::BeginUpdate()
{
    ++m_updateCount;
}

// Calls nest: after two BeginUpdate calls the first EndUpdate only goes from 2 to 1 and the second
// applies the fonts. An EndUpdate without a matching begin is ignored, so the counter never drops
// below zero.
void TKDbInfoPanel::EndUpdate()
{
    if (m_updateCount <= 0)
        return;
    if (--m_updateCount == 0)
        ApplyFonts();
}

void TKDbInfoPanel::Loaded()
{
    m_loaded = true;
    ApplyFonts();
    UpdateHints();
    StretchControls();
}

void TKDbInfoPanel::ApplyFonts()
{
    if (m_updateCount > 0)
        return;
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *w : controls) {
        switch (KindOf(w)) {
        case TInfoKind::Label: {
            w->setFont(m_fontLabels);
            if (m_fontLabelsColor.isValid()) {
                QPalette p = w->palette();
                p.setColor(QPalette::WindowText, m_fontLabelsColor);
                w->setPalette(p);
            }
            break;
        }
        case TInfoKind::Text: {
            w->setFont(m_fontTexts);
            QPalette p = w->palette();
            // Labels draw their text with WindowText and memos with Text, so both roles are set.
            if (m_fontTextsColor.isValid()) {
                p.setColor(QPalette::WindowText, m_fontTextsColor);
                p.setColor(QPalette::Text, m_fontTextsColor);
            }
            if (m_colorText.isValid()) {
                // labels paint Window behind the text, memos Base
                p.setColor(QPalette::Window, m_colorText);
                p.setColor(QPalette::Base, m_colorText);
                w->setAutoFillBackground(true);
            }
            w->setPalette(p);
            GivePopupMenu(w);
            break;
        }
        case TInfoKind::Image:
            GivePopupMenu(w);
            break;
        case TInfoKind::None:
            break;
        }
    }
}

void TKDbInfoPanel::GivePopupMenu(QWidget *control)
{
    // ApplyFonts comes here repeatedly, and the property keeps a second connection from opening
    // the menu twice. A control whose context menu policy is not the default keeps its own
    // handling.
    if (!m_popupMenu || control->property(kPanelPopupProperty).toBool()
        || control->contextMenuPolicy() != Qt::DefaultContextMenu)
        return;
    control->setProperty(kPanelPopupProperty, true);
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QPointer<QWidget> guarded(control);
    connect(
        control, &QWidget::customContextMenuRequested, this, [this, guarded](const QPoint &pos) {
            if (!guarded)
                return;
            // a memo reports the point in its viewport
            const auto *area = qobject_cast<QAbstractScrollArea *>(guarded.data());
            const QWidget *origin = area ? area->viewport() : guarded.data();
            ShowPopup(guarded, origin->mapToGlobal(pos));
        });
}

void TKDbInfoPanel::UpdateHints()
{
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *w : controls) {
        // Controls without a bound dataset yield an empty hint and keep the tooltip they have.
        const QString hint = DataControlHint(w);
        if (!hint.isEmpty())
            w->setToolTip(hint);
    }
}

void TKDbInfoPanel::StretchControls()
{
    if (m_updateCount > 0)
        return;
    const QList<QWidget *> controls = findChildren<QWidget *>();
    for (QWidget *w : controls) {
        bool ok = false;
        // A control without the property gives an invalid variant, so ok is false and it keeps its
        // width, as do those with zero or a positive tag.
        const int tag = w->property(kTagProperty).toInt(&ok);
        if (!ok || tag >= 0)
            continue;
        // the left edge in the panel's coordinates, so that nested controls end where the
        // panel's direct children do
        const int left = w->parentWidget() == this ? w->x() : w->mapTo(this, QPoint(0, 0)).x();
        // With a panel 400 wide, tag -8 and left 100 the width is 400 - 8 - 100 = 292, so the
        // control ends at 392, 8 pixels short of the edge. On a panel too narrow for that the
        // width stops at zero.
        w->resize(qMax(0, width() + tag - left), w->height());
    }
    // A handler that resizes the panel itself comes back here through resizeEvent.
    if (OnResize)
        OnResize(*this);
}

void TKDbInfoPanel::ApplyStyle(const TAppStyleRecord &style)
{
    // The members are written directly between the begin and end calls, so the controls are
    // restyled once, or later still if the caller has an update open.
    BeginUpdate();
    const QColor panel = StyleColorToQColor(style.InfoPanelColor);
    if (panel.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, panel);
        setPalette(p);
    }
    const QColor text = StyleColorToQColor(style.InfoTextColor);
    // An invalid colour keeps the present text background, whereas the two font colours below are
    // taken even when invalid, which makes ApplyFonts leave the controls' own text colour.
    if (text.isValid())
        m_colorText = text;
    ApplyFont(style.InfoLabelsFont, m_fontLabels);
    m_fontLabelsColor = StyleColorToQColor(style.InfoLabelsFont.Color);
    ApplyFont(style.InfoTextsFont, m_fontTexts);
    m_fontTextsColor = StyleColorToQColor(style.InfoTextsFont.Color);
    EndUpdate();
}

bool TKDbInfoPanel::ControlHasContent(const QWidget *control)
{
    if (!control)
        return false;
    // A bound text is judged by its field, not by what it displays: no field or a null value means
    // nothing to copy.
    if (const auto *text = qobject_cast<const TKDbText *>(control)) {
        const TKField *field = text->Field();
        return field && !field->IsNull();
    }
    if (const auto *label = qobject_cast<const QLabel *>(control))
        return !label->text().isEmpty() || !label->pixmap().isNull();
    return !PlainTextOf(control).isEmpty();
}

bool TKDbInfoPanel::CopyControl(const QWidget *control)
{
    if (!ControlHasContent(control))
        return false;
    // Text wins over a picture: a label holding both copies only its text.
    const QString text = PlainTextOf(control);
    if (!text.isEmpty()) {
        CopyWideTextToClipboard(text);
        return true;
    }
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        QGuiApplication::clipboard()->setPixmap(label->pixmap());
        return true;
    }
    return false;
}

void TKDbInfoPanel::ShowPopup(QWidget *control, const QPoint &globalPos)
{
    // Set before the menu opens, because the copy menu's aboutToShow handler reads it. popup()
    // returns at once, so the control may be destroyed while the menu is open; the guarded pointer
    // then turns null and copying does nothing.
    m_popupControl = control;
    if (m_popupMenu)
        m_popupMenu->popup(globalPos);
}

QMenu *TKDbInfoPanel::CreateCopyMenu()
{
    auto *menu = new QMenu(this);
    m_copyAction = menu->addAction(QStringLiteral("Копировать"));
    m_copyAction->setToolTip(QStringLiteral("Копировать в буфер обмена"));
    m_copyAction->setStatusTip(QStringLiteral("Копировать в буфер обмена"));
    connect(menu, &QMenu::aboutToShow, this,
        [this] { m_copyAction->setEnabled(ControlHasContent(m_popupControl)); });
    connect(m_copyAction, &QAction::triggered, this, [this] { CopyControl(m_popupControl); });
    SetPopupMenu(menu);
    return menu;
}

QSize TKDbInfoPanel::sizeHint() const
{
    const QRect content = childrenRect();
    if (content.isNull())
        return QSize(200, 41);
    // QRect::right() and bottom() are the last pixels inside, hence the + 1; the height has two
    // more pixels to spare. Children ending at right 107 and bottom 24 with a frame of 1 give 109
    // by 28.
    return QSize(content.right() + 1 + frameWidth(), content.bottom() + 3 + frameWidth());
}

void TKDbInfoPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    StretchControls();
}

void TKDbInfoPanel::showEvent(QShowEvent *event)
{
    if (!m_loaded)
        Loaded();
    QFrame::showEvent(event);
}

void TKDbInfoPanel::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_popupMenu) {
        // An ignored event goes on to the parent widget, which may have a menu of its own.
        event->ignore();
        return;
    }
    // Captions do not take the event, so it arrives here for them as well.
    QWidget *under = childAt(event->pos());
    // Over the bare panel childAt gives null, so the copy menu still opens but with its copy item
    // disabled.
    ShowPopup(under, event->globalPos());
    event->accept();
}

TKDbText *TKDbInfoPanel::AddFieldText(TKDataSource *source, const QString &field,
    const QRect &geometry, Qt::Alignment alignment, int stretch)
{
    auto *text = new TKDbText(this);
    text->setObjectName(QStringLiteral("dt_%1").arg(field));
    text->SetAutoSize(false);
    text->SetDataSource(source);
    text->SetDataField(field);
    text->setFrameShape(QFrame::StyledPanel);
    text->setAutoFillBackground(true);
    text->setAlignment(alignment);
    text->setGeometry(geometry);
    // A stretch of 8 is stored as Tag -8, the sign StretchControls looks for. Nothing is
    // stretched, styled or hinted here, so after Loaded has run the caller must call it again or
    // make those passes separately.
    if (stretch > 0)
        text->setProperty("Tag", -stretch);
    return text;
}
