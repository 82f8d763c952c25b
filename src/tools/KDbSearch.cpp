/*
 * Lets the user find records by the text of one column and go to the chosen one. Search fills the
 * dialog from its arguments or from the last search, runs it, and then remembers the criteria and
 * moves the dataset to the selected row. Inside the dialog RunSearch scans the records by index on
 * the GUI thread, pumping window messages as it goes so that the stop button works. While
 * m_searching is set, the state methods and done do nothing, which keeps the dialog stable during
 * that pumping. Each result row carries either the record's key or its bookmark id, depending on
 * HasKeyField, and Search reads it back by the same test.
 */
#include "KDbSearch.h"

#include "AppHelpers.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KField.h"
#include "KelListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Item data role, on column 0, under which a result row keeps its key value or bookmark id.
constexpr int kRowDataRole = Qt::UserRole + 91;
// Pending window messages are handled once per this many records: often enough for the
// interruption to answer at once, rarely enough not to dominate the scan.
constexpr int kRecordsPerPoll = 512;

// Accepts both separators and drops blank names: "fio, id;;" gives "fio" and "id".
QStringList splitFieldNames(const QString &names)
{
    QStringList result;
    for (const QString &n : QString(names).replace(u',', u';').split(u';', Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            result << n.trimmed();
    return result;
}

// Pixel width for a column showing this text, with room to spare: an advance of 50 gives 63.5,
// truncated to 63, plus 10 makes 73.
int measuredWidth(const QFontMetrics &fm, const QString &text)
{
    return int(std::trunc(fm.horizontalAdvance(text) * 1.27)) + 10;
}

} // namespace

// ---- TKDbSearch ---------------------------------------------------------------------------------

TKDbSearch::TKDbSearch(QObject *owner)
    : TKDbCustomFind(owner)
{
    AfterConstruction();
}

TKDbSearch::~TKDbSearch()
{
    BeforeDestruction();
}

// Throws at the first unknown name. The setters call it before they assign, so a rejected value
// leaves the old one in place.
void TKDbSearch::CheckFieldNames(const QStringList &names) const
{
    // A closed dataset may not know its fields yet; the scan leaves unknown names out.
    if (!DataSet() || !DataSet()->Active())
        return;
    for (const QString &n : names)
        if (!DataSet()->FindField(n))
            throw EKelDbError(
                QStringLiteral("В наборе данных \"%1\" поле с именем \"%2\" не найдено!")
                    .arg(DataSet()->objectName(), n));
}

void TKDbSearch::SetKeyField(const QString &Value)
{
    if (!Value.trimmed().isEmpty())
        CheckFieldNames({ Value.trimmed() });
    m_keyField = Value;
}

void TKDbSearch::SetListFields(const QString &Value)
{
    CheckFieldNames(splitFieldNames(Value));
    m_listFields = Value;
}

// True only when the name is set and the dataset knows the field. Both the scan and Search rely on
// it to tell what a row's data means, so the key field must not change while the dialog is open.
bool TKDbSearch::HasKeyField() const
{
    return DataSet() && !m_keyField.trimmed().isEmpty()
        && DataSet()->FindField(m_keyField.trimmed());
}

// Key of the current record; -1 stands for a missing key field as well as for a null key.
int TKDbSearch::GetKeyValue() const
{
    if (!HasKeyField())
        return -1;
    const TKField *f = DataSet()->FindField(m_keyField.trimmed());
    return f->IsNull() ? -1 : f->AsInteger();
}

bool TKDbSearch::Execute()
{
    return Search(DefaultField(), DefaultValue(), true);
}

// Returns false when the dialog is cancelled, no row is selected or the record cannot be reached.
// UseLast matters only when Value is blank: a given text is searched with both check boxes off.
bool TKDbSearch::Search(const QString &FieldName, const QString &Value, bool UseLast)
{
    CheckLinks();
    CheckActive();
    TFormDbSearch form(this, QApplication::activeWindow());
    {
        const TBusyScope busy;
        QString column = FieldName;
        QString text = Value;
        int whole = 0;
        int caseOn = 0;
        const QStringList pieces = LastFindPieces();
        // The remembered form is field;whole;case;text. The text may itself contain semicolons, so
        // everything from the fourth piece on is joined again: "fio;0;1;a;b" gives column fio,
        // whole off, case on and text "a;b".
        if (UseLast && text.trimmed().isEmpty() && pieces.size() > 3) {
            column = pieces[0].trimmed();
            whole = pieces[1].trimmed().toInt();
            caseOn = pieces[2].trimmed().toInt();
            text = pieces.mid(3).join(u';');
        }
        FillFieldCombo(form.cbFields, DataSet(), column, UseHiddenFields(), true, true);
        if (Options() & olUseHistory)
            form.cbText->addItems(History());
        // Before the first scan the list shows the headers of the list fields alone; RunSearch
        // rebuilds them with the searched column in front.
        form.SetupColumns(nullptr);
        // Set after the history is added, because filling an empty combo box selects its first
        // item and would overwrite the text.
        form.cbText->setEditText(text);
        form.chWhole->setChecked(whole != 0);
        form.chCase->setChecked(caseOn != 0);
    }
    if (form.exec() != QDialog::Accepted)
        return false;
    const TBusyScope busy;
    const TKField *chosen = ComboField(form.cbFields);
    const QString text = form.cbText->currentText();
    // The text goes in with the last arg call, so a "%1" typed by the user is not taken for a
    // placeholder.
    SetLastFind(QStringLiteral("%1;%2;%3;%4")
                    .arg(chosen ? chosen->FieldName() : QString())
                    .arg(form.chWhole->isChecked() ? 1 : 0)
                    .arg(form.chCase->isChecked() ? 1 : 0)
                    .arg(text));
    AddToHistory(text);
    // The criteria are already stored by now, so they are remembered even if going to the record
    // fails.
    QTreeWidgetItem *row = form.ListView->Selected();
    if (!row)
        return false;
    const QVariant data = TFormDbSearch::RowData(row);
    if (HasKeyField()) {
        const int key = data.toInt();
        // The key is handed over in m_resultValue in either mode. With m_gotoToSelRecord off the
        // dataset is not moved, and the result only tells whether the key is usable: -1, stored
        // for a null key, gives false.
        m_resultValue = key;
        if (!m_gotoToSelRecord)
            return key >= 0;
        return DataSet()->Locate(m_keyField.trimmed(), QVariant(key));
    }
    // Without a key field the row holds a bookmark id, which is checked first because the record
    // may no longer be there.
    const TBookmark mark { data.toLongLong() };
    if (!DataSet()->BookmarkValid(mark))
        return false;
    DataSet()->GotoBookmark(mark);
    return true;
}

// ---- TFormDbSearch ------------------------------------------------------------------------------

TFormDbSearch::TFormDbSearch(TKDbSearch *Search, QWidget *parent)
    : TDialogTemplate(parent)
    , m_search(Search)
{
    setObjectName(QStringLiteral("FormDbSearch"));
    setWindowTitle(QStringLiteral("Поиск"));
    SetEnterAsTab(false);
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 4);

    ParamsBox = new QGroupBox(QStringLiteral(" Параметры поиска "), ClientArea());
    ParamsBox->setObjectName(QStringLiteral("ParamsBox"));
    auto *grid = new QGridLayout(ParamsBox);
    auto *lbFields = new QLabel(QStringLiteral("Наименование столбца:"), ParamsBox);
    cbFields = new QComboBox(ParamsBox);
    cbFields->setObjectName(QStringLiteral("cbFields"));
    cbFields->setToolTip(
        QStringLiteral("Наименование столбца таблицы, по которому будет производится поиск"));
    lbFields->setBuddy(cbFields);
    auto *lbText = new QLabel(QStringLiteral("Искать строку:"), ParamsBox);
    cbText = new QComboBox(ParamsBox);
    cbText->setObjectName(QStringLiteral("cbText"));
    cbText->setEditable(true);
    // Enter in the field must not add the text to the list: the history is kept by the search
    // object, not by the combo box.
    cbText->setInsertPolicy(QComboBox::NoInsert);
    cbText->setToolTip(QStringLiteral("Искомая строка"));
    lbText->setBuddy(cbText);
    chCase = new QCheckBox(QStringLiteral("Учитывать регистр символов"), ParamsBox);
    chCase->setObjectName(QStringLiteral("chCase"));
    chWhole = new QCheckBox(QStringLiteral("Только строка целиком"), ParamsBox);
    chWhole->setObjectName(QStringLiteral("chWhole"));
    grid->addWidget(lbFields, 0, 0);
    grid->addWidget(lbText, 0, 1);
    grid->addWidget(cbFields, 1, 0);
    grid->addWidget(cbText, 1, 1);
    grid->addWidget(chCase, 2, 0);
    grid->addWidget(chWhole, 2, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    layout->addWidget(ParamsBox);

    lbResult = new QLabel(QStringLiteral("Найденные записи:"), ClientArea());
    lbResult->setObjectName(QStringLiteral("lbResult"));
    layout->addWidget(lbResult);
    ListView = new TKSortListView(ClientArea());
    ListView->setObjectName(QStringLiteral("ListView"));
    ListView->SetGridLines(true);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setRootIsDecorated(false);
    ListView->SetSortColumn(-1);
    lbResult->setBuddy(ListView);
    layout->addWidget(ListView, 1);

    // The two buttons share the left end of the button row; SetSearching shows one and hides the
    // other.
    auto *moved = qobject_cast<QHBoxLayout *>(ButtonsMovedPanel->layout());
    SearchBtn = new QPushButton(QStringLiteral("Поиск"), ButtonsMovedPanel);
    SearchBtn->setObjectName(QStringLiteral("SearchBtn"));
    SearchBtn->setToolTip(QStringLiteral("Начать поиск"));
    SearchBtn->setMinimumWidth(OkBtn->minimumWidth());
    StopBtn = new QPushButton(QStringLiteral("Прервать"), ButtonsMovedPanel);
    StopBtn->setObjectName(QStringLiteral("StopBtn"));
    StopBtn->setToolTip(QStringLiteral("Прервать поиск"));
    StopBtn->setMinimumWidth(OkBtn->minimumWidth());
    StopBtn->setVisible(false);
    moved->insertWidget(0, SearchBtn);
    moved->insertWidget(1, StopBtn);
    OkBtn->setText(QStringLiteral("Перейти"));
    OkBtn->setToolTip(QStringLiteral("Перейти к выбранной записи"));

    connect(SearchBtn, &QPushButton::clicked, this, [this] { RunSearch(); });
    connect(StopBtn, &QPushButton::clicked, this, [this] {
        // Only raises a flag. The click is delivered by processEvents inside RunSearch, which
        // tests the flag right after and leaves its loop there.
        m_stopRequested = true;
        StopBtn->setEnabled(false);
    });
    // Every change of a criterion goes to FindState, which disables OK: the rows listed may no
    // longer answer what is entered.
    connect(cbFields, &QComboBox::currentIndexChanged, this, [this] { FindState(); });
    connect(cbText, &QComboBox::editTextChanged, this, [this] { FindState(); });
    connect(chCase, &QCheckBox::toggled, this, [this] { FindState(); });
    connect(chWhole, &QCheckBox::toggled, this, [this] { FindState(); });
    connect(ListView, &QTreeWidget::itemSelectionChanged, this, [this] { ListState(); });
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click counts as OK only while OK is enabled, so it does nothing during a scan.
        if (OkBtn->isEnabled())
            OkBtn->click();
    });
    // Focus decides which button is the default: entering a criterion control calls FindState,
    // entering the list calls ListState.
    for (QWidget *w : std::initializer_list<QWidget *> { cbFields, cbText, chCase, chWhole })
        w->installEventFilter(this);
    ListView->installEventFilter(this);
    resize(560, 440);
}

TFormDbSearch::~TFormDbSearch() = default;

void TFormDbSearch::showEvent(QShowEvent *event)
{
    TDialogTemplate::showEvent(event);
    FindState();
    cbFields->setFocus(Qt::OtherFocusReason);
}

// Only observes the focus change and passes the event on. During a scan SetSearching moves the
// focus itself, and the button states must stay as it set them.
bool TFormDbSearch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && !m_searching) {
        if (watched == ListView)
            ListState();
        else
            FindState();
    }
    return TDialogTemplate::eventFilter(watched, event);
}

// State for entering criteria: Enter starts the search, which needs a non-empty text, and OK is
// off. The tab order is built pair by pair from the first control on, since each call places the
// second widget after the first.
void TFormDbSearch::FindState()
{
    if (m_searching)
        return;
    SearchBtn->setEnabled(!cbText->currentText().isEmpty());
    SearchBtn->setDefault(true);
    OkBtn->setDefault(false);
    OkBtn->setEnabled(false);
    setTabOrder(cbFields, cbText);
    setTabOrder(cbText, chCase);
    setTabOrder(chCase, chWhole);
    setTabOrder(chWhole, SearchBtn);
    setTabOrder(SearchBtn, OkBtn);
}

// State for choosing a result: Enter accepts the selected row and the search button is off until
// the focus returns to a criterion. Tab therefore passes from the list over the disabled button to
// OK.
void TFormDbSearch::ListState()
{
    if (m_searching)
        return;
    SearchBtn->setDefault(false);
    SearchBtn->setEnabled(false);
    OkBtn->setDefault(true);
    OkBtn->setEnabled(ListView->Selected() != nullptr);
    setTabOrder(ListView, SearchBtn);
    setTabOrder(SearchBtn, OkBtn);
}

// Rebuilds the columns and empties the list. First, when given, becomes column 0 and is not
// repeated: with First fio and list fields "id;fio;post" the columns are fio, id, post. Names the
// dataset does not know are skipped.
void TFormDbSearch::SetupColumns(TKField *First)
{
    m_columnFields.clear();
    QStringList captions;
    QList<Qt::Alignment> alignments;
    TKDataSet *ds = m_search->DataSet();
    const auto add = [&](const TKField *f) {
        // Field indexes in column order; RunSearch turns them back into fields, so entry c must
        // belong to column c.
        m_columnFields << f->Index();
        captions << f->DisplayLabel();
        alignments << f->Alignment();
    };
    if (First)
        add(First);
    if (ds)
        for (const QString &name : splitFieldNames(m_search->ListFields()))
            if (const TKField *f = ds->FindField(name); f && f != First)
                add(f);
    ListView->clear();
    // At least one column is kept, with an empty header, when there is no field to show.
    ListView->setColumnCount(qMax(1, int(captions.size())));
    ListView->setHeaderLabels(captions.isEmpty() ? QStringList { QString() } : captions);
    const QFontMetrics fm(ListView->font());
    for (int c = 0; c < captions.size(); ++c) {
        ListView->headerItem()->setTextAlignment(c, alignments[c] | Qt::AlignVCenter);
        ListView->setColumnWidth(c, measuredWidth(fm, captions[c]));
    }
}

QVariant TFormDbSearch::RowData(QTreeWidgetItem *Item)
{
    return Item ? Item->data(0, kRowDataRole) : QVariant();
}

// Switches the dialog between scanning and waiting. On return OK follows the selection; the
// default button and the search button are left to FindState or ListState, which the caller runs
// afterwards.
void TFormDbSearch::SetSearching(bool on)
{
    m_searching = on;
    ParamsBox->setEnabled(!on);
    SearchBtn->setVisible(!on);
    StopBtn->setVisible(on);
    StopBtn->setEnabled(on);
    if (on) {
        OkBtn->setEnabled(false);
        CancelBtn->setEnabled(false);
        StopBtn->setDefault(true);
        // The stop button has been shown and enabled above, as a hidden or disabled widget cannot
        // take the focus.
        StopBtn->setFocus(Qt::OtherFocusReason);
    } else {
        StopBtn->setDefault(false);
        OkBtn->setEnabled(ListView->Selected() != nullptr);
        CancelBtn->setEnabled(true);
    }
}

void TFormDbSearch::RunSearch()
{
    // Both checks come before the dialog is switched to scanning, so an exception from them leaves
    // it usable.
    m_search->CheckLinks();
    m_search->CheckActive();
    m_stopRequested = false;
    SetSearching(true);
    // Lets the stop button and the disabled parameters be painted before the scan occupies the
    // thread.
    QApplication::processEvents();
    ListView->clear();
    TKDataSet *ds = m_search->DataSet();
    TKField *field = TKDbCustom::ComboField(cbFields);
    if (field) {
        SetupColumns(field);
        ListView->SetSortColumn(-1);
        // Matched by EnableControls at the normal end and in the catch block; a new way out of the
        // scan needs it too.
        ds->DisableControls();
        const QString text = cbText->currentText();
        const bool whole = chWhole->isChecked();
        const bool caseOn = chCase->isChecked();
        // Without case and whole string the texts are compared upper-cased once.
        const QString upperText = text.toUpper();
        // Decided once for the scan, so all its rows hold the same kind of data; keyField is null
        // when bookmarks are used.
        const bool byKey = m_search->HasKeyField();
        const TKField *keyField = byKey ? ds->FindField(m_search->KeyField().trimmed()) : nullptr;
        QList<TKField *> fields;
        for (int index : std::as_const(m_columnFields))
            fields << ds->Fields().at(index);
        const QFontMetrics fm(ListView->font());
        // Start from the header widths and only grow with the cells, so neither captions nor texts
        // set the width alone.
        QList<int> widths;
        for (int c = 0; c < fields.size(); ++c)
            widths << ListView->columnWidth(c);
        const int total = ds->RecordCount();
        QList<QTreeWidgetItem *> rows;
        const auto showProgress = [&](int done) {
            // Rounded to a whole percent: 512 of 1500 records is 34.13, shown as 34. The test on
            // total avoids a division by zero.
            const int percent = total > 0 ? int(std::nearbyint(double(done) / total * 100)) : 100;
            lbResult->setText(QStringLiteral("Идет поиск (выполнено: %1%, найдено %2 записей)...")
                                  .arg(percent)
                                  .arg(rows.size()));
        };
        try {
            for (int i = 0; i < total; ++i) {
                if (i % kRecordsPerPoll == 0) {
                    // The list takes ownership of the batch here. Clearing rows right after keeps
                    // these items from being added twice, or deleted by the catch block while the
                    // list holds them.
                    ListView->addTopLevelItems(rows);
                    rows.clear();
                    showProgress(i);
                    QApplication::processEvents();
                    // Tested just after the batch was handed over, so stopping loses no match: the
                    // rows found so far stay in the list and can be chosen.
                    if (m_stopRequested)
                        break;
                }
                const QString shown = field->DisplayTextAt(i);
                // Whole-string and case-sensitive searches go through SearchTextMatches; the plain
                // case looks for the upper-cased text anywhere in the upper-cased cell, so "iv"
                // finds "Ivan".
                const bool match = (whole || caseOn) ? SearchTextMatches(shown, text, whole, caseOn)
                                                     : shown.toUpper().contains(upperText);
                if (!match)
                    continue;
                auto *row = new QTreeWidgetItem;
                // A null key is stored as -1, the value Search treats as no usable key.
                if (byKey)
                    row->setData(
                        0, kRowDataRole, keyField->IsNullAt(i) ? -1 : keyField->ValueAt(i).toInt());
                else
                    row->setData(0, kRowDataRole, ds->BookmarkAt(i).id);
                for (int c = 0; c < fields.size(); ++c) {
                    // Column 0 is the searched field, whose text was already read for the
                    // comparison.
                    const QString cell = c == 0 ? shown : fields[c]->DisplayTextAt(i);
                    row->setText(c, cell);
                    row->setTextAlignment(c, fields[c]->Alignment() | Qt::AlignVCenter);
                    widths[c] = qMax(widths[c], measuredWidth(fm, cell));
                }
                rows << row;
            }
        } catch (...) {
            // Only the rows not yet given to the list are deleted here. The controls and buttons
            // are restored before the exception goes on, or the dialog could not be closed.
            qDeleteAll(rows);
            ds->EnableControls();
            SetSearching(false);
            throw;
        }
        // Adds the rest since the last poll; after a stop this batch is empty.
        ListView->addTopLevelItems(rows);
        for (int c = 0; c < widths.size(); ++c)
            ListView->setColumnWidth(c, widths[c]);
        lbResult->setText(
            QStringLiteral("Найденные записи (всего найдено %1 записей):").arg(ListView->Count()));
        ListView->viewport()->update();
        ds->EnableControls();
    }
    // Must come before FindState and ListState, which return at once while m_searching is set.
    SetSearching(false);
    // Nothing found, or no column chosen: back to the text so it can be changed.
    if (ListView->Count() == 0) {
        cbText->setFocus(Qt::OtherFocusReason);
        FindState();
    } else {
        ListView->setFocus(Qt::OtherFocusReason);
        // Selects the first row so that ListState finds a selection and enables OK; Enter then
        // goes straight to that record.
        if (!ListView->Selected())
            ListView->SetSelected(ListView->Item(0));
        ListState();
    }
}

// QDialog also brings Escape and the window's close button here through reject, so disabling the
// cancel button would not be enough. A request made during the scan is dropped, not postponed.
void TFormDbSearch::done(int result)
{
    // The scan runs inside the dialog's own event loop: it must end first.
    if (m_searching)
        return;
    TDialogTemplate::done(result);
}
