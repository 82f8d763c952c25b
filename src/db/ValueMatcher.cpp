/*
 * Tests whether the stored value of one field in a given row equals a wanted value, for scans that
 * try many rows. The constructor does the conversions and settles the null cases; Matches then
 * compares row by row, on the stored UTF-8 bytes where it can and through QString or QVariant
 * otherwise. MatchValue does both steps for a single row, so a loop should build the matcher once.
 * The data set and the field are kept as plain pointers, and both must outlive the matcher.
 */
#include "ValueMatcher.h"

#include "DataSetData.h"

#include <cstring>

TValueMatcher::TValueMatcher(
    const TDataSetData *d, const TKField *f, const QVariant &value, TLocateOptions options)
    : m_d(d)
    , m_f(f)
    , m_isText(IsTextFieldType(f->DataType()))
{
    const bool emptyText = value.typeId() == QMetaType::QString && value.toString().isEmpty();
    // An empty string counts as null for a field that is not text. For a text field it stays a
    // value, and the next line lets it match null rows as well as empty ones.
    m_wantNull = !value.isValid() || value.isNull() || (emptyText && !m_isText);
    m_nullMatches = m_wantNull || (m_isText && value.toString().isEmpty());
    if (m_wantNull)
        return;
    if (m_isText) {
        m_partial = options.testFlag(TLocateOption::loPartialKey);
        m_caseless = options.testFlag(TLocateOption::loCaseInsensitive);
        const QString want = value.typeId() == QMetaType::QByteArray
            ? QString::fromUtf8(value.toByteArray())
            : value.toString();
        if (m_caseless)
            m_folded.emplace(want);
        else {
            m_text = want;
            m_utf8 = want.toUtf8();
        }
        return;
    }
    try {
        m_want = CoerceToFieldType(f, value);
    } catch (const EDataSetError &) {
        m_matchesNothing = true; // a value of another kind matches nothing
        return;
    }
    m_matchesNothing = !m_want.isValid();
    if (m_matchesNothing)
        return;
    if (f->DataType() == TFieldType::ftBoolean)
        m_wantNumber = m_want.toBool() ? 1 : 0;
    else if (IsNumericFieldType(f->DataType()))
        m_wantNumber = m_want.toDouble();
}

bool TValueMatcher::Matches(int storageRow) const
{
    const TRowRef ref = TRowRef::Row(storageRow);
    const TKField *storeField = m_f;
    TRowRef storeRef = ref;
    const TDataSetData *owner = nullptr;
    // Reads from c take their row from storeRef, the one handed to storeOf, while the calls on m_d
    // keep the original field and ref.
    const TColumnStore *c = m_d->storeOf(storeField, storeRef, owner);
    if (c ? c->IsNull(storeRef.row) : m_d->isNull(m_f, ref))
        return m_nullMatches;
    if (m_wantNull || m_matchesNothing)
        return false;
    const TFieldType t = m_f->DataType();
    if (m_isText) {
        if (c && m_caseless && c->Kind() == TStoreKind::Bytes && t != TFieldType::ftBlob
            && t != TFieldType::ftGraphic && c->Type() != TFieldType::ftBlob
            && c->Type() != TFieldType::ftGraphic) {
            // the stored UTF-8 against the text folded once, no QString per row
            const std::string_view have = c->Bytes(storeRef.row);
            return m_partial ? m_folded->PrefixOf(have) : m_folded->Equals(have);
        }
        if (c && !m_caseless && !m_f->Lookup() && !m_f->Calculated()) {
            // byte comparison of the stored UTF-8, no conversion per row
            const std::string_view have = c->Bytes(storeRef.row);
            const size_t n = size_t(m_utf8.size());
            // With loPartialKey "Ива" needs at least its 6 UTF-8 bytes in the stored text; without
            // it the lengths must be equal. The size test comes first so that memcmp does not read
            // past the stored bytes.
            return (m_partial ? have.size() >= n : have.size() == n)
                && std::memcmp(have.data(), m_utf8.constData(), n) == 0;
        }
        const QString have = m_d->asString(m_f, ref);
        if (m_caseless)
            return m_partial ? have.startsWith(m_folded->Text(), Qt::CaseInsensitive)
                             : have.compare(m_folded->Text(), Qt::CaseInsensitive) == 0;
        return m_partial ? have.startsWith(m_text) : have == m_text;
    }
    if (t == TFieldType::ftBoolean)
        return (m_d->number(m_f, ref) != 0) == (m_wantNumber != 0);
    if (IsNumericFieldType(t))
        return m_d->number(m_f, ref) == m_wantNumber;
    return m_d->value(m_f, ref) == m_want;
}

bool MatchValue(const TDataSetData *d, const TKField *f, int storageRow, const QVariant &value,
    TLocateOptions options)
{
    return TValueMatcher(d, f, value, options).Matches(storageRow);
}
