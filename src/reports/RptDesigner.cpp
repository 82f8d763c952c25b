/*
 * Runs the report designer window: menus, toolbar, field tree, canvas and property grid, tied
 * together through one design model. A command copies the model's report, edits the copy and hands
 * it back as one undo step; the model's signals then refresh the actions, the tree and the title.
 * The TKReport passed in keeps its own template, which receives the edits only when a command such
 * as saving or previewing calls SetTemplate. Deleting works by band or object name, compared
 * without regard to case. Actions have to be built before the content, since the menus and toolbar
 * are filled from them.
 */
#include "RptDesigner.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "FormStorage.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "RptDesignCanvas.h"
#include "RptDesignDialogs.h"
#include "RptDesignModel.h"
#include "RptDialogs.h"
#include "RptFormat.h"
#include "RptIcons.h"
#include "RptPageSetup.h"
#include "RptPropertyGrid.h"
#include "RptReport.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Clipboard format for copied objects. The data is a whole report template whose title band
// carries the objects; CopySelection writes it, Paste reads it and updateActions looks for it to
// enable pasting.
const char kObjectsMime[] = "application/x-kadrix-report-objects";
// Item data under this role is the expression a tree item inserts. An empty value marks a caption
// that cannot be dragged.
constexpr int kMimeRole = Qt::UserRole + 1;

// The list of fields and names: a drag carries the text of the object it makes.
class TRptFieldTree : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only the first of the dragged items counts, so one drag makes one object. For an item
    // without an expression the result is null, and Qt then starts no drag.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        const QString text
            = items.isEmpty() ? QString() : items.first()->data(0, kMimeRole).toString();
        if (text.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        // The expression travels in two forms: the designer's own format for the canvas, and plain
        // text for any other target that accepts text.
        mime->setData(QLatin1String(kRptFieldMimeType), TRptDesignCanvas::FieldMime(text));
        mime->setText(text);
        return mime;
    }
};

// The band is returned but not yet put in the report, while its name is checked against that
// report. Store it before asking for the next name with the same prefix, or both could get the
// same one.
TRptBand newBand(TRptReport &report, TRptBandKind kind, const QString &prefix, double height)
{
    TRptBand b;
    b.Kind = kind;
    b.Name = UniqueName(report, prefix);
    b.Height = height;
    return b;
}

// The data band a band belongs to: its own rows, its header or footer, one of its groups'.
TRptDataBand *dataBandOf(TRptReport &report, const QString &bandName)
{
    // Fixed bands and child bands match nothing here and give null, which turns off the commands
    // that need rows. The result points into the given report, so it must not be used after the
    // list that holds it changes.
    for (TRptDataBand *d : AllDataBands(report)) {
        const auto same
            = [&](const TRptBand &b) { return b.Name.compare(bandName, Qt::CaseInsensitive) == 0; };
        if (same(d->Band) || (d->HasHeader && same(d->Header)) || (d->HasFooter && same(d->Footer)))
            return d;
        for (const TRptGroup &g : d->Groups) {
            if (same(g.Header) || (g.HasFooter && same(g.Footer)))
                return d;
        }
    }
    return nullptr;
}

// Searches each band's children before going on to its next sibling. A removed band takes its own
// children along, as they are stored inside it. The search ends at the first match, so the index
// is not used after the list has shifted.
bool removeChild(QList<TRptBand> &bands, const QString &name)
{
    for (int i = 0; i < bands.size(); ++i) {
        if (bands.at(i).Name.compare(name, Qt::CaseInsensitive) == 0) {
            bands.removeAt(i);
            return true;
        }
        if (removeChild(bands[i].Children, name))
            return true;
    }
    return false;
}

// Removes whatever the name stands for within a tree of data bands, and how much goes depends on
// the part: the row band takes its whole entry, a group header its whole group, while a header or
// footer goes alone. False means the name is not in this tree.
bool removeFromData(QList<TRptDataBand> &list, const QString &name)
{
    for (int i = 0; i < list.size(); ++i) {
        TRptDataBand &d = list[i];
        const auto same
            = [&](const TRptBand &b) { return b.Name.compare(name, Qt::CaseInsensitive) == 0; };
        // Header, footer, groups and details are stored in the same entry, so removing the row
        // band removes all of them.
        if (same(d.Band)) {
            list.removeAt(i);
            return true;
        }
        // The flag is tested before the name, since the Header member exists even when the band is
        // not in use. Clearing both keeps the flag and the content in agreement.
        if (d.HasHeader && same(d.Header)) {
            d.HasHeader = false;
            d.Header = TRptBand();
            return true;
        }
        if (d.HasFooter && same(d.Footer)) {
            d.HasFooter = false;
            d.Footer = TRptBand();
            return true;
        }
        for (int g = 0; g < d.Groups.size(); ++g) {
            // A group is known by its header: deleting the header drops the group together with
            // its condition and footer, while deleting the footer leaves the group working.
            if (same(d.Groups.at(g).Header)) {
                d.Groups.removeAt(g);
                return true;
            }
            if (d.Groups.at(g).HasFooter && same(d.Groups.at(g).Footer)) {
                d.Groups[g].HasFooter = false;
                d.Groups[g].Footer = TRptBand();
                return true;
            }
        }
        // Details are data bands of the same type, so the same search goes down through every
        // level of nesting.
        if (removeFromData(d.Details, name))
            return true;
    }
    return false;
}

// Looks in the fixed bands, then in the data bands, then among the children of all bands, and
// stops at the first match. A false result lets DeleteSelection leave the undo stack alone.
bool removeBand(TRptReport &report, const QString &name)
{
    // A fixed band has one slot and one flag in the report, so removing it means clearing both
    // rather than taking it out of a list.
    const auto fixed = [&](bool &has, TRptBand &band) {
        if (has && band.Name.compare(name, Qt::CaseInsensitive) == 0) {
            has = false;
            band = TRptBand();
            return true;
        }
        return false;
    };
    // The || chain stops at the first slot that matched, so the remaining slots are neither
    // compared nor cleared.
    if (fixed(report.HasTitle, report.Title) || fixed(report.HasPageHeader, report.PageHeader)
        || fixed(report.HasColumnHeader, report.ColumnHeader)
        || fixed(report.HasSummary, report.Summary)
        || fixed(report.HasPageFooter, report.PageFooter))
        return true;
    if (removeFromData(report.Data, name))
        return true;
    for (TRptBand *band : AllBands(report)) {
        if (removeChild(band->Children, name))
            return true;
    }
    return false;
}

} // namespace

// The report is held by reference and must outlive the window. The model is created first because
// the canvas and the property grid take a reference to it. The first Reset comes before the
// signals are connected, so the tree, the actions and the title are filled by hand at the end.
TFormRptDesigner::TFormRptDesigner(TKReport &report, QWidget *parent)
    : TBaseTemplateT<QDialog>(parent, Qt::Window)
    , m_report(report)
{
    setObjectName(QStringLiteral("FormRptDesigner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    Model = new TRptDesignModel(this);
    buildActions();
    buildContent();
    Model->Reset(m_report.Template());
    // Parameters and variables belong to the template and appear in the field tree, so any change,
    // undo and redo included, rebuilds the tree as well as the actions.
    connect(Model, &TRptDesignModel::Changed, this, [this] {
        updateActions();
        fillFieldTree();
    });
    connect(Model, &TRptDesignModel::SelectionChanged, this, &TFormRptDesigner::updateActions);
    connect(Model->UndoStack(), &QUndoStack::cleanChanged, this, &TFormRptDesigner::updateTitle);
    // The stack's own index moves after the step is applied.
    connect(Model->UndoStack(), &QUndoStack::indexChanged, this, &TFormRptDesigner::updateActions);
    fillFieldTree();
    updateActions();
    updateTitle();
    resize(1280, 820);
}

TFormRptDesigner::~TFormRptDesigner() = default;

// The working state with all edits so far, which may differ from m_report.Template(). It is a
// reference into the model: copy it if the old state is needed after a change.
const TRptReport &TFormRptDesigner::Template() const
{
    return Model->Report();
}

// Replaces the edited template without an undo step. The tree and the title are refreshed here
// directly, not left to the model's signals.
void TFormRptDesigner::ResetTemplate(const TRptReport &report)
{
    Model->Reset(report);
    fillFieldTree();
    updateTitle();
}

// Finds a band command by the key stored in its data, or null for an unknown key. updateActions
// uses the result without a test, so its keys have to match the table in buildActions.
QAction *TFormRptDesigner::BandKindAction(const QString &key) const
{
    for (QAction *a : m_bandActions) {
        if (a->data().toString() == key)
            return a;
    }
    return nullptr;
}

// Creates the actions, then the band menu, then the connections. The canvas does not exist yet, so
// nothing here may reach it directly; the handlers that use it run only after buildContent has
// made it.
void TFormRptDesigner::buildActions()
{
    const auto make = [this](const char *name, const QString &text, TRptIcon icon,
                          const QList<QKeySequence> &keys, const QString &hint) {
        auto *a = new QAction(RptIconOf(icon), text, this);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(keys);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        // Adding the action to the window itself makes its shortcut work without depending on the
        // menu or the toolbar that shows it.
        addAction(a);
        return a;
    };
    OpenAction = make("OpenAction", QStringLiteral("Открыть..."), TRptIcon::Open,
        { QKeySequence(Qt::CTRL | Qt::Key_O) }, QStringLiteral("Загрузить шаблон отчета из файла"));
    SaveAction = make("SaveAction", QStringLiteral("Сохранить"), TRptIcon::Save,
        { QKeySequence(Qt::CTRL | Qt::Key_S) }, QStringLiteral("Сохранить шаблон отчета"));
    SaveAsAction = make("SaveAsAction", QStringLiteral("Сохранить как..."), TRptIcon::SaveAs,
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S) },
        QStringLiteral("Сохранить шаблон отчета в файле"));
    PreviewAction = make("PreviewAction", QStringLiteral("Предварительный просмотр"),
        TRptIcon::Preview, { QKeySequence(Qt::CTRL | Qt::Key_P) },
        QStringLiteral("Подготовить отчет и показать его"));
    PageSetupAction = make("PageSetupAction", QStringLiteral("Параметры страницы..."),
        TRptIcon::PageSetup, {}, QStringLiteral("Размер бумаги, ориентация и поля"));
    CloseAction = make("CloseAction", QStringLiteral("Закрыть"), TRptIcon::Close, {},
        QStringLiteral("Закрыть дизайнер"));
    UndoAction = make("UndoAction", QStringLiteral("Отменить"), TRptIcon::Undo,
        { QKeySequence(Qt::CTRL | Qt::Key_Z) }, QStringLiteral("Отменить последнее изменение"));
    RedoAction = make("RedoAction", QStringLiteral("Повторить"), TRptIcon::Redo,
        { QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z) },
        QStringLiteral("Повторить отмененное изменение"));
    CutAction = make("CutAction", QStringLiteral("Вырезать"), TRptIcon::Cut,
        { QKeySequence(Qt::CTRL | Qt::Key_X) }, QStringLiteral("Вырезать выделенные объекты"));
    CopyAction = make("CopyAction", QStringLiteral("Копировать"), TRptIcon::Copy,
        { QKeySequence(Qt::CTRL | Qt::Key_C) }, QStringLiteral("Копировать выделенные объекты"));
    PasteAction = make("PasteAction", QStringLiteral("Вставить"), TRptIcon::Paste,
        { QKeySequence(Qt::CTRL | Qt::Key_V) },
        QStringLiteral("Вставить объекты из буфера обмена"));
    DeleteAction = make("DeleteAction", QStringLiteral("Удалить"), TRptIcon::Delete,
        { QKeySequence(Qt::Key_Delete) }, QStringLiteral("Удалить выделенные объекты или бэнд"));
    SelectAllAction = make("SelectAllAction", QStringLiteral("Выделить все"), TRptIcon::Select,
        { QKeySequence(Qt::CTRL | Qt::Key_A) }, QStringLiteral("Выделить все объекты бэнда"));
    SelectToolAction = make("SelectToolAction", QStringLiteral("Выбор"), TRptIcon::Select, {},
        QStringLiteral("Выбор, перемещение и изменение размера объектов"));
    TextToolAction = make("TextToolAction", QStringLiteral("Текст"), TRptIcon::Text, {},
        QStringLiteral("Нарисовать текстовый объект"));
    LineToolAction = make("LineToolAction", QStringLiteral("Линия"), TRptIcon::Line, {},
        QStringLiteral("Нарисовать линию"));
    RectToolAction = make("RectToolAction", QStringLiteral("Прямоугольник"), TRptIcon::Rectangle,
        {}, QStringLiteral("Нарисовать прямоугольник"));
    PictureToolAction = make("PictureToolAction", QStringLiteral("Рисунок"), TRptIcon::Picture, {},
        QStringLiteral("Нарисовать рисунок"));
    // The group is exclusive by default, so checking one tool unchecks the one before.
    auto *tools = new QActionGroup(this);
    for (QAction *a :
        { SelectToolAction, TextToolAction, LineToolAction, RectToolAction, PictureToolAction }) {
        a->setCheckable(true);
        tools->addAction(a);
    }
    SelectToolAction->setChecked(true);
    BandAction = make(
        "BandAction", QStringLiteral("Бэнд"), TRptIcon::Band, {}, QStringLiteral("Добавить бэнд"));
    BoldAction = make("BoldAction", QStringLiteral("Полужирный"), TRptIcon::Bold,
        { QKeySequence(Qt::CTRL | Qt::Key_B) }, QStringLiteral("Полужирный шрифт"));
    ItalicAction = make("ItalicAction", QStringLiteral("Курсив"), TRptIcon::Italic,
        { QKeySequence(Qt::CTRL | Qt::Key_I) }, QStringLiteral("Курсив"));
    UnderlineAction = make("UnderlineAction", QStringLiteral("Подчеркнутый"), TRptIcon::Underline,
        { QKeySequence(Qt::CTRL | Qt::Key_U) }, QStringLiteral("Подчеркнутый шрифт"));
    AlignLeftAction = make("AlignLeftAction", QStringLiteral("По левому краю"), TRptIcon::AlignLeft,
        {}, QStringLiteral("Выровнять текст по левому краю"));
    AlignCenterAction = make("AlignCenterAction", QStringLiteral("По центру"),
        TRptIcon::AlignCenter, {}, QStringLiteral("Выровнять текст по центру"));
    AlignRightAction = make("AlignRightAction", QStringLiteral("По правому краю"),
        TRptIcon::AlignRight, {}, QStringLiteral("Выровнять текст по правому краю"));
    for (QAction *a : { BoldAction, ItalicAction, UnderlineAction, AlignLeftAction,
             AlignCenterAction, AlignRightAction })
        a->setCheckable(true);
    GridAction = make("GridAction", QStringLiteral("Сетка"), TRptIcon::Grid, {},
        QStringLiteral("Показать сетку"));
    GridAction->setCheckable(true);
    // Checked before the toggled signal is connected further down, so this does not call the
    // canvas while it is still to be created. The same holds for the snap action.
    GridAction->setChecked(true);
    SnapAction = make("SnapAction", QStringLiteral("Привязка к сетке"), TRptIcon::Check, {},
        QStringLiteral("Выравнивать объекты по сетке"));
    SnapAction->setCheckable(true);
    SnapAction->setChecked(true);
    ParametersAction = make("ParametersAction", QStringLiteral("Параметры отчета..."),
        TRptIcon::Parameters, {}, QStringLiteral("Значения, которые отчет спрашивает"));
    VariablesAction = make("VariablesAction", QStringLiteral("Переменные отчета..."),
        TRptIcon::Parameters, {}, QStringLiteral("Именованные выражения отчета"));
    CheckAction = make("CheckAction", QStringLiteral("Проверить отчет"), TRptIcon::Check,
        { QKeySequence(Qt::Key_F9) }, QStringLiteral("Проверить выражения отчета"));

    BandMenu = new QMenu(QStringLiteral("Бэнд"), this);
    BandMenu->setObjectName(QStringLiteral("BandMenu"));
    // The keys are fixed identifiers shared by BandKindAction, updateActions and AddBand; only the
    // captions are shown. A new kind needs its key here and a branch in AddBand, plus a rule in
    // updateActions if it is not always available.
    const struct
    {
        const char *key;
        const char *text;
    } bands[] = {
        { "ReportTitle", "Заголовок отчета" },
        { "PageHeader", "Верхний колонтитул" },
        { "ColumnHeader", "Заголовок колонок" },
        { "Data", "Данные" },
        { "Detail", "Подчиненные данные" },
        { "DataHeader", "Заголовок данных" },
        { "DataFooter", "Подвал данных" },
        { "Group", "Группа" },
        { "Child", "Дочерний бэнд" },
        { "ReportSummary", "Подвал отчета" },
        { "PageFooter", "Нижний колонтитул" },
    };
    for (const auto &b : bands) {
        QAction *a = BandMenu->addAction(QString::fromUtf8(b.text));
        a->setData(QLatin1String(b.key));
        a->setObjectName(QStringLiteral("Band_") + QLatin1String(b.key));
        // The handler captures its own copy of the key, because the table ends with this method
        // while the action lives on.
        const QString key = QLatin1String(b.key);
        connect(a, &QAction::triggered, this, [this, key] { AddBand(key); });
        m_bandActions << a;
    }
    BandAction->setMenu(BandMenu);

    connect(OpenAction, &QAction::triggered, this, [this] { Open(); });
    connect(SaveAction, &QAction::triggered, this, [this] { Save(); });
    connect(SaveAsAction, &QAction::triggered, this, [this] { SaveAs(); });
    connect(PreviewAction, &QAction::triggered, this, [this] { Preview(); });
    connect(CloseAction, &QAction::triggered, this, &QDialog::close);
    connect(UndoAction, &QAction::triggered, this, [this] { Model->UndoStack()->undo(); });
    connect(RedoAction, &QAction::triggered, this, [this] { Model->UndoStack()->redo(); });
    // Copying has to come first, since deleting takes the objects out of the model. updateActions
    // enables the command only with objects selected; with just a band selected the copy would do
    // nothing and the delete would remove the band.
    connect(CutAction, &QAction::triggered, this, [this] {
        CopySelection();
        DeleteSelection();
    });
    connect(CopyAction, &QAction::triggered, this, [this] { CopySelection(); });
    connect(PasteAction, &QAction::triggered, this, [this] { Paste(); });
    connect(DeleteAction, &QAction::triggered, this, [this] { DeleteSelection(); });
    // With a band selected, takes the objects of that band only; otherwise the objects of all
    // bands. The names are gathered first and selected in one call.
    connect(SelectAllAction, &QAction::triggered, this, [this] {
        QStringList names;
        const QString only = Model->SelectedBand();
        for (const TRptBand *band : AllBands(Model->Report())) {
            if (!only.isEmpty() && band->Name.compare(only, Qt::CaseInsensitive) != 0)
                continue;
            for (const TRptObject &o : band->Objects)
                names << o.Name;
        }
        Model->SelectObjects(names);
    });
    // The group's triggered signal comes from a user's choice, not from setChecked, so checking
    // the selection tool in code does not call SetTool again. Focus goes to the canvas so that the
    // next keys reach it.
    connect(tools, &QActionGroup::triggered, this, [this](QAction *a) {
        Canvas->SetTool(a == TextToolAction ? TRptDesignCanvas::TTool::Text
                : a == LineToolAction       ? TRptDesignCanvas::TTool::Line
                : a == RectToolAction       ? TRptDesignCanvas::TTool::Rectangle
                : a == PictureToolAction    ? TRptDesignCanvas::TTool::Picture
                                            : TRptDesignCanvas::TTool::Select);
        Canvas->setFocus();
    });
    // Connected to triggered and not to toggled: updateActions sets these check marks whenever the
    // selection changes, and with toggled each such update would write to the template. The new
    // state goes to all selected texts, so if the first is bold and the second is not, one click
    // passes false and both end up not bold.
    connect(BoldAction, &QAction::triggered, this, [this](bool on) {
        applyToSelection(QStringLiteral("Полужирный"), [on](TRptObject &o) { o.Font.Bold = on; });
    });
    connect(ItalicAction, &QAction::triggered, this, [this](bool on) {
        applyToSelection(QStringLiteral("Курсив"), [on](TRptObject &o) { o.Font.Italic = on; });
    });
    connect(UnderlineAction, &QAction::triggered, this, [this](bool on) {
        applyToSelection(
            QStringLiteral("Подчеркнутый"), [on](TRptObject &o) { o.Font.Underline = on; });
    });
    connect(AlignLeftAction, &QAction::triggered, this, [this] {
        applyToSelection(
            QStringLiteral("Выравнивание"), [](TRptObject &o) { o.HAlign = TRptHAlign::Left; });
    });
    connect(AlignCenterAction, &QAction::triggered, this, [this] {
        applyToSelection(
            QStringLiteral("Выравнивание"), [](TRptObject &o) { o.HAlign = TRptHAlign::Center; });
    });
    connect(AlignRightAction, &QAction::triggered, this, [this] {
        applyToSelection(
            QStringLiteral("Выравнивание"), [](TRptObject &o) { o.HAlign = TRptHAlign::Right; });
    });
    // Here toggled is right, because the canvas has to follow the check mark however it was
    // changed and the template is not affected.
    connect(GridAction, &QAction::toggled, this, [this](bool on) { Canvas->SetShowGrid(on); });
    connect(SnapAction, &QAction::toggled, this, [this](bool on) { Canvas->SetSnapToGrid(on); });
    // The state is copied after the dialog closes and only its Page is replaced, so everything
    // else stays as the model has it. Cancelling leaves the model and the undo stack untouched.
    connect(PageSetupAction, &QAction::triggered, this, [this] {
        TFormRptPageSetup dialog(this);
        dialog.CreateForm();
        dialog.SetPageSetup(Model->Report().Page);
        if (dialog.exec() != QDialog::Accepted)
            return;
        TRptReport state = Model->Report();
        state.Page = dialog.PageSetup();
        Model->Change(state, QStringLiteral("Параметры страницы"));
    });
    // The dialog edits its own list, and the accepted list replaces the old one as a whole in one
    // undo step. The variables command below works the same way.
    connect(ParametersAction, &QAction::triggered, this, [this] {
        TFormRptParamsEdit dialog(Model->Report().Parameters, this);
        dialog.CreateForm();
        if (dialog.exec() != QDialog::Accepted)
            return;
        TRptReport state = Model->Report();
        state.Parameters = dialog.Parameters();
        Model->Change(state, QStringLiteral("Параметры отчета"));
    });
    connect(VariablesAction, &QAction::triggered, this, [this] {
        TFormRptVariablesEdit dialog(Model->Report().Variables, this);
        dialog.CreateForm();
        if (dialog.exec() != QDialog::Accepted)
            return;
        TRptReport state = Model->Report();
        state.Variables = dialog.Variables();
        Model->Change(state, QStringLiteral("Переменные отчета"));
    });
    // Checks the template as edited, without saving it first; problems are shown one per line.
    connect(CheckAction, &QAction::triggered, this, [this] {
        const QStringList problems = CheckTemplate();
        if (problems.isEmpty())
            InfoBox(QStringLiteral("Ошибок в отчете не найдено."));
        else
            NoteBox(problems.join(u'\n'));
    });
}

// Lays out the window from top to bottom: menu, toolbar, the three-part splitter, status line. The
// actions and BandMenu must already exist, and the same action objects serve both menu and
// toolbar, so one setEnabled or setChecked updates both places.
void TFormRptDesigner::buildContent()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    QMenu *file = MenuBar->addMenu(QStringLiteral("Файл"));
    file->addActions({ OpenAction, SaveAction, SaveAsAction });
    file->addSeparator();
    file->addActions({ PageSetupAction, PreviewAction });
    file->addSeparator();
    file->addAction(CloseAction);
    QMenu *edit = MenuBar->addMenu(QStringLiteral("Правка"));
    edit->addActions({ UndoAction, RedoAction });
    edit->addSeparator();
    edit->addActions({ CutAction, CopyAction, PasteAction, DeleteAction });
    edit->addSeparator();
    edit->addAction(SelectAllAction);
    QMenu *insert = MenuBar->addMenu(QStringLiteral("Вставка"));
    insert->addActions(
        { SelectToolAction, TextToolAction, LineToolAction, RectToolAction, PictureToolAction });
    insert->addSeparator();
    insert->addMenu(BandMenu);
    QMenu *format = MenuBar->addMenu(QStringLiteral("Формат"));
    format->addActions({ BoldAction, ItalicAction, UnderlineAction });
    format->addSeparator();
    format->addActions({ AlignLeftAction, AlignCenterAction, AlignRightAction });
    QMenu *report = MenuBar->addMenu(QStringLiteral("Отчет"));
    report->addActions({ ParametersAction, VariablesAction });
    report->addSeparator();
    report->addAction(CheckAction);
    QMenu *view = MenuBar->addMenu(QStringLiteral("Вид"));
    view->addActions({ GridAction, SnapAction });
    layout->setMenuBar(MenuBar);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(18, 18));
    ToolBar->addActions({ OpenAction, SaveAction, SaveAsAction });
    ToolBar->addSeparator();
    ToolBar->addAction(PreviewAction);
    ToolBar->addSeparator();
    ToolBar->addActions({ UndoAction, RedoAction });
    ToolBar->addSeparator();
    ToolBar->addActions({ CutAction, CopyAction, PasteAction, DeleteAction });
    ToolBar->addSeparator();
    ToolBar->addActions(
        { SelectToolAction, TextToolAction, LineToolAction, RectToolAction, PictureToolAction });
    ToolBar->addAction(BandAction);
    // BandAction has no handler of its own, only a menu, so a click anywhere on the button has to
    // open that menu at once.
    if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(BandAction))) {
        b->setPopupMode(QToolButton::InstantPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    ToolBar->addSeparator();
    ToolBar->addActions({ BoldAction, ItalicAction, UnderlineAction });
    ToolBar->addActions({ AlignLeftAction, AlignCenterAction, AlignRightAction });
    ToolBar->addSeparator();
    ZoomCombo = new QComboBox(ToolBar);
    ZoomCombo->setObjectName(QStringLiteral("ZoomCombo"));
    // Each item keeps its factor as data, so the caption is never parsed: 125 is shown as "125%"
    // and stored as 1.25. Dividing by 100.0 keeps the fraction, where integer division would give
    // 1.
    for (int z : { 50, 75, 100, 125, 150, 200 })
        ZoomCombo->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // Index 2 is the 100% entry; it has to follow if the list of scales changes.
    ZoomCombo->setCurrentIndex(2);
    ZoomCombo->setToolTip(QStringLiteral("Масштаб"));
    ToolBar->addWidget(ZoomCombo);
    ToolBar->addActions({ GridAction, SnapAction });
    layout->addWidget(ToolBar);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter"));
    FieldTree = new TRptFieldTree(split);
    FieldTree->setObjectName(QStringLiteral("FieldTree"));
    FieldTree->setHeaderLabel(QStringLiteral("Данные"));
    // Items can be dragged out, but the tree takes no drops, so its content changes only through
    // fillFieldTree.
    FieldTree->setDragEnabled(true);
    FieldTree->setDragDropMode(QAbstractItemView::DragOnly);
    Scroll = new QScrollArea(split);
    Scroll->setObjectName(QStringLiteral("Scroll"));
    Canvas = new TRptDesignCanvas(*Model, Scroll);
    Scroll->setWidget(Canvas);
    // The canvas decides its own size and the scroll area shows a part of it; a resizable widget
    // would be stretched to fit the view.
    Scroll->setWidgetResizable(false);
    Scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    PropertyGrid = new TRptPropertyGrid(*Model, split);
    QStringList names;
    // The grid gets the dataset names once, while the window is built.
    for (TKDataSet *ds : m_report.Engine().DataSets())
        names << ds->objectName();
    PropertyGrid->SetDataSetNames(names);
    PropertyGrid->OnEditText = [this](const QString &name) { EditText(name); };
    // Gives the grid the raw bytes of the chosen file, not a decoded picture. An empty array
    // stands for both a cancelled choice and a refused file.
    PropertyGrid->OnPickImage = [this]() -> QByteArray {
        const QString picture = RptOpenFileName(this, QStringLiteral("Рисунок"), QString(),
            QStringLiteral("Рисунки (*.png *.jpg *.jpeg *.bmp);;Все файлы (*)"));
        if (picture.isEmpty())
            return {};
        QFile f(picture);
        QImageReader reader(picture);
        // The reader looks into the file to see whether it can decode it, so the extension alone
        // is not enough. The limit is inclusive: 8 * 1024 * 1024 = 8388608 bytes pass, one byte
        // more is refused.
        if (!reader.canRead() || !f.open(QIODevice::ReadOnly) || f.size() > 8 * 1024 * 1024) {
            NoteBox(
                QStringLiteral("Файл \"%1\" не является рисунком или больше 8 МБ!").arg(picture));
            return {};
        }
        return f.readAll();
    };
    split->addWidget(FieldTree);
    split->addWidget(Scroll);
    split->addWidget(PropertyGrid);
    // Index 1 is the canvas, which takes the extra width when the window grows while the side
    // panels keep theirs.
    split->setStretchFactor(1, 1);
    // Wide enough for a field's name with its caption.
    split->setSizes({ 300, 780, 300 });
    layout->addWidget(split, 1);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(StatusLabel);

    // The activated signal comes only from the user's choice, so setting the index in code does
    // not change the zoom.
    connect(ZoomCombo, &QComboBox::activated, this,
        [this](int i) { Canvas->SetZoom(ZoomCombo->itemData(i).toDouble()); });
    connect(Canvas, &TRptDesignCanvas::ObjectActivated, this,
        [this](const QString &name) { EditText(name); });
    // The canvas has already left its drawing tool when it says so; only the check mark has to
    // catch up.
    connect(
        Canvas, &TRptDesignCanvas::ToolReset, this, [this] { SelectToolAction->setChecked(true); });
    // The status line is shared with updateActions, so the text shown is from whichever wrote
    // last: the cursor position or the selection.
    connect(Canvas, &TRptDesignCanvas::CursorMoved, this,
        [this](const QString &band, const QPointF &mm) {
            StatusLabel->setText(QStringLiteral("%1: %2; %3 мм")
                                     .arg(band)
                                     .arg(mm.x(), 0, 'f', 1)
                                     .arg(mm.y(), 0, 'f', 1));
        });
}

// Builds the list that the text dialog offers, each entry in the brackets it needs inside a text.
// A field City of dataset Orders becomes [Orders."City"]. The sources are those of fillFieldTree,
// so a new kind of name belongs in both; SUM() is offered only here.
QStringList TFormRptDesigner::insertableNames() const
{
    QStringList names;
    for (TKDataSet *ds : m_report.Engine().DataSets()) {
        for (const TKField *f : ds->Fields())
            names << QStringLiteral("[%1.\"%2\"]").arg(ds->objectName(), f->FieldName());
    }
    // Program variables come as lines of the form name=value. The part before the first '=' is the
    // name: "Rate = 5" gives "Rate", and a line without '=' is taken whole.
    for (const QString &line : m_report.Engine().Variables())
        names << QStringLiteral("[%1]").arg(line.section(u'=', 0, 0).trimmed());
    for (const TRptParameter &p : Model->Report().Parameters)
        names << QStringLiteral("[%1]").arg(p.Name);
    for (const TRptVariable &v : Model->Report().Variables)
        names << QStringLiteral("[%1]").arg(v.Name);
    for (TRptSystemValue s : { TRptSystemValue::Page, TRptSystemValue::TotalPages,
             TRptSystemValue::Date, TRptSystemValue::Time, TRptSystemValue::Now,
             TRptSystemValue::Line, TRptSystemValue::LineThrough, TRptSystemValue::ReportName })
        names << QStringLiteral("[%1]").arg(RptSystemValueName(s));
    names << QStringLiteral("[COUNT()]") << QStringLiteral("[SUM()]");
    return names;
}

// Rebuilds the tree from the datasets, the program's variables and the model's current parameters
// and variables. It runs after each model change, so no item pointer may be kept between calls.
void TFormRptDesigner::fillFieldTree()
{
    FieldTree->clear();
    // A null parent makes a top-level item. The expression doubles as the tooltip unless another
    // tip is given.
    const auto add = [this](QTreeWidgetItem *parent, const QString &text, const QString &mime,
                         const QString &tip = QString()) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(FieldTree);
        item->setText(0, text);
        item->setData(0, kMimeRole, mime);
        item->setToolTip(0, tip.isEmpty() ? mime : tip);
        // Captions carry no expression and would give an empty drag, so dragging is turned off for
        // them.
        if (mime.isEmpty())
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
        return item;
    };
    for (TKDataSet *ds : m_report.Engine().DataSets()) {
        QTreeWidgetItem *top = add(nullptr, ds->objectName(), QString());
        top->setIcon(0, RptIconOf(TRptIcon::Band));
        for (const TKField *f : ds->Fields()) {
            // The caption follows the name only when it says something more: field CITY labelled
            // "Town" is shown as "CITY — Town", while a label equal to the name is not repeated.
            const QString label = f->DisplayLabel() == f->FieldName()
                ? f->FieldName()
                : QStringLiteral("%1 — %2").arg(f->FieldName(), f->DisplayLabel());
            add(top, label, QStringLiteral("[%1.\"%2\"]").arg(ds->objectName(), f->FieldName()));
        }
        // The dataset has no fields at this moment, so a hint takes their place. Its empty
        // expression keeps it from being dragged.
        if (ds->FieldCount() == 0)
            add(top, QStringLiteral("(поля станут известны при подготовке отчета)"), QString());
    }
    const QStringList &vars = m_report.Engine().Variables();
    if (!vars.isEmpty()) {
        QTreeWidgetItem *top = add(nullptr, QStringLiteral("Переменные программы"), QString());
        for (const QString &line : vars) {
            const QString name = line.section(u'=', 0, 0).trimmed();
            add(top, name, QStringLiteral("[%1]").arg(name));
        }
    }
    // Empty sections are left out, here and for both kinds of variables.
    if (!Model->Report().Parameters.isEmpty()) {
        QTreeWidgetItem *top = add(nullptr, QStringLiteral("Параметры отчета"), QString());
        for (const TRptParameter &p : Model->Report().Parameters)
            add(top,
                p.Caption.isEmpty() ? p.Name : QStringLiteral("%1 — %2").arg(p.Name, p.Caption),
                QStringLiteral("[%1]").arg(p.Name));
    }
    if (!Model->Report().Variables.isEmpty()) {
        QTreeWidgetItem *top = add(nullptr, QStringLiteral("Переменные отчета"), QString());
        // The tooltip shows the variable's expression; when that is empty, it falls back to the
        // bracketed name.
        for (const TRptVariable &v : Model->Report().Variables)
            add(top, v.Name, QStringLiteral("[%1]").arg(v.Name), v.Expression);
    }
    QTreeWidgetItem *system = add(nullptr, QStringLiteral("Системные значения"), QString());
    // The captions are for the reader only. The inserted text is made from RptSystemValueName, the
    // same source insertableNames uses.
    const struct
    {
        TRptSystemValue value;
        const char *caption;
    } values[] = {
        { TRptSystemValue::Page, "номер страницы" },
        { TRptSystemValue::TotalPages, "всего страниц" },
        { TRptSystemValue::Date, "дата" },
        { TRptSystemValue::Time, "время" },
        { TRptSystemValue::Now, "дата и время" },
        { TRptSystemValue::Line, "номер строки в группе" },
        { TRptSystemValue::LineThrough, "номер строки" },
        { TRptSystemValue::ReportName, "название отчета" },
    };
    for (const auto &v : values)
        add(system,
            QStringLiteral("%1 — %2").arg(
                RptSystemValueName(v.value), QString::fromUtf8(v.caption)),
            QStringLiteral("[%1]").arg(RptSystemValueName(v.value)));
    QTreeWidgetItem *totals = add(nullptr, QStringLiteral("Итоги"), QString());
    add(totals, QStringLiteral("COUNT() — число строк"), QStringLiteral("[COUNT()]"));
    // Clearing the tree lost what was expanded, so the top-level sections are opened again after
    // each rebuild.
    FieldTree->expandToDepth(0);
}

void TFormRptDesigner::updateTitle()
{
    // Both values go into one arg() call, which replaces them in a single pass; with chained calls
    // a "%2" inside the report name would be taken for a placeholder. The star follows the clean
    // state of the undo stack, so undoing back to the saved state removes it.
    setWindowTitle(QStringLiteral("Дизайнер отчета: %1%2")
                       .arg(m_report.ReportName().isEmpty() ? QStringLiteral("без названия")
                                                            : m_report.ReportName(),
                           Model->Modified() ? QStringLiteral(" *") : QString()));
}

// Derives all enabled and checked states from the model, the undo stack and the clipboard, keeping
// nothing of its own, so it can be called at any time once the content is built.
void TFormRptDesigner::updateActions()
{
    const bool objects = !Model->SelectedObjects().isEmpty();
    UndoAction->setEnabled(Model->UndoStack()->canUndo());
    RedoAction->setEnabled(Model->UndoStack()->canRedo());
    CutAction->setEnabled(objects);
    CopyAction->setEnabled(objects);
    DeleteAction->setEnabled(objects || !Model->SelectedBand().isEmpty());
    // The clipboard may return no data at all, so the pointer is tested before the format.
    PasteAction->setEnabled(QApplication::clipboard()->mimeData()
        && QApplication::clipboard()->mimeData()->hasFormat(QLatin1String(kObjectsMime)));
    // FindObject needs a non-const report, but the object is only read here. The result may be
    // null even with a selection, if the name is no longer in the report, so the code below tests
    // it.
    const TRptObject *first = objects
        ? FindObject(const_cast<TRptReport &>(Model->Report()), Model->SelectedObjects().first())
        : nullptr;
    // The first selected object decides for the whole selection: if it is a line, the text
    // commands are off even when texts are selected too.
    const bool text = first && first->Kind == TRptObjectKind::Text;
    for (QAction *a : { BoldAction, ItalicAction, UnderlineAction, AlignLeftAction,
             AlignCenterAction, AlignRightAction })
        a->setEnabled(text);
    // setChecked does not emit triggered, so showing the format here never changes the template.
    BoldAction->setChecked(text && first->Font.Bold);
    ItalicAction->setChecked(text && first->Font.Italic);
    UnderlineAction->setChecked(text && first->Font.Underline);
    AlignLeftAction->setChecked(text && first->HAlign == TRptHAlign::Left);
    AlignCenterAction->setChecked(text && first->HAlign == TRptHAlign::Center);
    AlignRightAction->setChecked(text && first->HAlign == TRptHAlign::Right);

    const TRptReport &r = Model->Report();
    QString band = Model->SelectedBand();
    // Without a selected band, the band holding the first selected object is used. AddBand chooses
    // the same way, so what is enabled here matches what it can do.
    if (band.isEmpty() && first)
        if (const TRptBand *b = TRptDesignModel::BandOfObject(r, first->Name))
            band = b->Name;
    const TRptDataBand *rows
        = band.isEmpty() ? nullptr : dataBandOf(const_cast<TRptReport &>(r), band);
    // Each of the five fixed bands can exist once. The plain data band is not in this list because
    // it can always be added.
    BandKindAction(QStringLiteral("ReportTitle"))->setEnabled(!r.HasTitle);
    BandKindAction(QStringLiteral("PageHeader"))->setEnabled(!r.HasPageHeader);
    BandKindAction(QStringLiteral("ColumnHeader"))->setEnabled(!r.HasColumnHeader);
    BandKindAction(QStringLiteral("ReportSummary"))->setEnabled(!r.HasSummary);
    BandKindAction(QStringLiteral("PageFooter"))->setEnabled(!r.HasPageFooter);
    // These kinds need a data band to attach to. With the page header selected rows is null and
    // they are off; header and footer are also off once the data band has them.
    BandKindAction(QStringLiteral("Detail"))->setEnabled(rows != nullptr);
    BandKindAction(QStringLiteral("DataHeader"))->setEnabled(rows && !rows->HasHeader);
    BandKindAction(QStringLiteral("DataFooter"))->setEnabled(rows && !rows->HasFooter);
    BandKindAction(QStringLiteral("Group"))->setEnabled(rows != nullptr);
    BandKindAction(QStringLiteral("Child"))->setEnabled(!band.isEmpty());

    // With nothing selected no branch applies and the line keeps its last text, such as the cursor
    // position.
    if (first && Model->SelectedObjects().size() == 1)
        StatusLabel->setText(QStringLiteral("%1: слева %2, сверху %3 мм; %4 × %5 мм")
                                 .arg(first->Name)
                                 .arg(first->Left, 0, 'f', 1)
                                 .arg(first->Top, 0, 'f', 1)
                                 .arg(first->Width, 0, 'f', 1)
                                 .arg(first->Height, 0, 'f', 1));
    else if (objects)
        StatusLabel->setText(
            QStringLiteral("Выделено объектов: %1").arg(Model->SelectedObjects().size()));
    else if (!band.isEmpty())
        StatusLabel->setText(QStringLiteral("Бэнд %1").arg(band));
    updateTitle();
}

// Applies one edit to all selected texts as a single undo step. Objects of other kinds and names
// no longer found are skipped, and if nothing really changed the model records no step.
void TFormRptDesigner::applyToSelection(
    const QString &text, const std::function<void(TRptObject &)> &fn)
{
    TRptReport state = Model->Report();
    for (const QString &name : Model->SelectedObjects()) {
        if (TRptObject *o = FindObject(state, name); o && o->Kind == TRptObjectKind::Text)
            fn(*o);
    }
    Model->Change(state, text);
}

// ---- commands ----------------------------------------------------------------------------------

bool TFormRptDesigner::Open()
{
    // The edits go into the report first, so an OnOpen handler finds the current state there. With
    // a handler set, its result is returned as it is, and showing another template is up to its
    // call of ResetTemplate.
    m_report.SetTemplate(Template());
    if (OnOpen)
        return OnOpen(*this);
    const QString file = RptOpenFileName(
        this, QStringLiteral("Открыть шаблон отчета"), m_report.ExportFolder, RptTemplateFilter());
    if (file.isEmpty())
        return false;
    try {
        // The busy status lives only within the try block, so it is gone before the catch block
        // reports an error.
        TBusyStatus status(QStringLiteral("Загрузка данных из файла..."));
        m_report.LoadFromFile(file, true);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка загрузки отчета из файла \"%1\"!").arg(file));
        // The model has not been touched at this point, so the designer still holds the edits and
        // their undo steps.
        return false;
    }
    ResetTemplate(m_report.Template());
    return true;
}

// Hands the edits to the report and lets OnSave store them. Without a handler that handover counts
// as success. The model is marked saved only on success, so after a failure the star stays and
// FormCloseQuery keeps the window open.
bool TFormRptDesigner::Save()
{
    m_report.SetTemplate(Template());
    const bool done = OnSave ? OnSave(*this) : true;
    if (done)
        Model->SetSaved();
    return done;
}

bool TFormRptDesigner::SaveAs()
{
    // Writes a copy without marking the model saved: after SaveAs the title still shows the star,
    // and closing still asks about the changes.
    m_report.SetTemplate(Template());
    if (OnSaveAs)
        return OnSaveAs(*this);
    const QString file = RptSaveFileName(this, QStringLiteral("Сохранить шаблон отчета"),
        m_report.ExportFolder, RptFileNameOf(m_report.ReportName()), RptTemplateFilter(),
        QLatin1String(kRptTemplateExtension));
    if (file.isEmpty())
        return false;
    try {
        TBusyStatus status(QStringLiteral("Сохранение данных в файле..."));
        m_report.SaveToFile(file);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка сохранения отчета в файле \"%1\"!").arg(file));
        return false;
    }
    return true;
}

// Shows the report with the edited template and then puts the old one back, so a preview does not
// act as a save.
void TFormRptDesigner::Preview()
{
    // The report as designed so far; the report's own template is kept.
    const TRptReport kept = m_report.Template();
    // OnEdit is taken away while the report is shown, so nothing called from there finds it, and
    // is put back at the end.
    const auto edit = std::move(m_report.OnEdit);
    // A moved-from callable need not be empty, so it is cleared explicitly.
    m_report.OnEdit = nullptr;
    m_report.SetTemplate(Template());
    m_report.ShowReport(this);
    // This works because kept is a copy; a reference to the report's template could have changed
    // with SetTemplate above.
    m_report.SetTemplate(kept);
    m_report.OnEdit = edit;
}

// Opens the text dialog for one object; other kinds and unknown names give false. True means the
// dialog was accepted, even if the text stayed the same and no undo step was made.
bool TFormRptDesigner::EditText(const QString &objectName)
{
    const TRptObject *o = FindObject(const_cast<TRptReport &>(Model->Report()), objectName);
    if (!o || o->Kind != TRptObjectKind::Text)
        return false;
    TFormRptTextEdit dialog(o->Text, insertableNames(), this);
    dialog.CreateForm();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The object is looked up again in the fresh copy, because the first pointer leads into the
    // model's own report, which must change only through Change().
    TRptReport state = Model->Report();
    if (TRptObject *target = FindObject(state, objectName))
        target->Text = dialog.Text();
    Model->Change(state, QStringLiteral("Текст"));
    return true;
}

// Adds a band of the kind named by the key and selects it. All work is done on a copy; if the key
// is unknown, the slot is taken or no suitable band is selected, the copy is dropped and the
// result is false.
bool TFormRptDesigner::AddBand(const QString &key)
{
    TRptReport state = Model->Report();
    QString selected = Model->SelectedBand();
    if (selected.isEmpty() && !Model->SelectedObjects().isEmpty())
        if (const TRptBand *b
            = TRptDesignModel::BandOfObject(state, Model->SelectedObjects().first()))
            selected = b->Name;
    // Points into state, so edits through it land in the copy passed to Change() below. Appending
    // to state.Data would make it invalid; the branch that does so does not use it.
    TRptDataBand *rows = selected.isEmpty() ? nullptr : dataBandOf(state, selected);
    QString made;
    // Fills one of the single slots. It refuses when the band already exists, which would
    // otherwise be overwritten together with its objects.
    const auto fixed
        = [&](bool &has, TRptBand &band, TRptBandKind kind, const char *prefix, double h) {
              if (has)
                  return false;
              has = true;
              band = newBand(state, kind, QLatin1String(prefix), h);
              made = band.Name;
              return true;
          };
    // New data bands start with the first dataset, or with an empty name when the report has none.
    const QString firstDataSet = m_report.Engine().DataSets().isEmpty()
        ? QString()
        : m_report.Engine().DataSets().first()->objectName();
    bool done = false;
    if (key == QLatin1String("ReportTitle")) {
        done = fixed(state.HasTitle, state.Title, TRptBandKind::ReportTitle, "ReportTitle", 20);
    } else if (key == QLatin1String("PageHeader")) {
        done = fixed(
            state.HasPageHeader, state.PageHeader, TRptBandKind::PageHeader, "PageHeader", 10);
    } else if (key == QLatin1String("ColumnHeader")) {
        done = fixed(state.HasColumnHeader, state.ColumnHeader, TRptBandKind::ColumnHeader,
            "ColumnHeader", 8);
    } else if (key == QLatin1String("ReportSummary")) {
        done = fixed(
            state.HasSummary, state.Summary, TRptBandKind::ReportSummary, "ReportSummary", 15);
    } else if (key == QLatin1String("PageFooter")) {
        done = fixed(
            state.HasPageFooter, state.PageFooter, TRptBandKind::PageFooter, "PageFooter", 8);
    } else if (key == QLatin1String("Data")) {
        TRptDataBand d;
        d.DataSet = firstDataSet;
        d.Band = newBand(state, TRptBandKind::Data, QStringLiteral("MasterData"), 6);
        made = d.Band.Name;
        state.Data << d;
        done = true;
    } else if (key == QLatin1String("Detail") && rows) {
        TRptDataBand d;
        d.DataSet = firstDataSet;
        d.Band = newBand(state, TRptBandKind::Data, QStringLiteral("DetailData"), 6);
        made = d.Band.Name;
        // The new band is nested in the selected one, so selecting a detail band and repeating the
        // command goes one level deeper.
        rows->Details << d;
        done = true;
    } else if (key == QLatin1String("DataHeader") && rows && !rows->HasHeader) {
        rows->HasHeader = true;
        rows->Header = newBand(state, TRptBandKind::DataHeader, QStringLiteral("Header"), 8);
        made = rows->Header.Name;
        done = true;
    } else if (key == QLatin1String("DataFooter") && rows && !rows->HasFooter) {
        rows->HasFooter = true;
        rows->Footer = newBand(state, TRptBandKind::DataFooter, QStringLiteral("Footer"), 8);
        made = rows->Footer.Name;
        done = true;
    } else if (key == QLatin1String("Group") && rows) {
        TRptGroup g;
        // A condition to begin with: the first field of the band's dataset.
        QString condition = QStringLiteral("1");
        // The dataset may be unknown or have no fields yet, and then the constant "1" stays. For
        // dataset Orders with first field City the condition becomes Orders."City", without the
        // brackets used inside texts.
        if (TKDataSet *ds = m_report.Engine().FindDataSet(rows->DataSet);
            ds && ds->FieldCount() > 0)
            condition
                = QStringLiteral("%1.\"%2\"").arg(ds->objectName(), ds->Field(0)->FieldName());
        g.Condition = condition;
        g.Header = newBand(state, TRptBandKind::GroupHeader, QStringLiteral("GroupHeader"), 7);
        TRptBand footer;
        footer.Kind = TRptBandKind::GroupFooter;
        g.Footer = footer;
        // The list stores a copy of g, so from here on the group has to be changed through
        // Groups.last(). Once it is stored, the header is part of the state that UniqueName
        // searches.
        rows->Groups << g;
        // The footer's name after the header's is taken.
        rows->Groups.last().Footer
            = newBand(state, TRptBandKind::GroupFooter, QStringLiteral("GroupFooter"), 7);
        made = rows->Groups.last().Header.Name;
        done = true;
    } else if (key == QLatin1String("Child") && !selected.isEmpty()) {
        // Any selected band can be the parent, a child band included, so children can be nested.
        if (TRptBand *parent = FindBand(state, selected)) {
            TRptBand child = newBand(state, TRptBandKind::Child, QStringLiteral("Child"), 6);
            made = child.Name;
            parent->Children << child;
            done = true;
        }
    }
    if (!done)
        return false;
    // The change has to come first: the band exists only in the copy until then, and selecting it
    // needs it in the model.
    Model->Change(state, QStringLiteral("Новый бэнд"));
    Model->SelectBand(made);
    return true;
}

// Objects take precedence: a selected band is removed only when no object is selected.
void TFormRptDesigner::DeleteSelection()
{
    TRptReport state = Model->Report();
    if (!Model->SelectedObjects().isEmpty()) {
        // The loop walks the model's selection and edits only the copy. Change() comes after it,
        // so the list is not disturbed while it is being read.
        for (const QString &name : Model->SelectedObjects()) {
            if (TRptBand *band = TRptDesignModel::BandOfObject(state, name)) {
                for (int i = 0; i < band->Objects.size(); ++i) {
                    if (band->Objects.at(i).Name.compare(name, Qt::CaseInsensitive) == 0) {
                        band->Objects.removeAt(i);
                        // Removing shifts the indexes, and the name has been dealt with, so the
                        // inner loop ends here.
                        break;
                    }
                }
            }
        }
        Model->Change(state, QStringLiteral("Удаление"));
        return;
    }
    // removeBand also tells whether the name was found; if not, no undo step is made.
    if (!Model->SelectedBand().isEmpty() && removeBand(state, Model->SelectedBand()))
        Model->Change(state, QStringLiteral("Удаление бэнда"));
}

// Wraps the selected objects in the title band of an otherwise empty template, so the ordinary
// template writer and reader serve the clipboard too. The band each object came from is not kept,
// so objects from several bands are pasted into one.
void TFormRptDesigner::CopySelection()
{
    TRptReport clip;
    clip.HasTitle = true;
    clip.Title.Kind = TRptBandKind::ReportTitle;
    clip.Title.Name = QStringLiteral("Clipboard");
    for (const QString &name : Model->SelectedObjects()) {
        if (const TRptObject *o = FindObject(const_cast<TRptReport &>(Model->Report()), name))
            clip.Title.Objects << *o;
    }
    // With nothing to copy, the earlier clipboard content is left alone.
    if (clip.Title.Objects.isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kObjectsMime), WriteReportTemplate(clip, false));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
    // Copying changes neither the report nor the selection, so no model signal would enable Paste.
    updateActions();
}

// Adds the clipboard objects to one band under new names, as one undo step, and selects them. Data
// that cannot be read is reported before anything is changed.
void TFormRptDesigner::Paste()
{
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kObjectsMime)))
        return;
    TRptReport clip;
    try {
        clip = ReadReportTemplate(
            mime->data(QLatin1String(kObjectsMime)), QStringLiteral("буфер обмена"));
    } catch (const std::exception &e) {
        HandleExcept(e, this, QStringLiteral("Ошибка вставки объектов из буфера обмена!"));
        return;
    }
    TRptReport state = Model->Report();
    // The target is the selected band, else the band of the first selected object, else the first
    // band of the report. A report without bands takes nothing.
    QString target = Model->SelectedBand();
    if (target.isEmpty() && !Model->SelectedObjects().isEmpty())
        if (const TRptBand *b
            = TRptDesignModel::BandOfObject(state, Model->SelectedObjects().first()))
            target = b->Name;
    if (target.isEmpty() && !AllBands(state).isEmpty())
        target = AllBands(state).first()->Name;
    TRptBand *band = FindBand(state, target);
    if (!band)
        return;
    QStringList pasted;
    for (TRptObject o : clip.Title.Objects) {
        // Has to be tested before renaming, since the new name is free by design and would never
        // clash.
        const bool clash = FindObject(state, o.Name) != nullptr;
        // Drops the digits at the end to get a prefix for numbering: "Text12" gives "Text". A name
        // of digits only, such as "12", leaves nothing and gets "Object" instead.
        const QString prefix = o.Name.section(QRegularExpression(QStringLiteral("\\d+$")), 0, 0);
        o.Name = UniqueName(state, prefix.isEmpty() ? QStringLiteral("Object") : prefix);
        // An object whose original is still in the report is shifted so that it does not hide it:
        // Left 10 and Top 5 become 12 and 7. After a cut there is usually no clash and the object
        // keeps its place.
        if (clash) {
            o.Left += 2;
            o.Top += 2;
        }
        // Stored before the next round, so UniqueName sees this name and two pasted objects cannot
        // get the same one.
        band->Objects << o;
        pasted << o.Name;
    }
    // The objects must be in the model before they can be selected by name.
    Model->Change(state, QStringLiteral("Вставка"));
    Model->SelectObjects(pasted);
}

// Checks in two stages. The first throws, so it gives one problem and ends the check; only when it
// passes does the engine examine the template and return its own list. An empty result means
// neither found anything.
QStringList TFormRptDesigner::CheckTemplate() const
{
    QStringList problems;
    try {
        CheckReportExpressions(Template(), m_report.ReportName());
    } catch (const std::exception &e) {
        problems << QString::fromUtf8(e.what());
        return problems;
    }
    return m_report.Engine().Check(Template());
}

// ---- life cycle --------------------------------------------------------------------------------

void TFormRptDesigner::InitFormData()
{
    // The base class prepares the form before its saved placement is applied.
    TBaseTemplateT<QDialog>::InitFormData();
    try {
        RestoreFormPlacement(this, true, true);
    } catch (const std::exception &) {
        // an unreadable layout file leaves the window as designed
    }
    // Puts the keyboard on the canvas from the start instead of on the first control of the
    // toolbar or the tree.
    Canvas->setFocus(Qt::OtherFocusReason);
}

void TFormRptDesigner::DoneFormData()
{
    // A placement that cannot be saved is reported but does not stop the closing; the base class
    // still finishes its work.
    try {
        SaveFormPlacement(this);
    } catch (const std::exception &e) {
        HandleExcept(e, this, QString());
    }
    TBaseTemplateT<QDialog>::DoneFormData();
}

// QDialog's accept() and reject() both end here, so a refused close request keeps the window open
// whichever way it was being closed.
void TFormRptDesigner::done(int result)
{
    if (!handleCloseRequest())
        return;
    TBaseTemplateT<QDialog>::done(result);
}

// Decides whether the window may close. An unmodified template closes without a question.
bool TFormRptDesigner::FormCloseQuery()
{
    if (!Model->Modified())
        return true;
    switch (QueryCancelBox(QStringLiteral("Шаблон отчета \"%1\" изменен. Сохранить изменения?")
                               .arg(m_report.ReportName()))) {
    case QMessageBox::Yes:
        // The answer is the result of saving, so a failed or cancelled save keeps the window open
        // with the edits in it.
        return Save();
    case QMessageBox::No:
        return true;
    // Cancel, or any other way of leaving the question, keeps the window open.
    default:
        return false;
    }
}
