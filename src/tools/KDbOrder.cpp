/*
 * Turns order text from the design, the settings file or the dialog into one normalized string.
 * SetCurrentOrder is the common way in: it parses the text, drops the parts it cannot match to a
 * column and formats the rest back into m_currentOrder. PrepareData starts from the design order,
 * LoadState may replace it with the stored one, and SaveState writes the order in force back.
 * m_options decides whether the settings file is read and written, and LoadState itself updates it
 * from the file.
 */
#include "KDbOrder.h"

#include "AppHelpers.h"
#include "FormDbOrder.h"
#include "KDataSet.h"
#include "KField.h"

#include <QRegularExpression>

namespace {

// Letters A to Z, digits and underscore only; an empty name, a space, a quote or a dot makes it
// fail.
bool IsPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    return plain.match(name).hasMatch();
}

} // namespace

TKDbOrder::TKDbOrder(QObject *owner)
    : TKDbCustomDS(owner)
{
    setObjectName(QStringLiteral("KDbOrder"));
    AfterConstruction();
}

TKDbOrder::~TKDbOrder()
{
    BeforeDestruction();
}

QList<TKDbOrderPart> TKDbOrder::ParseOrder(const QString &Text)
{
    QList<TKDbOrderPart> parts;
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    for (const QString &raw : Text.split(separators)) {
        const QString part = raw.trimmed();
        TKDbOrderPart p;
        // The direction is cut off together with what follows it: "fio DESC" gives "fio" with
        // Descending set, and a bare "fio" stays whole and counts as ascending.
        int at = part.indexOf(QStringLiteral(" desc"), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            p.Descending = true;
        } else {
            at = part.indexOf(QStringLiteral(" asc"), 0, Qt::CaseInsensitive);
        }
        p.FieldName = (at >= 0 ? part.left(at) : part).trimmed();
        if (!p.FieldName.isEmpty())
            parts << p;
    }
    return parts;
}

QString TKDbOrder::FormatOrder(const QList<TKDbOrderPart> &parts)
{
    QStringList texts;
    for (const TKDbOrderPart &p : parts)
        texts << p.FieldName + (p.Descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    return texts.join(QStringLiteral(", "));
}

TKField *TKDbOrder::OrderField(const QString &name) const
{
    TKDataSet *ds = DataSet();
    TKField *field = ds ? ds->FindField(name) : nullptr;
    // A calculated or lookup field is no column of the query: ordering by it would fail there.
    if (!field || field->FieldKind() != TFieldKind::fkData)
        return nullptr;
    return field;
}

// Replaces the whole order. Parts that fail the checks are dropped silently, so a text with no
// usable part leaves the order empty.
void TKDbOrder::SetCurrentOrder(const QString &Text)
{
    // Compares with the normalized text: "fio" against a current "fio asc" differs and is parsed
    // again, with the same result.
    if (Text == m_currentOrder)
        return;
    CheckLinks();
    if (Text.isEmpty()) {
        m_currentOrder.clear();
        return;
    }
    TKDataSet *ds = DataSet();
    // A closed dataset that already has fields counts as known; without a dataset the names are
    // checked by the other branch.
    const bool fieldsKnown = ds && (ds->FieldCount() > 0 || ds->Active());
    QList<TKDbOrderPart> kept;
    for (TKDbOrderPart p : ParseOrder(Text)) {
        if (!fieldsKnown) {
            // The fields are not known yet: only plain names are safe in SQL, and only columns
            // of the query when those are known.
            if (!IsPlainName(p.FieldName))
                continue;
            if (!m_knownColumns.isEmpty()) {
                // This overload of indexOf matches whole strings, so "id" does not find
                // "id_posts". The name is escaped and case is ignored.
                const int at = m_knownColumns.indexOf(
                    QRegularExpression(QRegularExpression::escape(p.FieldName),
                        QRegularExpression::CaseInsensitiveOption));
                if (at < 0)
                    continue;
                // The column list's own spelling replaces the typed one.
                p.FieldName = m_knownColumns.at(at);
            }
            kept << p;
            continue;
        }
        if (const TKField *field = OrderField(p.FieldName);
            field && IsPlainName(field->FieldName())) {
            p.FieldName = field->FieldName();
            kept << p;
        }
    }
    m_currentOrder = FormatOrder(kept);
}

QString TKDbOrder::GetOrderText()
{
    CheckActive();
    return m_currentOrder;
}

int TKDbOrder::GetFieldOrder(const QString &FieldName) const
{
    for (const TKDbOrderPart &p : ParseOrder(m_currentOrder)) {
        if (p.FieldName.compare(FieldName, Qt::CaseInsensitive) == 0)
            return p.Descending ? 2 : 1;
    }
    return 0;
}

// Other columns leave the order: with "id asc, fio asc" in force, ("fio", 2) gives "fio desc".
void TKDbOrder::SetFieldOrder(const QString &FieldName, int Direction)
{
    if (Direction != 1 && Direction != 2)
        return;
    SetCurrentOrder(
        FieldName + (Direction == 2 ? QStringLiteral(" desc") : QStringLiteral(" asc")));
}

void TKDbOrder::ResetOrder()
{
    SetCurrentOrder(m_orderString);
}

bool TKDbOrder::NeedsStorage() const
{
    return (m_options & (ooStoreItemsState | ooChangeOptions)) != 0;
}

QString TKDbOrder::GetSectionName()
{
    return DataSetSectionName(TKDbToolKind::Order);
}

void TKDbOrder::PrepareData()
{
    // Cleared first, or an unchanged text would return early from SetCurrentOrder and skip the
    // check against the present fields.
    m_currentOrder.clear();
    SetCurrentOrder(m_orderString);
}

void TKDbOrder::LoadState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    if (!(m_options & ooChangeOptions))
        return;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    // The option in force is the default, so a file without this key changes nothing.
    const bool store = ini.ReadBool(
        section, QStringLiteral("LoadOnActivate"), (m_options & ooStoreItemsState) != 0);
    m_options = store ? (m_options | ooStoreItemsState) : (m_options & ~ooStoreItemsState);
    // With no stored order the design order is used; when store is false the order in force stays
    // as it is.
    if (store)
        SetCurrentOrder(ini.ReadString(section, QStringLiteral("OrderString"), m_orderString));
}

void TKDbOrder::SaveState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    if (!(m_options & (ooChangeOptions | ooStoreItemsState)))
        return;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    if (m_options & ooChangeOptions)
        ini.WriteBool(
            section, QStringLiteral("LoadOnActivate"), (m_options & ooStoreItemsState) != 0);
    ini.WriteString(section, QStringLiteral("OrderString"), m_currentOrder);
    ini.UpdateFile();
}

bool TKDbOrder::Execute()
{
    CheckLinks();
    CheckActive();
    TFormDbOrder form(this);
    {
        // The busy scope closes before exec, so it does not last while the user works in the
        // dialog.
        TBusyScope busy;
        form.LoadFromOrder(m_currentOrder);
    }
    const bool confirmed = form.exec() == QDialog::Accepted;
    if (confirmed) {
        TBusyScope busy;
        SetCurrentOrder(form.ReadOrder());
    }
    return confirmed;
}
