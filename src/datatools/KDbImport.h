#pragma once
// "Мастер импорта данных": adds records to a grid window's dataset from the first sheet of an
// Excel workbook. Page 1 picks the file and shows its rows; page 2 maps each field of the
// dataset to a source column or a constant and may mark one field as the key that decides
// whether a row is present already; page 3 runs the transfer, every new record through the
// window's record editor exactly as a record typed in by hand, and shows the log of every row.
// "Проверить без записи" goes through every row the same way, lookups and conversions included,
// and writes nothing.

#include "GridTools.h"
#include "ImportFieldMap.h"
#include "TmplMaster.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QToolButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class TImportSourceModel;
class TKDataSet;
class TKDbEditor;
class TKField;
class TXlsxSheet;

// Sets the field from a text by the field's type: text types take it unchanged; integers are
// read with every space removed (0 when no number); Booleans are true for "1", "-1", "TRUE" and
// "T" (letter case ignored); floats, currency and BCD are read leniently with every space removed,
// the comma or the point as the decimal separator (0 when no number); dates and times go trimmed
// to the field's own conversion; other types are left as they are.
void SetFieldFromText(TKField *Field, const QString &Text);

class TFormDbImport : public TMasterTemplate
{
    Q_OBJECT
public:
    enum { PageSource, PageFields, PageRun };

    explicit TFormDbImport(QWidget *parent = nullptr);
    ~TFormDbImport() override;

    // The editor whose dataset gets the records (not owned) and the owner value of new
    // records; settingsGroup names the section of the tool settings file where the window's
    // field map is kept (empty: none).
    void Setup(TKDbEditor *editor, int ownerValue, const QString &settingsGroup);

    // Loads the file named in the file box (when it exists), then builds the field map.
    void LoadSource();
    bool HasSourceRows() const;
    const TImportFieldMap &FieldMap() const { return m_map; }
    // The counters of the last run.
    int AddedCount() const { return m_added; }
    int IgnoredCount() const { return m_ignored; }
    int RejectedCount() const { return m_rejected; }
    bool Running() const { return m_running; }
    QStringList LogLines() const;

    // Children of the wizard, owned by it.
    QLineEdit *edFile = nullptr;
    QToolButton *btnFile = nullptr;
    QCheckBox *cbFirstRow = nullptr;
    QTreeView *lvSource = nullptr;
    TImportSourceModel *SourceModel = nullptr;
    QTreeWidget *lvFields = nullptr;
    QMenu *FieldsMenu = nullptr;
    QAction *acKeyField = nullptr;
    QAction *acEditField = nullptr;
    QPushButton *btnLoadMap = nullptr;
    QPushButton *btnSaveMap = nullptr;
    QPushButton *btnCheck = nullptr;
    QProgressBar *pbImport = nullptr;
    QListWidget *lvLog = nullptr;
    QMenu *LogMenu = nullptr;
    QAction *acSaveLog = nullptr;

protected:
    bool BackEnabled() const override;
    bool NextEnabled() const override;
    bool CancelEnabled() const override;
    bool CanLeavePage(int from, int to) override;
    void PageEntered(int index) override;

private:
    QWidget *CreateSourcePage();
    QWidget *CreateFieldsPage();
    QWidget *CreateRunPage();

    void ChooseFile();
    void FirstRowClicked();
    void FileEdited();
    void BuildFieldMap();
    void ShowFieldMap();
    void ShowFieldRow(int row);
    void FieldItemChanged(QTreeWidgetItem *item, int column);
    void UpdateFieldActions();
    void ToggleKeyField();
    void EditField();
    void SaveMapToFile();
    void LoadMapFromFile();
    void StartCheck();
    void SaveLogToFile();
    QString AskFileName(bool save, const QString &title, const QString &filter,
        const QString &suffix, const QString &start);

    // ---- the run ----
    void Run(bool dryRun);
    void AddLog(const QString &line);
    QString RowText(int row) const;
    // The row's value for the field map's row: its source column's text when it has one that
    // exists, else its constant.
    QString ValueOf(const TImportFieldRow &mapRow, int row) const;
    // The normalised form of a key value for the field, and whether it has one.
    bool KeyOf(const TKField *field, const QString &text, QString &key) const;
    void IndexKeys(const TKField *field);
    bool KeyPresent(const TKField *field, const QString &value);
    void FillRecord(int row);
    void SetLookup(TKField *field, const QString &text, int row);
    bool SimulateRow(int row, QString &error, QString &key);

    QPointer<TKDbEditor> m_editor;
    int m_ownerValue = 0;
    QString m_settingsGroup;
    std::shared_ptr<const TXlsxSheet> m_sheet;
    QString m_loadedFile;
    TImportFieldMap m_map;
    bool m_showingMap = false;
    bool m_busy = false; // loading or running
    bool m_running = false;
    bool m_ran = false;
    bool m_dryRun = false;
    int m_added = 0;
    int m_ignored = 0;
    int m_rejected = 0;
    // During a run: the key values present (normalised), and the lookup tables' keys by their
    // normalised result texts.
    QHash<QString, bool> m_keys;
    bool m_keysIndexed = false;
    QHash<const TKField *, QHash<QString, QVariantList>> m_lookups;
};

// Shows the wizard modally for the editor's dataset; new records get ownerValue as their owner
// (0 or less: none).
void ShowImportWizard(TKDbEditor *Editor, int OwnerValue);

// The import wizard of a grid window (its tool slot), its field map kept per window.
class TKDbImportWizard : public QObject, public IKDbImportWizard
{
    Q_OBJECT
public:
    explicit TKDbImportWizard(QObject *window);
    QObject *ToolObject() override { return this; }
    void Execute(TKDbEditor *editor, int ownerId) override;
};

// The section of the tool settings file that keeps a window's field map.
QString ImportSettingsGroup(const QObject *window, const TKDataSet *dataSet);
