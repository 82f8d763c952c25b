/*
 * Keeps icons by position and draws them at one shared size, guarding each index so that a bad one
 * gives a null result or no action. Edits go through the list or the size first and emit changed()
 * afterwards, so a listener that redraws at once already sees the new state.
 */
#include "KImageList.h"

#include <QPainter>
#include <QPixmap>

TKImageList::TKImageList(QObject *parent)
    : QObject(parent)
{ }

// A size with a negative side, such as a default QSize, falls back to 16 x 16.
TKImageList::TKImageList(const QSize &size, QObject *parent)
    : QObject(parent)
    , m_size(size.isValid() ? size : QSize(16, 16))
{ }

void TKImageList::SetImageSize(const QSize &size)
{
    if (!size.isValid() || size == m_size)
        return;
    m_size = size;
    Q_EMIT changed();
}

int TKImageList::Add(const QIcon &icon)
{
    m_icons.append(icon);
    Q_EMIT changed();
    return int(m_icons.size()) - 1;
}

void TKImageList::Replace(int index, const QIcon &icon)
{
    if (index < 0 || index >= m_icons.size())
        return;
    m_icons[index] = icon;
    Q_EMIT changed();
}

void TKImageList::Clear()
{
    if (m_icons.isEmpty())
        return;
    m_icons.clear();
    Q_EMIT changed();
}

QIcon TKImageList::Icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons[index] : QIcon();
}

QPixmap TKImageList::Pixmap(int index, qreal devicePixelRatio) const
{
    if (index < 0 || index >= m_icons.size())
        return QPixmap();
    return m_icons[index].pixmap(m_size, devicePixelRatio);
}

void TKImageList::Draw(QPainter &painter, int x, int y, int index) const
{
    if (index < 0 || index >= m_icons.size())
        return;
    m_icons[index].paint(&painter, QRect(QPoint(x, y), m_size));
}
