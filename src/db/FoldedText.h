#pragma once
// A text compared with stored UTF-8 with letter case ignored, folded once for a whole scan.
// The result is always that of QString's Qt::CaseInsensitive comparison (each character's simple
// Unicode case folding: Ё/ё and Е/е are case pairs, Ё and Е stay different letters); only the
// way there is cheaper: the stored bytes are decoded as far as the text reaches, ASCII folded in
// place, and a QString is built only for what the quick walk does not cover (characters outside
// the Basic Multilingual Plane, bytes that are not valid UTF-8, a leading byte order mark, a
// text with surrogates).

#include <QString>
#include <string_view>
#include <vector>

class TFoldedText
{
public:
    explicit TFoldedText(const QString &text);

    const QString &Text() const { return m_text; }
    // The stored text begins with this text.
    bool PrefixOf(std::string_view utf8) const;
    // The stored text is this text.
    bool Equals(std::string_view utf8) const;

private:
    enum class TWalk { Match, Differ, Unsure };
    TWalk walk(std::string_view utf8, bool whole) const;

    QString m_text;
    std::vector<char32_t> m_folded; // per character of m_text
    bool m_quick = true; // false when m_text holds surrogates
};
