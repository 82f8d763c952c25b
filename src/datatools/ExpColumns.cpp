/*
 * Describes what an export can send, for a dataset with an optional grid and for a tree-widget
 * list, and keeps the column choices in sections of an INI file. A source offers its columns
 * through Columns(); the ones to export go to Bind(), and from then on the reading methods take a
 * column as its position in that bound list and a row as an index from Rows(). Bind() therefore
 * has to come before any reading. TExpParamSection examines a parameter file before QSettings
 * opens it, and LoadExpItems reads back the texts that ExpItemText makes.
 */
#include "ExpColumns.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "DataSetModel.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KDbSelection.h"
#include "KField.h"
#include "ListOperations.h"
#include "XlsxWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

namespace {

// A parameter file is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxParamFileBytes = 1024 * 1024;
// Integers beyond this lose digits as the sheet's numbers; they go as text.
constexpr double kMaxExactInteger = 999999999999999.0;

// Read puts this into each cell of a column whose field the dataset no longer has; ReadText leaves
// such a cell empty.
const QString kNotFound = QStringLiteral("< NOT FOUND >");

QString ObjectNameOf(const QObject *object)
{
    if (!object)
        return QString();
    // An unnamed object goes by its class name, so a settings section can still be formed for it.
    return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className())
                                          : object->objectName();
}

double TimeFraction(const QTime &time)
{
    // The part of a day, out of its 86400000 milliseconds: 06:00 is 21600000 of them and gives
    // 0.25.
    return double(time.msecsSinceStartOfDay()) / 86400000.0;
}

} // namespace

// ---- the column list --------------------------------------------------------------------------

const QStringList &ExpAlignTexts()
{
    // ExpAlignText takes a code as the position in this list, so the order of the texts carries
    // meaning.
    static const QStringList texts { QStringLiteral("по левому краю"),
        QStringLiteral("по правому краю"), QStringLiteral("по центру") };
    return texts;
}

QString ExpAlignText(int code)
{
    // A code outside the list, negative ones included, gives the first text.
    return ExpAlignTexts().value(code, ExpAlignTexts().first());
}

int ExpAlignCodeOf(Qt::Alignment alignment)
{
    // Single flags are tested, so vertical alignment bits do not matter; justified text or no
    // horizontal flag at all ends up as left.
    if (alignment & Qt::AlignRight)
        return eaRight;
    if (alignment & Qt::AlignHCenter)
        return eaCenter;
    return eaLeft;
}

QString ExpWidthText(double width)
{
    // Two decimals and a comma whatever the system's locale: 12.5 becomes "12,50".
    return QString::number(width, 'f', 2).replace(u'.', u',');
}

double ExpWidthValue(const QString &text)
{
    const double value = TextToFloatDef(text, 10);
    // Infinity and not-a-number may pass as numbers in a text; they get the same width of 10 as a
    // text that is no number.
    return std::isfinite(value) ? value : 10;
}

TExpColumns TickedColumns(const TExpColumns &columns)
{
    TExpColumns ticked;
    for (const TExpColumn &c : columns) {
        if (c.Ticked)
            ticked.append(c);
    }
    return ticked;
}

void GatherTickedToTop(TExpColumns &columns)
{
    // The stable form keeps the order inside both groups: of A, B, C, D with B and D ticked it
    // makes B, D, A, C. A plain partition could shuffle the user's order.
    std::stable_partition(
        columns.begin(), columns.end(), [](const TExpColumn &c) { return c.Ticked; });
}

// ---- sources ------------------------------------------------------------------------------------

TExpSource::~TExpSource() = default;

QString TExpSource::SectionName(const QString &format) const
{
    // A slash would make a sub-section of the settings text.
    QString owner = OwnerName().toUpper();
    QString source = SourceName().toUpper();
    for (QString *s : { &owner, &source }) {
        s->replace(u'/', u'_');
        s->replace(u'\\', u'_');
    }
    // Both names go in with one call: with two calls in a row, a "%2" inside the owner's name
    // would be taken for a placeholder.
    return format.arg(owner, source);
}

QString ExpOwnerNameOf(const QObject *object)
{
    if (!object)
        return QString();
    // Climbs from the parent to the nearest widget that belongs to a form template or is a window,
    // so panels and splitters in between do not get into the name. If none is found, the direct
    // parent serves, and without a parent the name is empty.
    for (const QObject *o = object->parent(); o; o = o->parent()) {
        const auto *w = qobject_cast<const QWidget *>(o);
        if (w && (FormTemplateOf(const_cast<QObject *>(o)) || w->isWindow()))
            return ObjectNameOf(o);
    }
    return ObjectNameOf(object->parent());
}

// ---- a dataset ----------------------------------------------------------------------------------

TExpDataSetSource::TExpDataSetSource(TKDataSet *dataSet, IKDbSelection *grid)
    : m_dataSet(dataSet)
    , m_grid(grid)
    , m_gridObject(grid ? grid->SelectionObject() : nullptr)
{ }

TExpDataSetSource::~TExpDataSetSource()
{
    // Turns the dataset's controls on again when a run was left without EndRun, for example by an
    // exception.
    EndRun();
}

QTableView *TExpDataSetSource::GridView() const
{
    if (!m_gridObject)
        return nullptr;
    // The selection object may be the table view itself or an adapter around one; for anything
    // else there is no view, and the columns come from the dataset alone.
    if (auto *view = qobject_cast<QTableView *>(m_gridObject.data()))
        return view;
    if (auto *adapter = qobject_cast<TKDbGridSelection *>(m_gridObject.data()))
        return adapter->View();
    return nullptr;
}

QString TExpDataSetSource::OwnerName() const
{
    return ExpOwnerNameOf(m_dataSet);
}

QString TExpDataSetSource::SourceName() const
{
    return ObjectNameOf(m_dataSet);
}

TExpColumns TExpDataSetSource::Columns() const
{
    TExpColumns columns;
    if (!m_dataSet)
        return columns;
    // Holds the field indexes already taken from the grid, so the second loop adds just the
    // remaining fields and no field comes twice.
    QSet<int> listed;
    const bool withGrid = m_gridObject != nullptr;
    if (QTableView *view = GridView()) {
        auto *model = qobject_cast<TKDataSetModel *>(view->model());
        QHeaderView *header = view->horizontalHeader();
        // Goes by visual position, so the columns come in the order the user sees after dragging
        // them, not in the model's order.
        for (int visual = 0; model && visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            TKField *field = model->FieldOfColumn(logical);
            // A hidden column is passed over here but not lost: the loop over the dataset's fields
            // adds it below, unticked.
            if (!field || header->isSectionHidden(logical) || listed.contains(field->Index()))
                continue;
            TExpColumn c;
            c.SourceIndex = field->Index();
            c.PhysicalName = field->FieldName();
            c.Caption = model->headerData(logical, Qt::Horizontal).toString();
            c.Ticked = true;
            c.AlignCode = ExpAlignCodeOf(field->Alignment());
            // The section's pixels divided by 8: a section of 120 pixels gives "15,00".
            c.WidthText = ExpWidthText(header->sectionSize(logical) / 8.0);
            columns.append(c);
            listed.insert(field->Index());
        }
    }
    const QList<TKField *> fields = m_dataSet->Fields();
    for (TKField *field : fields) {
        if (listed.contains(field->Index()))
            continue;
        TExpColumn c;
        c.SourceIndex = field->Index();
        c.PhysicalName = field->FieldName();
        c.Caption = field->DisplayLabel();
        // With a grid, the fields that get here are not shown in it and start unticked; without
        // one, the field's own visibility decides.
        c.Ticked = !withGrid && field->Visible();
        c.AlignCode = ExpAlignCodeOf(field->Alignment());
        // Starts from the field's display width, not from pixels, hence another divisor: a width
        // of 13 gives "10,00".
        c.WidthText = ExpWidthText(field->DisplayWidth() / 1.3);
        columns.append(c);
    }
    return columns;
}

int TExpDataSetSource::AllCount() const
{
    return m_dataSet && m_dataSet->Active() ? m_dataSet->RecordCount() : 0;
}

int TExpDataSetSource::SelectedCount() const
{
    // The answer is at least 1: with one selected row, or none, the export means the current
    // record, which Rows then picks for a count below 2.
    if (m_gridObject && m_grid->MultiSelect() && m_grid->SelectedCount() > 1)
        return m_grid->SelectedCount();
    return 1;
}

std::vector<int> TExpDataSetSource::Rows(TExpSendMode mode, int count, int limit) const
{
    std::vector<int> rows;
    if (!m_dataSet || !m_dataSet->Active())
        return rows;
    if (mode == TExpSendMode::All) {
        int n = m_dataSet->RecordCount();
        // A negative limit means no limit.
        if (limit >= 0)
            n = qMin(n, limit);
        rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            rows.push_back(i);
        return rows;
    }
    if (count < 2 || !m_gridObject) {
        // RecNo counts from 1 and the rows of a source from 0. Without a current record the result
        // is -1 and the list stays empty.
        const int current = m_dataSet->RecNo() - 1;
        if (current >= 0)
            rows.push_back(current);
        return rows;
    }
    const QList<TBookmark> picked = m_grid->SelectedRows();
    rows.reserve(size_t(picked.size()));
    for (const TBookmark &bookmark : picked) {
        // A selected record that the dataset no longer holds has no index and is left out, so the
        // result may be shorter than the selection.
        const int index = m_dataSet->RecIndexOf(bookmark);
        if (index >= 0)
            rows.push_back(index);
        if (limit >= 0 && int(rows.size()) >= limit)
            break;
    }
    return rows;
}

void TExpDataSetSource::Bind(const TExpColumns &exported)
{
    m_fields.clear();
    // Fields are found by name, not by SourceIndex. A missing one is stored as null instead of
    // being skipped, since the positions here must match those of the exported columns.
    for (const TExpColumn &c : exported)
        m_fields.push_back(m_dataSet ? m_dataSet->FindField(c.PhysicalName.trimmed()) : nullptr);
}

bool TExpDataSetSource::Bound(int column) const
{
    return m_fields.at(size_t(column)) != nullptr;
}

void TExpDataSetSource::Read(int column, int row, TExpValue &value) const
{
    const TKField *field = m_fields.at(size_t(column));
    if (!field) {
        value.Kind = TExpValue::TKind::Text;
        value.Text = kNotFound;
        return;
    }
    const TFieldType type = field->DataType();
    // These types are read as raw values so that the sheet gets real numbers, dates and booleans;
    // the remaining types go through their text at the end.
    if (IsIntegerFieldType(type) || IsFloatFieldType(type) || type == TFieldType::ftBoolean
        || IsDateTimeFieldType(type)) {
        const QVariant v = field->ValueAt(row);
        if (v.isNull()) {
            value.Kind = TExpValue::TKind::Null;
            return;
        }
        if (IsIntegerFieldType(type)) {
            const qint64 n = v.toLongLong();
            // Fifteen digits still go as a number; 1000000000000000 has sixteen and goes as text.
            // The value is converted before std::abs because the smallest 64-bit integer has no
            // positive counterpart.
            if (std::abs(double(n)) <= kMaxExactInteger) {
                value.Kind = TExpValue::TKind::Number;
                value.Number = double(n);
            } else {
                value.Kind = TExpValue::TKind::Text;
                value.Text = QString::number(n);
            }
            return;
        }
        if (IsFloatFieldType(type)) {
            value.Kind = TExpValue::TKind::Number;
            value.Number = v.toDouble();
            return;
        }
        if (type == TFieldType::ftBoolean) {
            value.Kind = TExpValue::TKind::Boolean;
            value.Boolean = v.toBool();
            return;
        }
        // Handled before the dates, since a time alone has no day to turn into a serial number.
        if (type == TFieldType::ftTime) {
            value.Kind = TExpValue::TKind::Time;
            value.Number = TimeFraction(v.toTime());
            return;
        }
        // A plain date becomes midnight of its day, so both kinds share the code below.
        const QDateTime dt
            = type == TFieldType::ftDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
        const QDate date = dt.date();
        const double serial = ExcelDateSerial(date.year(), date.month(), date.day());
        if (serial < 0) {
            // A date the sheet cannot hold as one keeps the program's text.
            value.Kind = TExpValue::TKind::Text;
            value.Text = field->AsStringAt(row);
            return;
        }
        value.Kind
            = type == TFieldType::ftDate ? TExpValue::TKind::Date : TExpValue::TKind::DateTime;
        // Whole days plus the part of the day: 18:00 adds 0.75 to the day's number, a plain date
        // adds nothing.
        value.Number = serial + (type == TFieldType::ftDate ? 0.0 : TimeFraction(dt.time()));
        return;
    }
    value.Text = field->AsStringAt(row);
    // An empty text and a null value cannot be told apart here, and both go out as an empty cell.
    value.Kind = value.Text.isEmpty() ? TExpValue::TKind::Null : TExpValue::TKind::Text;
}

// Gives the displayed text where Read gives typed values. textLike tells the caller whether the
// field holds text, with an unknown type counted as text; a column without a field yields an empty
// text that is not text-like.
void TExpDataSetSource::ReadText(int column, int row, QString &text, bool &textLike) const
{
    const TKField *field = m_fields.at(size_t(column));
    if (!field) {
        text.clear();
        textLike = false;
        return;
    }
    text = field->AsStringAt(row);
    const TFieldType type = field->DataType();
    textLike = IsTextFieldType(type) || type == TFieldType::ftUnknown;
}

QString TExpDataSetSource::NumberFormat(int column) const
{
    const TKField *field = m_fields.at(size_t(column));
    if (!field)
        return QString();
    const TFieldType type = field->DataType();
    const QString display = field->DisplayFormat();
    QString format;
    switch (type) {
    case TFieldType::ftDate:
        // The fallback below covers two cases: a field without a display format, and a format for
        // which ExcelDateFormat returns nothing.
        format = display.isEmpty() ? QString() : ExcelDateFormat(display);
        return format.isEmpty() ? QStringLiteral("dd.mm.yyyy") : format;
    case TFieldType::ftDateTime:
        format = display.isEmpty() ? QString() : ExcelDateFormat(display);
        return format.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:mm:ss") : format;
    case TFieldType::ftTime:
        format = display.isEmpty() ? QString() : ExcelDateFormat(display);
        return format.isEmpty() ? QStringLiteral("hh:mm:ss") : format;
    default:
        // Date formats have a default, numbers do not: without a display format of its own a
        // number gets an empty format, as do fields of other types.
        if (IsNumericFieldType(type) && !display.isEmpty())
            return ExcelNumberFormat(display);
        return QString();
    }
}

void TExpDataSetSource::BeginRun()
{
    // The flag pairs each DisableControls with one EnableControls, even when BeginRun or EndRun is
    // called twice.
    if (m_dataSet && !m_controlsDisabled) {
        m_dataSet->DisableControls();
        m_controlsDisabled = true;
    }
}

void TExpDataSetSource::EndRun()
{
    if (m_dataSet && m_controlsDisabled)
        m_dataSet->EnableControls();
    // Cleared even when the dataset is gone, so that a later call does not try to undo the run.
    m_controlsDisabled = false;
}

// ---- a list view --------------------------------------------------------------------------------

TExpListSource::TExpListSource(QTreeWidget *list)
    : m_list(list)
{ }

QString TExpListSource::OwnerName() const
{
    return ExpOwnerNameOf(m_list);
}

QString TExpListSource::SourceName() const
{
    return ObjectNameOf(m_list);
}

TExpColumns TExpListSource::Columns() const
{
    TExpColumns columns;
    if (!m_list)
        return columns;
    const QTreeWidgetItem *header = m_list->headerItem();
    for (int k = 0; k < m_list->columnCount(); ++k) {
        TExpColumn c;
        c.SourceIndex = k;
        c.Caption = header ? header->text(k) : QString();
        // A list has no field names, so the caption stands in. LoadExpItems compares this name,
        // which means that a saved item no longer fits after its header text has changed.
        c.PhysicalName = c.Caption;
        c.Ticked = true;
        c.AlignCode = header ? ExpAlignCodeOf(Qt::Alignment(header->textAlignment(k))) : eaLeft;
        c.WidthText = ExpWidthText(m_list->header()->sectionSize(k) / 8.0);
        columns.append(c);
    }
    return columns;
}

// Uses the list without a null test; SelectedCount and Rows make that test before they call it.
bool TExpListSource::MultiSelect() const
{
    const auto mode = m_list->selectionMode();
    return mode == QAbstractItemView::ExtendedSelection
        || mode == QAbstractItemView::MultiSelection;
}

int TExpListSource::AllCount() const
{
    return m_list ? m_list->topLevelItemCount() : 0;
}

int TExpListSource::SelectedCount() const
{
    if (m_list && MultiSelect() && m_list->selectedItems().size() > 1)
        return int(m_list->selectedItems().size());
    return 1;
}

std::vector<int> TExpListSource::Rows(TExpSendMode mode, int count, int limit) const
{
    std::vector<int> rows;
    if (!m_list)
        return rows;
    if (mode == TExpSendMode::All) {
        int n = m_list->topLevelItemCount();
        if (limit >= 0)
            n = qMin(n, limit);
        for (int i = 0; i < n; ++i)
            rows.push_back(i);
        return rows;
    }
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (count < 2 || !MultiSelect()) {
        // Falls back on the current item, so a list with a cursor but no selection still exports a
        // row.
        QTreeWidgetItem *item = SelectedItem(m_list);
        if (!item)
            item = m_list->currentItem();
        // Items below the top level have no such index and give -1; an export of a list covers
        // top-level rows.
        const int index = item ? m_list->indexOfTopLevelItem(item) : -1;
        if (index >= 0)
            rows.push_back(index);
        return rows;
    }
    for (QTreeWidgetItem *item : selected) {
        const int index = m_list->indexOfTopLevelItem(item);
        if (index >= 0)
            rows.push_back(index);
    }
    // The selection need not come in the order of the rows. Sorting before the cut makes the limit
    // keep the topmost rows rather than arbitrary ones.
    std::sort(rows.begin(), rows.end());
    if (limit >= 0 && int(rows.size()) > limit)
        rows.resize(size_t(limit));
    return rows;
}

void TExpListSource::Bind(const TExpColumns &exported)
{
    m_columns.clear();
    for (const TExpColumn &c : exported)
        m_columns.push_back(c.SourceIndex);
}

void TExpListSource::Read(int column, int row, TExpValue &value) const
{
    bool textLike = true;
    // Cells of a list are plain text, so even one that shows a number goes out as text; an empty
    // one counts as null.
    ReadText(column, row, value.Text, textLike);
    value.Kind = value.Text.isEmpty() ? TExpValue::TKind::Null : TExpValue::TKind::Text;
}

void TExpListSource::ReadText(int column, int row, QString &text, bool &textLike) const
{
    textLike = true;
    const QTreeWidgetItem *item = m_list ? m_list->topLevelItem(row) : nullptr;
    const int k = m_columns.at(size_t(column));
    // A row that is gone, or a column the item does not have, gives an empty text, so a list that
    // changed since Rows() does not stop the export.
    text = item && k >= 0 && k < item->columnCount() ? item->text(k) : QString();
}

// ---- parameter sections -------------------------------------------------------------------------

TExpParamSection::TExpParamSection(const QString &fileName, const QString &section)
    : m_fileName(fileName)
    , m_section(section)
{
    const QFileInfo info(fileName);
    // A file that does not exist passes without any check: it is the normal case before the first
    // save.
    if (info.exists()) {
        if (!info.isFile())
            throw ESystemError(QStringLiteral("\"%1\" - не файл.").arg(fileName));
        // Tested before readAll(), so an oversized file is not loaded into memory.
        if (info.size() > kMaxParamFileBytes) {
            throw ESystemError(
                QStringLiteral("Файл \"%1\" слишком велик для файла параметров (%2 байт).")
                    .arg(fileName)
                    .arg(info.size()));
        }
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            throw ESystemError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                                   .arg(fileName, file.errorString()));
        }
        const QByteArray bytes = file.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        // A zero byte is valid UTF-8 and raises no decoder error, so it needs a test of its own.
        if (utf8.hasError() || bytes.contains('\0')) {
            throw ESystemError(
                QStringLiteral("Файл \"%1\" не является файлом параметров: в нём двоичные "
                               "данные.")
                    .arg(fileName));
        }
    }
    m_settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    if (m_settings->status() == QSettings::FormatError) {
        throw ESystemError(
            QStringLiteral("Файл \"%1\" повреждён: это не файл параметров.").arg(fileName));
    }
    // An access error matters here just for a file that exists; for a new one, Flush reports it if
    // writing fails.
    if (m_settings->status() == QSettings::AccessError && info.exists()) {
        throw ESystemError(QStringLiteral("Не удалось прочитать файл \"%1\".").arg(fileName));
    }
}

TExpParamSection::~TExpParamSection() = default;

bool TExpParamSection::Exists() const
{
    // childGroups() lists the top level, so a section name with a slash would not be found;
    // SectionName replaces slashes for that reason.
    return m_settings->childGroups().contains(m_section);
}

QString TExpParamSection::Value(const QString &key) const
{
    const QVariant v = m_settings->value(m_section + u'/' + key);
    // A missing key gives a null string and a present but empty one a non-null empty string, so a
    // caller can tell them apart with isNull().
    if (!v.isValid())
        return QString();
    // A value written by hand with commas and no quotes reads as a list.
    const QString text
        = v.typeId() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
    // A text longer than a cell can hold raises instead of being cut.
    if (text.size() > TXlsxWriter::CellTextLimit) {
        throw ESystemError(QStringLiteral("Значение \"%1\" в файле \"%2\" длиннее %3 символов.")
                               .arg(key, m_fileName)
                               .arg(TXlsxWriter::CellTextLimit));
    }
    return text.isNull() ? QStringLiteral("") : text;
}

bool TExpParamSection::BoolValue(const QString &key, bool defaultValue) const
{
    return ExpTickValue(Value(key).trimmed(), defaultValue);
}

int TExpParamSection::IntValue(const QString &key, int defaultValue, int minimum, int maximum) const
{
    bool ok = false;
    const int v = Value(key).trimmed().toInt(&ok);
    // A number outside the range is not moved to its nearest end: with a range of 1 to 100, "250"
    // gives the default, just as "abc" or a missing key does.
    return ok && v >= minimum && v <= maximum ? v : defaultValue;
}

void TExpParamSection::Remove(const QString &key)
{
    m_settings->remove(m_section + u'/' + key);
}

void TExpParamSection::Erase(bool wholeFile)
{
    // Clearing the whole file drops the sections of other sources too; otherwise the keys of this
    // one section go.
    if (wholeFile)
        m_settings->clear();
    else
        m_settings->remove(m_section);
}

void TExpParamSection::SetValue(const QString &key, const QString &value)
{
    m_settings->setValue(m_section + u'/' + key, value);
}

void TExpParamSection::SetBool(const QString &key, bool value)
{
    // Written in the form that ExpTickValue reads back.
    SetValue(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TExpParamSection::Flush()
{
    // QSettings would write its changes in time by itself, but without telling of a failure; the
    // explicit sync and status test turn one into an exception.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw ESystemError(QStringLiteral("Не удалось записать файл \"%1\".").arg(m_fileName));
}

bool ExpTickValue(const QString &word, bool defaultValue)
{
    // Blanks around the word are not removed here, BoolValue does that. An empty or unknown word
    // gives the default, so a missing key does too.
    if (word == QLatin1String("-1") || word == QLatin1String("1")
        || word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (word == QLatin1String("0")
        || word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

void LoadExpItems(TExpParamSection &section, TExpColumns &rows, int tail, bool removeStale,
    const TExpItemApply &apply)
{
    const int count = int(rows.size());
    for (int i = 0; i < count; ++i) {
        // The number in the key is the row's place in the saved order, while the first word of the
        // value is its SourceIndex. Items numbered beyond the present count of rows are not read.
        const QString key = QStringLiteral("Item_%1").arg(i);
        try {
            const QString value = section.Value(key);
            if (value.isEmpty())
                continue;
            const QStringList words = value.split(u';');
            int found = -1;
            // A caption may hold the separator: it takes every word between the name and the
            // tail.
            if (words.size() >= 3 + tail) {
                // With a tail of 2, "3;NAME;A;B;1;0" has six words: index 3, the name, two words
                // that join to the caption "A;B", and "1" and "0" for the tail. Five words is the
                // least such an item can have.
                bool ok = false;
                const int index = words.at(0).trimmed().toInt(&ok);
                for (int r = 0; ok && r < count; ++r) {
                    if (rows.at(r).SourceIndex == index) {
                        found = r;
                        break;
                    }
                }
                // The index alone is not enough: after a change of the source it may belong to
                // another column. The name has to agree as well, apart from case and outer blanks.
                if (found >= 0
                    && rows.at(found).PhysicalName.trimmed().compare(
                           words.at(1).trimmed(), Qt::CaseInsensitive)
                        != 0)
                    found = -1;
            }
            if (found < 0) {
                if (removeStale)
                    section.Remove(key);
                continue;
            }
            // Brings the row to its saved place and shifts the rows between: if Item_0 names Z,
            // then X, Y, Z becomes Z, X, Y. The reference to the row is taken afterwards, because
            // the move changes which row stands at i.
            rows.move(found, i);
            const qsizetype captionWords = words.size() - 2 - tail;
            TExpColumn &row = rows[i];
            row.Caption = words.mid(2, captionWords).join(u';');
            apply(row, words.mid(2 + captionWords));
        } catch (const std::exception &e) {
            HandleExcept(e, nullptr,
                QStringLiteral("Ошибка загрузки параметров экспортируемого поля ID=\"%1\"!")
                    .arg(i));
        }
    }
}

// Makes the text that LoadExpItems takes apart. The caption may contain ";", but the tail words
// must not, and their number has to equal the tail passed to LoadExpItems, since the end of the
// caption is found by counting back from the last word.
QString ExpItemText(const TExpColumn &row, const QStringList &tail)
{
    QStringList words { QString::number(row.SourceIndex), row.PhysicalName.trimmed(), row.Caption };
    words += tail;
    return words.join(u';');
}
