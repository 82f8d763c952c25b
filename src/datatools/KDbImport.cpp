/*
 * Brings the first sheet of an Excel file into an editor's dataset through a three-page wizard:
 * choose the file, map sheet columns or constants to fields, then run. LoadSource fills
 * SourceModel, whose captions feed BuildFieldMap; the resulting m_map is edited on the second page
 * and read row by row through ValueOf and FillRecord. Entering the last page starts Run, which
 * posts rows through the editor's ImportRecord or, for a check, builds and cancels a record in
 * SimulateRow. m_busy holds back buttons and reloads during a load or a run, and the m_keys and
 * m_lookups caches live for one run. Setup has to supply the editor before the window is used.
 */
#include "KDbImport.h"

#include "AppHelpers.h"
#include "DbTypes.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "FormImportField.h"
#include "FormProgress.h"
#include "ImportSource.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SysUtils.h"
#include "XlsxReader.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSaveFile>
#include <QSettings>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <limits>
#include <utility>

namespace {

const QString kLoadError = QStringLiteral("Ошибка загрузки данных из \"%1\"!");
const QString kRowError = QStringLiteral("Ошибка импорта записи из внешнего источника данных!");
const QString kStopQuestion
    = QStringLiteral("Прервать импорт данных из внешнего источника данных?");
// Group of the map inside a scheme file of its own. In the program's ini file the map goes under
// m_settingsGroup instead, so that several registers can share that file.
const QString kMapGroup = QStringLiteral("ImportMap");

// Column numbers of lvFields. The order has to match the header labels and widths set in
// CreateFieldsPage.
enum TFieldColumn { fcCaption, fcName, fcType, fcSource, fcConstant };

// The key mark of the field map.
QIcon KeyMarkIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor gold(214, 164, 32);
    const QColor ink(110, 80, 10);
    p.setPen(QPen(ink, 1));
    p.setBrush(gold);
    p.drawEllipse(QRectF(1.5, 4.5, 7, 7));
    // The white circle has the same centre (5, 8) as the gold one below it, which turns the disc
    // into a ring; it must be painted after the disc.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3.5, 6.5, 3, 3));
    QPainterPath shaft;
    shaft.addRect(QRectF(8.5, 7, 6.5, 2));
    shaft.addRect(QRectF(12, 9, 1.5, 3));
    shaft.addRect(QRectF(14, 9, 1.5, 2));
    p.setBrush(gold);
    p.drawPath(shaft);
    return QIcon(pixmap);
}

// Removes whitespace inside the text as well as around it, including no-break spaces, so that a
// number with grouped digits parses: "1 234" becomes "1234".
QString WithoutSpaces(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// The normalised text of a lookup result or a text key: letter case and surrounding spaces do
// not count.
QString Folded(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

// Splits a semicolon list of field names: "A; B" gives "A" and "B". Empty parts are dropped before
// trimming.
QStringList SplitFields(const QString &names)
{
    QStringList list;
    for (const QString &n : names.split(u';', Qt::SkipEmptyParts))
        list << n.trimmed();
    return list;
}

} // namespace

// Converts sheet text by the field's data type. Numbers that do not parse become 0 and unknown
// boolean words become false, without an error, so a bad cell does not reject the row here.
// Clearing a field on empty text is decided earlier, in FillRecord.
void SetFieldFromText(TKField *Field, const QString &Text)
{
    if (!Field)
        return;
    const TFieldType type = Field->DataType();
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftUnknown:
        Field->SetAsString(Text);
        return;
    // All integer types are parsed as 64-bit first, so that a value too large for int is noticed
    // instead of wrapping.
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint: {
        bool ok = false;
        const qint64 value = WithoutSpaces(Text).toLongLong(&ok);
        // Only ftLargeint takes the full 64-bit value. For the other types a number outside the
        // int range becomes 0: "3000000000" gives 0, "3 000" gives 3000.
        if (type == TFieldType::ftLargeint)
            Field->SetAsLargeInt(ok ? value : 0);
        else
            Field->SetAsInteger(ok && value >= std::numeric_limits<int>::min()
                        && value <= std::numeric_limits<int>::max()
                    ? int(value)
                    : 0);
        return;
    }
    // True is "1", "-1", "TRUE" or "T" in either letter case; anything else is false.
    case TFieldType::ftBoolean: {
        const QString t = Text.trimmed();
        Field->SetAsBoolean(t == QLatin1String("1") || t == QLatin1String("-1")
            || t.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0
            || t.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0);
        return;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        Field->SetAsFloat(TextToFloatDef(WithoutSpaces(Text), 0));
        return;
    // Dates and times are passed on as trimmed text; no parsing is done here.
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        Field->SetAsString(Text.trimmed());
        return;
    // Binary fields keep their value: a cell's text has no conversion for them.
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return;
    }
}

// =================================================================================================
// TFormDbImport

TFormDbImport::TFormDbImport(QWidget *parent)
    : TMasterTemplate(parent)
{
    // The pages are added in the order of the steps. The page index is compared with PageFields
    // and PageRun elsewhere, so a new or moved page has to keep those constants in line.
    setObjectName(QStringLiteral("FormDbImport"));
    setWindowTitle(QStringLiteral("Мастер импорта данных"));
    AddPage(CreateSourcePage(), QStringLiteral("Выбор источника данных"));
    AddPage(CreateFieldsPage(), QStringLiteral("Определение импортируемых полей"));
    AddPage(CreateRunPage(), QStringLiteral("Загрузка данных в таблицу"));
    resize(760, 520);
}

TFormDbImport::~TFormDbImport() = default;

QWidget *TFormDbImport::CreateSourcePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("SourcePage"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 10, 12, 8);
    auto *label = new QLabel(
        QStringLiteral("Выберите файл Microsoft Excel, содержащей необходимые данные:"), page);
    edFile = new QLineEdit(page);
    edFile->setObjectName(QStringLiteral("edFile"));
    label->setBuddy(edFile);
    btnFile = new QToolButton(page);
    btnFile->setObjectName(QStringLiteral("btnFile"));
    btnFile->setText(QStringLiteral("..."));
    btnFile->setToolTip(QStringLiteral("Выбор источника данных"));
    btnFile->setFocusPolicy(Qt::StrongFocus);
    cbFirstRow = new QCheckBox(QStringLiteral("Первая строка содержит имена столбцов"), page);
    cbFirstRow->setObjectName(QStringLiteral("cbFirstRow"));
    cbFirstRow->setChecked(true);
    SourceModel = new TImportSourceModel(this);
    lvSource = new QTreeView(page);
    lvSource->setObjectName(QStringLiteral("lvSource"));
    lvSource->setModel(SourceModel);
    lvSource->setRootIsDecorated(false);
    lvSource->setUniformRowHeights(true);
    lvSource->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvSource->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvSource->setAllColumnsShowFocus(true);
    lvSource->header()->setStretchLastSection(false);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(edFile, 1, 0);
    grid->addWidget(btnFile, 1, 1);
    grid->addWidget(cbFirstRow, 2, 0, 1, 2);
    grid->addWidget(lvSource, 3, 0, 1, 2);
    grid->setRowStretch(3, 1);
    connect(btnFile, &QToolButton::clicked, this, &TFormDbImport::ChooseFile);
    // The clicked signal comes only from the user. Setup and LoadMapFromFile set the box with
    // setChecked, which does not emit it, so they do not start a load through this connection.
    connect(cbFirstRow, &QCheckBox::clicked, this, &TFormDbImport::FirstRowClicked);
    // editingFinished comes with Enter and also when the focus leaves the edit, changed or not;
    // FileEdited sorts out the repeats.
    connect(edFile, &QLineEdit::editingFinished, this, &TFormDbImport::FileEdited);
    return page;
}

QWidget *TFormDbImport::CreateFieldsPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("FieldsPage"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 10, 12, 8);
    lvFields = new QTreeWidget(page);
    lvFields->setObjectName(QStringLiteral("lvFields"));
    lvFields->setRootIsDecorated(false);
    lvFields->setUniformRowHeights(true);
    lvFields->setAllColumnsShowFocus(true);
    lvFields->setHeaderLabels({ QStringLiteral("Наименование поля"), QStringLiteral("Имя поля"),
        QStringLiteral("Тип данных"), QStringLiteral("Источник"), QStringLiteral("Константа") });
    // One width for each TFieldColumn value; the loop bound has to follow when a column is added.
    const int widths[] = { 211, 100, 75, 100, 100 };
    for (int i = 0; i < 5; ++i)
        lvFields->setColumnWidth(i, widths[i]);
    lvFields->setContextMenuPolicy(Qt::CustomContextMenu);

    acKeyField = new QAction(QStringLiteral("Ключевое поле"), lvFields);
    acKeyField->setObjectName(QStringLiteral("acKeyField"));
    acKeyField->setCheckable(true);
    acKeyField->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    // With this context the shortcuts work only while the list or a child of it has the focus, so
    // they do not act from the other controls of the wizard.
    acKeyField->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    acEditField = new QAction(QStringLiteral("Изменить"), lvFields);
    acEditField->setObjectName(QStringLiteral("acEditField"));
    // Both keys are listed because Qt tells the main Return key from Enter on the numeric keypad.
    acEditField->setShortcuts(
        { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) });
    acEditField->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lvFields->addAction(acKeyField);
    lvFields->addAction(acEditField);
    FieldsMenu = new QMenu(this);
    FieldsMenu->setObjectName(QStringLiteral("FieldsMenu"));
    FieldsMenu->addAction(acKeyField);
    FieldsMenu->addAction(acEditField);

    btnLoadMap = new QPushButton(QStringLiteral("Загрузить схему..."), page);
    btnLoadMap->setObjectName(QStringLiteral("btnLoadMap"));
    btnLoadMap->setToolTip(QStringLiteral("Загрузить сохранённую схему импорта из файла"));
    btnSaveMap = new QPushButton(QStringLiteral("Сохранить схему..."), page);
    btnSaveMap->setObjectName(QStringLiteral("btnSaveMap"));
    btnSaveMap->setToolTip(QStringLiteral("Сохранить схему импорта в файле"));
    btnCheck = new QPushButton(QStringLiteral("Проверить без записи"), page);
    btnCheck->setObjectName(QStringLiteral("btnCheck"));
    btnCheck->setToolTip(QStringLiteral(
        "Пройти все строки, как при импорте, и показать в журнале, что будет добавлено, "
        "игнорировано и отклонено, ничего не записывая"));
    // Push buttons in a dialog are auto-default in Qt, so without this Enter could press one of
    // them while the user is working on the map.
    for (QPushButton *b : { btnLoadMap, btnSaveMap, btnCheck })
        b->setAutoDefault(false);

    grid->addWidget(lvFields, 0, 0, 1, 4);
    grid->addWidget(btnLoadMap, 1, 0);
    grid->addWidget(btnSaveMap, 1, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(btnCheck, 1, 3);
    grid->setRowStretch(0, 1);

    // The position arrives in viewport coordinates, hence the mapping through the viewport. The
    // actions are refreshed first so that the menu shows the key mark of the current row.
    connect(lvFields, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateFieldActions();
        FieldsMenu->popup(lvFields->viewport()->mapToGlobal(at));
    });
    // itemChanged is also emitted for changes made by code; m_showingMap tells the two apart in
    // FieldItemChanged.
    connect(lvFields, &QTreeWidget::itemChanged, this, &TFormDbImport::FieldItemChanged);
    connect(lvFields, &QTreeWidget::currentItemChanged, this, [this] { UpdateFieldActions(); });
    connect(lvFields, &QTreeWidget::itemDoubleClicked, this, [this] { EditField(); });
    connect(acKeyField, &QAction::triggered, this, &TFormDbImport::ToggleKeyField);
    connect(acEditField, &QAction::triggered, this, &TFormDbImport::EditField);
    connect(btnLoadMap, &QPushButton::clicked, this, &TFormDbImport::LoadMapFromFile);
    connect(btnSaveMap, &QPushButton::clicked, this, &TFormDbImport::SaveMapToFile);
    connect(btnCheck, &QPushButton::clicked, this, &TFormDbImport::StartCheck);
    return page;
}

QWidget *TFormDbImport::CreateRunPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("RunPage"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 10, 12, 8);
    pbImport = new QProgressBar(page);
    pbImport->setObjectName(QStringLiteral("pbImport"));
    // A range of 0 to 0 would show Qt's endless busy animation, so an idle bar gets a maximum of
    // 1.
    pbImport->setRange(0, 1);
    pbImport->setValue(0);
    lvLog = new QListWidget(page);
    lvLog->setObjectName(QStringLiteral("lvLog"));
    lvLog->setContextMenuPolicy(Qt::CustomContextMenu);
    lvLog->setUniformItemSizes(true);
    acSaveLog = new QAction(QStringLiteral("Сохранить в файле"), lvLog);
    acSaveLog->setObjectName(QStringLiteral("acSaveLog"));
    LogMenu = new QMenu(this);
    LogMenu->setObjectName(QStringLiteral("LogMenu"));
    LogMenu->addAction(acSaveLog);
    grid->addWidget(pbImport, 0, 0);
    grid->addWidget(lvLog, 1, 0);
    grid->setRowStretch(1, 1);
    // Whether the log can be saved is worked out each time the menu opens; SaveLogToFile tests the
    // same conditions again.
    connect(lvLog, &QListWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        acSaveLog->setEnabled(!m_running && lvLog->count() > 0);
        LogMenu->popup(lvLog->viewport()->mapToGlobal(at));
    });
    connect(acSaveLog, &QAction::triggered, this, &TFormDbImport::SaveLogToFile);
    return page;
}

// Ties the window to an editor and the owner value for new records. An empty settingsGroup turns
// off both reading and storing the map in the program's ini file.
void TFormDbImport::Setup(TKDbEditor *editor, int ownerValue, const QString &settingsGroup)
{
    m_editor = editor;
    m_ownerValue = ownerValue;
    m_settingsGroup = settingsGroup;
    if (!m_settingsGroup.isEmpty()) {
        QSettings settings(GetProgramIniName(), QSettings::IniFormat);
        // The header box is restored before a file is chosen, because LoadSource reads it when it
        // passes the sheet to the model. The map is applied to a temporary with no columns, and
        // only FirstRowNames is taken from it; BuildFieldMap applies the rest once there are rows.
        if (TImportFieldMap::Stored(settings, m_settingsGroup)) {
            TImportFieldMap stored;
            stored.Apply(settings, m_settingsGroup, {});
            cbFirstRow->setChecked(stored.FirstRowNames);
        }
    }
    BuildFieldMap();
    UpdateButtons();
}

// ---- page 1: the source ------------------------------------------------------------------------

QString TFormDbImport::AskFileName(bool save, const QString &title, const QString &filter,
    const QString &suffix, const QString &start)
{
    // Shared by the source, scheme and log files. An empty result means that the user cancelled or
    // declined to replace a file, and the callers stop silently on it.
    QFileDialog dialog(this, title, start);
    dialog.setObjectName(QStringLiteral("ImportFileDialog"));
    // Qt's own dialog: the same on every desktop, and answerable offscreen.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // the question whether to replace a file is ours, in Russian
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    // The suffix is added by the dialog to a name typed without one, so the existence test below
    // sees the final name.
    if (!suffix.isEmpty())
        dialog.setDefaultSuffix(suffix);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(
        QFileDialog::Accept, save ? QStringLiteral("Сохранить") : QStringLiteral("Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dialog.setViewMode(QFileDialog::List);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QString file = dialog.selectedFiles().value(0);
    // Answering no ends the whole request with an empty name; the file dialog is not shown again.
    if (save && QFileInfo::exists(file)
        && QueryBox(QStringLiteral("Файл \"%1\" уже существует. Заменить его?").arg(file))
            != QMessageBox::Yes)
        return QString();
    return file;
}

void TFormDbImport::ChooseFile()
{
    // The dialog opens in the folder of the file named in the edit, if there is one.
    const QString current = edFile->text().trimmed();
    const QString file = AskFileName(false, QStringLiteral("Выбор источника данных"),
        QStringLiteral("Файлы Microsoft Excel (*.xls*);;Все файлы (*.*)"), QString(),
        current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    if (file.isEmpty())
        return;
    // Setting the text from code does not emit editingFinished, so the load is started explicitly.
    // LoadSource takes the name from the edit, which therefore has to be set first.
    edFile->setText(QDir::toNativeSeparators(file));
    LoadSource();
}

// The box decides whether the first row gives the captions or is data, so the sheet is read again.
// The rebuilt map then follows the new captions.
void TFormDbImport::FirstRowClicked()
{
    if (QFileInfo(edFile->text().trimmed()).isFile())
        LoadSource();
}

void TFormDbImport::FileEdited()
{
    const QString file = edFile->text().trimmed();
    // m_loadedFile is set even when a load fails, so leaving the edit again does not repeat the
    // same error; the file button or the header box still reloads it.
    if (!m_busy && file != m_loadedFile && QFileInfo(file).isFile())
        LoadSource();
}

bool TFormDbImport::HasSourceRows() const
{
    return SourceModel->rowCount() > 0;
}

// Reads the file into the model and rebuilds the field map from its captions. Unsaved changes to
// the map are lost, since BuildFieldMap starts anew. A failure is reported and leaves an empty
// source, which keeps the next page out of reach.
void TFormDbImport::LoadSource()
{
    if (m_busy)
        return;
    const QString file = edFile->text().trimmed();
    const QString text = QStringLiteral("Загрузка данных из файла \"%1\"...").arg(file);
    // Set before anything that may process events, so that a second load, a page change or a run
    // cannot start in the middle.
    m_busy = true;
    UpdateButtons();
    StartWait();
    ShowInStatusBar(text);
    // The old sheet goes before the new one is read; after a failure no rows of the previous file
    // can be imported under the new name.
    SourceModel->Clear();
    m_sheet.reset();
    m_loadedFile = file;
    bool progressOpened = false;
    try {
        // A progress window that is already open belongs to somebody else: it is neither moved nor
        // closed here. progressOpened records whether this call has to close it.
        if (!ProgressShown()) {
            ShowProgress(text, 1, false);
            progressOpened = true;
        }
        int shownMax = 1;
        // The expected row count may change while reading, so the maximum is updated only when it
        // differs. It is kept at 1 or more: an expected count of 0 still sets 1.
        const auto progress = [&](int row, int expected) {
            if (!progressOpened)
                return;
            if (expected != shownMax) {
                shownMax = std::max(1, expected);
                SetProgressMax(shownMax);
            }
            SetProgressPosition(row);
        };
        // The sheet is constant and shared: m_sheet and the model hold the same copy.
        auto sheet
            = std::make_shared<const TXlsxSheet>(ReadXlsxFirstSheet(file, TXlsxLimits(), progress));
        m_sheet = sheet;
        SourceModel->SetSheet(sheet, cbFirstRow->isChecked());
        if (progressOpened)
            SetProgressPosition(shownMax);
    } catch (const std::exception &e) {
        SourceModel->Clear();
        m_sheet.reset();
        // The progress window is closed before the error is shown, so that it does not stay up
        // beside the message. Resetting the flag prevents a second close below.
        if (progressOpened) {
            CloseProgress();
            progressOpened = false;
        }
        HandleExcept(e, this, kLoadError.arg(file));
    }
    if (progressOpened)
        CloseProgress();
    // the sheet's widths in digits of the list's font, with the room the list takes around a text
    const int digit = lvSource->fontMetrics().horizontalAdvance(u'0');
    // A sheet width of 10 with digits 7 pixels wide gives 10 * 7 + 12 = 82 pixels.
    for (int c = 0; c < SourceModel->columnCount(); ++c)
        lvSource->setColumnWidth(c, int(std::lround(SourceModel->ColumnWidth(c) * digit)) + 12);
    ShowInStatusBar(QString());
    StopWait();
    // Cleared before the map is shown, because UpdateFieldActions and the button states depend on
    // it and would otherwise stay disabled.
    m_busy = false;
    BuildFieldMap();
    UpdateButtons();
}

// ---- page 2: the field map
// -----------------------------------------------------------------------

void TFormDbImport::BuildFieldMap()
{
    // Builds the map in two layers: the initial proposal from the dataset, the key and owner
    // fields and the captions, then the map stored for this register on top. Without an editor the
    // dataset is null and the names are empty.
    TKDataSet *ds = m_editor ? m_editor->DataSet() : nullptr;
    const QStringList columns = SourceModel->Captions();
    m_map = InitialFieldMap(ds, m_editor ? m_editor->KeyFieldName() : QString(),
        m_editor ? m_editor->OwnerFieldName() : QString(), m_ownerValue, columns);
    m_map.FirstRowNames = cbFirstRow->isChecked();
    // The stored map is used only when there are rows, that is, when the captions of a real sheet
    // can be handed over with it.
    if (!m_settingsGroup.isEmpty() && HasSourceRows()) {
        QSettings settings(GetProgramIniName(), QSettings::IniFormat);
        if (TImportFieldMap::Stored(settings, m_settingsGroup))
            m_map.Apply(settings, m_settingsGroup, columns);
        // Apply also brings in the stored header flag. The box wins, since the sheet on screen was
        // read according to it.
        m_map.FirstRowNames = cbFirstRow->isChecked();
    }
    ShowFieldMap();
}

void TFormDbImport::ShowFieldMap()
{
    // The flag keeps FieldItemChanged from writing back while items are created. ShowFieldRow sets
    // and clears it for itself, so it is not held over the second loop.
    m_showingMap = true;
    lvFields->clear();
    for (qsizetype i = 0; i < m_map.Rows.size(); ++i)
        new QTreeWidgetItem(lvFields);
    m_showingMap = false;
    for (int i = 0; i < int(m_map.Rows.size()); ++i)
        ShowFieldRow(i);
    // A current row is chosen at once, so that the key and edit actions have something to act on.
    if (lvFields->topLevelItemCount() > 0)
        lvFields->setCurrentItem(lvFields->topLevelItem(0));
    UpdateFieldActions();
}

// Copies one map row to its list item. List items and m_map.Rows correspond by index, so the list
// must not be sorted or reordered on its own.
void TFormDbImport::ShowFieldRow(int row)
{
    QTreeWidgetItem *item = lvFields->topLevelItem(row);
    if (!item || row >= m_map.Rows.size())
        return;
    // Created on first use, not at program start: a pixmap needs a running GUI application.
    static const QIcon key = KeyMarkIcon();
    const TImportFieldRow &r = m_map.Rows.at(row);
    m_showingMap = true;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(fcCaption, r.Checked ? Qt::Checked : Qt::Unchecked);
    item->setIcon(fcCaption, r.Key ? key : QIcon());
    item->setText(fcCaption, r.Caption);
    item->setText(fcName, r.FieldName);
    item->setText(fcType, r.TypeName);
    item->setText(fcSource, r.Source);
    item->setText(fcConstant, r.Constant);
    m_showingMap = false;
}

// Takes the user's tick over into the map. The check box is the only part edited in the list
// itself; source and constant go through EditField.
void TFormDbImport::FieldItemChanged(QTreeWidgetItem *item, int column)
{
    if (m_showingMap || column != fcCaption)
        return;
    const int row = lvFields->indexOfTopLevelItem(item);
    if (row >= 0 && row < m_map.Rows.size())
        m_map.Rows[row].Checked = item->checkState(fcCaption) == Qt::Checked;
}

void TFormDbImport::UpdateFieldActions()
{
    // The index is -1 when there is no current item, which the range test turns into disabled
    // actions.
    const int row = lvFields->indexOfTopLevelItem(lvFields->currentItem());
    const bool has = row >= 0 && row < m_map.Rows.size();
    acKeyField->setEnabled(has && !m_busy);
    // setChecked does not emit triggered, so showing the mark here does not call ToggleKeyField
    // again.
    acKeyField->setChecked(has && m_map.Rows.at(row).Key);
    acEditField->setEnabled(has && !m_busy);
}

void TFormDbImport::ToggleKeyField()
{
    const int row = lvFields->indexOfTopLevelItem(lvFields->currentItem());
    if (row < 0 || row >= m_map.Rows.size())
        return;
    // The mark is read from the map, not from the action: a checkable action has already flipped
    // when triggered arrives. With the mark on row 1 and row 3 current, row 1 loses it and row 3
    // gets it; a second call on row 3 leaves no mark at all.
    const bool marked = m_map.Rows.at(row).Key;
    // at most one row has the mark
    for (int i = 0; i < int(m_map.Rows.size()); ++i) {
        const bool key = !marked && i == row;
        if (m_map.Rows.at(i).Key != key) {
            m_map.Rows[i].Key = key;
            ShowFieldRow(i);
        }
    }
    UpdateFieldActions();
}

void TFormDbImport::EditField()
{
    const int row = lvFields->indexOfTopLevelItem(lvFields->currentItem());
    // A double click calls this directly, past the disabled state of acEditField, so m_busy has to
    // be tested here as well.
    if (row < 0 || row >= m_map.Rows.size() || m_busy)
        return;
    // The reference is used again after the dialog returns, so nothing may rebuild or resize
    // m_map.Rows while it is open.
    TImportFieldRow &r = m_map.Rows[row];
    auto dialog = MakeForm<TFormImportField>(this);
    dialog->Setup(r.Caption, SourceModel->Captions(), HasSourceRows(), r.Source, r.Constant);
    if (dialog->exec() != QDialog::Accepted)
        return;
    r.Source = dialog->Source();
    r.Constant = dialog->Constant();
    ShowFieldRow(row);
}

void TFormDbImport::SaveMapToFile()
{
    const QString file = AskFileName(true, QStringLiteral("Сохранение схемы импорта"),
        QStringLiteral("Схемы импорта (*.imp);;Все файлы (*.*)"), QStringLiteral("imp"), QString());
    if (file.isEmpty())
        return;
    const TBusyStatus status(QStringLiteral("Сохранение данных. Подождите пожалуйста..."));
    // QSettings merges into an existing file. Removing it first keeps keys of an older scheme from
    // surviving in the new one.
    QFile::remove(file);
    QSettings settings(file, QSettings::IniFormat);
    m_map.FirstRowNames = cbFirstRow->isChecked();
    m_map.Save(settings, kMapGroup);
    // QSettings writes lazily; sync forces the write now, so that the status below reflects its
    // result.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        HandleExcept(ESystemError(QStringLiteral("Не удалось записать файл \"%1\".").arg(file)),
            this, QStringLiteral("Ошибка сохранения схемы импорта!"));
}

// Replaces the current map by one from a scheme file. A file that cannot be read or has no map is
// reported, and the current map stays as it was.
void TFormDbImport::LoadMapFromFile()
{
    const QString file = AskFileName(false, QStringLiteral("Загрузка схемы импорта"),
        QStringLiteral("Схемы импорта (*.imp);;Все файлы (*.*)"), QString(), QString());
    if (file.isEmpty())
        return;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError || !TImportFieldMap::Stored(settings, kMapGroup)) {
        HandleExcept(
            EKadrixException(QStringLiteral("Файл \"%1\" не содержит схемы импорта.").arg(file)),
            this, QStringLiteral("Ошибка загрузки схемы импорта!"));
        return;
    }
    // A trial copy only to learn the header flag, before anything on screen is changed.
    TImportFieldMap stored;
    stored.Apply(settings, kMapGroup, {});
    if (stored.FirstRowNames != cbFirstRow->isChecked()) {
        // the captions change with the box: the rows are read again first
        cbFirstRow->setChecked(stored.FirstRowNames);
        // LoadSource rebuilds m_map, so it has to run before the scheme is applied below; the
        // other way round the loaded scheme would be overwritten.
        if (QFileInfo(edFile->text().trimmed()).isFile())
            LoadSource();
    }
    m_map.Apply(settings, kMapGroup, SourceModel->Captions());
    m_map.FirstRowNames = cbFirstRow->isChecked();
    ShowFieldMap();
}

// Starts the check from the map page. The mode has to be set before the page changes, because
// PageEntered reads m_dryRun when it starts the run.
void TFormDbImport::StartCheck()
{
    if (m_busy || !HasSourceRows() || PageIndex() != PageFields)
        return;
    m_dryRun = true;
    SetPageIndex(PageRun);
}

// ---- buttons ---------------------------------------------------------------------------------

bool TFormDbImport::BackEnabled() const
{
    // After a real import there is no way back, since its records are already in the table.
    if (m_busy)
        return false;
    // after a check nothing was written: the map may still be changed
    return PageIndex() == PageFields || (PageIndex() == PageRun && m_ran && m_dryRun);
}

bool TFormDbImport::NextEnabled() const
{
    if (m_busy || !m_editor)
        return false;
    // On the last page the button waits for the run to finish; on the earlier ones it needs rows
    // to import.
    if (PageIndex() == PageRun)
        return m_ran;
    return HasSourceRows();
}

// Cancelling is offered only before the run page. During an import the way to stop is the question
// Run asks after a failed row.
bool TFormDbImport::CancelEnabled() const
{
    return !m_busy && PageIndex() != PageRun;
}

bool TFormDbImport::CanLeavePage(int from, int to)
{
    if (from == PageFields && to == PageRun)
        m_dryRun = false; // "Далее" imports; the check comes through its own button
    // Run and LoadSource let events through, so a page change could otherwise arrive while they
    // are still working.
    return !m_busy;
}

void TFormDbImport::PageEntered(int index)
{
    if (btnCheck)
        btnCheck->setEnabled(HasSourceRows());
    // Entering the page is what starts the work. Run returns only when the loop over the rows has
    // ended.
    if (index == PageRun)
        Run(m_dryRun);
}

// ---- page 3: the run
// -----------------------------------------------------------------------------

void TFormDbImport::AddLog(const QString &line)
{
    lvLog->addItem(line);
    lvLog->scrollToBottom();
}

QStringList TFormDbImport::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < lvLog->count(); ++i)
        lines << lvLog->item(i)->text();
    return lines;
}

// One sheet row as text for the log, with all columns, mapped or not, for example: [Code]="5";
// [Name]="Table".
QString TFormDbImport::RowText(int row) const
{
    QStringList parts;
    const QStringList &captions = SourceModel->Captions();
    // Both values are given in one arg call, which substitutes them in a single pass; a "%2"
    // inside a caption stays as it is.
    for (int c = 0; c < captions.size(); ++c)
        parts << QStringLiteral("[%1]=\"%2\"").arg(captions.at(c), SourceModel->Text(row, c));
    return parts.join(QStringLiteral("; "));
}

// The value one map row supplies. A source column that exists wins even when its cell is empty;
// the constant serves only when no caption matches the source.
QString TFormDbImport::ValueOf(const TImportFieldRow &mapRow, int row) const
{
    const int column = FindSourceColumn(SourceModel->Captions(), mapRow.Source);
    return column >= 0 ? SourceModel->Text(row, column) : mapRow.Constant;
}

// Brings key text to a form in which equal values are equal strings: " Abc " gives "abc" for text,
// "007" gives "7" for integers. False means that the type has no such form. True with an empty key
// means that there is no usable value.
bool TFormDbImport::KeyOf(const TKField *field, const QString &text, QString &key) const
{
    const TFieldType t = field->DataType();
    if (IsTextFieldType(t) || t == TFieldType::ftUnknown) {
        key = Folded(text);
        return true;
    }
    if (IsIntegerFieldType(t)) {
        bool ok = false;
        const qint64 v = WithoutSpaces(text).toLongLong(&ok);
        key = ok ? QString::number(v) : QString();
        return true;
    }
    if (IsFloatFieldType(t)) {
        // NaN marks text that is not a number, because 0 is a valid key. 17 significant digits are
        // enough to tell any two different doubles apart.
        const double v = TextToFloatDef(WithoutSpaces(text), std::nan(""));
        key = std::isnan(v) ? QString() : QString::number(v, 'g', 17);
        return true;
    }
    return false; // dates and the rest: the dataset compares them itself
}

// Collects the keys already in the dataset, so that the duplicate test need not search it for each
// sheet row. Null keys are left out.
void TFormDbImport::IndexKeys(const TKField *field)
{
    m_keys.clear();
    m_keysIndexed = false;
    TKDataSet *ds = field->DataSet();
    QString probe;
    // The probe only asks whether the field's type has a normalised form; the key it yields is not
    // used.
    if (!KeyOf(field, QString(), probe))
        return;
    const int count = ds->RecordCount();
    for (int i = 0; i < count; ++i) {
        if (field->IsNullAt(i))
            continue;
        const QVariant v = field->ValueAt(i);
        QString key;
        // Stored values are typed, not text, but must come out in the same form as in KeyOf. A
        // change to one has to be made in the other, or duplicates are no longer recognised.
        if (IsTextFieldType(field->DataType()) || field->DataType() == TFieldType::ftUnknown)
            key = Folded(v.toString());
        else if (IsIntegerFieldType(field->DataType()))
            key = QString::number(v.toLongLong());
        else
            key = QString::number(v.toDouble(), 'g', 17);
        m_keys.insert(key, true);
    }
    // Set last: if reading fails half way, the partial index is not used and KeyPresent searches
    // the dataset instead.
    m_keysIndexed = true;
}

bool TFormDbImport::KeyPresent(const TKField *field, const QString &value)
{
    QString key;
    // An empty key, such as text in an integer key, never counts as a duplicate; the row goes on
    // to be imported.
    if (m_keysIndexed && KeyOf(field, value, key))
        return !key.isEmpty() && m_keys.contains(key);
    // Reached for dates and other types without a normalised form, or when indexing failed.
    TKDataSet *ds = field->DataSet();
    return ds->Locate(field->FieldName(), QVariant(value.trimmed()),
        TLocateOptions(TLocateOption::loCaseInsensitive));
}

// Turns the text shown for a lookup field into key values and writes those to the field's key
// fields; the lookup field itself is not set. Text not found in the lookup table raises and so
// rejects the row.
void TFormDbImport::SetLookup(TKField *field, const QString &text, int row)
{
    TKDataSet *ds = field->DataSet();
    const QStringList keyFields = SplitFields(field->KeyFields());
    // The index is built at the first use of a field and kept until Run clears it, so the lookup
    // table is read through once per field and run.
    auto cached = m_lookups.find(field);
    if (cached == m_lookups.end()) {
        // the lookup table's keys by their result texts, first one first
        QHash<QString, QVariantList> index;
        TKDataSet *lookup = field->LookupDataSet();
        // A missing or closed lookup dataset leaves the index empty, and then no text is found.
        if (lookup && lookup->Active()) {
            const TKField *result = lookup->FieldByName(field->LookupResultField());
            QList<const TKField *> keys;
            for (const QString &name : SplitFields(field->LookupKeyFields()))
                keys << lookup->FieldByName(name);
            const int count = lookup->RecordCount();
            for (int i = 0; i < count; ++i) {
                const QString folded = Folded(result->ValueAt(i).toString());
                // When several records share a text, the first one keeps it; letter case and outer
                // spaces make no difference.
                if (index.contains(folded))
                    continue;
                QVariantList values;
                for (const TKField *k : keys)
                    values << k->ValueAt(i);
                index.insert(folded, values);
            }
        }
        cached = m_lookups.insert(field, index);
    }
    const auto found = cached->constFind(Folded(text));
    if (found == cached->cend())
        throw EKadrixException(
            QStringLiteral("Для поля \"%1\" не найдено значение в lookup-таблице! Значение "
                           "\"%2\", строка %3.")
                .arg(field->FieldName(), text.trimmed())
                .arg(SourceModel->SheetRow(row)));
    // Key fields and found values are paired by position: with key fields "A;B" the first value
    // goes to A and the second to B. Extra entries on the longer side are ignored.
    for (qsizetype k = 0; k < keyFields.size() && k < found->size(); ++k)
        ds->FieldByName(keyFields.at(k))->SetAsVariant(found->at(k));
}

// Writes one sheet row into the record being inserted, for both the check and the import. The
// caller must have put the dataset into insert state and set the defaults first. Unticked fields
// are skipped and keep those defaults.
void TFormDbImport::FillRecord(int row)
{
    TKDataSet *ds = m_editor->DataSet();
    for (const TImportFieldRow &mapRow : std::as_const(m_map.Rows)) {
        if (!mapRow.Checked)
            continue;
        TKField *field = ds->FindField(mapRow.FieldName);
        if (!field)
            continue;
        const QString value = ValueOf(mapRow, row);
        // An empty value is written as null and not skipped, so it also wipes a default set
        // before. kImportNullText does the same explicitly.
        const bool clear = value.isEmpty() || value == kImportNullText;
        if (field->Lookup()) {
            // A lookup field is cleared through its key fields, just as SetLookup sets it through
            // them.
            if (clear) {
                for (const QString &key : SplitFields(field->KeyFields()))
                    ds->FieldByName(key)->Clear();
            } else {
                SetLookup(field, value, row);
            }
        } else if (clear) {
            field->Clear();
        } else {
            SetFieldFromText(field, value);
        }
    }
}

bool TFormDbImport::SimulateRow(int row, QString &error, QString &key)
{
    // The record the run would post, made and then cancelled: no key is reserved and nothing
    // reaches the database.
    TKDataSet *ds = m_editor->DataSet();
    key.clear();
    try {
        // Follows the editor's own choice between appending and inserting.
        if (m_editor->NewRecordAppend())
            ds->Append();
        else
            ds->Insert();
        m_editor->SetOwnerValue(m_ownerValue);
        // The editor's handlers may clear this flag to refuse the record; it is evaluated only
        // after the other tests.
        bool complete = true;
        m_editor->DoCreateNewRecord(etImport, complete);
        m_editor->DoCreateSetDefault(etInsert, complete);
        FillRecord(row);
        // what the post would refuse first; the key comes from the editor
        for (const TKField *f : ds->Fields()) {
            // Only real data fields are tested, not lookup or calculated ones. The key field is
            // left out because it is not assigned during a check.
            if (f->FieldKind() == TFieldKind::fkData && f->Required() && f->IsNull()
                && f->FieldName().compare(m_editor->KeyFieldName(), Qt::CaseInsensitive) != 0)
                throw EDataSetError(
                    QStringLiteral("Поле '%1' должно иметь значение.").arg(f->DisplayLabel()));
        }
        // The key is read from the filled field, not from the sheet, and before Cancel discards
        // the record. Run adds it to m_keys, so a later row with the same key shows as ignored.
        const int keyRow = m_map.KeyIndex();
        if (keyRow >= 0) {
            const TKField *keyField = ds->FindField(m_map.Rows.at(keyRow).FieldName);
            if (keyField && !keyField->IsNull())
                KeyOf(keyField, keyField->AsString(), key);
        }
        if (!complete)
            throw EKadrixException(QStringLiteral("Запись не будет добавлена."));
        ds->Cancel();
        return true;
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
        try {
            // The failure may have come before the record was opened or after it was cancelled, so
            // the state is tested first.
            if (ds->State() == TDataSetState::dsInsert)
                ds->Cancel();
        } catch (const std::exception &) {
            // nothing was written: a failed cancel leaves nothing behind
        }
        return false;
    }
}

// Goes through the sheet once, importing or only checking, and writes one log line per row. A
// failed row does not end the run by itself. Wait state, disabled controls and busy flags set at
// the start have to be undone at the end, so errors are caught inside the loop.
void TFormDbImport::Run(bool dryRun)
{
    // Events are processed during the loop, and windows may close. The guarded pointers become
    // null when the editor or dataset is destroyed, and the loop and the closing steps test them.
    QPointer<TKDbEditor> editor = m_editor;
    TKDataSet *dataSet = editor ? editor->DataSet() : nullptr;
    if (!dataSet)
        return;
    QPointer<TKDataSet> ds = dataSet;
    m_busy = true;
    m_running = true;
    m_ran = false;
    m_added = m_ignored = m_rejected = 0;
    m_keys.clear();
    m_keysIndexed = false;
    // Lookup tables may have changed since the last run, so their indexes are built again.
    m_lookups.clear();
    UpdateButtons();
    lvLog->clear();

    const QString file = m_loadedFile;
    const QString statusText = QStringLiteral("Импорт данных из файла \"%1\"...").arg(file);
    StartWait();
    ShowInStatusBar(statusText);
    // Keeps the attached views from repainting for each record; EnableControls at the end is its
    // counterpart.
    ds->DisableControls();
    const QString started = dryRun
        ? QStringLiteral("Запущена проверка без записи данных из файла: %1").arg(file)
        : QStringLiteral("Запущен импорт данных из файла: %1").arg(file);
    AddLog(started);
    if (!dryRun)
        editor->SaveModeTextToLog(etImport, started);
    // The map is remembered at the start of a check as well as of an import, so it survives even a
    // run that is stopped.
    if (!m_settingsGroup.isEmpty()) {
        QSettings settings(GetProgramIniName(), QSettings::IniFormat);
        m_map.FirstRowNames = cbFirstRow->isChecked();
        m_map.Save(settings, m_settingsGroup);
    }

    const int rows = SourceModel->rowCount();
    // With no rows the range stays 0 to 1, which avoids the busy animation of an empty range.
    pbImport->setRange(0, std::max(rows, 1));
    pbImport->setValue(0);
    const int keyRow = m_map.KeyIndex();
    TKField *keyField = keyRow >= 0 ? ds->FindField(m_map.Rows.at(keyRow).FieldName) : nullptr;
    if (keyField) {
        // A failure here is reported but does not stop the run: m_keysIndexed stays false and
        // KeyPresent searches the dataset.
        try {
            IndexKeys(keyField);
        } catch (const std::exception &e) {
            HandleExcept(e, this, kRowError);
        }
    }
    // ImportRecord calls this back to fill the new record. The sheet row number travels through it
    // as a QVariant.
    const TKDbFillProc fill = [this](QObject *, TKDbEditor *, const QVariant &source, bool &) {
        FillRecord(source.toInt());
    };
    for (int row = 0; row < rows && ds && editor; ++row) {
        const QString text = RowText(row);
        QString error;
        bool stop = false;
        try {
            const QString keyValue = keyField ? ValueOf(m_map.Rows.at(keyRow), row) : QString();
            // Rows with an empty key are never treated as duplicates; they are imported like rows
            // of a map without a key.
            if (keyField && !keyValue.trimmed().isEmpty() && KeyPresent(keyField, keyValue)) {
                AddLog(dryRun ? QStringLiteral("[-] запись будет игнорирована: %1").arg(text)
                              : QStringLiteral("[-] запись игнорирована: %1").arg(text));
                ++m_ignored;
            } else if (dryRun) {
                QString key;
                if (SimulateRow(row, error, key)) {
                    AddLog(QStringLiteral("[+] будет добавлена запись: %1").arg(text));
                    ++m_added;
                    if (!key.isEmpty())
                        m_keys.insert(key, true);
                } else {
                    AddLog(QStringLiteral("[!] ошибка \"%1\" в записи: %2").arg(error, text));
                    ++m_rejected;
                }
            } else if (editor->ImportRecord(
                           m_ownerValue, QVariant(row), statusText, fill, this, &error)) {
                AddLog(QStringLiteral("[+] добавлена запись: %1").arg(text));
                ++m_added;
                // The key is taken from the field after the import, in the form it was stored.
                // With a text key, sheet rows "A1" and " a1 " give one added and one ignored
                // record.
                QString key;
                if (keyField && !keyField->IsNull() && KeyOf(keyField, keyField->AsString(), key))
                    m_keys.insert(key, true);
            } else {
                // ImportRecord can refuse a record without giving a reason; the log line still
                // needs a text.
                if (error.isEmpty())
                    error = QStringLiteral("Запись не добавлена.");
                // A refusal is thrown so that it takes the same path as an exception: logged,
                // counted, shown and followed by the question whether to stop.
                throw EKadrixException(error);
            }
        } catch (const std::exception &e) {
            error = ExceptionMessage(e);
            // A check only logs the failure and goes on, so the user sees all problems in one pass
            // without answering a question for each.
            if (dryRun) {
                AddLog(QStringLiteral("[!] ошибка \"%1\" в записи: %2").arg(error, text));
                ++m_rejected;
            } else {
                AddLog(QStringLiteral("[!] ошибка \"%1\" при импорте записи: %2").arg(error, text));
                ++m_rejected;
                HandleExcept(e, this, kRowError);
                // Stopping leaves the records added so far in the table; this loop takes none of
                // them back.
                stop = QueryBox(kStopQuestion) == QMessageBox::Yes;
            }
        }
        pbImport->setValue(row + 1);
        // Lets the bar and the log repaint. User actions arriving here are held off by m_busy, and
        // the loop condition tests both pointers again afterwards.
        QCoreApplication::processEvents();
        if (stop)
            break;
    }

    QString summary;
    QString finished;
    // The rejected rows are counted in both modes, but the summary gives their number only for a
    // check; after an import they are found by their "[!]" lines.
    if (dryRun) {
        summary = QStringLiteral("Будет добавлено записей: %1, игнорировано записей: %2, "
                                 "отклонено записей: %3")
                      .arg(m_added)
                      .arg(m_ignored)
                      .arg(m_rejected);
        finished = QStringLiteral("Проверка без записи завершена, в таблицу ничего не записано");
    } else {
        summary = QStringLiteral("Добавлено записей: %1, игнорировано записей: %2")
                      .arg(m_added)
                      .arg(m_ignored);
        finished = QStringLiteral("Импорт из внешнего файла завершен");
    }
    AddLog(summary);
    AddLog(finished);
    // The editor's own journal receives only real imports, and only if the editor still exists.
    if (!dryRun && editor) {
        editor->SaveModeTextToLog(etImport, summary);
        editor->SaveModeTextToLog(etImport, finished);
    }
    if (ds)
        ds->EnableControls();
    ShowInStatusBar(QStringLiteral("Импорт данных завершен!"));
    StopWait();
    // The cache is keyed by field pointers, which must not be kept beyond the run: the fields may
    // be gone by the next one.
    m_lookups.clear();
    m_keys.clear();
    m_busy = false;
    m_running = false;
    // Together with m_dryRun this opens the way on: Next after any finished run, Back only after a
    // check. It has to be set before UpdateButtons.
    m_ran = true;
    UpdateButtons();
}

void TFormDbImport::SaveLogToFile()
{
    if (m_running || lvLog->count() == 0)
        return;
    const QString file = AskFileName(true, QStringLiteral("Сохранение журнала импорта"),
        QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*.*)"), QStringLiteral("txt"),
        QString());
    if (file.isEmpty())
        return;
    const TBusyStatus status(QStringLiteral("Сохранение данных. Подождите пожалуйста..."));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an existing file unchanged.
    QSaveFile out(file);
    // the log holds the rows of the sheet: personal data, kept private
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::Text);
    if (ok) {
        // The rights are narrowed before the first line is written, so the contents are at no
        // moment readable by other users.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Once a write has failed, ok stays false: the remaining lines are skipped and commit is
        // not called.
        for (const QString &line : LogLines())
            ok = ok && out.write(line.toUtf8() + '\n') >= 0;
        ok = ok && out.commit();
    }
    if (!ok)
        HandleExcept(ESystemError(QStringLiteral("Не удалось записать файл \"%1\": %2.")
                                      .arg(file, out.errorString())),
            this, QStringLiteral("Ошибка сохранения журнала импорта!"));
}

// =================================================================================================

QString ImportSettingsGroup(const QObject *window, const TKDataSet *dataSet)
{
    // Builds a group name for each pair of window class and dataset, so each register keeps its
    // own map: class TFormGoods with dataset Goods gives "IMPORT_TFORMGOODS.GOODS". An empty
    // result means that no map is stored.
    if (!window || !dataSet)
        return QString();
    return QStringLiteral("IMPORT_%1.%2")
        .arg(QString::fromLatin1(window->metaObject()->className()), dataSet->objectName())
        .toUpper();
}

void ShowImportWizard(TKDbEditor *Editor, int OwnerValue)
{
    if (!Editor)
        return;
    // The editor's parent may be a plain object and not a window; the main form then becomes the
    // wizard's parent.
    auto *owner = qobject_cast<QWidget *>(Editor->parent());
    auto form = MakeForm<TFormDbImport>(owner ? owner : GetMainForm());
    // Setup comes before exec, because the pages need the editor and the field map as soon as they
    // are shown.
    form->Setup(Editor, OwnerValue, ImportSettingsGroup(Editor->parent(), Editor->DataSet()));
    form->exec();
}

TKDbImportWizard::TKDbImportWizard(QObject *window)
    : QObject(window)
{
    setObjectName(QStringLiteral("KDbImport"));
}

// Holds no state of its own: each call opens a new wizard window and returns when it is closed.
void TKDbImportWizard::Execute(TKDbEditor *editor, int ownerId)
{
    ShowImportWizard(editor, ownerId);
}
