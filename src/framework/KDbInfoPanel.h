#pragma once
// The panel under a grid that shows read-only texts of the current record in rows: captions
// (plain labels) in the label font, field texts (TKDbText, data memos, static texts) in the text
// font on the text colour. Controls are placed by their owner at fixed positions; a control
// whose integer "Tag" property is negative is stretched so that its right edge stays |Tag|
// pixels from the panel's right edge. The panel's pop-up menu is given to the texts and
// pictures that have none, and the standard menu copies the text or picture under the pointer.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <functional>

class TKDataSource;
class TKDbText;

class QAction;
class QMenu;
struct TAppStyleRecord;

// A text that is a value rather than a caption (the info panel treats it like a field text).
class TKStaticText : public QLabel
{
    Q_OBJECT
public:
    explicit TKStaticText(QWidget *parent = nullptr);
    explicit TKStaticText(const QString &text, QWidget *parent = nullptr);
};

class TKDbInfoPanel : public QFrame
{
    Q_OBJECT
public:
    explicit TKDbInfoPanel(QWidget *parent = nullptr);
    ~TKDbInfoPanel() override;

    // Both fonts start as copies of the panel's font; an invalid colour leaves the controls'
    // own text colour.
    QFont FontLabels() const { return m_fontLabels; }
    QColor FontLabelsColor() const { return m_fontLabelsColor; }
    void SetFontLabels(const QFont &font, const QColor &color = QColor());
    QFont FontTexts() const { return m_fontTexts; }
    QColor FontTextsColor() const { return m_fontTextsColor; }
    void SetFontTexts(const QFont &font, const QColor &color = QColor());
    // The background of the field texts; the window colour at creation.
    QColor ColorText() const { return m_colorText; }
    void SetColorText(const QColor &color);

    // Not owned; forgotten when destroyed.
    QMenu *PopupMenu() const;
    void SetPopupMenu(QMenu *menu);
    // The control the pop-up menu was last opened over (null: the panel itself).
    QWidget *PopupControl() const { return m_popupControl; }
    // Opens the pop-up menu for a control of the panel.
    void ShowPopup(QWidget *control, const QPoint &globalPos);
    // A menu with "Копировать" for the control under it, owned by the panel and set as its
    // pop-up menu. Further items may be added to it.
    QMenu *CreateCopyMenu();
    QAction *CopyAction() const { return m_copyAction; }

    // Fired after the panel stretched its controls.
    std::function<void(TKDbInfoPanel &)> OnResize;

    // While updating, fonts are not applied and controls not stretched; the end of the last
    // update applies the fonts.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // A framed read-only text of the source's field at the place; stretch keeps its right edge
    // that many pixels from the panel's (0: fixed width).
    TKDbText *AddFieldText(TKDataSource *source, const QString &field, const QRect &geometry,
        Qt::Alignment alignment, int stretch = 0);

    // After the owner placed the controls: fonts, hints and stretching. Runs by itself at the
    // first showing when the owner did not call it.
    void Loaded();
    void ApplyFonts();
    // Each data control's tooltip: its field's display label without " [#]", or
    // "dataset.field" while the field is not there.
    void UpdateHints();
    void StretchControls();

    // The info panel colours and fonts of the style record.
    void ApplyStyle(const TAppStyleRecord &style);

    // Whether the control shows something to copy: text of a label or memo, a TKDbText with a
    // value, a picture.
    static bool ControlHasContent(const QWidget *control);
    // Puts that text (as Unicode text) or picture on the clipboard; false when there is none.
    static bool CopyControl(const QWidget *control);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void GivePopupMenu(QWidget *control);

    QFont m_fontLabels;
    QColor m_fontLabelsColor;
    QFont m_fontTexts;
    QColor m_fontTextsColor;
    QColor m_colorText;
    QPointer<QMenu> m_popupMenu;
    QPointer<QWidget> m_popupControl;
    QAction *m_copyAction = nullptr; // owned by the copy menu
    int m_updateCount = 0;
    bool m_loaded = false;
};
