#pragma once
// Fixtures of the data-window tests: a database main window that hosts the windows as MDI
// children (no theme, no data module or report dispatcher of its own), and focus helpers.

#include "KelTreeView.h"
#include "MdiMainDbTemplate.h"

#include <QApplication>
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

} // namespace KTest
