#pragma once
// The base of the tool components of the grid windows (filter, sort order, search, locate,
// column views): an active/inactive life cycle in which activation reads the stored state and
// deactivation writes it, and one section per component in the tool settings file.
//
// TKDbCustomDS binds a component to a dataset, TKDbCustomDG to a data grid. A component keeps
// only a pointer to its dataset or grid and forgets it when that object is destroyed, after
// deactivating itself.
//
// C++ does not dispatch virtual calls from constructors and destructors, so the concrete class
// of a tool calls AfterConstruction() at the end of its constructor (InitLinks, InitData) and
// BeforeDestruction() at the start of its destructor (deactivation with its SaveState, DoneData,
// DoneLinks), while the whole object exists.
//
// Section names: the kind's template filled with the owner window's class name and the bound
// dataset's name (column views: also the grid's name), then ".%.3d" of a non-zero Tag, the
// whole upper-cased, e.g. FILTER_TFORMEMPLOYEES.EMPLOYEES, ORDER_TFORMPOSTS.POSTS.007.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QDate;
class QSettings;
class TKDataSet;
class TKDbColorGrid;
class TKField;

// The tool settings file for one load or save: read whole when made, written back whole by
// UpdateFile (atomically: a new file replaces the old one). Values are kept as text: integers
// in decimal, Booleans "1"/"0", floats with "." and dates as yyyy-mm-dd. A missing or unreadable
// value gives the default. A file the reader finds damaged is read as far as it goes but never
// written: every change raises EKelDbError, so nothing of it is lost.
class TKIniFile
{
public:
    explicit TKIniFile(const QString &fileName);
    ~TKIniFile();
    TKIniFile(const TKIniFile &) = delete;
    TKIniFile &operator=(const TKIniFile &) = delete;

    QString FileName() const { return m_fileName; }
    bool Damaged() const { return m_damaged; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    // The keys of the section.
    QStringList ReadSection(const QString &section) const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // Decimal, or hexadecimal after "$".
    int ReadInteger(const QString &section, const QString &key, int def) const;
    qint64 ReadInt64(const QString &section, const QString &key, qint64 def) const;
    // "." or "," as the decimal separator.
    double ReadFloat(const QString &section, const QString &key, double def) const;
    // A number (non-zero is true), or "true"/"false".
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // yyyy-mm-dd or dd.mm.yyyy.
    QDate ReadDate(const QString &section, const QString &key, const QDate &def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteInt64(const QString &section, const QString &key, qint64 value);
    void WriteFloat(const QString &section, const QString &key, double value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteDate(const QString &section, const QString &key, const QDate &value);
    void DeleteKey(const QString &section, const QString &key);
    void EraseSection(const QString &section);

    // Writes the changes back; EKelDbError when the file cannot be written.
    void UpdateFile();

    // The keys written through this object, in writing order (a key written twice once, at its
    // first place); the filter files keep the order in which the items write their state.
    QList<std::pair<QString, QString>> WrittenKeys() const { return m_written; }

private:
    QString path(const QString &section, const QString &key) const;
    void checkWritable() const;

    QString m_fileName;
    std::unique_ptr<QSettings> m_settings;
    bool m_damaged = false;
    QList<std::pair<QString, QString>> m_written; // (section, key)
};

// The kinds of tool components and their section templates.
enum class TKDbToolKind { Filter, Order, Search, Find, Columns };
// "FILTER_%s.%s", "ORDER_%s.%s", "SEARCH_%s.%s", "FIND_%s.%s", "COLUMNS_%s.%s.%s".
QString ToolSectionTemplate(TKDbToolKind kind);

class TKDbCustom : public QObject
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TKDbCustom *Sender)>;

    // The owner is the window the component belongs to (its QObject parent).
    explicit TKDbCustom(QObject *owner = nullptr);
    ~TKDbCustom() override;

    // ---- properties ----
    bool Active() const { return m_active; }
    // While loading a True or False is only remembered (EndLoading applies it); otherwise a
    // change runs DoActivate or DoDeactivate.
    void SetActive(bool Value);
    // CheckActive activates an inactive component instead of failing; true by default.
    bool AutoActivate() const { return m_autoActivate; }
    void SetAutoActivate(bool Value) { m_autoActivate = Value; }
    // Empty: the program's settings file.
    QString IniFileName() const { return m_iniFileName; }
    void SetIniFileName(const QString &Value) { m_iniFileName = Value; }
    // Setting it True runs CheckLinks first (and stays False when that raises).
    bool StoreInIniFile() const { return m_storeInIniFile; }
    void SetStoreInIniFile(bool Value);
    // Keeps two components of the same kind on one window in separate sections.
    int Tag() const { return m_tag; }
    void SetTag(int Value) { m_tag = Value; }

    // Raised at the end of activation and deactivation.
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;

    // The class name of the owner window, taken when the component is made and again at every
    // activation; empty without an owner.
    QString OwnerClassName() const { return m_ownerClassName; }
    // The class name and the component name as the messages show them ("TKDbFilter.KDbFilter").
    QString ComponentTitle() const;

    // ---- loading together with the window ----
    // While loading, links are not checked and activation is only remembered.
    bool Loading() const { return m_loading; }
    void BeginLoading();
    // Ends loading and applies the remembered activation.
    void EndLoading();
    bool Destroying() const { return m_destroying; }

    // ---- non-virtual operations ----
    // Activates an inactive component when AutoActivate; EKelDbError "Компонент "%s.%s" не
    // активирован!" when it is still inactive; otherwise true.
    bool CheckActive();
    QString GetIniFileName() const;
    // Empty for Tag 0, else ".%.3d" of the Tag.
    QString GetTagSuffix() const;

    // Clears the combo box and adds, in field order, the display name of every field that is
    // not a BLOB and is a data field (or a calculated one with IncludeCalculated, a lookup one
    // with IncludeLookup) and is visible (or IncludeHidden). Each entry carries its field
    // (ComboField); the entry of FieldName (any case) is selected, none when there is none.
    static void FillFieldCombo(QComboBox *Combo, TKDataSet *DataSet, const QString &FieldName,
        bool IncludeHidden, bool IncludeCalculated, bool IncludeLookup);
    // The field of an entry filled by FillFieldCombo (the current one for -1); null for none.
    static TKField *ComboField(const QComboBox *Combo, int Index = -1);

    // ---- virtual operations, in slot order ----
protected:
    // At creation: the link := none.
    virtual void InitLinks() = 0;
    // At destruction: the same.
    virtual void DoneLinks() = 0;
    // At creation: make the owned data and set the defaults.
    virtual void InitData() = 0;
    // At destruction: free the owned data.
    virtual void DoneData() = 0;
    // At activation, before the stored state is read: the run-time state := design defaults.
    virtual void PrepareData() = 0;

public:
    // EKelDbError when the link is missing.
    virtual void CheckLinks() = 0;
    // Does the component keep options in the settings file; false here.
    virtual bool NeedsStorage() const;
    // For a window author's check: when NeedsStorage and (StoreInIniFile is False or the link
    // is missing), an information box saying that some options will not work.
    virtual void CheckStorage();

protected:
    // CheckLinks; PrepareData; the owner's class name again; LoadState; Active := True (also
    // when LoadState raised, whose error then goes on); OnActivate.
    virtual void DoActivate();
    // SaveState; Active := False (also when SaveState raised, whose error then goes on);
    // OnDeactivate.
    virtual void DoDeactivate();

public:
    // The component's section in the settings file (CheckLinks first).
    virtual QString GetSectionName() = 0;

protected:
    virtual void LoadState() = 0;
    virtual void SaveState() = 0;

public:
    // The component's dialog; true when the user confirmed.
    virtual bool Execute() = 0;

protected:
    // Called by the concrete class: see the header comment.
    void AfterConstruction();
    void BeforeDestruction();

    // The template's "%s" filled in order with the arguments, GetTagSuffix appended, the whole
    // upper-cased.
    QString MakeSectionName(const QString &sectionTemplate, const QStringList &args) const;
    // The owner's class name is taken again (done by DoActivate).
    void TakeOwnerClassName();

    // The dataset or grid is gone or was set to none: deactivate (without saving when the
    // state can no longer be read), then StoreInIniFile := False unless loading or destroying.
    void LinkRemoved(bool canSave);

private:
    bool m_active = false;
    bool m_autoActivate = true;
    bool m_storeInIniFile = false;
    int m_tag = 0;
    QString m_iniFileName;
    QString m_ownerClassName;
    bool m_loading = false;
    bool m_streamedActive = false; // the activation remembered while loading
    bool m_constructed = false;
    bool m_destroying = false;
    bool m_skipSave = false; // the link went away before the state could be saved
};

// A tool bound to a dataset.
class TKDbCustomDS : public TKDbCustom
{
    Q_OBJECT
public:
    explicit TKDbCustomDS(QObject *owner = nullptr);
    ~TKDbCustomDS() override;

    TKDataSet *DataSet() const { return m_dataSet; } // not owned
    // None: the component is deactivated first and, unless loading or destroying,
    // StoreInIniFile becomes False. The same happens when the dataset is destroyed.
    void SetDataSet(TKDataSet *Value);

    // "Для компонента "%s.%s" не определено свойство "DataSet"!" unless loading.
    void CheckLinks() override;

protected:
    void InitLinks() override;
    void DoneLinks() override;
    // CheckLinks, then the kind's template with the owner's class name and the dataset's name.
    QString DataSetSectionName(TKDbToolKind kind);

private:
    class TDataSetWatch;
    void DataSetGone();

    TKDataSet *m_dataSet = nullptr; // not owned
    std::unique_ptr<TDataSetWatch> m_watch;
};

// A tool bound to a data grid; its dataset is the grid's.
class TKDbCustomDG : public TKDbCustom
{
    Q_OBJECT
public:
    explicit TKDbCustomDG(QObject *owner = nullptr);
    ~TKDbCustomDG() override;

    TKDbColorGrid *DbGrid() const { return m_grid; } // not owned
    // The same rules as TKDbCustomDS::SetDataSet. A grid that is destroyed can no longer be
    // read, so the component then goes inactive without saving.
    void SetDbGrid(TKDbColorGrid *Value);
    // The grid's dataset; null without a grid.
    TKDataSet *DataSet() const;

    // Nothing while loading; "Для компонента "%s.%s" не определено свойство "DbGrid"!"
    // without a grid, then the DataSet message when the grid has no dataset.
    void CheckLinks() override;

protected:
    void InitLinks() override;
    void DoneLinks() override;
    // CheckLinks, then the kind's template with the owner's class name, the grid's dataset's
    // name and the grid's name.
    QString GridSectionName(TKDbToolKind kind);

private:
    void GridGone();

    TKDbColorGrid *m_grid = nullptr; // not owned
    QMetaObject::Connection m_gridDestroyed;
};
