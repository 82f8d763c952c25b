/*
 * Moves a dataset to a record that matches a text typed by the user. Execute() fills TFormDbFind
 * from the last search, runs it and, after OK, remembers the new search and hands field, text and
 * whole-match flag to LocateText(), which can also be called without the dialog. LocateText() uses
 * the dataset's own Locate for text fields and a row scan over the shown texts for other types. A
 * lookup field takes two steps: the text is found in the lookup dataset, then the keys of that row
 * are located in the main one.
 */
#include "KDbFind.h"

#include "AppHelpers.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <bit>

namespace {

// A key of the value a shown text is made from, for the value types whose text depends on the
// value alone; false for the others.
bool shownTextKey(const QVariant &v, QPair<int, qint64> &key)
{
    // Null and invalid values share one key. It cannot meet the key of a real value, because the
    // type is the first half of the pair.
    if (!v.isValid() || v.isNull()) {
        key = { QMetaType::UnknownType, 0 };
        return true;
    }
    const int type = v.typeId();
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        key = { type, v.toLongLong() };
        return true;
    case QMetaType::Double:
        // The bits of the number are the key, not its integer part: 1.2 and 1.4 would both become
        // 1, and the second would get the remembered answer of the first.
        key = { type, std::bit_cast<qint64>(v.toDouble()) };
        return true;
    case QMetaType::QDate:
        key = { type, v.toDate().toJulianDay() };
        return true;
    case QMetaType::QTime:
        key = { type, v.toTime().msecsSinceStartOfDay() };
        return true;
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        // Days are turned into milliseconds before the time of day is added, so two moments of one
        // day keep different keys. One second past midnight on Julian day 2460000 gives 2460000 *
        // 86400000 + 1000 = 212544000001000.
        key = { type, t.date().toJulianDay() * 86400000 + t.time().msecsSinceStartOfDay() };
        return true;
    }
    default:
        return false;
    }
}

// Values whose match a locate by shown texts remembers, at most.
constexpr qsizetype kRememberedValues = 1 << 16;

// Prefix or whole match of the shown texts, for fields whose values are not texts (dates,
// numbers): the user types what the grid shows. A column repeats its values (dates of birth,
// categories), so each distinct value is formatted and compared once; a column of all different
// values (moments of time) is formatted row by row past the remembered ones.
bool locateByShownText(TKDataSet *ds, const TKField *field, const QString &text, bool whole)
{
    // The two modes differ only here: with the text "12", the shown value "12.05.1990" matches as
    // a prefix but not as a whole.
    const auto matches = [&](const QString &shown) {
        return whole ? shown.compare(text, Qt::CaseInsensitive) == 0
                     : shown.startsWith(text, Qt::CaseInsensitive);
    };
    // Maps a value to the answer of the comparison, not to its text, so a repeated value costs one
    // hash lookup and no formatting.
    QHash<QPair<int, qint64>, bool> known;
    const int total = ds->RecordCount();
    for (int i = 0; i < total; ++i) {
        QPair<int, qint64> key;
        bool match;
        if (shownTextKey(field->ValueAt(i), key)) {
            auto it = known.constFind(key);
            if (it != known.constEnd()) {
                match = *it;
            } else {
                match = matches(field->DisplayTextAt(i));
                // Past 65536 entries nothing more is added, which bounds the memory, while the
                // values already remembered go on being answered from the table.
                if (known.size() < kRememberedValues)
                    known.insert(key, match);
            }
        } else {
            match = matches(field->DisplayTextAt(i));
        }
        if (match) {
            // Rows are counted from 0 here and record numbers from 1. The cursor is touched only
            // on a match, so a failed scan leaves the dataset where it was.
            ds->SetRecNo(i + 1);
            return true;
        }
    }
    return false;
}

} // namespace

// ---- TKDbFind -----------------------------------------------------------------------------------

TKDbFind::TKDbFind(QObject *owner)
    : TKDbCustomFind(owner)
{
    // Called in the constructor body, where a virtual call already reaches the overrides of this
    // class; from the base constructor it would not.
    AfterConstruction();
}

TKDbFind::~TKDbFind()
{
    BeforeDestruction();
}

// Returns false, without moving the dataset, when there is no dataset or field, or when a lookup
// field lacks an active lookup dataset, its result field or matching key lists.
bool TKDbFind::LocateText(TKField *Field, const QString &Text, bool WholeString)
{
    TKDataSet *ds = DataSet();
    if (!ds || !Field)
        return false;
    TLocateOptions options = TLocateOption::loCaseInsensitive;
    if (!WholeString)
        options |= TLocateOption::loPartialKey;
    if (Field->Lookup()) {
        TKDataSet *lookup = Field->LookupDataSet();
        const TKField *result = lookup ? lookup->FindField(Field->LookupResultField()) : nullptr;
        if (!lookup || !lookup->Active() || !result)
            return false;
        const QStringList keys = Field->KeyFields().split(u';', Qt::SkipEmptyParts);
        const QStringList lookupKeys = Field->LookupKeyFields().split(u';', Qt::SkipEmptyParts);
        // Keys are paired by position, so both lists must have the same length: "A;B" against
        // "X;Y" pairs A with X and B with Y.
        if (keys.isEmpty() || keys.size() != lookupKeys.size())
            return false;
        // The lookup dataset may be shown elsewhere: it goes back to where it stood.
        const TBookmark mark = lookup->GetBookmark();
        lookup->DisableControls();
        QVariantList values;
        bool found = false;
        try {
            found = IsTextFieldType(result->DataType())
                ? lookup->Locate(result->FieldName(), QVariant(Text), options)
                : locateByShownText(lookup, result, Text, WholeString);
            // The keys must be read while the lookup dataset still stands on the found row, that
            // is, before the bookmark takes it back.
            if (found)
                for (const QString &k : lookupKeys)
                    values << lookup->FieldByName(k.trimmed())->AsString();
            if (mark.IsValid() && lookup->BookmarkValid(mark))
                lookup->GotoBookmark(mark);
        } catch (...) {
            // The controls are switched on again on this path too, otherwise an exception would
            // leave everything attached to the lookup dataset frozen.
            lookup->EnableControls();
            throw;
        }
        lookup->EnableControls();
        if (!found)
            return false;
        QStringList trimmed;
        for (const QString &k : keys)
            trimmed << k.trimmed();
        // The key values have to match as they are: the partial and letter case options applied to
        // the typed text, not to the keys.
        return ds->Locate(trimmed.join(u';'), values);
    }
    if (IsTextFieldType(Field->DataType()))
        return ds->Locate(Field->FieldName(), QVariant(Text), options);
    return locateByShownText(ds, Field, Text, WholeString);
}

bool TKDbFind::Execute()
{
    CheckLinks();
    CheckActive();
    TFormDbFind form(QApplication::activeWindow());
    {
        const TBusyScope busy;
        QString column = DefaultField();
        QString text;
        int whole = 0;
        // The remembered search is "field;whole;text", and the text may itself hold semicolons.
        // The pieces "NAME", "1", "a", "b" give the field NAME, a whole match and the text "a;b".
        // With fewer than three pieces the default field and an empty text are used.
        const QStringList pieces = LastFindPieces();
        if (pieces.size() >= 3) {
            column = pieces[0].trimmed();
            whole = pieces[1].trimmed().toInt();
            text = pieces.mid(2).join(u';');
        }
        FillFieldCombo(form.cbFields, DataSet(), column, UseHiddenFields(), false, true);
        if (Options() & olUseHistory)
            form.cbText->addItems(History());
        form.cbText->setEditText(text);
        form.chWhole->setChecked(whole == 1);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    TKField *field = ComboField(form.cbFields);
    const QString text = form.cbText->currentText();
    const bool whole = form.chWhole->isChecked();
    bool found = false;
    {
        const TBusyScope busy;
        // The text is substituted last, so a percent marker typed by the user is not taken for a
        // placeholder. The search is remembered before it runs, and so also when nothing is found.
        SetLastFind(QStringLiteral("%1;%2;%3")
                        .arg(field ? field->FieldName() : QString())
                        .arg(whole ? 1 : 0)
                        .arg(text));
        AddToHistory(text);
        found = LocateText(field, text, whole);
    }
    if (!found && m_badFindMessage)
        ShowMessageBox(QStringLiteral("Поиск"),
            QStringLiteral("Строка поиска \"%1\" в поле \"%2\" не найдена!")
                .arg(text, form.cbFields->currentText()),
            QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    return found;
}

// ---- TFormDbFind --------------------------------------------------------------------------------

TFormDbFind::TFormDbFind(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbFind"));
    setWindowTitle(QStringLiteral("Перейти к..."));
    SetEnterAsTab(false);
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 8);
    auto *lbFields = new QLabel(QStringLiteral("Столбец таблицы:"), ClientArea());
    cbFields = new QComboBox(ClientArea());
    cbFields->setObjectName(QStringLiteral("cbFields"));
    cbFields->setToolTip(QStringLiteral("Наименование столбца таблицы"));
    lbFields->setBuddy(cbFields);
    auto *lbText = new QLabel(QStringLiteral("Искать текст:"), ClientArea());
    cbText = new QComboBox(ClientArea());
    cbText->setObjectName(QStringLiteral("cbText"));
    cbText->setEditable(true);
    // Enter in the box must not add the text to the list by itself; the history is kept by
    // Execute() through AddToHistory().
    cbText->setInsertPolicy(QComboBox::NoInsert);
    cbText->setToolTip(QStringLiteral("Текст поиска"));
    lbText->setBuddy(cbText);
    chWhole = new QCheckBox(QStringLiteral("Искать строку целиком"), ClientArea());
    chWhole->setObjectName(QStringLiteral("chWhole"));
    grid->addWidget(lbFields, 0, 0);
    grid->addWidget(cbFields, 1, 0);
    grid->addWidget(lbText, 2, 0);
    grid->addWidget(cbText, 3, 0);
    grid->addWidget(chWhole, 4, 0);
    grid->setRowStretch(5, 1);
    connect(cbFields, &QComboBox::currentIndexChanged, this, [this] { UpdateOk(); });
    connect(cbText, &QComboBox::editTextChanged, this, [this] { UpdateOk(); });
    resize(340, 190);
}

TFormDbFind::~TFormDbFind() = default;

void TFormDbFind::UpdateOk()
{
    // OK needs a chosen column and a text that is not empty. Spaces count as text, since nothing
    // is trimmed.
    OkBtn->setEnabled(
        cbFields->count() > 0 && cbFields->currentIndex() >= 0 && !cbText->currentText().isEmpty());
}

void TFormDbFind::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    // Sets the button for the values Execute() put in before showing the dialog, even if filling
    // them raised no change signal.
    UpdateOk();
    cbFields->setFocus(Qt::OtherFocusReason);
}
