/*
 * Fills a combo box with colours and paints both the list and the closed box through DrawEntry.
 * BuildList makes the entries from the two tables, according to the options, and each entry
 * carries its colour under kColorRole. Every change of selection ends in SelectColor:
 * SetColorValue calls it for code, EntryActivated for the user, and BuildList to restore the
 * selection after a rebuild. The selected entry's data is the real value; m_color is a copy that
 * lets the colour outlive clear().
 */
#include "KelClrCombo.h"

#include "AppStyleRecord.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {

// The colour as painted and read back by EntryColor. It is kept apart from Qt::UserRole, where
// addItem puts its data.
constexpr int kColorRole = Qt::UserRole + 1;
// True on the one entry that holds a free colour; UserEntry finds it by this mark.
constexpr int kUserRole = Qt::UserRole + 2;

struct TColorName
{
    int color;
    const char *name;
};

// The work is done in unsigned because 0x80000000 does not fit an int. The result is negative:
// sys(5) has the bits 0x80000005.
constexpr int sys(int index)
{
    return int(0x80000000u | unsigned(index));
}

// Red is the low byte, so 0x0000FF is red and 0xFF0000 is blue. The order here is the order in the
// list. StandardCount in the header is a separate constant and has to follow a change of this
// table, as SystemCount has to follow the next one.
const TColorName kStandard[] = {
    { 0x000000, "Черный" },
    { 0x000080, "Малиновый" },
    { 0x008000, "Зеленый" },
    { 0x008080, "Оливковый" },
    { 0x800000, "Темно-синий" },
    { 0x800080, "Фиолетовый" },
    { 0x808000, "Бирюзовый" },
    { 0x0000FF, "Красный" },
    { 0x00FF00, "Травяной" },
    { 0x00FFFF, "Желтый" },
    { 0xFF0000, "Синий" },
    { 0xFF00FF, "Розовый" },
    { 0xFFFF00, "Голубой" },
    { 0x808080, "Серый" },
    { 0xC0C0C0, "Серебристый" },
    { 0xFFFFFF, "Белый" },
    { 0xC0DCC0, "Бледно-зеленый" },
    { 0xF0CAA6, "Бледно-голубой" },
    { 0xF0FBFF, "Бледно-розовый" },
    { 0xA4A0A0, "Бледно-серый" },
};

// The Windows system colour indexes.
const TColorName kSystem[] = {
    { sys(1), "Рабочий стол" },
    { sys(12), "Область приложения" },
    { sys(2), "Заголовок активного окна" },
    { sys(9), "Текст активного окна" },
    { sys(10), "Граница активного окна" },
    { sys(3), "Заголовок неактивного окна" },
    { sys(19), "Текст неактивного окна" },
    { sys(11), "Граница неактивного окна" },
    { sys(4), "Строка меню" },
    { sys(7), "Текст меню" },
    { sys(17), "Неактивный текст" },
    { sys(13), "Выделенный элемент" },
    { sys(14), "Текст выделенного элемента" },
    { sys(5), "Окно" },
    { sys(6), "Граница окна" },
    { sys(8), "Текст окна" },
    { sys(0), "Полоса прокрутки" },
    { sys(15), "Рельефные объекты" },
    { sys(18), "Текст рельефных объектов" },
    { sys(16), "Тень рельефных объектов" },
    { sys(20), "Граница рельефных объектов" },
    { sys(21), "3D тень (Win 3.x)" },
    { sys(22), "3D свет (Win 3.x)" },
    { sys(23), "Текст всплывающей подсказки" },
    { sys(24), "Фон всплывающей подсказки" },
};

// Serves as the entry's text, as the title of the colour dialog and as the answer of ColorToName
// for an unlisted colour.
const QString kUserName = QStringLiteral("Пользовательский");

// An entry's swatch and name in the rectangle.
void DrawEntry(QPainter *painter, const QRect &r, int color, const QString &name, bool selected,
    bool names, const QPalette &p)
{
    // With names the swatch ends at left + 24 and the text starts at left + 28; without them the
    // swatch takes the full width less a margin of 2.
    const int right = names ? r.left() + 24 : r.right() - 2;
    const QRect frame(QPoint(r.left() + 2, r.top() + 2), QPoint(right, r.bottom() - 2));
    painter->setPen(selected ? Qt::white : Qt::black);
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, hence the -1
    // to stay inside the frame.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    const QColor fill = StyleColorToQColor(color);
    // A value that gives no valid QColor is shown as black.
    painter->fillRect(frame.adjusted(1, 1, -1, -1), fill.isValid() ? fill : Qt::black);
    if (names) {
        painter->setPen(selected ? p.highlightedText().color() : p.text().color());
        painter->drawText(QRect(r.left() + 28, r.top(), r.width() - 30, r.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
}

class TColorDelegate : public QStyledItemDelegate
{
public:
    TColorDelegate(TKColorCombo *combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // The base class's paint is not called, so the background and the selection have to be
        // drawn here. DisplayNames is asked at each paint, so a change needs no new delegate.
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &p = option.palette;
        painter->fillRect(option.rect, selected ? p.highlight() : p.base());
        DrawEntry(painter, option.rect, index.data(kColorRole).toInt(),
            index.data(Qt::DisplayRole).toString(), selected, m_combo->DisplayNames(), p);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Keeps a row at least 18 pixels high, which leaves room for the swatch and its margins
        // under a small font.
        s.setHeight(qMax(s.height(), 18));
        return s;
    }

private:
    TKColorCombo *m_combo; // the delegate's parent
};

} // namespace

QString ColorToName(int color)
{
    for (const TColorName &c : kStandard) {
        if (c.color == color)
            return QString::fromUtf8(c.name);
    }
    for (const TColorName &c : kSystem) {
        if (c.color == color)
            return QString::fromUtf8(c.name);
    }
    return kUserName;
}

TKColorCombo::TKColorCombo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    setItemDelegate(new TColorDelegate(this));
    BuildList();
    // activated comes only from the user, also when the current entry is picked again. Setting a
    // colour from code therefore can't open the dialog, and choosing the custom entry twice opens
    // it twice.
    connect(this, &QComboBox::activated, this, &TKColorCombo::EntryActivated);
}

TKColorCombo::~TKColorCombo() = default;

void TKColorCombo::BuildList()
{
    // Stays in force through the SelectColor call at the end, so a rebuild emits no colorChanged.
    const QSignalBlocker blocker(this);
    clear();
    for (const TColorName &c : kStandard)
        addItem(QString::fromUtf8(c.name), c.color);
    if (m_options & ccSystemColors) {
        for (const TColorName &c : kSystem)
            addItem(QString::fromUtf8(c.name), c.color);
    }
    // addItem stored the colours under Qt::UserRole; they are copied to the role that EntryColor
    // reads. With all options on there are 20 + 25 + 1 = 46 entries, the custom one at index 45.
    for (int i = 0; i < count(); ++i)
        setItemData(i, itemData(i), kColorRole);
    if (m_options & ccUserDefinedColor) {
        addItem(kUserName);
        setItemData(count() - 1, m_color, kColorRole);
        setItemData(count() - 1, true, kUserRole);
    }
    SelectColor(m_color, false);
}

int TKColorCombo::EntryColor(int index) const
{
    return itemData(index, kColorRole).toInt();
}

// Searched from the end, since BuildList adds the custom entry last.
int TKColorCombo::UserEntry() const
{
    for (int i = count() - 1; i >= 0; --i) {
        if (itemData(i, kUserRole).toBool())
            return i;
    }
    return -1;
}

int TKColorCombo::ColorValue() const
{
    return currentIndex() < 0 ? 0 : EntryColor(currentIndex());
}

void TKColorCombo::SetColorValue(int color)
{
    SelectColor(color, false);
}

void TKColorCombo::SetDisplayNames(bool value)
{
    m_displayNames = value;
    update();
}

void TKColorCombo::SetOptions(TKCCOptions value)
{
    if (m_options == value)
        return;
    // Has to be read before BuildList, which clears the entries and then selects m_color again.
    m_color = ColorValue();
    m_options = value;
    BuildList();
}

void TKColorCombo::SelectColor(int color, bool fromUser)
{
    const int user = UserEntry();
    {
        // QComboBox's own signals stay quiet while the entries are rearranged.
        const QSignalBlocker blocker(this);
        // QComboBox has already moved to the picked entry when activated arrives, so this is true
        // just when the user chose the custom entry.
        if (fromUser && user >= 0 && currentIndex() == user) {
            int chosen = color;
            if (m_options & ccUserColorDialog) {
                const QColor start = StyleColorToQColor(EntryColor(user));
                const QColor picked
                    = QColorDialog::getColor(start.isValid() ? start : Qt::black, this, kUserName);
                // On cancel the entry keeps its colour and no signal is sent.
                if (!picked.isValid())
                    return;
                chosen = QColorToStyleColor(picked);
            }
            setItemData(user, chosen, kColorRole);
            setCurrentIndex(user);
        } else {
            // The custom entry is left out of the search, so a listed colour lands on its named
            // entry: 0x0000FF selects index 7, "Красный", even if the custom entry holds red too.
            int found = -1;
            for (int i = 0; i < count(); ++i) {
                if (i != user && EntryColor(i) == color) {
                    found = i;
                    break;
                }
            }
            if (found >= 0) {
                setCurrentIndex(found);
            } else if (m_options & ccUserDefinedColor) {
                int entry = user;
                if (entry < 0) {
                    addItem(kUserName);
                    entry = count() - 1;
                    setItemData(entry, true, kUserRole);
                }
                setItemData(entry, color, kColorRole);
                setCurrentIndex(entry);
            } else {
                // With no custom entry allowed, an unknown colour falls back to the first one:
                // 0x123456 becomes 0x000000.
                setCurrentIndex(count() > 0 ? 0 : -1);
            }
        }
    }
    // Read back from the entry, as the result may differ from the colour asked for. The signal
    // goes out even if the colour stayed the same, once the inner blocker is gone.
    m_color = ColorValue();
    Q_EMIT colorChanged(m_color);
}

void TKColorCombo::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    // Only the frame and the arrow come from the style; the content is drawn by DrawEntry in the
    // edit field's rectangle.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0)
        return;
    QRect r
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    DrawEntry(
        &painter, r, EntryColor(currentIndex()), currentText(), false, m_displayNames, palette());
}

void TKColorCombo::EntryActivated(int index)
{
    SelectColor(EntryColor(index), true);
}
