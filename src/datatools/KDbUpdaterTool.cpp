/*
 * Turns a window's declaration of update items into live objects and runs the group updater on
 * them. DefineItems builds the items under one TKDbUpdater and creates, without opening, a table
 * for each link item whose lookup name is usable. GroupEdit and SelectDefaultValues go through
 * Prepare, which opens those tables on the connection of the window's dataset, and then hand
 * control to the updater. WriteDefaultValues sets the editor but leaves the tables alone.
 */
#include "KDbUpdaterTool.h"

#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KDbUpdater.h"
#include "TmplDb.h"

#include <QRegularExpression>

namespace {

// Letters are ASCII only and a digit may not come first: "T_1" passes, while "1T", "a.b" and an
// empty name fail.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

} // namespace

TKDbUpdaterTool::TKDbUpdaterTool(TDbCustomTemplate &window)
    : QObject(&window)
    , m_window(&window)
    , m_updater(new TKDbUpdater(this))
{
    setObjectName(QStringLiteral("KDbUpdaterTool"));
    m_updater->setObjectName(QStringLiteral("KDbUpdater"));
}

TKDbUpdaterTool::~TKDbUpdaterTool() = default;

bool TKDbUpdaterTool::HasItems() const
{
    return !m_updater->Items().isEmpty();
}

// Replaces the whole set, so a second call leaves nothing of the first. The old items are deleted
// before the tables, because link items were given pointers to them.
void TKDbUpdaterTool::DefineItems(const QList<TKDbUpdaterItemDef> &items)
{
    // A copy is walked, so the loop holds even if a deleted item takes itself off the updater's
    // list.
    const QList<TKDUItem *> old = m_updater->Items();
    for (TKDUItem *item : old)
        delete item;
    for (TKTable *table : std::as_const(m_tables))
        delete table;
    m_tables.clear();
    if (m_window)
        m_updater->SetEditor(m_window->KDbEditor);
    for (const TKDbUpdaterItemDef &def : items) {
        TKDUItem *item = CreateUpdaterItem(def.ItemClass, m_updater);
        if (!item)
            continue;
        item->setObjectName(QStringLiteral("KDUItem_") + def.FieldName.trimmed());
        item->SetFieldCaption(def.Caption);
        item->SetUpdater(m_updater);
        item->SetFieldName(def.FieldName);
        if (auto *b = qobject_cast<TKDUBooleanItem *>(item)) {
            // An empty text keeps the item's own default.
            if (!def.TrueText.isEmpty())
                b->ValueTextTrue = def.TrueText;
            if (!def.FalseText.isEmpty())
                b->ValueTextFalse = def.FalseText;
        } else if (auto *i = qobject_cast<TKDUIntegerItem *>(item)) {
            i->Value = def.InitialValue;
        } else if (auto *c = qobject_cast<TKDUColorItem *>(item)) {
            c->Value = def.InitialValue;
        } else if (auto *s = qobject_cast<TKDUStringItem *>(item)) {
            s->Strings = def.Strings;
        } else if (auto *l = qobject_cast<TKDUStringListItem *>(item)) {
            l->Strings = def.Strings;
            l->Values = def.Values;
        } else if (auto *link = qobject_cast<TKDULinkComboItem *>(item)) {
            link->Value = def.InitialValue;
            // With any other name the link item still exists and has its value, but gets no lookup
            // table.
            if (isPlainName(def.LookupTable)) {
                auto *table = new TKTable(this);
                table->setObjectName(def.LookupTable);
                table->SetTableName(def.LookupTable);
                m_tables << table;
                link->SetLookupDataSet(table);
                link->SetKeyField(def.KeyField);
                link->SetLookupFields(def.LookupField);
            }
        }
    }
}

// Runs inside the callers' try blocks, so a table that fails to open ends the operation there.
// Without a connected dataset the tables are skipped.
void TKDbUpdaterTool::Prepare()
{
    if (!m_window)
        return;
    m_updater->SetEditor(m_window->KDbEditor);
    TKDataSet *ds = m_window->DataSet();
    for (TKTable *table : std::as_const(m_tables)) {
        if (!ds || !ds->Connection())
            continue;
        // The lists are read again at every dialog: entries may have been added meanwhile.
        if (table->Active())
            table->Close();
        table->SetConnection(ds->Connection());
        table->Open();
    }
    // Captions from the fields, now that the dataset is there.
    for (TKDUItem *item : m_updater->Items())
        item->SetFieldName(item->FieldName());
}

bool TKDbUpdaterTool::GroupEdit()
{
    try {
        Prepare();
        return m_updater->EditRecords();
    } catch (const EAbort &) {
        // An abort is a quiet end: false, without HandleExcept.
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, m_updater, QStringLiteral("Ошибка мультиобработки!"));
        return false;
    }
}

bool TKDbUpdaterTool::SelectDefaultValues()
{
    try {
        Prepare();
        return m_updater->SelectDefaults();
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        HandleExcept(e, m_updater, QString());
        return false;
    }
}

// Complete works both ways: false on entry skips the write, otherwise it takes the result of
// SetDefaults. Nothing is caught here, so exceptions reach the caller.
void TKDbUpdaterTool::WriteDefaultValues(bool &Complete)
{
    if (!Complete || !m_window)
        return;
    m_updater->SetEditor(m_window->KDbEditor);
    Complete = m_updater->SetDefaults();
}
