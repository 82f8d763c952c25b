// Saved filters on SQLite and on PostgreSQL: the dialog's "В файл" and "Из файла" buttons with
// the file dialog answered as a person does; a reloaded filter gives the same SQL condition and
// the same rows; a damaged or hostile file is refused with a message naming the file and the
// line, and changes nothing; the file keeps the sections of other windows.

#include "FilterTestKit.h"

#include "AppHelpers.h"
#include "FormDbFilter.h"
#include "KDFLinkItems.h"
#include "KDFValueItems.h"
#include "KDbFilter.h"
#include "KDbFilterTool.h"
#include "KDbGrids.h"
#include "KelListView.h"
#include "ModalAnswerer.h"
#include "OpenChildForm.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "TmplQuery.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

using namespace KTest;

namespace {

TKConnection *g_connection = nullptr; // the test's, for the window below

class TFormFxSavedFilter : public TQueryTemplate
{
    Q_OBJECT
public:
    explicit TFormFxSavedFilter(QWidget *parent = nullptr)
        : TQueryTemplate(parent)
    {
        setObjectName(QStringLiteral("FormFxSavedFilter"));
        setWindowTitle(QStringLiteral("Таблица"));
        qrFx = new TKQuery(this);
        qrFx->setObjectName(QStringLiteral("fx"));
        qrFx->SetConnection(g_connection);
        for (const char *field : { "id", "n", "big", "f", "d", "s", "t", "b", "k" })
            qrFx->AddDataField(QLatin1String(field));
        SetDataSet(qrFx);
        SetBaseSql(QStringLiteral("SELECT * FROM fx"));
        TKDbToolSetup setup;
        setup.StoreInIniFile = true;
        setup.DefaultOrder = QStringLiteral("id");
        SetToolSetup(setup);
        const auto def = [](const char *field, const char *cls, const char *caption) {
            TKDbFilterItemDef d;
            d.FieldName = QLatin1String(field);
            d.ItemClass = QLatin1String(cls);
            d.Caption = QString::fromUtf8(caption);
            return d;
        };
        TKDbFilterItemDef k = def("k", "TKDFListLinkItem", "Должность");
        k.Active = true;
        k.LookupTable = QStringLiteral("lk");
        k.LookupKey = QStringLiteral("id");
        k.LookupFields = QStringLiteral("name");
        k.LookupCaptions = QStringLiteral("Наименование");
        k.DefaultSelection = QStringLiteral("visible=1");
        TKDbFilterItemDef d = def("d", "TKDFDateItem", "Дата");
        d.CompareMode = QStringLiteral("emdPrevMonth");
        SetFilterItems({ def("n", "TKDFIntegerItem", "Число"), def("s", "TKDFStringItem", "Строка"),
            k, d, def("f", "TKDFFloatItem", "Дробное число"),
            def("big", "TKDFInt64Item", "Большое число") });
    }
    TKQuery *qrFx;
};

QList<int> gridIds(TKDataSet *ds)
{
    QList<int> ids;
    const TKField *id = ds->FieldByName(QStringLiteral("id"));
    for (int i = 0; i < ds->RecordCount(); ++i)
        ids << id->ValueAt(i).toInt();
    return ids;
}

// A click on the dialog's tool button of the action.
void clickToolButton(TFormDbFilter *dialog, QAction *action)
{
    dialog->UpdateActions();
    auto *button = qobject_cast<QToolButton *>(dialog->ToolBar->widgetForAction(action));
    QVERIFY(button);
    QVERIFY(button->isEnabled());
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
}

void pressKey(QWidget *target, Qt::Key key)
{
    if (auto *dialog = qobject_cast<TEditorsTemplate *>(target->window()))
        dialog->UpdateActions();
    QApplication::setActiveWindow(target->window());
    target->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(target, key);
}

void clickButtonOf(QMessageBox *box, QMessageBox::StandardButton which)
{
    QVERIFY(box);
    QAbstractButton *button = box->button(which);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TestFilterFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void savedFilterReloadsSameSqlAndRows();
    void hostileFileRefused_data();
    void hostileFileRefused();
    void fileOfAnotherWindowRefused();
    void savingTwiceKeepsOtherKeysAndAsks();
    void damagedFileIsNotOverwritten();
    void dialogActionsAndTexts();
    void storedStateOfTheWindowByItsMenu();

private:
    TFormFxSavedFilter *openWindow();
    TKDbFilter *filterOf(TFormFxSavedFilter *w);
    bool pressF8(TFormFxSavedFilter *w);
    // F8, then the file button of the action with the file answered; the dialog then confirmed
    // (or cancelled), the answers after the file dialog queued by the caller in between.
    void queueFileAction(
        bool save, const QString &path, const std::function<void(TFormDbFilter *)> &before = {});
    QString section(TFormFxSavedFilter *w) { return filterOf(w)->GetSectionName(); }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TKConnection> m_conn;
    std::unique_ptr<TTestMainForm> m_main;
    std::unique_ptr<ModalAnswerer> m_answerer;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_iniFile;
};

void TestFilterFiles::initTestCase()
{
    InstallGridTools();
    m_db = std::make_unique<TestDatabase>();
    QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
    m_conn = OpenConnection(*m_db);
    g_connection = m_conn.get();
    CreateFilterFixture(m_conn.get());
    m_iniFile = GetProgramIniName();
}

void TestFilterFiles::cleanupTestCase()
{
    KDbGridToolFactories() = TKDbGridToolFactories();
    TKDbFilter::SetDialogForm({});
    g_connection = nullptr;
    m_conn.reset();
    m_db.reset();
}

void TestFilterFiles::init()
{
    SetKDFTodayOverride(QDate(2024, 3, 3));
    QFile::remove(m_iniFile);
    m_dir = std::make_unique<QTemporaryDir>();
    m_answerer = std::make_unique<ModalAnswerer>();
}

void TestFilterFiles::cleanup()
{
    if (m_main)
        m_main->CloseAllChildren();
    m_main.reset();
    QCOMPARE(m_answerer->unexpectedCount(), 0);
    m_answerer.reset();
    m_dir.reset();
    ClearKDFTodayOverride();
    QCOMPARE(WaitCount(), 0);
}

TFormFxSavedFilter *TestFilterFiles::openWindow()
{
    if (!m_main)
        m_main = ShowTestMainForm();
    if (!m_main)
        return nullptr;
    return qobject_cast<TFormFxSavedFilter *>(
        OpenChildForm(FormClassOf<TFormFxSavedFilter>(), 0, false, 0));
}

TKDbFilter *TestFilterFiles::filterOf(TFormFxSavedFilter *w)
{
    return dynamic_cast<TKDbFilterTool *>(w->KDbFilter())->Filter();
}

bool TestFilterFiles::pressF8(TFormFxSavedFilter *w)
{
    if (!FocusInMain(m_main.get(), w->DbGrid))
        return false;
    w->UpdateActions();
    if (!w->FilterUser->isEnabled())
        return false;
    QTest::keyClick(w->DbGrid, Qt::Key_F8);
    return m_answerer->waitDone();
}

void TestFilterFiles::queueFileAction(
    bool save, const QString &path, const std::function<void(TFormDbFilter *)> &before)
{
    m_answerer->enqueue([save, before](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        if (before)
            before(dialog);
        clickToolButton(dialog, save ? dialog->SaveToFile : dialog->LoadFromFile);
    });
    m_answerer->enqueue([path](QWidget *modal) {
        auto *files = qobject_cast<QFileDialog *>(modal);
        QVERIFY(files);
        QVERIFY(ModalAnswerer::chooseFile(files, path));
    });
}

// ---- saving and loading
// ------------------------------------------------------------------------------

void TestFilterFiles::savedFilterReloadsSameSqlAndRows()
{
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = filterOf(w);
    // A state of every kind, a hostile string among it.
    auto *s = qobject_cast<TKDFStringItem *>(filter->ItemByField(QStringLiteral("s")));
    s->SetCurActive(true);
    s->SetCurCompareMode(emsLike);
    s->SetCurValue(QStringLiteral(" x'; DROP TABLE fx; -- \\ "));
    s->SetCurOperation(loOr);
    auto *n = qobject_cast<TKDFIntegerItem *>(filter->ItemByField(QStringLiteral("n")));
    n->SetCurActive(true);
    n->SetCurCompareMode(emnBetween);
    n->SetCurValue1(1);
    n->SetCurValue2(3);
    auto *d = qobject_cast<TKDFDateItem *>(filter->ItemByField(QStringLiteral("d")));
    d->SetCurActive(true);
    d->SetCurCompareMode(emdPeriod);
    d->SetCurValue1(QDate(2024, 2, 19));
    d->SetCurValue2(QDate(2024, 3, 3));
    d->SetCurInverted(true);
    auto *f = qobject_cast<TKDFFloatItem *>(filter->ItemByField(QStringLiteral("f")));
    f->SetCurActive(true);
    f->SetCurCompareMode(emnMoreEq);
    f->SetCurValue1(1.25);
    auto *big = qobject_cast<TKDFInt64Item *>(filter->ItemByField(QStringLiteral("big")));
    big->SetCurActive(true);
    big->SetCurCompareMode(emnLess);
    big->SetCurValue2(4294967297LL);
    auto *k = qobject_cast<TKDFListLinkItem *>(filter->ItemByField(QStringLiteral("k")));
    k->SetCurKeys(QStringLiteral("2,3,7"));
    const QString path = m_dir->filePath(QStringLiteral("mine.flt"));
    queueFileAction(true, path);
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QVERIFY(QFile::exists(path));
    const QString where = filter->GetWhere();
    const QString text = filter->GetText();
    const QList<int> rows = gridIds(w->qrFx);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows, idsOfQuery(m_conn.get(), where));
    const QByteArray saved = fileBytes(path);
    const QByteArray header = "[" + section(w).toUtf8() + "]\n";
    QVERIFY2(saved.startsWith(header), saved.constData());
    QVERIFY(saved.contains("KDbFilter_s_ItemClass=TKDFStringItem\n"));

    // Everything back to the defaults in the dialog, then the file loaded there.
    QStringList rowsAfterLoad;
    queueFileAction(false, path, [](TFormDbFilter *dialog) {
        dialog->UpdateActions();
        QTest::mouseClick(dialog->ToolBar->widgetForAction(dialog->ResetAll), Qt::LeftButton);
    });
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        for (int i = 0; i < dialog->ListView->Count(); ++i) {
            QTreeWidgetItem *row = dialog->ListView->Item(i);
            rowsAfterLoad << QStringLiteral("%1|%2|%3")
                                 .arg(dialog->ListView->Checked(row) ? 1 : 0)
                                 .arg(row->text(0), row->text(2));
        }
        pressKey(dialog->ListView, Qt::Key_Return);
    });
    filter->ResetFilter();
    QVERIFY(filter->GetWhere() != where);
    QVERIFY(pressF8(w));
    QCOMPARE(filter->GetWhere(), where);
    QCOMPARE(filter->GetText(), text);
    QCOMPARE(gridIds(w->qrFx), rows);
    QCOMPARE(s->CurValue(), QStringLiteral(" x'; DROP TABLE fx; -- \\ "));
    // The rows show the loaded state.
    QCOMPARE(rowsAfterLoad.size(), 6);
    QCOMPARE(rowsAfterLoad.at(1), QStringLiteral("1|ИЛИ|") + s->GetText());
    QCOMPARE(rowsAfterLoad.at(3), QStringLiteral("1|И|") + d->GetText());
}

void TestFilterFiles::hostileFileRefused_data()
{
    QTest::addColumn<QByteArray>("body"); // the lines after the section header
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown field") << QByteArray("KDbFilter_n_FieldName=zzz\n") << 2
                                   << QStringLiteral("неизвестное поле \"zzz\"");
    QTest::newRow("field name with SQL")
        << QByteArray("KDbFilter_n_Active=1\nKDbFilter_n_FieldName=n) OR (1=1\n") << 3
        << QStringLiteral("неизвестное поле \"n) OR (1=1\"");
    QTest::newRow("item of no field")
        << QByteArray("KDbFilter_n_Active=1\nKDbFilter_evil_FieldName=1;DROP TABLE fx\n"
                      "KDbFilter_evil_Active=1\n")
        << 3 << QStringLiteral("неизвестное поле \"1;DROP TABLE fx\"");
    QTest::newRow("unknown class") << QByteArray("KDbFilter_n_ItemClass=TKDFEvilItem\n") << 2
                                   << QStringLiteral("неизвестный класс элемента фильтра");
    QTest::newRow("class of another item")
        << QByteArray("KDbFilter_n_ItemClass=TKDFStringItem\n") << 2
        << QStringLiteral("не совпадает с классом \"TKDFIntegerItem\"");
    QTest::newRow("mode out of range")
        << QByteArray("KDbFilter_n_Active=1\nKDbFilter_n_CompareMode=7\n") << 3
        << QStringLiteral("режим 7 вне допустимых значений (от 0 до 6)");
    QTest::newRow("negative date mode") << QByteArray("KDbFilter_d_CompareMode=-1\n") << 2
                                        << QStringLiteral("режим -1 вне допустимых значений");
    QTest::newRow("date mode past the anniversaries")
        << QByteArray("KDbFilter_d_CompareMode=35\n") << 2
        << QStringLiteral("режим 35 вне допустимых значений (от 0 до 34)");
    QTest::newRow("anniversary days not offered")
        << QByteArray("KDbFilter_d_CompareMode=34\nKDbFilter_d_AnniversaryDays=45\n") << 3
        << QStringLiteral("число дней \"45\" не равно 7, 30 или 90");
    QTest::newRow("operator out of range") << QByteArray("KDbFilter_s_LogicalOperator=2\n") << 2
                                           << QStringLiteral("режим 2 вне допустимых значений");
    QTest::newRow("number that is not") << QByteArray("KDbFilter_n_Value_1=1 OR 1=1\n") << 2
                                        << QStringLiteral("не является целым числом");
    QTest::newRow("date that is not") << QByteArray("KDbFilter_d_Value_1=2024-02-30\n") << 2
                                      << QStringLiteral("не является датой");
    QTest::newRow("unknown key") << QByteArray("KDbFilter_n_Sql=DROP TABLE fx\n") << 2
                                 << QStringLiteral("неизвестный параметр \"KDbFilter_n_Sql\"");
    QTest::newRow("truncated") << QByteArray("KDbFilter_n_Active=1\nKDbFilter_s_Value_1=ива") << 3
                               << QStringLiteral("файл обрывается на середине строки");
    QTest::newRow("binary junk") << QByteArray(
        "KDbFilter_n_Active=1\n\x7f\x45\x4c\x46\x02\x01\x00\x00\xff\xfe\n", 32)
                                 << 3 << QStringLiteral("недопустимые символы");
    QTest::newRow("invalid UTF-8") << QByteArray("KDbFilter_s_Value_1=\xc3\x28\n") << 2
                                   << QStringLiteral("недопустимые символы");
    QTest::newRow("not a key line")
        << QByteArray("KDbFilter_n_Active\n") << 2 << QStringLiteral("ни заголовком раздела");
    QTest::newRow("open header") << QByteArray("[FILTER_X\n") << 2
                                 << QStringLiteral("заголовок раздела не закрыт");
    QTest::newRow("repeated key") << QByteArray("KDbFilter_n_Active=1\nKDbFilter_n_Active=0\n") << 3
                                  << QStringLiteral("повторяется");
}

void TestFilterFiles::hostileFileRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(int, line);
    QFETCH(QString, reason);
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = filterOf(w);
    const QString where = filter->GetWhere();
    const QList<int> rows = gridIds(w->qrFx);
    const QString path = m_dir->filePath(QStringLiteral("hostile.flt"));
    writeFile(path, "[" + section(w).toUtf8() + "]\n" + body);
    QString message;
    queueFileAction(false, path);
    ReportRecorder reports;
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(reports.visibleCount(), 1);
    message = reports.visible().at(0).ExceptMessage;
    QVERIFY2(
        message.contains(QStringLiteral("Файл фильтра \"%1\", строка %2:").arg(path).arg(line)),
        qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    // Nothing of it was taken.
    QCOMPARE(filter->GetWhere(), where);
    QCOMPARE(gridIds(w->qrFx), rows);
}

void TestFilterFiles::fileOfAnotherWindowRefused()
{
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    const QString path = m_dir->filePath(QStringLiteral("other.flt"));
    writeFile(path, "[FILTER_TFORMOTHER.OTHER]\nKDbFilter_n_Active=1\n");
    QString message;
    queueFileAction(false, path);
    ReportRecorder reports;
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Escape);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(reports.visibleCount(), 1);
    message = reports.visible().at(0).ExceptMessage;
    QVERIFY2(message.contains(QStringLiteral("В файле \"%1\" фильтр \"fx\" не найден!").arg(path)),
        qPrintable(message));
    QFile::remove(path);
    QVERIFY_THROWS_EXCEPTION(EKDbFilterError, filterOf(w)->LoadFromFile(path));
}

void TestFilterFiles::savingTwiceKeepsOtherKeysAndAsks()
{
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    TKDbFilter *filter = filterOf(w);
    const QString path = m_dir->filePath(QStringLiteral("set.flt"));
    // Another window's filter and a key of an item this window no longer has.
    writeFile(path,
        "[FILTER_TFORMOTHER.OTHER]\nKDbFilter_x_Active=1\n\n[" + section(w).toUtf8()
            + "]\nKDbFilter_t_FieldName=t\nKDbFilter_t_Active=1\n");
    filter->ItemByField(QStringLiteral("n"))->SetCurActive(true);
    QString question;
    QStringList buttons;
    queueFileAction(true, path);
    m_answerer->enqueue([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        question = box->text();
        clickButtonOf(box, QMessageBox::No);
    });
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    const QByteArray before = fileBytes(path);
    QVERIFY(pressF8(w));
    QCOMPARE(question,
        QStringLiteral("В файле \"%1\" фильтр \"fx\" уже сохранен!\nЗаменить сохраненный фильтр "
                       "новым?")
            .arg(path));
    QCOMPARE(fileBytes(path), before);

    queueFileAction(true, path);
    m_answerer->enqueue([](QWidget *modal) {
        clickButtonOf(qobject_cast<QMessageBox *>(modal), QMessageBox::Yes);
    });
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    const QByteArray after = fileBytes(path);
    QVERIFY(after.startsWith("[FILTER_TFORMOTHER.OTHER]\nKDbFilter_x_Active=1\n"));
    QVERIFY(after.contains("KDbFilter_t_FieldName=t\nKDbFilter_t_Active=1\n"));
    QVERIFY(after.contains("KDbFilter_n_Active=1\n"));
    // Such a file still loads: the old item's field is a column of the dataset.
    filter->ResetFilter();
    filter->LoadFromFile(path);
    QVERIFY(filter->ItemByField(QStringLiteral("n"))->CurActive());
}

void TestFilterFiles::damagedFileIsNotOverwritten()
{
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    const QString path = m_dir->filePath(QStringLiteral("damaged.flt"));
    const QByteArray damaged("[FILTER_TFORMOTHER.OTHER]\nKDbFilter_x_Active=1\n\x01\x02junk");
    writeFile(path, damaged);
    QString message;
    queueFileAction(true, path);
    ReportRecorder reports;
    m_answerer->enqueue([](QWidget *modal) {
        pressKey(qobject_cast<TFormDbFilter *>(modal)->ListView, Qt::Key_Return);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(reports.visibleCount(), 1);
    message = reports.visible().at(0).ExceptMessage;
    QVERIFY2(message.contains(QStringLiteral("Файл фильтра \"%1\", строка 3:").arg(path)),
        qPrintable(message));
    QCOMPARE(fileBytes(path), damaged);
}

void TestFilterFiles::dialogActionsAndTexts()
{
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    QStringList texts;
    m_answerer->enqueue([&](QWidget *modal) {
        auto *dialog = qobject_cast<TFormDbFilter *>(modal);
        QVERIFY(dialog);
        dialog->UpdateActions();
        for (QAction *a : { dialog->LoadFromFile, dialog->SaveToFile }) {
            auto *button = qobject_cast<QToolButton *>(dialog->ToolBar->widgetForAction(a));
            texts << a->text() << a->toolTip() << (button ? button->text() : QString())
                  << QString::number(a->isEnabled());
        }
        QStringList popup;
        for (QAction *a : dialog->PopupMenu->actions())
            popup << (a->isSeparator() ? QStringLiteral("-") : a->text());
        texts << popup.mid(0, 11).join(QLatin1Char('|'));
        pressKey(dialog->ListView, Qt::Key_Escape);
    });
    QVERIFY(pressF8(w));
    QCOMPARE(texts,
        QStringList({ QStringLiteral("Загрузить из файла"),
            QStringLiteral("Загрузить параметры фильтра из файла"), QStringLiteral("Из файла"),
            QStringLiteral("1"), QStringLiteral("Сохранить в файл"),
            QStringLiteral("Сохранить параметры фильтра в файле"), QStringLiteral("В файл"),
            QStringLiteral("1"),
            QStringLiteral("Очистить|Сброс|Включить все|-|Свойства|-|Загрузить из файла|"
                           "Сохранить в файл|-|Автосохранение состояния|Вызов диалога при "
                           "старте") }));
}

// "Автосохранение состояния" clicked in the dialog's "Сервис" menu: switched off, the window
// opens again with the default filter; switched on, with the filter as it was left.
void TestFilterFiles::storedStateOfTheWindowByItsMenu()
{
    const auto clickRestore = [this](TFormFxSavedFilter *w, bool &before, bool &after) {
        m_answerer->enqueue([&before, &after](QWidget *modal) {
            auto *dialog = qobject_cast<TFormDbFilter *>(modal);
            QVERIFY(dialog);
            dialog->UpdateActions();
            before = dialog->RestoreFilter->isChecked();
            QMenu *menu = dialog->menuService;
            menu->popup(dialog->mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            QTest::mouseClick(
                menu, Qt::LeftButton, {}, menu->actionGeometry(dialog->RestoreFilter).center());
            dialog->UpdateActions();
            after = dialog->RestoreFilter->isChecked();
            pressKey(dialog->ListView, Qt::Key_Return);
        });
        return pressF8(w);
    };
    const auto setN = [](TKDbFilter *filter) {
        auto *n = qobject_cast<TKDFIntegerItem *>(filter->ItemByField(QStringLiteral("n")));
        n->SetCurActive(true);
        n->SetCurCompareMode(emnEqual);
        n->SetCurValue1(3);
    };
    TFormFxSavedFilter *w = openWindow();
    QVERIFY(w);
    const QString defaultWhere = filterOf(w)->GetWhere();
    setN(filterOf(w));
    bool before = false, after = true;
    QVERIFY(clickRestore(w, before, after));
    QCOMPARE(before, true);
    QCOMPARE(after, false);
    m_main->CloseAllChildren();
    w = openWindow();
    QVERIFY(w);
    QVERIFY(!filterOf(w)->Options().testFlag(foStoreItemsState));
    QCOMPARE(filterOf(w)->GetWhere(), defaultWhere);

    setN(filterOf(w));
    QVERIFY(clickRestore(w, before, after));
    QCOMPARE(before, false);
    QCOMPARE(after, true);
    const QString where = filterOf(w)->GetWhere();
    QVERIFY2(where.contains(QStringLiteral("n=3")), qPrintable(where));
    const QList<int> rows = gridIds(w->qrFx);
    m_main->CloseAllChildren();
    w = openWindow();
    QVERIFY(w);
    QVERIFY(filterOf(w)->Options().testFlag(foStoreItemsState));
    QCOMPARE(filterOf(w)->GetWhere(), where);
    QCOMPARE(gridIds(w->qrFx), rows);
    QCOMPARE(rows, idsOfQuery(m_conn.get(), where));
}

KADRIX_DB_TEST_MAIN(TestFilterFiles)
#include "tst_filterfiles.moc"
