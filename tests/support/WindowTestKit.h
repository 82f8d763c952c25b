#pragma once
// Fixtures of the data-window tests: a database main window that hosts the windows as MDI
// children (no theme, no data module or report dispatcher of its own), and focus helpers.

#include "KelTreeView.h"
#include "MdiMainDbTemplate.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <memory>

namespace KTest {

class TTestMainForm : public TMdiMainDbTemplate
{
public:
    using TMdiMainDbTemplate::TMdiMainDbTemplate;
    bool InitApplication() override { return true; }
    void InitExceptionHandlers() override { }
};

// The main window made, started, shown and active; null when it did not become active.
inline std::unique_ptr<TTestMainForm> ShowTestMainForm()
{
    auto main = std::make_unique<TTestMainForm>();
    main->CreateForm();
    main->StartupTimerTick();
    main->show();
    QApplication::setActiveWindow(main.get());
    if (!QTest::qWaitForWindowActive(main.get()))
        return nullptr;
    return main;
}

// Gives the widget of the active main window the focus, so that its actions see it.
inline bool FocusInMain(QWidget *main, QWidget *widget)
{
    QApplication::setActiveWindow(main);
    widget->setFocus(Qt::OtherFocusReason);
    return widget->hasFocus();
}

// Clicks the node with the left mouse button as a person does: its branch opened and scrolled
// into view first, then a click in the middle of its row. False when the node is not shown.
inline bool ClickNode(TKTreeView *tree, TKTreeNode *node)
{
    if (!node || !tree->isVisible())
        return false;
    for (TKTreeNode *p = node->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(node);
    const QRect rect = tree->visualItemRect(node);
    if (!rect.isValid() || !tree->viewport()->rect().contains(rect.center()))
        return false;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    return tree->currentItem() == node;
}

// Clicks the group node with the id; false when the tree has none or the click missed it.
inline bool SelectGroup(TKTreeView *tree, int id)
{
    return ClickNode(tree, tree->FindNode(ntFlag(ntGroup), id));
}

// Drags the right edge of a header section by dx pixels with the left mouse button.
inline bool DragHeaderEdge(QHeaderView *header, int logical, int dx)
{
    const int before = header->sectionSize(logical);
    const int edge = header->sectionViewportPosition(logical) + before - 1;
    const int y = header->viewport()->height() / 2;
    QWidget *port = header->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(port, QPoint(edge + dx * step / 4, y));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(edge + dx, y));
    return header->sectionSize(logical) == before + dx;
}

// Drags a header section by its title to the place of the section shown at toVisual (to the
// left of it).
inline bool DragHeaderSection(QHeaderView *header, int logical, int toVisual)
{
    QWidget *port = header->viewport();
    const int y = port->height() / 2;
    const QPoint from(
        header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, y);
    const int target = header->logicalIndex(toVisual);
    const QPoint to(header->sectionViewportPosition(target) + 2, y);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 6;
    for (int step = 1; step <= steps; ++step)
        QTest::mouseMove(port, from + (to - from) * step / steps);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
    return header->visualIndex(logical) == toVisual;
}

} // namespace KTest
