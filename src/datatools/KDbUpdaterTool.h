#pragma once
// The group updater of a grid window: its items made from the window's declaration, the
// window's record editor as the editor, and its own tables for the link items' lists.

#include "GridTools.h"

#include <QList>
#include <QObject>
#include <QPointer>

class TDbCustomTemplate;
class TKDbUpdater;
class TKTable;

class TKDbUpdaterTool : public QObject, public IKDbGroupUpdater
{
    Q_OBJECT
public:
    // Owned by the window.
    explicit TKDbUpdaterTool(TDbCustomTemplate &window);
    ~TKDbUpdaterTool() override;

    TKDbUpdater *Updater() const { return m_updater; }

    QObject *ToolObject() override { return this; }
    bool HasItems() const override;
    bool GroupEdit() override;
    bool SelectDefaultValues() override;
    void WriteDefaultValues(bool &Complete) override;
    void DefineItems(const QList<TKDbUpdaterItemDef> &items) override;

private:
    // The editor and the link items' tables, ready for a dialog or a write.
    void Prepare();

    TDbCustomTemplate *m_window; // not owned: the window owns the tool
    TKDbUpdater *m_updater; // owned (child)
    QList<TKTable *> m_tables; // owned (children), opened when first needed
};
