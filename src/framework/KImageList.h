#pragma once
// A numbered list of small pictures of one size, shared by the controls that draw "image N"
// (grid attachment cells, tool buttons, tree nodes). Controls keep a QPointer to it, so a list
// that goes away is simply no longer drawn.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

class QPainter;
class QPixmap;

class TKImageList : public QObject
{
    Q_OBJECT
public:
    explicit TKImageList(QObject *parent = nullptr);
    explicit TKImageList(const QSize &size, QObject *parent = nullptr);

    // 16 x 16 by default; changing it keeps the pictures and draws them at the new size.
    QSize ImageSize() const { return m_size; }
    void SetImageSize(const QSize &size);
    int Width() const { return m_size.width(); }
    int Height() const { return m_size.height(); }

    int Count() const { return int(m_icons.size()); }
    // The index of the new picture.
    int Add(const QIcon &icon);
    void Replace(int index, const QIcon &icon); // out of range: nothing
    void Clear();

    // A null icon or pixmap for an index out of range.
    QIcon Icon(int index) const;
    QPixmap Pixmap(int index, qreal devicePixelRatio = 1.0) const;
    // Draws picture index with its top-left corner at (x, y); nothing for an index out of range.
    void Draw(QPainter &painter, int x, int y, int index) const;

Q_SIGNALS:
    // A picture or the size changed; controls that cache pictures drop them.
    void changed();

private:
    QList<QIcon> m_icons;
    QSize m_size { 16, 16 };
};
