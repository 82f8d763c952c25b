/*
 * Lets the user edit a style record in a dialog and keeps the result apart from the caller's
 * record. TFormStyleEditor holds two copies, the original and a working one, and its child editors
 * write straight into fields of the working copy through pointers. A colour edit calls back into
 * the dialog, which redraws the font previews, since any of them may be shown on that colour. The
 * refresh methods go the other way, from record to widgets, and never report a change, so the two
 * directions cannot chase each other. The caller reads record() after the dialog is accepted and
 * isChanged() is true.
 */
#include "StyleEditor.h"

#include "StyleFields.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

namespace KStyles {

namespace {

// Cyrillic, Latin and digits together, so the preview shows how a font renders each of them.
const QString kSample = libText("АаБбВвГгДд ЁёЯя AaBbCcZz 0123");

// Draws a 16 by 16 icon: a black frame on the outermost pixels and the colour in the 14 by 14
// square inside. An invalid colour gets a red cross on a transparent ground, so it cannot be
// mistaken for black or white.
QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (color.isValid()) {
        painter.fillRect(pixmap.rect().adjusted(1, 1, -1, -1), color);
    } else {
        painter.setPen(Qt::red);
        painter.drawLine(2, 2, 13, 13);
        painter.drawLine(13, 2, 2, 13);
    }
    painter.setPen(Qt::black);
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// True only for a value that has its own row in the colour list. A value with the system flag but
// an index missing from systemColors() gives false, and TColorEditor then shows it in row 0.
bool isKnownSystemColor(int32_t value)
{
    if ((uint32_t(value) & 0xFF000000u) != uint32_t(kSystemColorFlag))
        return false;
    for (const SystemColor &c : systemColors()) {
        if ((kSystemColorFlag | c.index) == value)
            return true;
    }
    return false;
}

// Selects the row that carries the value and adds one when there is none, so a stored code outside
// the table is shown rather than replaced. Pitch 5, for instance, gets the row "Код 5"; the next
// call finds that row and adds no second one.
void selectData(QComboBox *combo, int value, const QString &unknownCaption)
{
    int index = combo->findData(value);
    if (index < 0) {
        combo->addItem(unknownCaption, value);
        index = combo->count() - 1;
    }
    const QSignalBlocker blocker(combo);
    combo->setCurrentIndex(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TColorEditor::TColorEditor(int32_t *value, std::function<void()> changed, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_changed(std::move(changed))
    , m_combo(new QComboBox(this))
    , m_pick(new QToolButton(this))
{
    // Row 0 stands for the user's own colour and has no data. It has to stay first, because
    // refresh and comboChosen address it by number.
    m_combo->addItem(QString());
    for (const SystemColor &c : systemColors())
        m_combo->addItem(swatch(StyleColorToQColor(kSystemColorFlag | c.index)),
            QString::fromUtf8(c.caption), int(kSystemColorFlag | c.index));
    m_combo->setMinimumContentsLength(24);
    m_combo->setToolTip(libText("Системный цвет или свой цвет"));
    m_pick->setText(libText("..."));
    m_pick->setToolTip(libText("Выбрать свой цвет"));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_combo, 1);
    layout->addWidget(m_pick);

    // activated comes only from a choice by the user, not from setCurrentIndex, so refresh cannot
    // trigger comboChosen.
    connect(m_combo, &QComboBox::activated, this, &TColorEditor::comboChosen);
    connect(m_pick, &QToolButton::clicked, this, &TColorEditor::pickColor);
    refresh();
}

// Brings the list in line with the value and leaves the value alone. It does not call m_changed,
// which lets owners call it from their own change handlers.
void TColorEditor::refresh()
{
    const QSignalBlocker blocker(m_combo);
    if (isKnownSystemColor(*m_value)) {
        // The row is sure to be found: the list was filled from the same table that
        // isKnownSystemColor searches.
        m_combo->setCurrentIndex(m_combo->findData(int(*m_value)));
        // Drops the code and icon of an earlier own colour, which would otherwise stay in row 0
        // beside a selected system colour.
        m_combo->setItemText(0, libText("Свой цвет"));
        m_combo->setItemIcon(0, QIcon());
        return;
    }
    const QColor color = StyleColorToQColor(*m_value);
    m_combo->setItemIcon(0, swatch(color));
    m_combo->setItemText(0,
        color.isValid() ? libText("Свой цвет: %1").arg(color.name().toUpper())
                        : libText("Не задан"));
    m_combo->setCurrentIndex(0);
}

// Row 0 turns a system colour into a fixed one of the same look; the other rows store their
// flagged index. If the current value has no valid colour, choosing row 0 changes nothing.
void TColorEditor::comboChosen(int index)
{
    const int32_t old = *m_value;
    if (index == 0) {
        // Own colour: start from what the system colour looks like now.
        const QColor color = StyleColorToQColor(*m_value);
        if (color.isValid())
            *m_value = QColorToStyleColor(color);
    } else {
        *m_value = int32_t(m_combo->itemData(index).toInt());
    }
    // Done before the callback, so that this widget already matches the value when the owner
    // reacts. The callback is skipped when the user picks the row that was already selected, since
    // activated fires then too.
    refresh();
    if (*m_value != old && m_changed)
        m_changed();
}

void TColorEditor::pickColor()
{
    QColor initial = StyleColorToQColor(*m_value);
    // The dialog needs a valid colour to start from.
    if (!initial.isValid())
        initial = Qt::white;
    const QColor color = QColorDialog::getColor(initial, this, libText("Выбор цвета"));
    // An invalid colour means the dialog was cancelled; the value stays as it was.
    if (!color.isValid())
        return;
    const int32_t old = *m_value;
    *m_value = QColorToStyleColor(color);
    refresh();
    if (*m_value != old && m_changed)
        m_changed();
}

// ---------------------------------------------------------------------------------------------

TFontEditor::TFontEditor(
    TFontRecord *value, const int32_t *background, std::function<void()> changed, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_background(background)
    , m_changed(std::move(changed))
    , m_preview(new QLabel(kSample, this))
    , m_description(new QLabel(this))
    , m_color(new TColorEditor(
          &value->Color,
          [this] {
              // Runs only after a user's choice. The constructor of TColorEditor does not call it,
              // which matters because m_pitch and m_charset are created after m_color and refresh
              // uses both.
              refresh();
              if (m_changed)
                  m_changed();
          },
          this))
    , m_pitch(new QComboBox(this))
    , m_charset(new QComboBox(this))
{
    m_preview->setFrameShape(QFrame::StyledPanel);
    m_preview->setFrameShadow(QFrame::Sunken);
    // Makes the label paint its own background; without it the Window colour set in refresh would
    // not show.
    m_preview->setAutoFillBackground(true);
    m_preview->setMinimumHeight(36);
    m_preview->setContentsMargins(6, 2, 6, 2);

    auto *fontButton = new QPushButton(libText("Шрифт..."), this);
    fontButton->setToolTip(libText("Выбрать гарнитуру, размер и начертание"));

    m_pitch->setObjectName(libText("Pitch"));
    m_charset->setObjectName(libText("Charset"));
    // The item data are the codes kept in the record. A stored pitch other than 0, 1 or 2 gets its
    // own row from selectData.
    m_pitch->addItem(libText("По умолчанию"), 0);
    m_pitch->addItem(libText("Переменный"), 1);
    m_pitch->addItem(libText("Фиксированный"), 2);
    for (const Charset &c : charsets())
        m_charset->addItem(QString::fromUtf8(c.caption), c.code);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_preview, 0, 0, 1, 4);
    grid->addWidget(m_description, 1, 0, 1, 3);
    grid->addWidget(fontButton, 1, 3);
    grid->addWidget(new QLabel(libText("Цвет шрифта:"), this), 2, 0);
    grid->addWidget(m_color, 2, 1, 1, 3);
    grid->addWidget(new QLabel(libText("Шаг символов:"), this), 3, 0);
    grid->addWidget(m_pitch, 3, 1);
    grid->addWidget(new QLabel(libText("Набор символов:"), this), 3, 2);
    grid->addWidget(m_charset, 3, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(fontButton, &QPushButton::clicked, this, &TFontEditor::chooseFont);
    // The two lists write the chosen row's data into the record. The narrowing to uint8_t loses
    // nothing: the table codes end at 255, and the rows added later carry values taken from the
    // record.
    connect(m_pitch, &QComboBox::activated, this, [this](int index) {
        m_value->Pitch = uint8_t(m_pitch->itemData(index).toInt());
        refresh();
        if (m_changed)
            m_changed();
    });
    connect(m_charset, &QComboBox::activated, this, [this](int index) {
        m_value->Charset = uint8_t(m_charset->itemData(index).toInt());
        if (m_changed)
            m_changed();
    });
    refresh();
}

// Rebuilds the preview, the description and the lists from the record. The background is read
// through its pointer each time, so an edit of that colour shows up at the next call.
void TFontEditor::refresh()
{
    // Starts from the application font, so whatever ApplyFont does not set has a sensible value.
    QFont font = QApplication::font();
    ApplyFont(*m_value, font);
    m_preview->setFont(font);
    QPalette palette = m_preview->palette();
    const QColor background = StyleColorToQColor(*m_background);
    const QColor text = StyleColorToQColor(m_value->Color);
    // Invalid colours fall back to black text on white, in the preview only; the record keeps its
    // values.
    palette.setColor(QPalette::Window, background.isValid() ? background : QColor(Qt::white));
    palette.setColor(QPalette::WindowText, text.isValid() ? text : QColor(Qt::black));
    m_preview->setPalette(palette);

    QStringList parts;
    // Size 10 and Style 3 give the font name followed by "10 пт, полужирный курсив". With Style 0
    // the last part is left out, so no comma is left hanging.
    parts << FontRecordName(*m_value) << libText("%1 пт").arg(m_value->Size);
    const QString style = fontStyleCaption(m_value->Style);
    if (!style.isEmpty())
        parts << style;
    m_description->setText(parts.join(libText(", ")));

    selectData(m_pitch, m_value->Pitch, libText("Код %1").arg(m_value->Pitch));
    selectData(m_charset, m_value->Charset, charsetCaption(m_value->Charset));
    // Needed when the whole record was replaced, as by the defaults button. It reports nothing
    // back, so a refresh started by m_color itself ends here.
    m_color->refresh();
}

void TFontEditor::chooseFont()
{
    QFont initial = QApplication::font();
    ApplyFont(*m_value, initial);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, this, libText("Выбор шрифта"));
    if (!ok)
        return;
    // Kept for two uses: putting the pitch back and finding out whether accepting the dialog
    // changed anything.
    const TFontRecord old = *m_value;
    // The font dialog offers no text colour, so the current one is passed along.
    StoreFont(font, m_value->Color, *m_value);
    m_value->Pitch = old.Pitch; // the dialog never sets the pitch; its own box does
    refresh();
    if (std::memcmp(&old, m_value, sizeof old) != 0 && m_changed)
        m_changed();
}

// ---------------------------------------------------------------------------------------------

TFormStyleEditor::TFormStyleEditor(const TAppStyleRecord &record, QWidget *parent)
    : QDialog(parent)
    , m_original(record)
    , m_record(record)
{
    // Widgets are styled from the record passed in, not from m_record, so edits show in the
    // previews while the dialog keeps its look.
    setObjectName(libText("FormStyleEditor"));
    setWindowTitle(libText("Настройка интерфейса"));

    // The editor itself wears the look it started with.
    ApplyFont(record.MainFont, this);
    const QColor formColor = StyleColorToQColor(record.FormColor);
    if (formColor.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, formColor);
        setPalette(p);
    }

    auto *tabs = new QTabWidget(this);
    tabs->addTab(createViewPage(), libText("Вид"));
    // Colour rows are indexes into colorFields(); font rows pair a font of fontFields() with the
    // colour it is shown on.
    tabs->addTab(createColorsPage({ 0, 1 }, { { 0, 0 } }), libText("Окна"));
    // Reads as colour rows 2 and 3, GridColor and TreeColor, then font 1, GridFont, on colour 2
    // and font 2, TreeFont, on colour 3. Reordering kColors or kFonts would silently change what
    // these pages edit.
    tabs->addTab(createColorsPage({ 2, 3 }, { { 1, 2 }, { 2, 3 } }), libText("Таблицы и деревья"));
    tabs->addTab(createColorsPage({ 4, 5 }, { { 3, 4 }, { 4, 5 } }), libText("Панель информации"));
    tabs->addTab(createColorsPage({ 6, 7, 8, 9 }, {},
                     "Эти цвета сохраняются в теме оформления, "
                     "но окна программы их не используют."),
        libText("Дополнительные цвета"));

    auto *buttonsPanel = new QWidget(this);
    buttonsPanel->setObjectName(libText("ButtonsPanel"));
    const QColor panelColor = StyleColorToQColor(record.DialogPanelColor);
    if (panelColor.isValid()) {
        QPalette p = buttonsPanel->palette();
        p.setColor(QPalette::Window, panelColor);
        buttonsPanel->setPalette(p);
        buttonsPanel->setAutoFillBackground(true);
    }
    auto *defaults = new QPushButton(libText("По умолчанию"), buttonsPanel);
    defaults->setToolTip(libText("Вернуть исходные настройки интерфейса"));
    // Keeps a focused button from taking over the Enter key, which stays with OK.
    defaults->setAutoDefault(false);
    auto *ok = new QPushButton(libText("OK"), buttonsPanel);
    ok->setObjectName(libText("OkBtn"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(libText("Отмена"), buttonsPanel);
    cancel->setObjectName(libText("CancelBtn"));
    cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout(buttonsPanel);
    buttons->addWidget(defaults);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    // No side or bottom margins here, so the coloured button panel reaches the dialog's edges; the
    // tabs get their 8 pixels from tabsBox.
    layout->setContentsMargins(0, 8, 0, 0);
    auto *tabsBox = new QVBoxLayout;
    tabsBox->setContentsMargins(8, 0, 8, 0);
    tabsBox->addWidget(tabs);
    layout->addLayout(tabsBox, 1);
    layout->addWidget(buttonsPanel);

    connect(defaults, &QPushButton::clicked, this, &TFormStyleEditor::setDefaults);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // Rejecting does not roll m_record back; the edits are dropped because the caller copies the
    // record only after accept.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Compares the bytes of the two copies, so it reflects the final state and not the number of
// edits: a box ticked and cleared again counts as no change.
bool TFormStyleEditor::isChanged() const
{
    return std::memcmp(&m_original, &m_record, sizeof m_record) != 0;
}

// Builds the check boxes from groups of keys, with captions and record members taken from
// flagFields(). A new flag appears only when its key is added to a group here; a key unknown to
// flagFields() yields no box. The page has no parent until addTab takes it over.
QWidget *TFormStyleEditor::createViewPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    struct Group
    {
        const char *title;
        std::vector<const char *> keys;
    };
    const Group groups[] = {
        { "Главное окно", { "MainToolBar", "MainStatusBar" } },
        { "Окна данных",
            { "DataToolBar", "DataToolCaptions", "DataFindPanel", "InfoPanel", "DataStatusBar",
                "OneWindowPerRegister" } },
        { "Быстрый поиск", { "FindFocusGrid", "FindAnywhere" } },
        { "Оформление", { "Ctl3D" } },
    };
    for (const auto &[title, keys] : groups) {
        auto *box = new QGroupBox(QString::fromUtf8(title), page);
        auto *boxLayout = new QVBoxLayout(box);
        for (const char *key : keys) {
            for (const FlagField &f : flagFields()) {
                if (std::strcmp(f.key, key) != 0)
                    continue;
                auto *check = new QCheckBox(QString::fromUtf8(f.caption), box);
                check->setObjectName(QLatin1String(f.key));
                // Set before the connection below, so filling in the initial state does not run
                // the handler.
                check->setChecked(m_record.*f.member);
                const auto member = f.member;
                connect(check, &QCheckBox::toggled, this,
                    [this, member](bool on) { m_record.*member = on; });
                boxLayout->addWidget(check);
                // Remembered so that refreshAll can set the box again after the defaults are
                // loaded.
                m_flags.emplace_back(check, member);
            }
        }
        layout->addWidget(box);
    }
    layout->addStretch(1);
    return page;
}

// Adds one editor for each colour index and one framed editor for each font and background pair.
// The indexes are not checked, so they must lie within colorFields() and fontFields(). The editors
// keep addresses inside m_record, which therefore may be overwritten in place but not moved.
QWidget *TFormStyleEditor::createColorsPage(std::initializer_list<int> colorRows,
    std::initializer_list<std::pair<int, int>> fontRows, const char *note)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    if (note) {
        auto *label = new QLabel(libText(note), page);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    auto *form = new QFormLayout;
    const auto colors = colorFields();
    for (int row : colorRows) {
        const ColorField &f = colors[size_t(row)];
        // Any colour on the page may be the background of a font preview, so an edit redraws them
        // all.
        auto *editor = new TColorEditor(
            &f.get(m_record), [this] { refreshPreviews(); }, page);
        editor->setObjectName(QLatin1String(f.key));
        form->addRow(QString::fromUtf8(f.caption) + QLatin1Char(':'), editor);
        m_colors.push_back(editor);
    }
    layout->addLayout(form);
    const auto fonts = fontFields();
    for (const auto &[fontRow, colorRow] : fontRows) {
        const FontField &f = fonts[size_t(fontRow)];
        auto *box = new QGroupBox(QString::fromUtf8(f.caption), page);
        auto *boxLayout = new QVBoxLayout(box);
        // Its change callback is empty, because a font affects no preview but its own, and the
        // editor redraws that itself.
        auto *editor = new TFontEditor(
            &(m_record.*f.member), &colors[size_t(colorRow)].get(m_record), {}, box);
        editor->setObjectName(QLatin1String(f.key));
        boxLayout->addWidget(editor);
        layout->addWidget(box);
        m_fonts.push_back(editor);
    }
    layout->addStretch(1);
    return page;
}

// Overwrites only the working record, so Cancel still discards the defaults. m_original stays, and
// isChanged then compares the defaults with the starting values.
void TFormStyleEditor::setDefaults()
{
    const QFont font = QApplication::font();
    SetDefaultAppStyle(m_record, &font);
    refreshAll();
}

void TFormStyleEditor::refreshAll()
{
    for (const auto &[check, member] : m_flags) {
        // toggled fires for setChecked as well; blocking it keeps this a one-way update from
        // record to box.
        const QSignalBlocker blocker(check);
        check->setChecked(m_record.*member);
    }
    for (TColorEditor *editor : m_colors)
        editor->refresh();
    refreshPreviews();
}

// Also updates the colour, pitch and character set lists inside each font editor, as
// TFontEditor::refresh covers them all.
void TFormStyleEditor::refreshPreviews()
{
    for (TFontEditor *editor : m_fonts)
        editor->refresh();
}

} // namespace KStyles
