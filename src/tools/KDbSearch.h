#pragma once
// Search: the user picks a column and a text, every record whose shown value matches is listed
// with a few chosen columns, and the picked row becomes the dataset's current record. The scan
// shows its progress and can be interrupted.

#include "DialogTemplate.h"
#include "KDbCustomSearch.h"

#include <QVariant>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidgetItem;
class TKSortListView;
class TKDbSearch;

class TKDbSearch : public TKDbCustomFind
{
    Q_OBJECT
public:
    explicit TKDbSearch(QObject *owner = nullptr);
    ~TKDbSearch() override;

    // An integer key column; with it found records are remembered by key, else by bookmark.
    QString KeyField() const { return m_keyField; }
    // An unknown name (with an open dataset bound) raises and keeps the old value.
    void SetKeyField(const QString &Value);
    // Further columns of the result list, separated by "," or ";".
    QString ListFields() const { return m_listFields; }
    void SetListFields(const QString &Value);
    // Put into the text box by Execute; a non-blank value also keeps LastFind from being used.
    QString DefaultValue() const { return m_defaultValue; }
    void SetDefaultValue(const QString &Value) { m_defaultValue = Value; }
    // The key of the record last chosen, -1 before.
    int ResultValue() const { return m_resultValue; }
    bool GotoToSelRecord() const { return m_gotoToSelRecord; }
    void SetGotoToSelRecord(bool Value) { m_gotoToSelRecord = Value; }

    bool Execute() override;
    // The search dialog; true when a record was chosen and the dataset stands on it.
    bool Search(const QString &FieldName, const QString &Value, bool UseLast);
    bool HasKeyField() const;
    int GetKeyValue() const;

protected:
    TKDbToolKind SectionKind() const override { return TKDbToolKind::Search; }

private:
    void CheckFieldNames(const QStringList &names) const;

    QString m_keyField;
    QString m_listFields;
    QString m_defaultValue;
    int m_resultValue = -1;
    bool m_gotoToSelRecord = true;
};

// The dialog of TKDbSearch; the buttons are "Поиск", "Прервать", "Перейти" (OkBtn) and Cancel.
class TFormDbSearch : public TDialogTemplate
{
    Q_OBJECT
public:
    TFormDbSearch(TKDbSearch *Search, QWidget *parent = nullptr);
    ~TFormDbSearch() override;

    QGroupBox *ParamsBox = nullptr;
    QComboBox *cbFields = nullptr;
    QComboBox *cbText = nullptr;
    QCheckBox *chCase = nullptr;
    QCheckBox *chWhole = nullptr;
    QLabel *lbResult = nullptr;
    TKSortListView *ListView = nullptr;
    QPushButton *SearchBtn = nullptr;
    QPushButton *StopBtn = nullptr;

    // The result columns: the field first (when given), then those of ListFields.
    void SetupColumns(TKField *First);
    // The scan of the dataset (the "Поиск" button).
    void RunSearch();
    bool Searching() const { return m_searching; }
    // The data of a result row: the key, or the bookmark id.
    static QVariant RowData(QTreeWidgetItem *Item);

    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FindState();
    void ListState();
    void SetSearching(bool on);

    TKDbSearch *m_search; // not owned
    QList<int> m_columnFields; // the dataset field index of each column
    bool m_searching = false;
    bool m_stopRequested = false;
};
