/*
 * Shows the properties of the design model's selection as a two-column table and writes edits back
 * to the model. A rebuild turns the selected objects, the selected band or, failing both, the
 * report into a list of rows, and makes an editor widget for each row. An editor knows its row by
 * index alone and passes the new value to commit, which lets the row's apply closure alter a copy
 * of the report and hands that copy to the model. Signals from the model schedule the next
 * rebuild, which replaces rows and editors together so that the indexes keep matching.
 */
#include "RptPropertyGrid.h"

#include "MessageBoxes.h"
#include "RptDesignModel.h"
#include "RptTemplate.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

namespace {

// The position in this list is the number cast to TRptHAlign, and kVAligns serves TRptVAlign the
// same way, so the order must follow the enumerators.
const QStringList kHAligns { QStringLiteral("По левому краю"), QStringLiteral("По центру"),
    QStringLiteral("По правому краю"), QStringLiteral("По ширине") };
const QStringList kVAligns { QStringLiteral("Сверху"), QStringLiteral("Посередине"),
    QStringLiteral("Снизу") };
// The positions 0..6 are the codes that frameIndex returns and setFrame takes; a new entry has to
// be added in all three places.
const QStringList kFrames { QStringLiteral("Нет"), QStringLiteral("Вокруг"),
    QStringLiteral("Сверху"), QStringLiteral("Снизу"), QStringLiteral("Слева"),
    QStringLiteral("Справа"), QStringLiteral("Сверху и снизу") };
// Names stored in the page setup. The paper row shows its own captions in the same order, with the
// last one standing for "Custom", so both lists must change together.
const QStringList kPapers { QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5"),
    QStringLiteral("Letter"), QStringLiteral("Legal"), QStringLiteral("Custom") };

// Maps the four sides to a position in kFrames. Combinations without an entry of their own, such
// as Left with Top, fall through to the last line and are shown as 1, the full frame.
int frameIndex(const TRptFrame &f)
{
    if (!f.Any())
        return 0;
    if (f.Left && f.Top && f.Right && f.Bottom)
        return 1;
    if (f.Top && f.Bottom && !f.Left && !f.Right)
        return 6;
    if (f.Top && !f.Bottom && !f.Left && !f.Right)
        return 2;
    if (f.Bottom && !f.Top && !f.Left && !f.Right)
        return 3;
    if (f.Left && !f.Top && !f.Right && !f.Bottom)
        return 4;
    if (f.Right && !f.Top && !f.Left && !f.Bottom)
        return 5;
    return 1;
}

// The reverse of frameIndex. Clearing the sides first means each case only has to switch on what
// it needs, and 0 or an unknown index leaves no sides at all. The frame's width and colour are not
// assigned here.
void setFrame(TRptFrame &f, int index)
{
    f.SetAll(false);
    switch (index) {
    case 1:
        f.SetAll(true);
        break;
    case 2:
        f.Top = true;
        break;
    case 3:
        f.Bottom = true;
        break;
    case 4:
        f.Left = true;
        break;
    case 5:
        f.Right = true;
        break;
    case 6:
        f.Top = f.Bottom = true;
        break;
    default:
        break;
    }
}

// Draws the small icon of a colour button. An invalid colour means "no colour" and is drawn as a
// red diagonal on a transparent ground, which keeps it distinct from white.
QIcon swatch(const QColor &c)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    if (c.isValid()) {
        p.fillRect(pm.rect(), c);
    } else {
        p.setPen(Qt::red);
        p.drawLine(0, 11, 15, 0);
    }
    p.setPen(Qt::gray);
    // An outline covers one pixel more than the rectangle's width and height, so the 16 x 12 area
    // is reduced to 15 x 11 to keep the right and bottom edges inside the pixmap.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

// Tells whether a band or object called old may take the new name. Bands and objects share one set
// of names, because the rows and the selection find both by name.
bool validName(const TRptReport &report, const QString &name, const QString &old)
{
    // One leading letter or underscore and up to 63 more characters, so 1 to 64 in all; Cyrillic
    // letters do not pass.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    if (!rule.match(name).hasMatch())
        return false;
    // Must come before the lookup: keeping the name, or changing only its case as in "memo1" to
    // "Memo1", could otherwise find the item itself and be refused as a duplicate.
    if (name.compare(old, Qt::CaseInsensitive) == 0)
        return true;
    return !FindBand(report, name) && !FindObject(const_cast<TRptReport &>(report), name);
}

// The sort keys as one line: "expression; expression DESC".
QString sortText(const QList<TRptSortKey> &keys)
{
    QStringList parts;
    for (const TRptSortKey &k : keys)
        parts << (k.Descending ? k.Expression + QStringLiteral(" DESC") : k.Expression);
    return parts.join(QStringLiteral("; "));
}

// Reads back the line made by sortText. "Name; Total desc;" gives Name ascending and Total
// descending, and the empty piece after the last semicolon is skipped. An empty line gives an
// empty list, which removes the sorting.
QList<TRptSortKey> sortKeys(const QString &text)
{
    QList<TRptSortKey> keys;
    for (QString part : text.split(u';', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        TRptSortKey k;
        // The leading space is part of the match, so a field such as "CODEDESC" stays whole, and
        // so does a lone "DESC", which has lost its spaces to the trimming above.
        if (part.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive)) {
            k.Descending = true;
            // Five characters: the space and the word DESC.
            part.chop(5);
        }
        k.Expression = part.trimmed();
        keys << k;
    }
    return keys;
}

} // namespace

// Fills in the plain fields of a row. The apply closure is not set here; the caller must add one
// to each row whose editor can commit, and may leave it out only for the Label kind.
TRptPropertyGrid::TRow TRptPropertyGrid::makeRow(const QString &label, TKind kind,
    const QVariant &value, const QStringList &choices, double minimum, double maximum)
{
    TRow r;
    r.label = label;
    r.kind = kind;
    r.value = value;
    r.choices = choices;
    r.minimum = minimum;
    r.maximum = maximum;
    return r;
}

TRptPropertyGrid::TRptPropertyGrid(TRptDesignModel &model, QWidget *parent)
    : QTableWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("PropertyGrid"));
    setColumnCount(2);
    setHorizontalHeaderLabels({ QStringLiteral("Свойство"), QStringLiteral("Значение") });
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    // Editing happens in the widgets of the second column, so the table's own cell editing is off;
    // otherwise a double click could change a property's label.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    connect(&m_model, &TRptDesignModel::Changed, this, &TRptPropertyGrid::scheduleRebuild);
    connect(&m_model, &TRptDesignModel::SelectionChanged, this, &TRptPropertyGrid::scheduleRebuild);
    rebuild();
}

// Both model signals end here, so an operation that sends several of them before control returns
// to the event loop costs one rebuild.
void TRptPropertyGrid::scheduleRebuild()
{
    // Not at once: the change may come from an editor of this very table.
    if (m_pending)
        return;
    m_pending = true;
    // Passing this as the context drops the call if the grid is destroyed first. The flag is
    // cleared before the rebuild, so a signal arriving during it can schedule another.
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        rebuild();
    });
}

// Returns the widget in the value column of the first row with this caption, or null when there is
// none. For text and image rows that is the container, and the actual controls are its children.
QWidget *TRptPropertyGrid::Editor(const QString &label) const
{
    for (int i = 0; i < rowCount(); ++i) {
        if (item(i, 0) && item(i, 0)->text() == label)
            return cellWidget(i, 1);
    }
    return nullptr;
}

// Relies on rebuild having put an item in the first column of each row; there is no null check
// here as there is in Editor.
QStringList TRptPropertyGrid::Labels() const
{
    QStringList labels;
    for (int i = 0; i < rowCount(); ++i)
        labels << item(i, 0)->text();
    return labels;
}

// Recreates the whole table from the model. Selected objects take precedence over a selected band,
// and a band name that is no longer in the report falls back to the report's own properties.
void TRptPropertyGrid::rebuild()
{
    const TRptReport &report = m_model.Report();
    if (!m_model.SelectedObjects().isEmpty())
        m_rows = rowsForObjects(report, m_model.SelectedObjects());
    else if (!m_model.SelectedBand().isEmpty() && FindBand(report, m_model.SelectedBand()))
        m_rows = rowsForBand(report, m_model.SelectedBand());
    else
        m_rows = rowsForReport(report);
    // Going through zero rows removes the old editors, whose captured indexes belong to the
    // previous list, before widgets for the new list are placed.
    setRowCount(0);
    setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        auto *label = new QTableWidgetItem(m_rows.at(i).label);
        setItem(i, 0, label);
        setCellWidget(i, 1, makeEditor(m_rows.at(i), i));
    }
    resizeRowsToContents();
}

// The one way from an editor to the model. The row's closure works on a copy of the report, so a
// refused value leaves the model as it was, and an accepted one reaches it as a single change
// named after the property.
void TRptPropertyGrid::commit(int index, const QVariant &value)
{
    if (index < 0 || index >= m_rows.size())
        return;
    TRptReport state = m_model.Report();
    QString error;
    // The closure returns false to refuse the value, with an optional message for the user. Rows
    // without a closure do not get here because the Label editor connects nothing.
    if (!m_rows.at(index).apply(state, value, error)) {
        if (!error.isEmpty())
            NoteBox(error);
        // The editor still shows the refused input; the rebuild puts back the value held by the
        // model.
        scheduleRebuild();
        return;
    }
    m_model.Change(state, QStringLiteral("Свойство \"%1\"").arg(m_rows.at(index).label));
}

// Builds the widget for one row. Initial values are set before the signals are connected, so
// filling the table does not commit anything. The table takes ownership of the returned widget
// through setCellWidget.
QWidget *TRptPropertyGrid::makeEditor(const TRow &row, int index)
{
    switch (row.kind) {
    case TKind::Label: {
        auto *l = new QLabel(row.value.toString());
        l->setContentsMargins(4, 0, 4, 0);
        return l;
    }
    case TKind::Line: {
        auto *e = new QLineEdit(row.value.toString());
        e->setFrame(false);
        // A long value is read from its beginning.
        e->setCursorPosition(0);
        connect(e, &QLineEdit::editingFinished, this, [this, e, index] {
            // editingFinished also comes when the field merely loses focus. The modified flag is
            // set by typing and not by the initial text, so tabbing through the fields makes no
            // changes.
            if (e->isModified())
                commit(index, e->text());
        });
        return e;
    }
    case TKind::Number: {
        auto *e = new QDoubleSpinBox;
        e->setFrame(false);
        e->setDecimals(2);
        // The range has to precede the value: a spin box starts with 0..99.99 and would cut a
        // width of 210 down to 99.99.
        e->setRange(row.minimum, row.maximum);
        e->setValue(row.value.toDouble());
        // Without this, typing 150 would commit 1, 15 and 150 as three separate changes, with
        // rebuilds replacing the field in between.
        e->setKeyboardTracking(false);
        connect(
            e, &QDoubleSpinBox::valueChanged, this, [this, index](double v) { commit(index, v); });
        return e;
    }
    case TKind::Flag: {
        auto *e = new QCheckBox;
        e->setChecked(row.value.toBool());
        connect(e, &QCheckBox::toggled, this, [this, index](bool on) { commit(index, on); });
        return e;
    }
    case TKind::Choice: {
        auto *e = new QComboBox;
        e->setFrame(false);
        e->addItems(row.choices);
        if (row.editableChoice) {
            e->setEditable(true);
            // The text is set directly, so a value that is not among the choices is still shown.
            e->setCurrentText(row.value.toString());
            connect(e, &QComboBox::textActivated, this,
                [this, index](const QString &t) { commit(index, t); });
            // Typed text is compared with the value the row was built with, so leaving the field
            // untouched does not commit. Picking from the list is handled by textActivated above.
            const QString was = row.value.toString();
            connect(e->lineEdit(), &QLineEdit::editingFinished, this, [this, e, index, was] {
                if (e->currentText() != was)
                    commit(index, e->currentText());
            });
        } else {
            // A fixed choice travels as its index, both here and in commit, while an editable one
            // travels as text. The activated signal reports the user's picks and not changes made
            // by code.
            e->setCurrentIndex(row.value.toInt());
            connect(e, &QComboBox::activated, this, [this, index](int i) { commit(index, i); });
        }
        return e;
    }
    case TKind::Colour:
    case TKind::OptionalColour: {
        auto *e = new QToolButton;
        const QColor c = row.value.value<QColor>();
        e->setIcon(swatch(c));
        e->setText(c.isValid() ? c.name() : QStringLiteral("нет"));
        e->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        e->setAutoRaise(true);
        const bool optional = row.kind == TKind::OptionalColour;
        // Shared by the plain button and the menu. The colour is captured by value because the row
        // it came from may be gone when the button is pressed; white is the starting point when
        // there is no colour yet.
        auto pick = [this, index, c] {
            QColorDialog dialog(c.isValid() ? c : QColor(Qt::white), this);
            dialog.setOption(QColorDialog::DontUseNativeDialog, true);
            dialog.setWindowTitle(QStringLiteral("Цвет"));
            if (dialog.exec() == QDialog::Accepted)
                commit(index, dialog.selectedColor());
        };
        if (optional) {
            auto *menu = new QMenu(e);
            menu->addAction(QStringLiteral("Выбрать цвет..."), this, pick);
            // An invalid QColor is the stored form of "no colour", the same one that swatch draws
            // as a diagonal.
            menu->addAction(
                QStringLiteral("Без цвета"), this, [this, index] { commit(index, QColor()); });
            e->setMenu(menu);
            e->setPopupMode(QToolButton::InstantPopup);
        } else {
            connect(e, &QToolButton::clicked, this, pick);
        }
        return e;
    }
    case TKind::TextButton: {
        auto *w = new QWidget;
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        auto *e = new QLineEdit(row.value.toString());
        e->setFrame(false);
        e->setObjectName(QStringLiteral("TextEdit"));
        e->setCursorPosition(0);
        auto *b = new QToolButton;
        b->setObjectName(QStringLiteral("TextButton"));
        b->setText(QStringLiteral("…"));
        b->setToolTip(QStringLiteral("Изменить текст в редакторе"));
        l->addWidget(e, 1);
        l->addWidget(b);
        connect(e, &QLineEdit::editingFinished, this, [this, e, index] {
            if (e->isModified())
                commit(index, e->text());
        });
        // The separate editor is opened for the first selected object, remembered by name when the
        // row is built. Text typed into the line itself goes through commit and reaches the whole
        // selection.
        const QString object = m_model.SelectedObjects().value(0);
        connect(b, &QToolButton::clicked, this, [this, object] {
            if (OnEditText)
                OnEditText(object);
        });
        return w;
    }
    case TKind::Image: {
        auto *w = new QWidget;
        auto *l = new QHBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        auto *load = new QPushButton(QStringLiteral("Загрузить..."));
        auto *clear = new QPushButton(QStringLiteral("Очистить"));
        // An image row is shown from a flag that says whether there is a picture, but it commits
        // the picture's bytes. The two values differ in type, so the closure must not expect the
        // flag back.
        clear->setEnabled(row.value.toBool());
        l->addWidget(load);
        l->addWidget(clear);
        connect(load, &QPushButton::clicked, this, [this, index] {
            if (!OnPickImage)
                return;
            const QByteArray bytes = OnPickImage();
            // An empty result from the picker changes nothing; removing the picture is left to the
            // other button, which commits an empty array on purpose.
            if (!bytes.isEmpty())
                commit(index, bytes);
        });
        connect(clear, &QPushButton::clicked, this, [this, index] { commit(index, QByteArray()); });
        return w;
    }
    }
    return new QLabel;
}

// ---- the rows ----------------------------------------------------------------------------------

QList<TRptPropertyGrid::TRow> TRptPropertyGrid::rowsForObjects(
    const TRptReport &report, const QStringList &names)
{
    // Rows for one or more objects. The values shown are those of the first object, and an edit
    // writes the new value to the whole selection. The caller must pass at least one name, and an
    // unknown first name gives no rows.
    QList<TRow> rows;
    const TRptObject *first = FindObject(const_cast<TRptReport &>(report), names.first());
    if (!first)
        return rows;
    // Finds the objects again by name in the report it is given, because commit passes a copy and
    // pointers into the model's report would miss it. The names are captured by value since the
    // closures outlive this call; names not found are skipped.
    const auto each = [names](TRptReport &state, const std::function<void(TRptObject &)> &fn) {
        for (const QString &n : names) {
            if (TRptObject *o = FindObject(state, n))
                fn(*o);
        }
        return true;
    };
    bool sameKind = true;
    for (const QString &n : names) {
        if (const TRptObject *o = FindObject(const_cast<TRptReport &>(report), n))
            sameKind = sameKind && o->Kind == first->Kind;
    }
    // A mixed selection is treated as frames, which leaves out the text and picture rows. A text
    // selected with a line gets position, size, fill, frame and print condition only.
    const TRptObjectKind kind = sameKind ? first->Kind : TRptObjectKind::Frame;
    // This helper and the four after it append a row and wrap a setter into its closure. They
    // capture locals by reference and must not outlive this function; the stored closures
    // therefore take copies of each and set.
    const auto number
        = [&](const QString &label, double value, std::function<void(TRptObject &, double)> set,
              double min = -2000, double max = 2000) {
              TRow r = makeRow(label, TKind::Number, value, {}, min, max);
              r.apply = [each, set](TRptReport &s, const QVariant &v, QString &) {
                  return each(s, [&](TRptObject &o) { set(o, v.toDouble()); });
              };
              rows << r;
          };
    const auto flag
        = [&](const QString &label, bool value, std::function<void(TRptObject &, bool)> set) {
              TRow r = makeRow(label, TKind::Flag, value);
              r.apply = [each, set](TRptReport &s, const QVariant &v, QString &) {
                  return each(s, [&](TRptObject &o) { set(o, v.toBool()); });
              };
              rows << r;
          };
    const auto line = [&](const QString &label, const QString &value,
                          std::function<void(TRptObject &, const QString &)> set) {
        TRow r = makeRow(label, TKind::Line, value);
        r.apply = [each, set](TRptReport &s, const QVariant &v, QString &) {
            return each(s, [&](TRptObject &o) { set(o, v.toString()); });
        };
        rows << r;
    };
    const auto choice = [&](const QString &label, int value, const QStringList &choices,
                            std::function<void(TRptObject &, int)> set) {
        TRow r = makeRow(label, TKind::Choice, value, choices);
        r.apply = [each, set](TRptReport &s, const QVariant &v, QString &) {
            return each(s, [&](TRptObject &o) { set(o, v.toInt()); });
        };
        rows << r;
    };
    const auto colour = [&](const QString &label, const QColor &value, bool optional,
                            std::function<void(TRptObject &, const QColor &)> set) {
        TRow r = makeRow(
            label, optional ? TKind::OptionalColour : TKind::Colour, QVariant::fromValue(value));
        r.apply = [each, set](TRptReport &s, const QVariant &v, QString &) {
            return each(s, [&](TRptObject &o) { set(o, v.value<QColor>()); });
        };
        rows << r;
    };

    // A name must be unique, so it can be edited for a single object only; a larger selection
    // shows its count instead.
    if (names.size() == 1) {
        TRow r = makeRow(QStringLiteral("Имя"), TKind::Line, first->Name);
        const QString old = first->Name;
        r.apply = [old](TRptReport &s, const QVariant &v, QString &error) {
            const QString name = v.toString().trimmed();
            if (!validName(s, name, old)) {
                error = QStringLiteral("Имя \"%1\" уже занято или недопустимо: имя состоит из "
                                       "латинских букв, цифр и знака \"_\" и начинается не с "
                                       "цифры!")
                            .arg(name);
                return false;
            }
            // Found by the old name, which is still the object's name in the copy; the check above
            // has already run against that same copy.
            if (TRptObject *o = FindObject(s, old))
                o->Name = name;
            return true;
        };
        rows << r;
    } else {
        rows << makeRow(
            QStringLiteral("Выбрано объектов"), TKind::Label, QString::number(names.size()));
    }
    if (kind == TRptObjectKind::Text) {
        // The field holds one line, so a line break is shown as a visible mark: "A", break, "B"
        // reads "A ⏎ B". The replacement is made on a copy because replace changes the string it
        // is called on.
        TRow text = makeRow(QStringLiteral("Текст"), TKind::TextButton,
            QString(first->Text).replace(u'\n', QStringLiteral(" ⏎ ")));
        text.apply = [each](TRptReport &s, const QVariant &v, QString &) {
            // Turns the marks back into line breaks before storing. The spaces around the mark are
            // part of the pattern, so a bare mark typed without them stays in the text as a
            // character.
            const QString t = v.toString().replace(QStringLiteral(" ⏎ "), QStringLiteral("\n"));
            return each(s, [&](TRptObject &o) { o.Text = t; });
        };
        rows << text;
    }
    number(QStringLiteral("Слева, мм"), first->Left, [](TRptObject &o, double v) { o.Left = v; });
    number(QStringLiteral("Сверху, мм"), first->Top, [](TRptObject &o, double v) { o.Top = v; });
    number(
        QStringLiteral("Ширина, мм"), first->Width, [](TRptObject &o, double v) { o.Width = v; });
    number(
        QStringLiteral("Высота, мм"), first->Height, [](TRptObject &o, double v) { o.Height = v; });
    if (kind == TRptObjectKind::Text) {
        line(QStringLiteral("Шрифт"), first->Font.Family,
            [](TRptObject &o, const QString &v) { o.Font.Family = v; });
        number(
            QStringLiteral("Размер шрифта"), first->Font.Size,
            [](TRptObject &o, double v) { o.Font.Size = v; }, 1, 400);
        flag(QStringLiteral("Полужирный"), first->Font.Bold,
            [](TRptObject &o, bool v) { o.Font.Bold = v; });
        flag(QStringLiteral("Курсив"), first->Font.Italic,
            [](TRptObject &o, bool v) { o.Font.Italic = v; });
        flag(QStringLiteral("Подчеркнутый"), first->Font.Underline,
            [](TRptObject &o, bool v) { o.Font.Underline = v; });
        colour(QStringLiteral("Цвет текста"), first->TextColor, false,
            [](TRptObject &o, const QColor &c) { o.TextColor = c; });
        // The bounds keep the cast within 0..3, the positions of kHAligns; the vertical alignment
        // below does the same for 0..2.
        choice(QStringLiteral("Выравнивание"), int(first->HAlign), kHAligns,
            [](TRptObject &o, int i) { o.HAlign = TRptHAlign(qBound(0, i, 3)); });
        choice(QStringLiteral("По вертикали"), int(first->VAlign), kVAligns,
            [](TRptObject &o, int i) { o.VAlign = TRptVAlign(qBound(0, i, 2)); });
        flag(QStringLiteral("Перенос по словам"), first->WordWrap,
            [](TRptObject &o, bool v) { o.WordWrap = v; });
        flag(QStringLiteral("Растягивается"), first->CanGrow,
            [](TRptObject &o, bool v) { o.CanGrow = v; });
        flag(QStringLiteral("Сжимается"), first->CanShrink,
            [](TRptObject &o, bool v) { o.CanShrink = v; });
        flag(QStringLiteral("До низа бэнда"), first->StretchToBand,
            [](TRptObject &o, bool v) { o.StretchToBand = v; });
        line(QStringLiteral("Формат"), first->Format,
            [](TRptObject &o, const QString &v) { o.Format = v; });
        flag(QStringLiteral("Скрывать нули"), first->HideZeros,
            [](TRptObject &o, bool v) { o.HideZeros = v; });
        number(
            QStringLiteral("Отступ, мм"), first->Padding,
            [](TRptObject &o, double v) { o.Padding = v; }, 0, 100);
    }
    if (kind != TRptObjectKind::Line && kind != TRptObjectKind::Picture)
        colour(QStringLiteral("Заливка"), first->Fill, true,
            [](TRptObject &o, const QColor &c) { o.Fill = c; });
    if (kind != TRptObjectKind::Line && kind != TRptObjectKind::Picture)
        choice(QStringLiteral("Рамка"), frameIndex(first->Frame), kFrames,
            [](TRptObject &o, int i) { setFrame(o.Frame, i); });
    // A line object keeps its thickness and colour in the same Frame fields that other objects use
    // for their border, so only the captions differ.
    number(
        kind == TRptObjectKind::Line ? QStringLiteral("Толщина линии, мм")
                                     : QStringLiteral("Толщина рамки, мм"),
        first->Frame.Width, [](TRptObject &o, double v) { o.Frame.Width = v; }, 0, 20);
    colour(
        kind == TRptObjectKind::Line ? QStringLiteral("Цвет линии") : QStringLiteral("Цвет рамки"),
        first->Frame.Color, false, [](TRptObject &o, const QColor &c) { o.Frame.Color = c; });
    if (kind == TRptObjectKind::Picture) {
        TRow image = makeRow(QStringLiteral("Рисунок"), TKind::Image, !first->Image.isEmpty());
        image.apply = [each](TRptReport &s, const QVariant &v, QString &) {
            return each(s, [&](TRptObject &o) { o.Image = v.toByteArray(); });
        };
        rows << image;
        line(QStringLiteral("Выражение рисунка"), first->ImageExpression,
            [](TRptObject &o, const QString &v) { o.ImageExpression = v; });
        flag(QStringLiteral("Сохранять пропорции"), first->KeepAspect,
            [](TRptObject &o, bool v) { o.KeepAspect = v; });
    }
    line(QStringLiteral("Печатать, если"), first->PrintIf,
        [](TRptObject &o, const QString &v) { o.PrintIf = v; });
    return rows;
}

QList<TRptPropertyGrid::TRow> TRptPropertyGrid::rowsForBand(
    const TRptReport &report, const QString &name)
{
    // Rows for one band: the common ones first, then those that depend on its kind, then those of
    // the data band or group it belongs to. The name must exist in the report, as rebuild has
    // checked, because the band is used without a null test.
    QList<TRow> rows;
    const TRptBand *band = FindBand(report, name);
    // As with objects, the band is looked up by name in the copy being changed. A missing band is
    // passed over and still counts as success.
    const auto onBand = [name](TRptReport &s, const std::function<void(TRptBand &)> &fn) {
        if (TRptBand *b = FindBand(s, name))
            fn(*b);
        return true;
    };
    const auto flag
        = [&](const QString &label, bool value, std::function<void(TRptBand &, bool)> set) {
              TRow r = makeRow(label, TKind::Flag, value);
              r.apply = [onBand, set](TRptReport &s, const QVariant &v, QString &) {
                  return onBand(s, [&](TRptBand &b) { set(b, v.toBool()); });
              };
              rows << r;
          };
    rows << makeRow(QStringLiteral("Вид"), TKind::Label, BandKindName(band->Kind));
    {
        TRow r = makeRow(QStringLiteral("Имя"), TKind::Line, band->Name);
        r.apply = [name](TRptReport &s, const QVariant &v, QString &error) {
            const QString next = v.toString().trimmed();
            if (!validName(s, next, name)) {
                error = QStringLiteral("Имя \"%1\" уже занято или недопустимо!").arg(next);
                return false;
            }
            // The lookup uses the name captured when the row was built, so the assignment must
            // follow it.
            if (TRptBand *b = FindBand(s, name))
                b->Name = next;
            return true;
        };
        rows << r;
    }
    {
        TRow r = makeRow(QStringLiteral("Высота, мм"), TKind::Number, band->Height, {}, 0, 2000);
        r.apply = [onBand](TRptReport &s, const QVariant &v, QString &) {
            return onBand(s, [&](TRptBand &b) { b.Height = v.toDouble(); });
        };
        rows << r;
    }
    flag(
        QStringLiteral("Растягивается"), band->CanGrow, [](TRptBand &b, bool v) { b.CanGrow = v; });
    flag(
        QStringLiteral("Сжимается"), band->CanShrink, [](TRptBand &b, bool v) { b.CanShrink = v; });
    if (band->Kind == TRptBandKind::PageHeader || band->Kind == TRptBandKind::PageFooter) {
        flag(QStringLiteral("На первой странице"), band->PrintOnFirstPage,
            [](TRptBand &b, bool v) { b.PrintOnFirstPage = v; });
        flag(QStringLiteral("На последней странице"), band->PrintOnLastPage,
            [](TRptBand &b, bool v) { b.PrintOnLastPage = v; });
    }
    if (band->Kind == TRptBandKind::DataHeader || band->Kind == TRptBandKind::GroupHeader)
        flag(QStringLiteral("Повторять на каждой странице"), band->ReprintOnNewPage,
            [](TRptBand &b, bool v) { b.ReprintOnNewPage = v; });
    if (band->Kind == TRptBandKind::Data || band->Kind == TRptBandKind::GroupHeader
        || band->Kind == TRptBandKind::ReportSummary)
        flag(QStringLiteral("С новой страницы"), band->StartNewPage,
            [](TRptBand &b, bool v) { b.StartNewPage = v; });

    // The data band's own properties, and the group's.
    for (const TRptDataBand *d : AllDataBands(report)) {
        // Bands are compared by address, which works because both pointers come from the same
        // report. At most the owner of the selected band adds rows here.
        if (&d->Band == band) {
            const auto onData
                = [name](TRptReport &s, const std::function<void(TRptDataBand &)> &fn) {
                      if (TRptDataBand *x = FindDataBand(s, name))
                          fn(*x);
                      return true;
                  };
            const auto dataLine = [&](const QString &label, const QString &value,
                                      std::function<void(TRptDataBand &, const QString &)> set) {
                TRow r = makeRow(label, TKind::Line, value);
                r.apply = [onData, set](TRptReport &s, const QVariant &v, QString &) {
                    return onData(s, [&](TRptDataBand &x) { set(x, v.toString().trimmed()); });
                };
                rows << r;
            };
            const auto dataFlag = [&](const QString &label, bool value,
                                      std::function<void(TRptDataBand &, bool)> set) {
                TRow r = makeRow(label, TKind::Flag, value);
                r.apply = [onData, set](TRptReport &s, const QVariant &v, QString &) {
                    return onData(s, [&](TRptDataBand &x) { set(x, v.toBool()); });
                };
                rows << r;
            };
            TRow ds
                = makeRow(QStringLiteral("Набор данных"), TKind::Choice, d->DataSet, m_dataSets);
            // The data set may be typed as well as picked, so the row carries its name and not an
            // index into the list.
            ds.editableChoice = true;
            ds.apply = [onData](TRptReport &s, const QVariant &v, QString &) {
                return onData(s, [&](TRptDataBand &x) { x.DataSet = v.toString().trimmed(); });
            };
            rows << ds;
            // The current setting is shown by its number, so the choices must stand in the order
            // of the TRptRange values. On the way back 1 means Current and anything else All.
            TRow range = makeRow(QStringLiteral("Записи"), TKind::Choice, int(d->Range),
                { QStringLiteral("Все"), QStringLiteral("Текущая запись") });
            range.apply = [onData](TRptReport &s, const QVariant &v, QString &) {
                return onData(s, [&](TRptDataBand &x) {
                    x.Range = v.toInt() == 1 ? TRptRange::Current : TRptRange::All;
                });
            };
            rows << range;
            dataLine(QStringLiteral("Фильтр"), d->Filter,
                [](TRptDataBand &x, const QString &v) { x.Filter = v; });
            dataFlag(QStringLiteral("Сортировать по группам"), d->SortByGroups,
                [](TRptDataBand &x, bool v) { x.SortByGroups = v; });
            // The sort keys are edited as one line; sortText writes it and sortKeys parses it
            // again, so the whole list is replaced on each commit.
            dataLine(QStringLiteral("Сортировка"), sortText(d->Sort),
                [](TRptDataBand &x, const QString &v) { x.Sort = sortKeys(v); });
            // The two key rows tie a detail band to its master, so they appear only for a band
            // that is not among the report's top-level data bands. The test is again by address.
            if (!AllDataBands(report).isEmpty() && !report.Data.isEmpty()
                && std::none_of(report.Data.begin(), report.Data.end(),
                    [d](const TRptDataBand &top) { return &top == d; })) {
                dataLine(QStringLiteral("Ключ подчиненных"), d->DetailKey,
                    [](TRptDataBand &x, const QString &v) { x.DetailKey = v; });
                dataLine(QStringLiteral("Ключ главных"), d->MasterKey,
                    [](TRptDataBand &x, const QString &v) { x.MasterKey = v; });
            }
            dataFlag(QStringLiteral("Печатать, если нет строк"), d->PrintIfEmpty,
                [](TRptDataBand &x, bool v) { x.PrintIfEmpty = v; });
        }
        for (int g = 0; g < d->Groups.size(); ++g) {
            if (&d->Groups.at(g).Header != band)
                continue;
            // A group has no lookup by name here, so it is addressed by its data band's name and
            // its index. The index is checked again in the copy before use.
            const QString dataName = d->Band.Name;
            const auto onGroup
                = [dataName, g](TRptReport &s, const std::function<void(TRptGroup &)> &fn) {
                      if (TRptDataBand *x = FindDataBand(s, dataName); x && g < x->Groups.size())
                          fn(x->Groups[g]);
                      return true;
                  };
            TRow cond
                = makeRow(QStringLiteral("Условие группы"), TKind::Line, d->Groups.at(g).Condition);
            cond.apply = [onGroup](TRptReport &s, const QVariant &v, QString &error) {
                // A blank condition is refused; commit then shows the message and the rebuild
                // brings the old condition back.
                if (v.toString().trimmed().isEmpty()) {
                    error = QStringLiteral("У группы должно быть условие!");
                    return false;
                }
                return onGroup(s, [&](TRptGroup &x) { x.Condition = v.toString().trimmed(); });
            };
            rows << cond;
            TRow outline = makeRow(
                QStringLiteral("В структуре отчета"), TKind::Flag, d->Groups.at(g).Outline);
            outline.apply = [onGroup](TRptReport &s, const QVariant &v, QString &) {
                return onGroup(s, [&](TRptGroup &x) { x.Outline = v.toBool(); });
            };
            rows << outline;
        }
    }
    return rows;
}

QList<TRptPropertyGrid::TRow> TRptPropertyGrid::rowsForReport(const TRptReport &report)
{
    // Rows for the report itself, shown when neither objects nor an existing band are selected.
    // There is one report, so the closures write straight to the state they are given and need no
    // lookup.
    QList<TRow> rows;
    const auto page
        = [&](const QString &label, double value, std::function<void(TRptPageSetup &, double)> set,
              double min, double max) {
              TRow r = makeRow(label, TKind::Number, value, {}, min, max);
              r.apply = [set](TRptReport &s, const QVariant &v, QString &) {
                  set(s.Page, v.toDouble());
                  return true;
              };
              rows << r;
          };
    {
        TRow r = makeRow(QStringLiteral("Описание"), TKind::Line, report.Description);
        r.apply = [](TRptReport &s, const QVariant &v, QString &) {
            s.Description = v.toString();
            return true;
        };
        rows << r;
    }
    {
        // A paper name that is not in kPapers gives -1 from indexOf, which is raised to 0 and
        // shows the first entry.
        TRow r = makeRow(QStringLiteral("Бумага"), TKind::Choice,
            int(qMax(0, kPapers.indexOf(report.Page.Paper))),
            { QStringLiteral("A3"), QStringLiteral("A4"), QStringLiteral("A5"),
                QStringLiteral("Letter"), QStringLiteral("Legal"),
                QStringLiteral("Другой размер") });
        r.apply = [](TRptReport &s, const QVariant &v, QString &) {
            // Translates the picked position back to the stored name: 1 gives "A4" and 5 gives
            // "Custom". The name must be set before ApplyPaper, which works on the page setup
            // itself.
            s.Page.Paper = kPapers.value(v.toInt());
            s.Page.ApplyPaper();
            return true;
        };
        rows << r;
    }
    {
        TRow r = makeRow(QStringLiteral("Альбомная"), TKind::Flag, report.Page.Landscape);
        r.apply = [](TRptReport &s, const QVariant &v, QString &) {
            s.Page.Landscape = v.toBool();
            s.Page.ApplyPaper();
            return true;
        };
        rows << r;
    }
    page(
        QStringLiteral("Ширина листа, мм"), report.Page.Width,
        [](TRptPageSetup &p, double v) {
            p.Width = v;
            // A size entered by hand no longer belongs to a named paper. Changing the width of an
            // A4 sheet from 210 to 200 makes the paper "Custom", and the paper row shows its last
            // entry after the rebuild; the height works the same way.
            p.Paper = QStringLiteral("Custom");
        },
        30, 2000);
    page(
        QStringLiteral("Высота листа, мм"), report.Page.Height,
        [](TRptPageSetup &p, double v) {
            p.Height = v;
            p.Paper = QStringLiteral("Custom");
        },
        30, 2000);
    page(
        QStringLiteral("Поле слева, мм"), report.Page.MarginLeft,
        [](TRptPageSetup &p, double v) { p.MarginLeft = v; }, 0, 500);
    page(
        QStringLiteral("Поле сверху, мм"), report.Page.MarginTop,
        [](TRptPageSetup &p, double v) { p.MarginTop = v; }, 0, 500);
    page(
        QStringLiteral("Поле справа, мм"), report.Page.MarginRight,
        [](TRptPageSetup &p, double v) { p.MarginRight = v; }, 0, 500);
    page(
        QStringLiteral("Поле снизу, мм"), report.Page.MarginBottom,
        [](TRptPageSetup &p, double v) { p.MarginBottom = v; }, 0, 500);
    {
        TRow r = makeRow(
            QStringLiteral("Заголовок до колонтитула"), TKind::Flag, report.TitleBeforeHeader);
        r.apply = [](TRptReport &s, const QVariant &v, QString &) {
            s.TitleBeforeHeader = v.toBool();
            return true;
        };
        rows << r;
    }
    return rows;
}
