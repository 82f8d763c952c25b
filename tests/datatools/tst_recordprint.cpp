// The record print over the employees register on each backend: the question about the hidden
// columns, the text of an employee (captions underlined, values bold, empty values left out,
// dates as the grid shows them), saving as RTF, plain text and PDF read back by programs of their
// own (unrtf, pdftotext, pdffonts), printing through the preview, and the window's picture.

#include "GridTestKit.h"
#include "PersonnelTestKit.h"

#include "DataToolsLayer.h"
#include "FormEmployees.h"
#include "KDataSet.h"
#include "KDbGrids.h"
#include "KField.h"
#include "KelListView.h"
#include "OpenChildForm.h"
#include "PrintRecord.h"
#include "SqlHelpers.h"
#include "TestSupport.h"
#include "ToolsLayer.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

using KTest::ModalAnswerer;

namespace {

// One team, post, category and status; employee 1 with values in most columns (some of them
// hidden in the grid, one with the characters RTF escapes), employee 2 with the required ones.
void FillRegister(TKConnection *c)
{
    for (const char *sql : {
             "INSERT INTO posts (id, name) VALUES (1, 'Монтажник')",
             "INSERT INTO categories (id, name, visible, cell_color, font_color, font_style) "
             "VALUES (1, 'Основной состав', 1, -1, -1, -1)",
             "INSERT INTO states (id, name, cell_color, font_color, font_style) VALUES "
             "(1, 'Работает', -1, -1, -1)",
             "INSERT INTO teams (id, owner_id, name) VALUES (1, 0, 'Монтаж')",
         })
        c->Execute(QString::fromUtf8(sql), 30);
    c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, citizens, "
                              "id_categories, id_posts, id_states, phone_1, comments_hrm, notes) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        30,
        { 1, 1, QStringLiteral("Иванова Мария Петровна"), QDate(1980, 5, 1),
            QStringLiteral("Россия"), 1, 1, 1, QStringLiteral("9001234567"),
            QStringLiteral("Ответственная, ёмкие отчёты"),
            QStringLiteral("Скобки {} и \\ обратная черта") });
    c->Execute(QStringLiteral("INSERT INTO employees (id, id_teams, fio, birthday, "
                              "id_categories, id_posts) VALUES (2, 1, ?, ?, 1, 1)"),
        30, { QStringLiteral("Петров Пётр"), QDate(1990, 1, 30) });
}

// The paragraphs of the editor: "u:" before an underlined one, "b:" before a bold one.
QStringList Paragraphs(const QTextDocument *document)
{
    QStringList list;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString prefix;
        auto it = block.begin();
        if (!it.atEnd()) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.fontUnderline())
                prefix = QStringLiteral("u:");
            else if (format.fontWeight() >= QFont::Bold)
                prefix = QStringLiteral("b:");
        }
        list << prefix + block.text();
    }
    return list;
}

// The blocks of the employee as the register shows it (its visible columns, in field order).
QStringList VisibleBlocks(int age)
{
    return { "u:Номер бригады:", "b:1", "", "u:Фамилия Имя Отчество:", "b:Иванова Мария Петровна",
        "", "u:Дата рождения:", "b:01.05.1980", "", "u:Телефон 1:", "b:9001234567", "",
        "u:Дополнительные сведения:", "b:Скобки {} и \\ обратная черта", "", "u:Номер:", "b:1", "",
        "u:Возраст:", QStringLiteral("b:%1").arg(age), "", "u:Категория:", "b:Основной состав", "",
        "u:Должность:", "b:Монтажник", "", "u:Статус:", "b:Работает", "" };
}

int AgeOn(const QDate &birthday, const QDate &today)
{
    int age = today.year() - birthday.year();
    if (today < birthday.addYears(age))
        --age;
    return age;
}

QString Run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of an HTML page as a reader sees it (entities decoded, tags gone).
QString HtmlText(const QString &html)
{
    QTextDocument page;
    page.setHtml(html);
    return page.toPlainText();
}

// Chooses the file type in the dialog's type list with the keys a person uses, then the file.
bool ChooseFileOfType(QFileDialog *dialog, int typeIndex, const QString &path)
{
    auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
    if (!types)
        return false;
    types->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(types, Qt::Key_Home);
    for (int i = 0; i < typeIndex; ++i)
        QTest::keyClick(types, Qt::Key_Down);
    if (types->currentIndex() != typeIndex)
        return false;
    return ModalAnswerer::chooseFile(dialog, path);
}

// In the printer dialog: the printer "to a PDF file" chosen from the list with the keys, the
// file name typed, then "Print" pressed.
bool PrintToFile(QWidget *modal, const QString &path)
{
    auto *printers = modal->findChild<QComboBox *>(QStringLiteral("printers"));
    auto *name = modal->findChild<QLineEdit *>(QStringLiteral("filename"));
    if (!printers || !name) {
        modal->close();
        return false;
    }
    const QString toFile = QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
    const int target = printers->findText(toFile);
    if (target < 0) {
        modal->close();
        return false;
    }
    printers->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(printers, Qt::Key_Home);
    while (printers->currentIndex() < target)
        QTest::keyClick(printers, Qt::Key_Down);
    name->setFocus(Qt::OtherFocusReason);
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Delete);
    QTest::keyClicks(name, path);
    auto *buttons = modal->findChild<QDialogButtonBox *>();
    QPushButton *ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    if (!ok) {
        modal->close();
        return false;
    }
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
    return true;
}

ModalAnswerer::Action SaveAs(int typeIndex, const QString &path)
{
    return [typeIndex, path](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        QVERIFY(ChooseFileOfType(dialog, typeIndex, path));
    };
}

void ClickButton(QPushButton *button)
{
    QVERIFY(button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

} // namespace

class TestRecordPrint : public QObject
{
    Q_OBJECT

    std::unique_ptr<KTest::TempProgramFolder> m_folder;
    std::unique_ptr<KTest::TestDatabase> m_db;
    std::unique_ptr<KTest::SignedInData> m_data;
    std::unique_ptr<KTest::TTestMainForm> m_main;
    std::unique_ptr<QTemporaryDir> m_out;

    TKConnection *conn() const { return m_data->Connection(); }

    bool start()
    {
        m_data = std::make_unique<KTest::SignedInData>();
        if (!m_data->open(*m_db, true))
            return false;
        FillRegister(conn());
        m_data->addUser(10, QStringLiteral("clerk"), urAdministrator, QStringLiteral("Gh7pQw2xZ"));
        return m_data->signIn(QStringLiteral("clerk"), QStringLiteral("Gh7pQw2xZ"));
    }

    TFormEmployees *openRegister()
    {
        auto *w = qobject_cast<TFormEmployees *>(
            OpenChildForm(FormClassOf<TFormEmployees>(), 0, true, 0));
        if (w)
            w->Employees->Locate(QStringLiteral("id"), 1);
        return w;
    }

    // "Печать записи" from the keyboard in the focused grid of the register.
    void printFromRegister(TFormEmployees *w)
    {
        QVERIFY(KTest::FocusInMain(m_main.get(), w->DbGrid));
        w->UpdateActions();
        QVERIFY(w->CreateDynamicReport->isEnabled());
        QTest::keyClick(w->DbGrid, Qt::Key_R, Qt::ControlModifier);
    }

    // The print window over employee 1, shown (not modal), with every column or the visible.
    std::unique_ptr<TFormPrintRecord> printWindow(TFormEmployees *w, bool allFields)
    {
        auto form = std::make_unique<TFormPrintRecord>(m_main.get());
        form->CreateForm();
        form->FillFromRecord(w->Employees, allFields);
        form->show();
        QApplication::setActiveWindow(form.get());
        return form;
    }

    QString outFile(const QString &name) const { return m_out->filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        InstallGridTools();
        InstallDataTools();
    }

    void init()
    {
        m_folder = std::make_unique<KTest::TempProgramFolder>();
        m_out = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<KTest::TestDatabase>();
        QVERIFY2(m_db->isValid(), qPrintable(m_db->error()));
        m_main = KTest::ShowTestMainForm();
        QVERIFY(m_main);
        QVERIFY(start());
    }

    void cleanup()
    {
        if (m_main)
            m_main->CloseAllChildren();
        m_main.reset();
        m_data.reset();
        m_db.reset();
        m_out.reset();
        m_folder.reset();
        QCOMPARE(WaitCount(), 0);
    }

    // Given the question about the hidden columns, Cancel shows nothing; No prints the columns
    // the register shows, Yes also those it hides; each value under its caption, dates as shown.
    void questionDecidesTheColumns_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(QMessageBox::Cancel);
        QTest::newRow("no: the visible columns") << int(QMessageBox::No);
        QTest::newRow("yes: every column") << int(QMessageBox::Yes);
    }
    void questionDecidesTheColumns()
    {
        QFETCH(int, answer);
        KTest::ReportRecorder reports;
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        ModalAnswerer answers;
        answers.press(QMessageBox::StandardButton(answer));
        QStringList text;
        QString title;
        bool editorFocused = false;
        bool caretAtStart = false;
        if (answer != QMessageBox::Cancel) {
            answers.enqueue([&](QWidget *modal) {
                auto *form = qobject_cast<TFormPrintRecord *>(modal);
                QVERIFY(form);
                title = form->windowTitle();
                editorFocused = form->focusWidget() == form->RichEdit;
                caretAtStart = form->RichEdit->textCursor().position() == 0;
                text = Paragraphs(form->RichEdit->document());
                ClickButton(form->CancelBtn);
            });
        }
        printFromRegister(w);
        QVERIFY(answers.waitDone());
        QCOMPARE(answers.unexpectedCount(), 0);
        const ModalAnswerer::Seen &question = answers.seen().at(0);
        QCOMPARE(question.title, QStringLiteral("Подтверждение"));
        QCOMPARE(question.text,
            QStringLiteral("Вывести содержимое всех стролбцов таблицы, включая невидимые?"));
        QCOMPARE(question.icon, QMessageBox::Question);
        QCOMPARE(question.defaultButton, QStringLiteral("Нет"));
        QCOMPARE(question.buttons.size(), 3);
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(answers.seen().size(), 1);
            return;
        }
        QCOMPARE(title, QStringLiteral("Экспорт / печать записи"));
        QVERIFY(editorFocused);
        QVERIFY(caretAtStart);
        const QStringList visible = VisibleBlocks(AgeOn(QDate(1980, 5, 1), QDate::currentDate()));
        if (answer == QMessageBox::No) {
            QCOMPARE(text, visible);
        } else {
            // The hidden columns come too, in their place among the others.
            for (const QString &block : visible)
                QVERIFY2(text.contains(block), qPrintable(block));
            const qsizetype citizens = text.indexOf(QStringLiteral("u:Гражданство:"));
            QVERIFY(citizens > text.indexOf(QStringLiteral("u:Дата рождения:")));
            QCOMPARE(text.at(citizens + 1), QStringLiteral("b:Россия"));
            const qsizetype comment
                = text.indexOf(QStringLiteral("u:Комментарий от менеджера по подбору персонала:"));
            QVERIFY(comment > citizens);
            QCOMPARE(text.at(comment + 1), QStringLiteral("b:Ответственная, ёмкие отчёты"));
            QCOMPARE(text.at(text.indexOf(QStringLiteral("u:Категория [#]:")) + 1),
                QStringLiteral("b:1"));
            QVERIFY(text.size() > visible.size());
        }
        // Empty values have no block: employee 1 has no second phone and no passport.
        QVERIFY(!text.contains(QStringLiteral("u:Телефон 2:")));
        QVERIFY(!text.contains(QStringLiteral("u:Серия и номер:")));
        QCOMPARE(reports.count(), 0);
    }

    // Given a record whose fields are all empty or large objects, the text is empty and the
    // window still opens.
    void emptyRecordGivesAnEmptyText()
    {
        conn()->Execute(QStringLiteral("CREATE TABLE blobs (id INTEGER, name VARCHAR(20), "
                                       "data %1)")
                            .arg(conn()->Backend() == TDbBackend::PostgreSQL ? "BYTEA" : "BLOB"),
            30);
        conn()->Execute(QStringLiteral("INSERT INTO blobs (id, name, data) VALUES (NULL, NULL, ?)"),
            30, { QByteArray("\x01\x02", 2) });
        TKQuery *q = OpenQuery(conn(), QStringLiteral("SELECT * FROM blobs"), 30);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        answers.press(QMessageBox::Yes);
        QString text = QStringLiteral("<no window>");
        answers.enqueue([&text](QWidget *modal) {
            auto *form = qobject_cast<TFormPrintRecord *>(modal);
            QVERIFY(form);
            text = form->RichEdit->toPlainText();
            ClickButton(form->CancelBtn);
        });
        ShowRecordPrint(q);
        QVERIFY(answers.waitDone());
        FreeQuery(q);
        QCOMPARE(text, QString());
        QCOMPARE(reports.count(), 0);
    }

    // Given the text of an employee (with a line the user typed), each save writes what the
    // chosen type says: RTF with the captions underlined and the values bold, plain UTF-8 lines,
    // a PDF with its fonts inside; an RTF saved after the text file is formatted again.
    void savedFilesHoldTheText()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        std::unique_ptr<TFormPrintRecord> form = printWindow(w, false);
        QTextEdit *edit = form->RichEdit;
        QCOMPARE(form->focusWidget(), static_cast<QWidget *>(edit));
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        ModalAnswerer::typeText(edit, QStringLiteral("Проверено: ёж"));
        KTest::ReportRecorder reports;
        ModalAnswerer answers;

        const QString rtf = outFile(QStringLiteral("запись.rtf"));
        answers.enqueue(SaveAs(0, rtf));
        ClickButton(form->SaveBtn);
        QVERIFY(answers.waitDone());
        const QString html = Run(QStringLiteral("unrtf"), { QStringLiteral("--html"), rtf });
        for (const QString &caption : { QStringLiteral("Фамилия Имя Отчество:"),
                 QStringLiteral("Дата рождения:"), QStringLiteral("Дополнительные сведения:") })
            QVERIFY2(HtmlText(html).contains(caption), qPrintable(html));
        QVERIFY2(html.contains(QRegularExpression(QStringLiteral("<u>[^<]*&#1060;&#1072;"))),
            qPrintable(html)); // "Фа" of the caption, underlined
        const QString rtfText = HtmlText(html);
        for (const QString &value :
            { QStringLiteral("Иванова Мария Петровна"), QStringLiteral("01.05.1980"),
                QStringLiteral("Скобки {} и \\ обратная черта"), QStringLiteral("Проверено: ёж") })
            QVERIFY2(rtfText.contains(value), qPrintable(rtfText));
        QVERIFY2(html.contains(QRegularExpression(QStringLiteral("<b>[^<]*&#1048;&#1074;"))),
            qPrintable(html)); // "Ив" of the name, bold
        // Cyrillic goes as Unicode escapes, never as bytes a reader must guess the code page of.
        QFile raw(rtf);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray rtfBytes = raw.readAll();
        QVERIFY(rtfBytes.contains("\\u1048"));
        for (char byte : rtfBytes)
            QVERIFY(uchar(byte) < 0x80);

        const QString txt = outFile(QStringLiteral("запись.txt"));
        answers.enqueue(SaveAs(1, txt));
        ClickButton(form->SaveBtn);
        QVERIFY(answers.waitDone());
        QFile plain(txt);
        QVERIFY(plain.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(plain.readAll()).split(u'\n');
        QCOMPARE(lines.mid(0, 9),
            (QStringList { "Номер бригады:", "1", "", "Фамилия Имя Отчество:",
                "Иванова Мария Петровна", "", "Дата рождения:", "01.05.1980", "" }));
        QVERIFY(lines.contains(QStringLiteral("Проверено: ёж")));

        const QString again = outFile(QStringLiteral("снова.rtf"));
        answers.enqueue(SaveAs(0, again));
        ClickButton(form->SaveBtn);
        QVERIFY(answers.waitDone());
        const QString htmlAgain = Run(QStringLiteral("unrtf"), { QStringLiteral("--html"), again });
        QVERIFY(htmlAgain.contains(QStringLiteral("<u>")));
        QVERIFY(htmlAgain.contains(QStringLiteral("<b>")));

        const QString pdf = outFile(QStringLiteral("запись.pdf"));
        answers.enqueue(SaveAs(2, pdf));
        ClickButton(form->SaveBtn);
        QVERIFY(answers.waitDone());
        const QString pdfText = Run(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") });
        for (const QString &line :
            { QStringLiteral("Фамилия Имя Отчество:"), QStringLiteral("Иванова Мария Петровна"),
                QStringLiteral("Дата рождения:"), QStringLiteral("01.05.1980"),
                QStringLiteral("Скобки {} и \\ обратная черта"), QStringLiteral("Проверено: ёж") })
            QVERIFY2(pdfText.contains(line), qPrintable(pdfText));
        const QStringList fonts = Run(QStringLiteral("pdffonts"), { pdf }).split(u'\n');
        QVERIFY2(fonts.size() > 3, qPrintable(fonts.join(u'\n')));
        for (const QString &font : fonts.mid(2)) {
            if (font.trimmed().isEmpty())
                continue;
            // columns: name type encoding emb sub uni object ID
            const QStringList columns = font.split(QRegularExpression(QStringLiteral("\\s+")));
            QVERIFY2(columns.size() >= 7 && columns.at(columns.size() - 5) == u"yes",
                qPrintable(fonts.join(u'\n')));
        }
        const QString info = Run(QStringLiteral("pdfinfo"), { pdf });
        QVERIFY2(info.contains(QStringLiteral("Экспорт / печать записи")), qPrintable(info));
        QCOMPARE(reports.count(), 0);

        // One page of the PDF as a picture, to be looked at.
        const QString page = m_folder->filePath(QStringLiteral("recordprint-page"));
        Run(QStringLiteral("pdftoppm"),
            { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                QStringLiteral("-singlefile"), pdf, page });
        QImage picture(page + QStringLiteral(".png"));
        QVERIFY(!picture.isNull());
        QVERIFY(KTest::SaveScreenshot(
            picture, m_folder->path(), QStringLiteral("recordprint-page.png")));
    }

    // Given the print window, "Печать" shows the preview of the text and leaves the window
    // open; closing the preview prints nothing, its print button prints the pages with the
    // window's caption as the job's title.
    void printGoesThroughThePreview()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        std::unique_ptr<TFormPrintRecord> form = printWindow(w, false);
        QCOMPARE(form->OkBtn->text(), QStringLiteral("Печать"));
        QCOMPARE(form->OkBtn->toolTip(), QStringLiteral("Печать отчета"));
        QCOMPARE(form->SaveBtn->text(), QStringLiteral("Сохранить"));
        QCOMPARE(form->CancelBtn->text(), QStringLiteral("Закрыть"));
        QVERIFY(form->OkBtn->x() < form->SaveBtn->x());
        QVERIFY(form->SaveBtn->x() < form->CancelBtn->x());
        KTest::ReportRecorder reports;
        ModalAnswerer answers;

        bool previewed = false;
        answers.enqueue([&previewed](QWidget *modal) {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(modal);
            QVERIFY(preview);
            previewed = preview->windowTitle().contains(QStringLiteral("Экспорт / печать записи"));
            preview->reject();
        });
        ClickButton(form->OkBtn);
        QVERIFY(answers.waitDone());
        QVERIFY(previewed);
        QVERIFY(form->isVisible());

        const QString printed = outFile(QStringLiteral("printed.pdf"));
        answers.enqueue([](QWidget *modal) {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(modal);
            QVERIFY(preview);
            // The print button of the preview's tool bar, pressed once the preview waits.
            auto *bar = preview->findChild<QToolBar *>();
            QVERIFY(bar);
            const QString caption = QCoreApplication::translate("QPrintPreviewDialog", "Print");
            QWidget *button = nullptr;
            for (QAction *a : bar->actions()) {
                if (a->text() == caption)
                    button = bar->widgetForAction(a);
            }
            QVERIFY(button);
            QTimer::singleShot(0, button, [button] {
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            });
        });
        answers.enqueue([printed](QWidget *modal) { QVERIFY(PrintToFile(modal, printed)); });
        ClickButton(form->OkBtn);
        QVERIFY(answers.waitDone());
        QVERIFY(form->isVisible());
        const QString text = Run(QStringLiteral("pdftotext"),
            { QStringLiteral("-enc"), QStringLiteral("UTF-8"), printed, QStringLiteral("-") });
        QVERIFY2(text.contains(QStringLiteral("Иванова Мария Петровна")), qPrintable(text));
        const QString info = Run(QStringLiteral("pdfinfo"), { printed });
        QVERIFY2(info.contains(QStringLiteral("Экспорт / печать записи")), qPrintable(info));
        QCOMPARE(reports.count(), 0);
    }

    // Given list rows, each prints the texts it has under its columns' captions: an empty text
    // is left out (an empty caption too), a row with fewer sub-items than columns stops there.
    // Without a row the failure is reported and the window still opens, empty.
    void listRowPrintsTheTextsItHas_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("subItems");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("every column") << "Первый" << QStringList { "x", "", "z" }
                                      << QStringList { "u:Имя:", "b:Первый", "", "u:Размер:", "b:x",
                                             "", "u:Тип:", "b:z", "" };
        QTest::newRow("empty caption")
            << "" << QStringList { "y" } << QStringList { "u:Размер:", "b:y", "" };
        QTest::newRow("fewer sub-items")
            << "Третий" << QStringList {} << QStringList { "u:Имя:", "b:Третий", "" };
    }
    void listRowPrintsTheTextsItHas()
    {
        QFETCH(QString, caption);
        QFETCH(QStringList, subItems);
        QFETCH(QStringList, expected);
        TKSortListView list;
        list.setHeaderLabels({ "Имя", "Размер", "Дата", "Тип" });
        QTreeWidgetItem *row = list.AddItem(caption, subItems, 1);
        KTest::ReportRecorder reports;
        ModalAnswerer answers;
        QStringList text;
        answers.enqueue([&text](QWidget *modal) {
            auto *form = qobject_cast<TFormPrintRecord *>(modal);
            QVERIFY(form);
            text = Paragraphs(form->RichEdit->document());
            ClickButton(form->CancelBtn);
        });
        ShowListItemPrint(row);
        QVERIFY(answers.waitDone());
        QCOMPARE(text, expected);
        QCOMPARE(reports.count(), 0);

        answers.enqueue([&text](QWidget *modal) {
            auto *form = qobject_cast<TFormPrintRecord *>(modal);
            QVERIFY(form);
            text = QStringList { form->RichEdit->toPlainText() };
            ClickButton(form->CancelBtn);
        });
        ShowListItemPrint(nullptr);
        QVERIFY(answers.waitDone());
        QCOMPARE(text, QStringList { QString() });
        QCOMPARE(reports.descriptions(),
            QStringList { QStringLiteral("Ошибка генерация отчета для текущей записи!") });
        QCOMPARE(reports.all().at(0).ExceptMessage,
            QStringLiteral("Не выбран объект для выполнения операции!"));
    }

    // The editor's pop-up menu copies: "Копировать" (disabled without a selection), a separator,
    // "Выделить все".
    void popupMenuCopiesTheText()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        std::unique_ptr<TFormPrintRecord> form = printWindow(w, false);
        QMenu *menu = form->PopupMenu;
        // A right click: the press, then the context-menu event the window system sends.
        const auto openMenu = [&] {
            QWidget *port = form->RichEdit->viewport();
            const QPoint at(40, 40);
            QTest::mousePress(port, Qt::RightButton, Qt::NoModifier, at);
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, port->mapToGlobal(at));
            QApplication::sendEvent(port, &event);
            QTest::mouseRelease(port, Qt::RightButton, Qt::NoModifier, at);
            QVERIFY(menu->isVisible());
        };
        openMenu();
        const QList<QAction *> items = menu->actions();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0)->text(), QStringLiteral("Копировать"));
        QCOMPARE(items.at(0)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(items.at(0)->toolTip(), QStringLiteral("Копировать в буфер обмена"));
        QVERIFY(items.at(1)->isSeparator());
        QCOMPARE(items.at(2)->text(), QStringLiteral("Выделить все"));
        QCOMPARE(items.at(2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(items.at(2)->toolTip(), QStringLiteral("Выделить весь документ"));
        QVERIFY(!items.at(0)->isEnabled());
        QTest::mouseClick(
            menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(items.at(2)).center());
        QVERIFY(form->RichEdit->textCursor().hasSelection());
        openMenu();
        QVERIFY(items.at(0)->isEnabled());
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(
            menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(items.at(0)).center());
        QVERIFY2(
            QGuiApplication::clipboard()->text().contains(QStringLiteral("Иванова Мария Петровна")),
            qPrintable(QGuiApplication::clipboard()->text()));
    }

    void screenshotOfTheWindow()
    {
        TFormEmployees *w = openRegister();
        QVERIFY(w);
        std::unique_ptr<TFormPrintRecord> form = printWindow(w, false);
        QCoreApplication::processEvents();
        QVERIFY(KTest::SaveScreenshot(
            form->grab().toImage(), m_folder->path(), QStringLiteral("recordprint.png")));
    }
};

KADRIX_DB_TEST_MAIN(TestRecordPrint)
#include "tst_recordprint.moc"
