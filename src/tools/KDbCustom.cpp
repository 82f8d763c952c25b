/*
 * Keeps settings in an INI file through QSettings and gives tool components tied to a dataset or a
 * grid a common life cycle around their saved state. TKIniFile maps a section and key to a
 * QSettings path, converts values to and from text, and refuses changes to a file that does not
 * parse. TKDbCustom loads state on activation and saves it on deactivation; TKDbCustomDS and
 * TKDbCustomDG supply the link, build the section name from it and deactivate the component when
 * the link goes. AfterConstruction must follow the constructor and BeforeDestruction must precede
 * the destructor, since saving needs the concrete class whole.
 */
#include "KDbCustom.h"

#include "BaseTemplate.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataLink.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SysUtils.h"
#include "ToolsLogging.h"

#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QSettings>

#include <cmath>
#include <limits>

// ---- TKIniFile ---------------------------------------------------------------------------------

namespace {

// What QSettings cannot parse: a section line without its closing bracket. QSettings says so
// only when it reads the file itself, not when it takes the file from its cache.
bool iniTextDamaged(const QString &fileName)
{
    QFile file(fileName);
    // A file that does not exist yet or cannot be opened does not count as damaged here.
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    qsizetype start = 0;
    while (start < text.size()) {
        // CR and LF each end a line, so a CRLF pair only yields an extra empty line, which passes
        // the test below.
        qsizetype end = start;
        while (end < text.size() && text.at(end) != '\n' && text.at(end) != '\r')
            ++end;
        const QByteArray line = text.mid(start, end - start).trimmed();
        if (line.startsWith('[') && !line.contains(']'))
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

TKIniFile::TKIniFile(const QString &fileName)
    : m_fileName(fileName)
    , m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
    // The settings file is shared with other parts of the program and with people who edit it;
    // one that does not parse must not be rewritten from the part that did.
    m_damaged = m_settings->status() == QSettings::FormatError || iniTextDamaged(fileName);
    if (m_damaged)
        qCWarning(
            lcTools, "settings file \"%s\" does not parse; it is read only", qPrintable(fileName));
}

TKIniFile::~TKIniFile() = default;

// An empty key gives the path of the section itself, which ReadSection and EraseSection rely on.
// An empty section throws.
QString TKIniFile::path(const QString &section, const QString &key) const
{
    // QSettings takes "/" and "\" as group separators: such a name would reach another section.
    if (section.isEmpty() || section.contains(QLatin1Char('/'))
        || section.contains(QLatin1Char('\\')) || key.contains(QLatin1Char('/'))
        || key.contains(QLatin1Char('\\'))) {
        throw EKelDbError(
            QStringLiteral("Некорректное имя раздела или параметра файла настроек: \"%1\", \"%2\"!")
                .arg(section, key));
    }
    return key.isEmpty() ? section : section + QLatin1Char('/') + key;
}

// Called before a change is handed to QSettings, because QSettings flushes pending changes by
// itself and would then rewrite the damaged file.
void TKIniFile::checkWritable() const
{
    if (m_damaged) {
        throw EKelDbError(
            QStringLiteral("Файл настроек \"%1\" повреждён: изменения в него не записываются!")
                .arg(m_fileName));
    }
}

bool TKIniFile::SectionExists(const QString &section) const
{
    // The name is compared with the top-level groups and does not go through path(), so a name
    // with a slash gives false instead of an exception.
    return m_settings->childGroups().contains(section);
}

bool TKIniFile::ValueExists(const QString &section, const QString &key) const
{
    return m_settings->contains(path(section, key));
}

QStringList TKIniFile::ReadSections() const
{
    return m_settings->childGroups();
}

QStringList TKIniFile::ReadSection(const QString &section) const
{
    // path() is evaluated before the group is opened, so a bad name throws without leaving a group
    // open that would shift later reads.
    m_settings->beginGroup(path(section, QString()));
    const QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys;
}

QString TKIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    // An invalid variant means the key is absent. A key that is present but empty returns the
    // empty text, not the default.
    const QVariant value = m_settings->value(path(section, key));
    if (!value.isValid())
        return def;
    // A value written by hand with commas and no quotes reads as a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

int TKIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    // Reading through 64 bits lets a number too large for int, such as 3000000000, fall back to
    // the default instead of being cut to other digits.
    const qint64 v = ReadInt64(section, key, def);
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max() ? int(v)
                                                                                        : def;
}

// A leading "$" marks hexadecimal: "$1F" gives 31. Other text is read as decimal only, so "0x1F"
// or an empty value gives the default.
qint64 TKIniFile::ReadInt64(const QString &section, const QString &key, qint64 def) const
{
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const qint64 v = text.startsWith(QLatin1Char('$')) ? text.mid(1).toLongLong(&ok, 16)
                                                       : text.toLongLong(&ok, 10);
    return ok ? v : def;
}

double TKIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    // "2,5" written by hand reads as the list "2", "5".
    const QVariant value = m_settings->value(path(section, key));
    QString text = value.typeId() == QMetaType::QStringList
        ? value.toStringList().join(QLatin1Char(','))
        : value.toString().trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

// Any whole number other than 0 is true, and the words "true" and "false" are taken in any case.
// Other text, such as "yes", gives the default.
bool TKIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (ok)
        return v != 0;
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return def;
}

QDate TKIniFile::ReadDate(const QString &section, const QString &key, const QDate &def) const
{
    const QString text = ReadString(section, key, QString()).trimmed();
    // The ISO form that WriteDate produces is tried first, then the day-first form.
    QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return date.isValid() ? date : def;
}

// The typed writers end here, so the check for a damaged file and the record of written keys apply
// to them too. Each section and key pair is recorded once, in the order of first writing, and a
// name rejected by path() is not recorded.
void TKIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    checkWritable();
    m_settings->setValue(path(section, key), value);
    const std::pair<QString, QString> written(section, key);
    if (!m_written.contains(written))
        m_written << written;
}

void TKIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TKIniFile::WriteInt64(const QString &section, const QString &key, qint64 value)
{
    WriteString(section, key, QString::number(value));
}

void TKIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // Seventeen significant digits are enough for a double to read back as exactly the same value.
    WriteString(section, key, QString::number(value, 'g', 17));
}

void TKIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TKIniFile::WriteDate(const QString &section, const QString &key, const QDate &value)
{
    // An invalid date is written as empty text, which ReadDate answers with its default.
    WriteString(section, key, value.toString(QStringLiteral("yyyy-MM-dd")));
}

void TKIniFile::DeleteKey(const QString &section, const QString &key)
{
    checkWritable();
    m_settings->remove(path(section, key));
}

void TKIniFile::EraseSection(const QString &section)
{
    checkWritable();
    // QSettings::remove with an empty name would delete the whole file's contents; path() throws
    // on an empty section before that can happen.
    m_settings->remove(path(section, QString()));
}

// The setters only change QSettings in memory. QSettings also syncs on its own, but here a failed
// write is turned into an exception.
void TKIniFile::UpdateFile()
{
    checkWritable();
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw EKelDbError(
            QStringLiteral("Не удалось записать файл настроек \"%1\"!").arg(m_fileName));
    }
}

// The placeholders stand for the owner class name, the dataset name and, for Columns, the grid
// name, in that order; MakeSectionName fills them.
QString ToolSectionTemplate(TKDbToolKind kind)
{
    switch (kind) {
    case TKDbToolKind::Filter:
        return QStringLiteral("FILTER_%s.%s");
    case TKDbToolKind::Order:
        return QStringLiteral("ORDER_%s.%s");
    case TKDbToolKind::Search:
        return QStringLiteral("SEARCH_%s.%s");
    case TKDbToolKind::Find:
        return QStringLiteral("FIND_%s.%s");
    case TKDbToolKind::Columns:
        return QStringLiteral("COLUMNS_%s.%s.%s");
    }
    return QString();
}

// ---- TKDbCustom ---------------------------------------------------------------------------------

TKDbCustom::TKDbCustom(QObject *owner)
    : QObject(owner)
{
    TakeOwnerClassName();
}

TKDbCustom::~TKDbCustom()
{
    // The concrete class saved the state in BeforeDestruction; without it the state cannot be
    // saved any more (its SaveState is gone with the concrete part).
    if (m_active)
        qCWarning(lcTools, "tool component \"%s\" destroyed while active; its state was not saved",
            qPrintable(objectName()));
}

// InitLinks and InitData are called from here and not from the constructor, where an override in a
// derived class would not yet be reached. A second call does nothing.
void TKDbCustom::AfterConstruction()
{
    if (m_constructed)
        return;
    m_constructed = true;
    InitLinks();
    InitData();
}

void TKDbCustom::BeforeDestruction()
{
    if (m_destroying)
        return;
    m_destroying = true;
    // While loading, SetActive would only record the value, and the state would not be saved.
    m_loading = false;
    try {
        // Deactivation comes before DoneData and DoneLinks because SaveState may need the data and
        // the link. A failure is reported here and not passed on, so the clean-up below still
        // runs.
        SetActive(false);
    } catch (const std::exception &e) {
        HandleExcept(e, this,
            QStringLiteral("Ошибка сохранения параметров компонента \"%1\"!")
                .arg(ComponentTitle()));
    }
    if (m_constructed) {
        DoneData();
        DoneLinks();
    }
}

QString TKDbCustom::ComponentTitle() const
{
    return QString::fromLatin1(metaObject()->className()) + QLatin1Char('.') + objectName();
}

void TKDbCustom::TakeOwnerClassName()
{
    // The nearest window up the parents, else the parent itself.
    for (QObject *o = parent(); o; o = o->parent()) {
        if (FormTemplateOf(o)) {
            m_ownerClassName = QString::fromLatin1(o->metaObject()->className());
            return;
        }
    }
    m_ownerClassName
        = parent() ? QString::fromLatin1(parent()->metaObject()->className()) : QString();
}

// During loading the request is only remembered, and EndLoading carries it out once the links can
// be set. Outside loading, asking for the current state does nothing, so state is not loaded or
// saved twice.
void TKDbCustom::SetActive(bool Value)
{
    if (m_loading) {
        m_streamedActive = Value;
        return;
    }
    m_streamedActive = false;
    if (Value == m_active)
        return;
    if (Value)
        DoActivate();
    else
        DoDeactivate();
}

void TKDbCustom::SetStoreInIniFile(bool Value)
{
    if (Value == m_storeInIniFile)
        return;
    // CheckLinks throws before the flag changes, so storage cannot be switched on without a link.
    // During loading the links are not checked.
    if (Value)
        CheckLinks();
    m_storeInIniFile = Value;
}

void TKDbCustom::BeginLoading()
{
    m_loading = true;
    m_streamedActive = false;
}

void TKDbCustom::EndLoading()
{
    if (!m_loading)
        return;
    // Loading ends before SetActive is called, which would otherwise just record the request
    // again.
    m_loading = false;
    const bool activate = m_streamedActive;
    m_streamedActive = false;
    if (activate)
        SetActive(true);
}

// A failure in CheckLinks or PrepareData leaves the component inactive. A failure in LoadState
// leaves it active, and the exception goes on to the caller without OnActivate being called.
void TKDbCustom::DoActivate()
{
    CheckLinks();
    PrepareData();
    // The class name is taken again before LoadState because it is part of the section name. While
    // a parent is still under construction, its metaObject names only the class whose constructor
    // is running.
    TakeOwnerClassName();
    try {
        LoadState();
    } catch (...) {
        m_active = true;
        throw;
    }
    m_active = true;
    if (OnActivate)
        OnActivate(this);
}

void TKDbCustom::DoDeactivate()
{
    // The skip request set by LinkRemoved holds for one deactivation, so it is cleared before
    // anything can throw.
    const bool save = !m_skipSave;
    m_skipSave = false;
    try {
        if (save)
            SaveState();
    } catch (...) {
        // The component becomes inactive even when saving fails, so a later clean-up does not try
        // to save again. OnDeactivate is not called in that case.
        m_active = false;
        throw;
    }
    m_active = false;
    if (OnDeactivate)
        OnDeactivate(this);
}

// Returns true or throws, never false. During loading automatic activation is only recorded, so an
// inactive component still throws.
bool TKDbCustom::CheckActive()
{
    if (!m_active && m_autoActivate)
        SetActive(true);
    if (!m_active) {
        throw EKelDbError(QStringLiteral("Компонент \"%1\" не активирован!").arg(ComponentTitle()));
    }
    return true;
}

QString TKDbCustom::GetIniFileName() const
{
    return m_iniFileName.isEmpty() ? GetProgramIniName() : m_iniFileName;
}

// Tag 0 gives no suffix, 7 gives ".007", -5 gives ".-005" and 1234 gives ".1234".
QString TKDbCustom::GetTagSuffix() const
{
    if (m_tag == 0)
        return QString();
    // ".%.3d": at least three digits, a minus sign before them.
    const QString digits = QString::number(qAbs(qint64(m_tag))).rightJustified(3, QLatin1Char('0'));
    return QLatin1Char('.') + (m_tag < 0 ? QStringLiteral("-") : QString()) + digits;
}

// For example, "FILTER_%s.%s" with "TMainForm" and "Orders" and tag 7 gives
// "FILTER_TMAINFORM.ORDERS.007". Inserted names are not scanned again, a placeholder without an
// argument becomes empty, and spare arguments are ignored. Because of the upper-casing, names that
// differ only in case share a section.
QString TKDbCustom::MakeSectionName(const QString &sectionTemplate, const QStringList &args) const
{
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < sectionTemplate.size(); ++i) {
        if (sectionTemplate.at(i) == QLatin1Char('%') && i + 1 < sectionTemplate.size()
            && sectionTemplate.at(i + 1) == QLatin1Char('s')) {
            if (next < args.size())
                result += args.at(next);
            ++next;
            ++i;
        } else {
            result += sectionTemplate.at(i);
        }
    }
    return (result + GetTagSuffix()).toUpper();
}

bool TKDbCustom::NeedsStorage() const
{
    return false;
}

void TKDbCustom::CheckStorage()
{
    if (!NeedsStorage())
        return;
    bool linked = true;
    try {
        CheckLinks();
    } catch (const EKelDbError &) {
        linked = false;
    }
    if (!m_storeInIniFile || !linked) {
        ShowMessageBox(ComponentTitle(),
            QStringLiteral("Внимание! Не установлено свойство \"StoreInIniFile\"\n"
                           "Некоторые опции не будут активированы!"),
            QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok);
    }
}

// With canSave false the state is not written, for a link that can no longer be read. Exceptions
// are reported here because the call can come from the destruction of the linked object.
void TKDbCustom::LinkRemoved(bool canSave)
{
    if (m_active) {
        m_skipSave = !canSave;
        try {
            SetActive(false);
        } catch (const std::exception &e) {
            HandleExcept(e, this,
                QStringLiteral("Ошибка сохранения параметров компонента \"%1\"!")
                    .arg(ComponentTitle()));
        }
        // Needed when SetActive returned during loading without reaching DoDeactivate, which
        // normally clears the flag.
        m_skipSave = false;
    }
    // Without a link there is no section name, so storage is switched off, except while loading or
    // being destroyed.
    if (!m_loading && !m_destroying)
        m_storeInIniFile = false;
}

void TKDbCustom::FillFieldCombo(QComboBox *Combo, TKDataSet *DataSet, const QString &FieldName,
    bool IncludeHidden, bool IncludeCalculated, bool IncludeLookup)
{
    if (!Combo)
        return;
    Combo->clear();
    int selected = -1;
    if (DataSet) {
        for (TKField *field : DataSet->Fields()) {
            if (field->IsBlob())
                continue;
            const bool kindTaken = field->FieldKind() == TFieldKind::fkData
                || (IncludeCalculated && field->Calculated()) || (IncludeLookup && field->Lookup());
            if (!kindTaken || !(field->Visible() || IncludeHidden))
                continue;
            // The item holds the bare field pointer as a number, so the combo must be refilled
            // before the dataset's fields are destroyed.
            Combo->addItem(field->DisplayLabel(), QVariant::fromValue(quintptr(field)));
            if (selected < 0 && field->FieldName().compare(FieldName, Qt::CaseInsensitive) == 0)
                selected = Combo->count() - 1;
        }
    }
    // A combo box selects its first entry by itself; without a match none is selected.
    Combo->setCurrentIndex(selected);
}

TKField *TKDbCustom::ComboField(const QComboBox *Combo, int Index)
{
    if (!Combo)
        return nullptr;
    // A negative index means the current entry; with nothing selected that is also negative, and
    // the result is null.
    const int i = Index < 0 ? Combo->currentIndex() : Index;
    if (i < 0 || i >= Combo->count())
        return nullptr;
    return reinterpret_cast<TKField *>(Combo->itemData(i).value<quintptr>());
}

// ---- TKDbCustomDS -------------------------------------------------------------------------------

// Told by the dataset when it is destroyed, while it is still whole.
class TKDbCustomDS::TDataSetWatch : public TKDataLink
{
public:
    explicit TDataSetWatch(TKDbCustomDS *owner)
        : m_owner(owner)
    { }

protected:
    void ActiveChanged() override
    {
        // The notification also comes for ordinary opening and closing; only a link that has lost
        // its dataset while the owner still points to it matters here.
        if (!DataSet() && m_owner->m_dataSet)
            m_owner->DataSetGone();
    }

private:
    TKDbCustomDS *m_owner; // owns the watch
};

TKDbCustomDS::TKDbCustomDS(QObject *owner)
    : TKDbCustom(owner)
    , m_watch(std::make_unique<TDataSetWatch>(this))
{ }

TKDbCustomDS::~TKDbCustomDS()
{
    // The watch holds a bare pointer to this object, so it goes before the other members.
    m_watch.reset();
}

void TKDbCustomDS::InitLinks()
{
    SetDataSet(nullptr);
}

void TKDbCustomDS::DoneLinks()
{
    SetDataSet(nullptr);
}

void TKDbCustomDS::SetDataSet(TKDataSet *Value)
{
    if (Value == m_dataSet)
        return;
    if (!Value) {
        // The link is still set at this point because saving the state builds the section name
        // from the dataset's name.
        LinkRemoved(true);
        m_watch->SetDataSet(nullptr);
        m_dataSet = nullptr;
        return;
    }
    // Replacing one dataset by another does not pass through LinkRemoved: the active state and
    // StoreInIniFile stay as they were.
    m_dataSet = Value;
    m_watch->SetDataSet(Value);
}

void TKDbCustomDS::DataSetGone()
{
    // The dataset is in its destructor: still whole, with its fields and name.
    LinkRemoved(true);
    m_dataSet = nullptr;
}

void TKDbCustomDS::CheckLinks()
{
    // No exception is thrown during loading, so callers such as DataSetSectionName must still
    // allow for a null dataset.
    if (!m_dataSet && !Loading()) {
        throw EKelDbError(
            QStringLiteral("Для компонента \"%1\" не определено свойство \"DataSet\"!")
                .arg(ComponentTitle()));
    }
}

QString TKDbCustomDS::DataSetSectionName(TKDbToolKind kind)
{
    CheckLinks();
    return MakeSectionName(ToolSectionTemplate(kind),
        { OwnerClassName(), m_dataSet ? m_dataSet->objectName() : QString() });
}

// ---- TKDbCustomDG -------------------------------------------------------------------------------

TKDbCustomDG::TKDbCustomDG(QObject *owner)
    : TKDbCustom(owner)
{ }

TKDbCustomDG::~TKDbCustomDG()
{
    // QObject would drop the connection only in its own destructor, when the members GridGone uses
    // are already gone.
    disconnect(m_gridDestroyed);
}

void TKDbCustomDG::InitLinks()
{
    SetDbGrid(nullptr);
}

void TKDbCustomDG::DoneLinks()
{
    SetDbGrid(nullptr);
}

void TKDbCustomDG::SetDbGrid(TKDbColorGrid *Value)
{
    if (Value == m_grid)
        return;
    if (!Value) {
        // As with a dataset, the state is saved while the grid is still linked.
        LinkRemoved(true);
        disconnect(m_gridDestroyed);
        m_grid = nullptr;
        return;
    }
    // Without this, destroying the previous grid later would call GridGone and clear the link to
    // the new one.
    disconnect(m_gridDestroyed);
    m_grid = Value;
    m_gridDestroyed = connect(Value, &QObject::destroyed, this, &TKDbCustomDG::GridGone);
}

void TKDbCustomDG::GridGone()
{
    // Only the QObject part of the grid is left: nothing can be read from it.
    m_grid = nullptr;
    // The pointer is cleared first, unlike in DataSetGone, so that code run by the deactivation
    // gets null from DataSet() and does not touch the dying grid.
    LinkRemoved(false);
}

TKDataSet *TKDbCustomDG::DataSet() const
{
    // The dataset is asked of the grid on each call, so a change made in the grid is seen at once.
    return m_grid ? m_grid->DataSet() : nullptr;
}

void TKDbCustomDG::CheckLinks()
{
    if (Loading())
        return;
    if (!m_grid) {
        throw EKelDbError(QStringLiteral("Для компонента \"%1\" не определено свойство \"DbGrid\"!")
                              .arg(ComponentTitle()));
    }
    if (!m_grid->DataSet()) {
        throw EKelDbError(
            QStringLiteral("Для компонента \"%1\" не определено свойство \"DataSet\"!")
                .arg(ComponentTitle()));
    }
}

// Three names are supplied, but only the Columns template uses the third:
// "COLUMNS_TMAINFORM.ORDERS.GRID1" against "FILTER_TMAINFORM.ORDERS". For the other kinds, grids
// on one form with the same dataset and tag share a section.
QString TKDbCustomDG::GridSectionName(TKDbToolKind kind)
{
    CheckLinks();
    return MakeSectionName(ToolSectionTemplate(kind),
        { OwnerClassName(), DataSet() ? DataSet()->objectName() : QString(),
            m_grid ? m_grid->objectName() : QString() });
}
