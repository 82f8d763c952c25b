/*
 * Matches texts literally and keeps what the search and locate tools remember between runs: the
 * parameters of the last search and a history of texts. InitData sets the defaults, then LoadState
 * and SaveState exchange the values with the tool's own section of the settings file, both doing
 * nothing while StoreInIniFile is False. The olUseHistory bit governs additions to the history in
 * memory, while the two store bits govern what reaches the file.
 */
#include "KDbCustomSearch.h"

#include "KDataSet.h"

// Every Text contains an empty SearchText, so it matches everything, except with WholeString, when
// only an empty Text equals it.
bool SearchTextMatches(
    const QString &Text, const QString &SearchText, bool WholeString, bool CaseSensitive)
{
    const Qt::CaseSensitivity cs = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (WholeString)
        return Text.compare(SearchText, cs) == 0;
    return Text.contains(SearchText, cs);
}

TKDbCustomFind::TKDbCustomFind(QObject *owner)
    : TKDbCustomDS(owner)
{ }

TKDbCustomFind::~TKDbCustomFind() = default;

void TKDbCustomFind::SetOptions(TKDLOptions Value)
{
    m_options = Value;
}

void TKDbCustomFind::AddToHistory(const QString &Text)
{
    if (!(m_options & olUseHistory) || Text.isEmpty())
        return;
    // A text already listed in another letter case keeps its old place and spelling: adding
    // "IVANOV" to "Petrov, Ivanov" changes nothing.
    for (const QString &entry : std::as_const(m_history))
        if (entry.compare(Text, Qt::CaseInsensitive) == 0)
            return;
    m_history.prepend(Text);
}

bool TKDbCustomFind::NeedsStorage() const
{
    return (m_options & (olStoreLastFind | olStoreHistory)) != 0;
}

QString TKDbCustomFind::GetSectionName()
{
    return DataSetSectionName(SectionKind());
}

void TKDbCustomFind::InitData()
{
    m_lastFind.clear();
    m_history.clear();
    m_historyLimit = 32;
    m_options = olUseHistory | olStoreLastFind;
}

void TKDbCustomFind::DoneData()
{
    m_history.clear();
}

void TKDbCustomFind::PrepareData() { }

QStringList TKDbCustomFind::LastFindPieces() const
{
    return m_lastFind.split(u';', Qt::SkipEmptyParts);
}

void TKDbCustomFind::LoadState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    const TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    if (m_options & olStoreLastFind)
        m_lastFind = ini.ReadString(section, QStringLiteral("LastFind"), QString());
    if ((m_options & olStoreHistory) && m_historyLimit > 0) {
        m_history.clear();
        // A stored count of 50 with a limit of 32 reads 32 entries; a missing or negative count
        // reads none, leaving the history empty.
        const int count
            = qMin(ini.ReadInteger(section, QStringLiteral("HistoryCount"), 0), m_historyLimit);
        for (int i = 1; i <= count; ++i) {
            const QString entry
                = ini.ReadString(section, QStringLiteral("History_%1").arg(i), QString());
            bool known = false;
            for (const QString &e : std::as_const(m_history))
                known = known || e.compare(entry, Qt::CaseInsensitive) == 0;
            if (!entry.isEmpty() && !known)
                m_history << entry;
        }
    }
}

void TKDbCustomFind::SaveState()
{
    if (!StoreInIniFile())
        return;
    CheckLinks();
    if (!(m_options & (olStoreLastFind | olStoreHistory)))
        return;
    TKIniFile ini(GetIniFileName());
    const QString section = GetSectionName();
    // Without this, saving three entries after five would leave the old History_4 and History_5
    // keys behind.
    ini.EraseSection(section);
    if (m_options & olStoreLastFind)
        ini.WriteString(section, QStringLiteral("LastFind"), m_lastFind);
    if ((m_options & olStoreHistory) && m_historyLimit > 0) {
        const int count = qMin(int(m_history.size()), m_historyLimit);
        ini.WriteInteger(section, QStringLiteral("HistoryCount"), count);
        for (int i = 1; i <= count; ++i)
            ini.WriteString(section, QStringLiteral("History_%1").arg(i), m_history[i - 1]);
    }
    ini.UpdateFile();
}
