#pragma once
// A value given by the program (locate, lookup) matched with the stored values of one field,
// prepared once for a scan of many rows: the value converted to the field's type, a text folded
// once and compared with the stored UTF-8. Internal to the database layer.

#include "DbTypes.h"
#include "FoldedText.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

class TKField;
struct TDataSetData;

class TValueMatcher
{
public:
    TValueMatcher(
        const TDataSetData *d, const TKField *f, const QVariant &value, TLocateOptions options);
    bool Matches(int storageRow) const;

private:
    const TDataSetData *m_d;
    const TKField *m_f;
    bool m_isText;
    bool m_wantNull = false;
    bool m_nullMatches = false;
    bool m_matchesNothing = false;
    bool m_partial = false;
    bool m_caseless = false;
    std::optional<TFoldedText> m_folded; // a caseless text
    QString m_text; // a text with case
    QByteArray m_utf8; // m_text as stored
    QVariant m_want; // other types, converted
    double m_wantNumber = 0;
};
