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

// Selects the group node with the id; false when the tree has none.
inline bool SelectGroup(TKTreeView *tree, int id)
{
    TKTreeNode *node = tree->FindNode(ntFlag(ntGroup), id);
    if (node)
        tree->SetSelected(node);
    return node != nullptr;
}

} // namespace KTest
