#pragma once
// The base of the search and locate components: a default column, the parameters of the last
// confirmed dialog and a history of search texts, kept in the tool settings file.
//
// Texts are matched literally: no character of the user's text is a wildcard. Letter case is
// ignored through Unicode case folding, so Cyrillic and Latin behave alike (Ё/ё and Е/е are
// case pairs; Ё and Е stay different letters).

#include "KDbCustom.h"

#include <QStringList>

enum TKDLOption : int { olUseHistory = 1, olStoreLastFind = 2, olStoreHistory = 4 };
using TKDLOptions = int;

// The matching rule of the search dialogs (D the shown text, T the search text).
bool SearchTextMatches(
    const QString &Text, const QString &SearchText, bool WholeString, bool CaseSensitive);

class TKDbCustomFind : public TKDbCustomDS
{
    Q_OBJECT
public:
    explicit TKDbCustomFind(QObject *owner = nullptr);
    ~TKDbCustomFind() override;

    QString DefaultField() const { return m_defaultField; }
    void SetDefaultField(const QString &Value) { m_defaultField = Value; }
    // At most this many entries are stored and read; 0 or less: the history is not stored.
    int HistoryLimit() const { return m_historyLimit; }
    void SetHistoryLimit(int Value) { m_historyLimit = Value; }
    TKDLOptions Options() const { return m_options; }
    void SetOptions(TKDLOptions Value);
    bool UseHiddenFields() const { return m_useHiddenFields; }
    void SetUseHiddenFields(bool Value) { m_useHiddenFields = Value; }

    QString LastFind() const { return m_lastFind; }
    void SetLastFind(const QString &Value) { m_lastFind = Value; }
    // Newest first, no two equal without regard to case.
    const QStringList &History() const { return m_history; }
    // With olUseHistory: the text goes to the front unless it is there already.
    void AddToHistory(const QString &Text);
    void ClearHistory() { m_history.clear(); }

    bool NeedsStorage() const override;
    QString GetSectionName() override;

    // The stored state, also read and written directly by the grid windows.
    void LoadState() override;
    void SaveState() override;

protected:
    void InitData() override;
    void DoneData() override;
    void PrepareData() override;
    virtual TKDbToolKind SectionKind() const { return TKDbToolKind::Find; }
    // LastFind split on ";" with empty pieces dropped.
    QStringList LastFindPieces() const;

private:
    QString m_defaultField;
    int m_historyLimit = 32;
    TKDLOptions m_options = olUseHistory | olStoreLastFind;
    bool m_useHiddenFields = false;
    QString m_lastFind;
    QStringList m_history;
};
