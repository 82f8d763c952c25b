#pragma once
// What the list windows need of the layers above the grid tools: the find dialog for lists, the
// print of one row and the exports. The layers that provide them fill the table once at
// start-up; a list window's action whose operation is empty stays disabled.

#include <QString>
#include <functional>

class QTreeWidgetItem;
class TKSortListView;

struct TKListWindowHooks
{
    // The find dialog over the list; the chosen row becomes the list's selected one.
    std::function<bool(TKSortListView *ListView)> FindInListView;
    // The text report of one row (the row's list gives the column captions).
    std::function<void(QTreeWidgetItem *Item)> ShowListItemPrint;
    std::function<bool(TKSortListView *ListView, const QString &Title, const QString &SheetName,
        bool RestoreParameters, int Orientation, const QString &Notes, const QString &Attribution)>
        ExportListToExcel;
    // FileName: the proposed name (empty: asked), the name written on return.
    std::function<int(TKSortListView *ListView, QString &FileName, bool RestoreParameters)>
        ExportListToCsv;
};

// The process-wide table.
TKListWindowHooks &KListWindowHooks();
