#include "FoldedText.h"

#include <array>

namespace {

// The folding of the two-byte UTF-8 range (Latin, Greek, Cyrillic and more) as a table.
const std::array<char16_t, 0x800> &twoByteFolding()
{
    static const std::array<char16_t, 0x800> table = [] {
        std::array<char16_t, 0x800> t {};
        for (char32_t c = 0; c < 0x800; ++c)
            t[c] = char16_t(QChar::toCaseFolded(c));
        return t;
    }();
    return table;
}

} // namespace

TFoldedText::TFoldedText(const QString &text)
    : m_text(text)
{
    m_folded.reserve(size_t(text.size()));
    for (const QChar c : text) {
        if (c.isSurrogate()) {
            m_quick = false;
            m_folded.clear();
            return;
        }
        m_folded.push_back(QChar::toCaseFolded(char32_t(c.unicode())));
    }
}

// Characters of the Basic Multilingual Plane take one UTF-16 unit each, so a walk by characters
// lines up with QString's walk by units; anything else is left to QString.
TFoldedText::TWalk TFoldedText::walk(std::string_view utf8, bool whole) const
{
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const unsigned char *const end = p + utf8.size();
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return TWalk::Unsure; // QString drops a leading byte order mark
    const std::array<char16_t, 0x800> &fold2 = twoByteFolding();
    for (const char32_t want : m_folded) {
        if (p == end)
            return TWalk::Differ; // the stored text is shorter
        const unsigned b = *p;
        char32_t c;
        if (b < 0x80) {
            c = b - 'A' < 26u ? b + 32 : b;
            ++p;
        } else if (b >= 0xC2 && b < 0xE0) {
            if (end - p < 2 || (p[1] & 0xC0) != 0x80)
                return TWalk::Unsure;
            c = fold2[((b & 0x1F) << 6) | (p[1] & 0x3F)];
            p += 2;
        } else if (b >= 0xE0 && b < 0xF0) {
            if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                return TWalk::Unsure;
            const char32_t u = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            if (u < 0x800 || (u >= 0xD800 && u < 0xE000))
                return TWalk::Unsure; // overlong or an encoded surrogate
            c = QChar::toCaseFolded(u);
            p += 3;
        } else {
            return TWalk::Unsure;
        }
        if (c != want)
            return TWalk::Differ;
    }
    return !whole || p == end ? TWalk::Match : TWalk::Differ;
}

bool TFoldedText::PrefixOf(std::string_view utf8) const
{
    if (m_quick) {
        const TWalk w = walk(utf8, false);
        if (w != TWalk::Unsure)
            return w == TWalk::Match;
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))
        .startsWith(m_text, Qt::CaseInsensitive);
}

bool TFoldedText::Equals(std::string_view utf8) const
{
    if (m_quick) {
        const TWalk w = walk(utf8, true);
        if (w != TWalk::Unsure)
            return w == TWalk::Match;
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))
               .compare(m_text, Qt::CaseInsensitive)
        == 0;
}
