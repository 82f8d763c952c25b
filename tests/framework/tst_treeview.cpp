// The tree of nodes with types and ids, without a database: sibling order by each sort mode,
// expansion modes, id lists of a branch, finding and selecting with fallbacks, the change lock,
// branches, deleting the selected node, and the move dialog's copy of the tree.

#include "FormTreeMove.h"
#include "KImageList.h"
#include "KelTreeView.h"
#include "ModalAnswerer.h"
#include "TestSupport.h"
#include "WindowTestKit.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <algorithm>

// Drives the tree widget through its public calls and through real mouse and key events, and
// compares what comes out with short strings of ids. Many tests build the same small team tree in
// a fresh view, change one setting or the selection, and flatten the result with the helpers
// below, so a whole tree state fits in one expected string. Tests with a _data partner run once
// per row of it, and the two metatype declarations let the sort and expansion modes travel as
// columns of those rows. Where a test depends on positions, it turns sorting off before adding
// nodes. The dialog tests queue their answer first, because the call that opens the dialog returns
// only after it closes.
Q_DECLARE_METATYPE(TSortMode)
Q_DECLARE_METATYPE(TAExpMode)

namespace {

// "name:id" of the children of a parent (top level for null), in order.
QString childrenOf(const TKTreeView &view, const TKTreeNode *parent)
{
    // A null parent stands for the invisible top level, whose nodes the view itself counts and
    // returns, so the two sources need separate calls. The id is printed beside the name because
    // it tells apart nodes that a sort mode treats as equal.
    QStringList list;
    const int count = parent ? parent->childCount() : view.topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        const TKTreeNode *n = parent ? parent->child(i) : view.topLevelItem(i);
        list << QStringLiteral("%1:%2").arg(n->text(0)).arg(TKTreeView::GetNodeId(n));
    }
    return list.join(QLatin1Char(' '));
}

// The ids of the nodes shown open (expanded, with children), in tree order.
QString expandedIds(const TKTreeView &view)
{
    // Walks the tree by index, from 0 to Count() - 1, so closed branches are visited as well as
    // open ones.
    QStringList list;
    for (int i = 0; i < view.Count(); ++i) {
        const TKTreeNode *n = view.NodeByIndex(i);
        // Qt keeps the expanded flag on a node without children too. The child count leaves such
        // leaves out, so a mode that also marks leaves gives the same string as one that does not.
        if (n->isExpanded() && n->childCount() > 0)
            list << QString::number(TKTreeView::GetNodeId(n));
    }
    return list.join(QLatin1Char(','));
}

// Every id in the tree in pre-order, with its depth: "id@depth".
QString outline(const TKTreeView &view)
{
    // The index order alone would not show who is whose child. With the depth added, "1@1 2@2"
    // says that 2 lies under 1, while "1@1 2@1" would make them siblings.
    QStringList list;
    for (int i = 0; i < view.Count(); ++i) {
        const TKTreeNode *n = view.NodeByIndex(i);
        int depth = 0;
        // Counts the steps up to the top level, so a top-level node has depth 0.
        for (const TKTreeNode *p = n->parent(); p; p = p->parent())
            ++depth;
        list << QStringLiteral("%1@%2").arg(TKTreeView::GetNodeId(n)).arg(depth);
    }
    return list.join(QLatin1Char(' '));
}

QIcon colourIcon(Qt::GlobalColor colour)
{
    // The rectangle spans x 2 to 14 and y 3 to 13 including its outline. Pixel (8, 8), which the
    // icon test reads, therefore shows the brush colour and not the outline or the transparent
    // margin.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(colour);
    painter.drawRect(2, 3, 12, 10);
    return QIcon(pixmap);
}

} // namespace

// Each private slot is a test that Qt Test finds by name through the meta-object. The slots share
// no state: a test creates its own view on the stack, so its nodes die with it and tests can run
// in any order or alone.
class TestTreeView : public QObject
{
    Q_OBJECT

    // root(-1) -> group 1 "Север" -> group 2 "Лесная" -> group 3 "Озерная"
    //                             -> item 10 "Иванов"
    //          -> group 4 "Юг"
    void buildTeams(TKTreeView &view)
    {
        // With sorting off, the indexes follow the order of these calls: root 0, group 1 at 1,
        // group 2 at 2, group 3 at 3, item 10 at 4, group 4 at 5. Tests rely on these ids and
        // positions, so a node added here changes expected values in many of them.
        TKTreeNode *root = view.AddNode(nullptr, ntRoot, QStringLiteral("Все бригады"), 0, 0, -1);
        TKTreeNode *north = view.AddNode(root, ntGroup, QStringLiteral("Север"), 2, 1, 1);
        TKTreeNode *forest = view.AddNode(north, ntGroup, QStringLiteral("Лесная"), 2, 1, 2);
        view.AddNode(forest, ntGroup, QStringLiteral("Озерная"), 2, 1, 3);
        view.AddNode(north, ntItem, QStringLiteral("Иванов"), 3, 3, 10);
        view.AddNode(root, ntGroup, QStringLiteral("Юг"), 2, 1, 4);
    }

private Q_SLOTS:
    void nodeRecords()
    {
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        // a node made elsewhere has no record
        auto *bare = new QTreeWidgetItem(QStringList { QStringLiteral("без записи") });
        // The view takes ownership of the node here. It becomes a second top-level node after the
        // root's whole branch, hence index 6 and a count of 7.
        view.addTopLevelItem(bare);
        QCOMPARE(view.Count(), 7);
        QCOMPARE(TKTreeView::GetNodeType(bare), ntEmpty);
        QCOMPARE(TKTreeView::GetNodeId(bare), -1);
        QCOMPARE(TKTreeView::GetNodeType(nullptr), ntEmpty);
        QCOMPARE(view.GetNodeIndex(bare), 6);
        QCOMPARE(view.GetNodeIndex(nullptr), -1);
        // Both ends just outside the range 0 to 6 give null, so a caller can pass the -1 that
        // GetNodeIndex returns for a missing node.
        QCOMPARE(view.NodeByIndex(-1), nullptr);
        QCOMPARE(view.NodeByIndex(7), nullptr);
        TNodeType type = ntEmpty;
        int id = 0;
        // The variables start with values different from the expected ones, so the checks pass
        // only if the call writes both.
        TKTreeView::GetNodeData(view.NodeByIndex(4), type, id);
        QCOMPARE(type, ntItem);
        QCOMPARE(id, 10);
        QCOMPARE(view.GetNodeIndex(view.FindNode(ntFlag(ntGroup), 3)), 3);
        // the type set decides: id 10 is an item, not a group
        QCOMPARE(view.FindNode(ntFlag(ntGroup), 10), nullptr);
        QVERIFY(view.FindNode(ntFlag(ntGroup) | ntFlag(ntItem), 10));
        // The root has id -1 as well, but its type is ntRoot. An id alone does not identify a
        // node; the pair of type and id does.
        QCOMPARE(view.FindNode(ntFlag(ntEmpty), -1), bare);
        // The bare node is also on the top level, so this tells the first top-level node from the
        // later one.
        QCOMPARE(view.RootNode(), view.topLevelItem(0));
    }

    void sortModes_data()
    {
        // Ids and names are chosen to disagree, so each mode gives a different string. Восток and
        // Вега share id 3: modes that compare ids must leave them in the order added, while the
        // name modes put Вега first. In the type modes groups come before items, so Андреев:1
        // follows Альфа:7 despite the smaller id.
        QTest::addColumn<TSortMode>("mode");
        QTest::addColumn<QString>("order");
        // siblings as added: item Борисов:5, group Восток:3, group Альфа:7, item Андреев:1,
        // group Вега:3
        QTest::newRow("none") << stNone << "Борисов:5 Восток:3 Альфа:7 Андреев:1 Вега:3";
        QTest::newRow("type and id") << stTypeId << "Восток:3 Вега:3 Альфа:7 Андреев:1 Борисов:5";
        QTest::newRow("type and name")
            << stTypeName << "Альфа:7 Вега:3 Восток:3 Андреев:1 Борисов:5";
        QTest::newRow("id") << stRecordId << "Андреев:1 Восток:3 Вега:3 Борисов:5 Альфа:7";
        QTest::newRow("name") << stRecordName << "Альфа:7 Андреев:1 Борисов:5 Вега:3 Восток:3";
    }
    void sortModes()
    {
        QFETCH(TSortMode, mode);
        QFETCH(QString, order);
        TKTreeView view;
        // The nodes must go in unsorted, otherwise the default mode could order them on the way in
        // and the rows that depend on the order added would have nothing to show.
        view.SetSortMode(stNone);
        TKTreeNode *root = view.AddNode(nullptr, ntRoot, QStringLiteral("Корень"), -1, -1, -1);
        const QList<std::tuple<TNodeType, QString, int>> nodes { { ntItem,
                                                                     QStringLiteral("Борисов"), 5 },
            { ntGroup, QStringLiteral("Восток"), 3 }, { ntGroup, QStringLiteral("Альфа"), 7 },
            { ntItem, QStringLiteral("Андреев"), 1 }, { ntGroup, QStringLiteral("Вега"), 3 } };
        for (const auto &[type, text, id] : nodes) {
            view.AddNode(root, type, text, -1, -1, id);
        }
        // Setting the mode sorts the existing nodes by itself; SortNodes is not called here.
        view.SetSortMode(mode);
        QCOMPARE(childrenOf(view, root), order);
    }

    // Sorting compares a key made once per text: a renamed node sorts by its new text, and
    // the order of names is the locale's.
    void renamedNodeSortsByItsNewText()
    {
        TKTreeView view;
        view.SetSortMode(stNone);
        TKTreeNode *root = view.AddNode(nullptr, ntRoot, QStringLiteral("Корень"), -1, -1, -1);
        // The list mixes what a plain comparison of character codes would order differently from a
        // locale: upper and lower case, е and ё, digits, and a hyphen inside a word.
        const QStringList names { QStringLiteral("яблоко"), QStringLiteral("Ель"),
            QStringLiteral("ёлка"), QStringLiteral("Яблоко"), QStringLiteral("елка"),
            QStringLiteral("Abc"), QStringLiteral("abc"), QStringLiteral("10"), QStringLiteral("9"),
            QStringLiteral("а-б"), QStringLiteral("аб") };
        for (int i = 0; i < names.size(); ++i)
            view.AddNode(root, ntGroup, names[i], -1, -1, i + 1);
        view.SetSortMode(stRecordName);
        // The expected order is computed at run time, since it depends on the locale and platform
        // the test runs on. The sort is stable, so names the locale finds equal keep the order in
        // which they were added, and the tree must do the same.
        const auto localeOrder = [](QStringList list) {
            std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
                return QString::localeAwareCompare(a, b) < 0;
            });
            return list;
        };
        const auto shown = [root] {
            QStringList list;
            for (int i = 0; i < root->childCount(); ++i)
                list << root->child(i)->text(0);
            return list;
        };
        QCOMPARE(shown(), localeOrder(names));

        // the first one renamed to the text of the last one and a letter more goes last
        TKTreeNode *first = root->child(0);
        // The new text is taken from whichever node the locale put last. Having that text as its
        // beginning and one more letter, it must sort after it, so the check needs no fixed names.
        const QString renamed = root->child(root->childCount() - 1)->text(0) + QStringLiteral("я");
        first->setText(0, renamed);
        // Changing the text is followed by an explicit sort. A key kept from the old text would
        // leave the node in first place.
        view.SortNodes();
        // Compares pointers, not texts: sorting has to move the same node object, because callers
        // hold on to node pointers.
        QCOMPARE(root->child(root->childCount() - 1), first);
        QCOMPARE(shown(), localeOrder(shown()));
    }

    void sortCoversEveryLevel()
    {
        TKTreeView view;
        view.SetSortMode(stNone);
        TKTreeNode *group = view.AddNode(nullptr, ntGroup, QStringLiteral("Бригада"), -1, -1, 1);
        view.AddNode(group, ntItem, QStringLiteral("Яковлев"), -1, -1, 20);
        view.AddNode(group, ntGroup, QStringLiteral("Звено"), -1, -1, 2);
        view.AddNode(group, ntItem, QStringLiteral("Абрамов"), -1, -1, 21);
        group->setExpanded(true);
        // Selection and expansion are set before the sort so that the checks below can see whether
        // moving the nodes disturbed them. The selected item 20 goes from first to last among its
        // siblings.
        view.SetSelected(view.FindNode(ntFlag(ntItem), 20));
        view.SetSortMode(stTypeName);
        QCOMPARE(childrenOf(view, group), QStringLiteral("Звено:2 Абрамов:21 Яковлев:20"));
        // sorting keeps what the user sees
        QVERIFY(group->isExpanded());
        QCOMPARE(TKTreeView::GetNodeId(view.Selected()), 20);
    }

    void expansionModes_data()
    {
        QTest::addColumn<TAExpMode>("mode");
        QTest::addColumn<QString>("expanded");
        // Only open nodes that have children appear in the expected ids. The leaves 3, 5 and 100
        // are therefore absent even in the "all" row, and the "all" row differs from "groups" by
        // item 10 alone.
        QTest::newRow("none") << emNone << "";
        QTest::newRow("root") << emRoot << "-1";
        // the item with a sub-item stays closed
        QTest::newRow("groups") << emGroups << "-1,1,2,4";
        QTest::newRow("all") << emAll << "-1,1,2,10,4";
    }
    void expansionModes()
    {
        QFETCH(TAExpMode, mode);
        QFETCH(QString, expanded);
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        // The plain team tree could not tell the modes apart: item 10 needs a child to show the
        // difference between groups and all, and group 4 needs one to be listed at all.
        view.AddNode(
            view.FindNode(ntFlag(ntItem), 10), ntSubItem, QStringLiteral("Паспорт"), -1, -1, 100);
        view.AddNode(
            view.FindNode(ntFlag(ntGroup), 4), ntGroup, QStringLiteral("Звено"), -1, -1, 5);
        view.SetAutoExpMode(mode);
        view.AutoExpand();
        QCOMPARE(expandedIds(view), expanded);
    }

    void nodeKeys_data()
    {
        QTest::addColumn<QString>("node"); // "type:id" or "none"
        QTest::addColumn<unsigned>("types");
        QTest::addColumn<bool>("rootOnly");
        QTest::addColumn<QString>("emptyValue");
        QTest::addColumn<QString>("delim");
        QTest::addColumn<QString>("keys");
        // The type in the node column is the number of the enum value, 1 for the root, 2 for a
        // group and 3 for an item, and the test casts it back. Renumbering TNodeType means
        // changing these rows. The ids come out in tree order, with the starting node first if its
        // type qualifies.
        const unsigned groups = ntFlag(ntGroup);
        QTest::newRow("root lists every group") << "1:-1" << groups << false << "-1"
                                                << ","
                                                << "1,2,3,4";
        QTest::newRow("group and its nested groups") << "2:1" << groups << false << "-1"
                                                     << ","
                                                     << "1,2,3";
        QTest::newRow("root only: the group alone") << "2:1" << groups << true << "-1"
                                                    << ","
                                                    << "1";
        // The root's own type is not among the wanted ones, so root-only mode cannot reduce the
        // list to the start node as it does for group 1.
        QTest::newRow("root only: the root still lists all") << "1:-1" << groups << true << "-1"
                                                             << ","
                                                             << "1,2,3,4";
        QTest::newRow("missing branch") << "none" << groups << false << "-1"
                                        << ","
                                        << "-1";
        // Item 10 exists but is no group and has no groups below it. The empty value is "0" here,
        // unlike in the other rows, to show that the configured text is returned.
        QTest::newRow("nothing qualifies") << "3:10" << groups << false << "0"
                                           << ","
                                           << "0";
        QTest::newRow("items of a branch") << "2:1" << unsigned(ntFlag(ntItem)) << false << "-1"
                                           << ","
                                           << "10";
        QTest::newRow("groups and items, own delimiter")
            << "2:1" << unsigned(ntFlag(ntGroup) | ntFlag(ntItem)) << false << "-1"
            << ";"
            << "1;2;3;10";
        QTest::newRow("leaf group") << "2:3" << groups << false << "-1"
                                    << ","
                                    << "3";
    }
    void nodeKeys()
    {
        QFETCH(QString, node);
        QFETCH(unsigned, types);
        QFETCH(bool, rootOnly);
        QFETCH(QString, emptyValue);
        QFETCH(QString, delim);
        QFETCH(QString, keys);
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        view.SetListRootOnly(rootOnly);
        view.SetListEmptyValue(emptyValue);
        view.SetListDelimChar(delim.at(0));
        TKTreeNode *start = nullptr;
        // For "2:1" the first section gives type 2 and the second gives id 1. With "none" the
        // start stays null, which is the missing branch case.
        if (node != QLatin1String("none"))
            start = view.FindNode(
                ntFlag(TNodeType(node.section(u':', 0, 0).toInt())), node.section(u':', 1).toInt());
        QCOMPARE(view.GetNodeKeys(start, types), keys);
    }

    void defaults()
    {
        TKTreeView view;
        QCOMPARE(view.SortMode(), stTypeName);
        QCOMPARE(view.AutoExpMode(), emRoot);
        QCOMPARE(view.ListRootOnly(), false);
        QCOMPARE(view.ListEmptyValue(), QStringLiteral("-1"));
        QCOMPARE(view.ListDelimChar(), QLatin1Char(','));
        // through the layout interface: a value out of range is ignored
        view.SetSortType(3);
        QCOMPARE(view.SortMode(), stRecordId);
        view.SetSortType(9);
        QCOMPARE(view.SortMode(), stRecordId);
        // Here 2 stands for emGroups, so these numbers depend on the order of the enum values just
        // as the sort numbers do.
        view.SetAutoExpandMode(2);
        QCOMPARE(view.AutoExpMode(), emGroups);
        view.SetShowRootOnly(true);
        QVERIFY(view.ListRootOnly());
    }

    void selectFallbacks_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("fallback");
        // The marker is -2 because -1 is already the id of the root, which is a valid result in
        // the row with the top visible node.
        QTest::addColumn<int>("selectedId"); // -2: nothing selected
        QTest::newRow("found") << 3 << 1 << 3;
        QTest::newRow("missing, select nothing") << 99 << 1 << -2;
        QTest::newRow("missing, top visible node") << 99 << 2 << -1;
        QTest::newRow("missing, keep selection") << 99 << 0 << 4;
        QTest::newRow("missing, other value keeps too") << 99 << 7 << 4;
    }
    void selectFallbacks()
    {
        QFETCH(int, id);
        QFETCH(int, fallback);
        QFETCH(int, selectedId);
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        view.resize(240, 300);
        // The top visible node depends on the layout, so the view has to be on screen with its
        // nodes expanded before that fallback can be asked for.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.ExpandNodes(emAll);
        // Node 4 is the starting selection, so an answer of 4 means that the old selection was
        // kept. It is neither the wanted node 3 nor the top node.
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 4));
        view.SelectNode(ntFlag(ntGroup), id, fallback);
        const TKTreeNode *selected = view.Selected();
        QCOMPARE(selected ? TKTreeView::GetNodeId(selected) : -2, selectedId);

        // by index, the same rules
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 4));
        // Index 3 is the node with id 3 in the unsorted team tree. Index 50 is far past the last
        // index, 5, and plays the part of the missing id 99.
        view.SelectByIndex(id == 3 ? 3 : 50, fallback);
        selected = view.Selected();
        QCOMPARE(selected ? TKTreeView::GetNodeId(selected) : -2, selectedId);
    }

    void lockChange()
    {
        TKTreeView view;
        buildTeams(view);
        QSignalSpy spy(&view, &TKTreeView::NodeChanged);
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 1));
        QCOMPARE(spy.count(), 1);
        view.LockChange();
        // After two locks a single unlock has to bring the signal back. A counting lock would
        // still be closed at the third selection and leave the count at 1.
        view.LockChange(); // not counted: one unlock puts it back
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 2));
        QCOMPARE(spy.count(), 1);
        view.UnlockChange();
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 3));
        // The count goes from 1 to 2 for node 3 alone: neither the selection made under the lock
        // nor the unlock itself is reported later.
        QCOMPARE(spy.count(), 2);
        QCOMPARE(TKTreeView::GetNodeId(spy.last().at(0).value<QTreeWidgetItem *>()), 3);
    }

    void changeReportsTheClickedNode()
    {
        // Whoever follows the change reads Selected(): it must be the node just clicked or
        // reached with a key, not the one selected before.
        TKTreeView view;
        buildTeams(view);
        view.resize(260, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.ExpandNodes(emAll);
        QList<int> seen;
        // Records what Selected() returns during the signal and not the signal's argument, since a
        // listener that asks the view must already get the new node.
        connect(&view, &TKTreeView::NodeChanged, &view,
            [&] { seen << TKTreeView::GetNodeId(view.Selected()); });
        // The default sort by type and name shows the rows as -1, 1, 2, 3, 10, 4. The clicks jump
        // up and down between them and end on 3, the start for the keys below.
        for (int id : { 4, 2, 10, -1, 3 }) {
            TKTreeNode *node = view.FindNode(ntFlag(ntRoot) | ntFlag(ntGroup) | ntFlag(ntItem), id);
            QVERIFY(KTest::ClickNode(&view, node));
            QCOMPARE(view.Selected(), node);
        }
        QCOMPARE(seen, (QList<int> { 4, 2, 10, -1, 3 }));
        // A Ctrl+click on the selected node leaves it selected; keys move the selection.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier,
            view.visualItemRect(view.Selected()).center());
        QCOMPARE(TKTreeView::GetNodeId(view.Selected()), 3);
        view.setFocus();
        // From 3, Down goes to 10, and the two Up keys go back to 3 and then to 2. With Ctrl held,
        // Qt can move the current row without selecting it; here the selection must follow and
        // stay a single node.
        QTest::keyClick(&view, Qt::Key_Down);
        QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(seen.mid(5), (QList<int> { 10, 3, 2 }));
        QCOMPARE(TKTreeView::GetNodeId(view.Selected()), 2);
        QCOMPARE(view.selectedItems().size(), 1);
        // Pressed below the nodes and released over one: the selection stays with the current
        // node.
        const QPoint blank(view.viewport()->width() / 2, view.viewport()->height() - 4);
        // Guards the setup: if larger rows filled the window, the press would land on a node and
        // the steps below would test something else.
        QVERIFY(!view.itemAt(blank));
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, blank);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier,
            view.visualItemRect(view.FindNode(ntFlag(ntGroup), 4)).center());
        QCOMPARE(view.currentItem(), view.Selected());
        QCOMPARE(TKTreeView::GetNodeId(view.Selected()), 2);
        QCOMPARE(view.selectedItems().size(), 1);
        // Five clicks and three keys make eight reports. The Ctrl+click and the press on the blank
        // area must add none.
        QCOMPARE(seen.size(), 8);
    }

    void deleteSelectedReportsTheNextNodeOnce()
    {
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 1));
        QList<int> seen;
        // Connected after the selection is made, so the list holds only what the deletion reports.
        // One entry, 4, means there is no report for a passing state such as no selection or a
        // node that is about to go.
        connect(&view, &TKTreeView::NodeChanged, &view,
            [&] { seen << TKTreeView::GetNodeId(view.Selected()); });
        view.DeleteSelected();
        QCOMPARE(seen, QList<int> { 4 });
    }

    void isInBranch_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("branch");
        QTest::addColumn<bool>("inside");
        QTest::newRow("itself") << 2 << 2 << true;
        QTest::newRow("grandchild") << 3 << 1 << true;
        QTest::newRow("under the root") << 4 << -1 << true;
        QTest::newRow("ancestor is not inside") << 1 << 3 << false;
        QTest::newRow("sibling branch") << 3 << 4 << false;
        // Id 0 is free in the team tree, so the test uses it to pass a null node.
        QTest::newRow("no node") << 0 << 1 << false;
    }
    void isInBranch()
    {
        QFETCH(int, node);
        QFETCH(int, branch);
        QFETCH(bool, inside);
        TKTreeView view;
        buildTeams(view);
        const TNodeTypes any = ntFlag(ntRoot) | ntFlag(ntGroup);
        QCOMPARE(TKTreeView::IsInBranch(
                     node ? view.FindNode(any, node) : nullptr, view.FindNode(any, branch)),
            inside);
    }

    void deleteSelected_data()
    {
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("next");
        QTest::addColumn<QString>("left");
        // The next sibling is preferred, then the previous one, then the parent. Deleting 1 also
        // removes its descendants 2, 3 and 10, which leaves "-1@0 4@1".
        QTest::newRow("next sibling") << 1 << 4 << "-1@0 4@1";
        QTest::newRow("previous sibling") << 4 << 1 << "-1@0 1@1 2@2 3@3 10@2";
        QTest::newRow("parent of an only child") << 3 << 2 << "-1@0 1@1 2@2 10@2 4@1";
    }
    void deleteSelected()
    {
        QFETCH(int, deleted);
        QFETCH(int, next);
        QFETCH(QString, left);
        TKTreeView view;
        view.SetSortMode(stNone);
        buildTeams(view);
        view.SetSelected(view.FindNode(ntFlag(ntGroup), deleted));
        view.DeleteSelected();
        QCOMPARE(TKTreeView::GetNodeId(view.Selected()), next);
        QCOMPARE(outline(view), left);
        // The deletion must close any update block it opens, or the view would stay in its
        // updating state afterwards.
        QVERIFY(!view.Updating());
    }

    // Nodes show the pictures of their image indexes, normal and selected; nodes with the same
    // pair share them, and a picture replaced in the list is shown by every node that uses it.
    void nodeIconsFollowTheImageList()
    {
        TKImageList images;
        images.Add(colourIcon(Qt::darkYellow));
        images.Add(colourIcon(Qt::yellow));
        images.Add(colourIcon(Qt::darkGreen));
        images.Add(colourIcon(Qt::blue));
        TKTreeView view;
        view.SetImages(&images);
        // The two numbers after the text are the selected image and then the normal one: 1, 0
        // shows picture 0 normally and picture 1 when selected.
        TKTreeNode *root = view.AddNode(nullptr, ntRoot, QStringLiteral("Все"), 1, 0, -1);
        TKTreeNode *first = view.AddNode(root, ntGroup, QStringLiteral("Первая"), 1, 0, 1);
        TKTreeNode *second = view.AddNode(root, ntGroup, QStringLiteral("Вторая"), 1, 0, 2);
        TKTreeNode *item = view.AddNode(first, ntItem, QStringLiteral("Запись"), 3, 2, 3);
        // Asks the node's icon for the picture it gives in that mode and reads a pixel from the
        // painted area, so the test compares visible colours and not stored indexes.
        const auto colour = [&](TKTreeNode *node, QIcon::Mode mode) {
            return node->icon(0).pixmap(images.ImageSize(), mode).toImage().pixelColor(8, 8);
        };
        for (TKTreeNode *group : { root, first, second }) {
            QCOMPARE(colour(group, QIcon::Normal), QColor(Qt::darkYellow));
            QCOMPARE(colour(group, QIcon::Selected), QColor(Qt::yellow));
        }
        QCOMPARE(colour(item, QIcon::Normal), QColor(Qt::darkGreen));
        QCOMPARE(colour(item, QIcon::Selected), QColor(Qt::blue));

        // Nodes that use picture 0 turn red without being touched. Picture 1, their selected
        // state, and picture 2 on the item must stay as they were.
        images.Replace(0, colourIcon(Qt::red));
        QCOMPARE(colour(first, QIcon::Normal), QColor(Qt::red));
        QCOMPARE(colour(second, QIcon::Normal), QColor(Qt::red));
        QCOMPARE(colour(second, QIcon::Selected), QColor(Qt::yellow));
        QCOMPARE(colour(item, QIcon::Normal), QColor(Qt::darkGreen));
        // Gives one node a pair of its own. The first group, which shared the old pair with it,
        // must keep the red picture.
        view.SetNodeImages(second, 3, 2);
        QCOMPARE(colour(second, QIcon::Normal), QColor(Qt::darkGreen));
        QCOMPARE(colour(first, QIcon::Normal), QColor(Qt::red));
    }

    void moveDialogOffersNeitherItselfNorDescendants()
    {
        TKImageList images;
        images.Add(colourIcon(Qt::darkYellow));
        images.Add(colourIcon(Qt::yellow));
        images.Add(colourIcon(Qt::darkGreen));
        images.Add(colourIcon(Qt::blue));
        TKTreeView view;
        view.SetImages(&images);
        buildTeams(view);
        view.resize(260, 300);
        view.show();
        view.ExpandNodes(emAll);
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 2));

        KTest::ModalAnswerer answers;
        QString offered;
        bool okOnRoot = false;
        bool okOnFirst = false;
        // Starts as true, the failing value, so the check after the dialog cannot pass unless the
        // handler really got to this step. The other two flags start as false for the same reason.
        bool okOnRootAgain = true;
        // Queued before the dialog opens, because SelectTargetNode blocks until it closes. The
        // form is used only inside the handler; results go into local variables and are checked
        // afterwards.
        answers.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormTreeMove *>(modal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("Переместить в..."));
            QCOMPARE(
                form->OkBtn->toolTip(), QStringLiteral("Переместить запись в выделенную группу"));
            QCOMPARE(form->HelpKeyword(), QStringLiteral("IDH_TREEMOVE"));
            offered = outline(*form->TreeView);
            // the top node is preselected; the root is not a target here
            okOnRoot = form->OkBtn->isEnabled();
            // OK follows every click: a group, the root again, then another group
            TKTreeView *tree = form->TreeView;
            okOnFirst = KTest::ClickNode(tree, tree->FindNode(ntFlag(ntGroup), 1))
                && form->OkBtn->isEnabled();
            // A click that misses the root counts as a failure too: the flag becomes false only if
            // the click worked and OK was disabled.
            okOnRootAgain = !KTest::ClickNode(tree, tree->RootNode()) || form->OkBtn->isEnabled();
            // Both ways out close the dialog. If the last step fails, it is cancelled, so the test
            // reports a wrong target and does not hang.
            if (KTest::ClickNode(tree, tree->FindNode(ntFlag(ntGroup), 4))
                && form->OkBtn->isEnabled())
                form->OkBtn->click();
            else
                form->reject();
        });
        // The first type set decides which nodes the dialog shows, the second which of them may be
        // chosen. That is why the root is visible while OK stays disabled on it.
        TKTreeNode *target
            = SelectTargetNode(&view, false, ntFlag(ntRoot) | ntFlag(ntGroup), ntFlag(ntGroup));
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        // group 2 and its nested group 3 are left out, and so is the item
        QCOMPARE(offered, QStringLiteral("-1@0 1@1 4@1"));
        QVERIFY(!okOnRoot);
        QVERIFY(okOnFirst);
        QVERIFY(!okOnRootAgain);
        // The dialog works on its own copy of the tree, but the result must be the matching node
        // of the original view, usable after the dialog is gone.
        QCOMPARE(target, view.FindNode(ntFlag(ntGroup), 4));
    }

    void moveDialogCancelAndIncludeSelected()
    {
        TKTreeView view;
        buildTeams(view);
        view.SetSelected(view.FindNode(ntFlag(ntGroup), 2));
        KTest::ModalAnswerer answers;
        // No node in this tree has id 0, so a handler that never ran cannot look like a correct
        // preselection.
        int preselected = 0;
        answers.enqueue([&](QWidget *modal) {
            auto *form = qobject_cast<TFormTreeMove *>(modal);
            QVERIFY(form);
            preselected = TKTreeView::GetNodeId(form->TreeView->Selected());
            form->reject();
        });
        // Passing true keeps the selected node in the dialog's tree, which then opens with node 2
        // preselected. Cancelling gives null even though a node was selected and permitted as a
        // target.
        QCOMPARE(SelectTargetNode(&view, true, ntFlag(ntRoot) | ntFlag(ntGroup),
                     ntFlag(ntRoot) | ntFlag(ntGroup)),
            nullptr);
        QVERIFY(answers.waitDone());
        QCOMPARE(preselected, 2);
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its generated moc code included in the same
// file, after the class definition. Without it the meta-object would be undefined when linking.
KADRIX_TEST_MAIN(TestTreeView)
#include "tst_treeview.moc"
