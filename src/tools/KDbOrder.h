#pragma once
// The sort order of a grid window's query: the design order, the order in force, the dialog in
// which the user builds it, and its state in the tool settings file.
//
// Order strings are lists of parts separated by "," or ";", each a column name optionally
// followed by a direction ("fio desc"); the order in force is kept normalized ("id_teams asc,
// fio desc"). Only names of the dataset's data fields are kept, so nothing read from the
// settings file reaches SQL unless it names a column of the query.

#include "KDbCustom.h"

#include <QString>
#include <QStringList>

class TKField;

// Options of the sort order.
enum TKDOOption : unsigned {
    ooStoreItemsState = 0x1, // the order in force is written at deactivation, read at activation
    ooChangeOptions = 0x2, // the settings file is read at activation at all
};
using TKDOOptions = unsigned;

// One part of an order string.
struct TKDbOrderPart
{
    QString FieldName;
    bool Descending = false;
};

class TKDbOrder : public TKDbCustomDS
{
    Q_OBJECT
public:
    explicit TKDbOrder(QObject *owner = nullptr);
    ~TKDbOrder() override;

    // The design order, e.g. "id_teams, id_posts, fio".
    QString OrderString() const { return m_orderString; }
    void SetOrderString(const QString &Value) { m_orderString = Value; }
    TKDOOptions Options() const { return m_options; }
    void SetOptions(TKDOOptions Value) { m_options = Value; }

    // The order in force, normalized; empty for none.
    QString CurrentOrder() const { return m_currentOrder; }
    // Normalizes Text into CurrentOrder, dropping parts that name no data field of the dataset.
    void SetCurrentOrder(const QString &Text);
    // The query's columns while the dataset's fields are not known yet (empty: unknown, then
    // only plain names are kept).
    void SetKnownColumns(const QStringList &Columns) { m_knownColumns = Columns; }
    // CheckActive, then CurrentOrder.
    QString GetOrderText();
    // 0: the column is not in the order; 1 ascending; 2 descending (the first matching part).
    int GetFieldOrder(const QString &FieldName) const;
    // 1: the column alone ascending; 2: alone descending; anything else changes nothing.
    void SetFieldOrder(const QString &FieldName, int Direction);
    // CurrentOrder := the design order.
    void ResetOrder();

    bool NeedsStorage() const override;
    QString GetSectionName() override;
    bool Execute() override;

    // The parts of an order string in order: trimmed, the direction found by " desc" first,
    // then " asc" (any case); parts with an empty column name are left out.
    static QList<TKDbOrderPart> ParseOrder(const QString &Text);
    // "name asc" / "name desc" joined by ", ".
    static QString FormatOrder(const QList<TKDbOrderPart> &parts);

protected:
    void InitData() override { }
    void DoneData() override { }
    void PrepareData() override;
    void LoadState() override;
    void SaveState() override;

private:
    // The dataset's data field of that name, or null.
    TKField *OrderField(const QString &name) const;

    QString m_orderString;
    TKDOOptions m_options = ooStoreItemsState | ooChangeOptions;
    QString m_currentOrder;
    QStringList m_knownColumns;
};
