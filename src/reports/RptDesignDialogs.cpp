/*
 * Builds three editing windows for a report: one for the text of an object and two that edit lists
 * as table rows. The constructors fill the widgets from the values passed in, and Text(),
 * Parameters() and Variables() rebuild the result from the widgets at each call, so the widgets
 * hold the only working copy. CheckDialogValues() validates that rebuilt result by compiling its
 * expressions; at the first problem it shows a message, moves the user to the place and returns
 * false, and otherwise it hands over to the base class.
 */
#include "RptDesignDialogs.h"

#include "MessageBoxes.h"
#include "RptExpr.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The position in this list is the number of the parameter type: addRow() casts the type to a
// combo index and Parameters() casts the index back. Reordering the names would therefore give
// parameters another type, and a sixth name would also need the upper bound 4 in Parameters()
// raised.
const QStringList kTypeNames { QStringLiteral("Текст"), QStringLiteral("Целое число"),
    QStringLiteral("Число"), QStringLiteral("Дата"), QStringLiteral("Да или нет") };

// Compiles the expression only to see whether it throws; the compiled result is dropped. Returns
// the error's message, or an empty string when there is nothing to report.
QString expressionProblem(const QString &text)
{
    // Blank text counts as no problem, which lets a parameter have no default. A caller that
    // requires an expression has to test for emptiness itself, as the variables dialog does.
    if (text.trimmed().isEmpty())
        return QString();
    TRptSyntaxResolver resolver;
    try {
        TRptExpression::Compile(text, resolver);
    } catch (const ERptError &e) {
        return e.message();
    }
    return QString();
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons inside a QDialog are auto-default, so without this Enter in a field could press
    // one of these instead of the dialog's own default button.
    b->setAutoDefault(false);
    return b;
}

} // namespace

bool RptValidName(const QString &name)
{
    // One leading letter or underscore plus up to 63 more characters gives the limit of 64. An
    // empty name fails because the first character is required. The pattern is static, so it is
    // built once, at the first call.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    return rule.match(name).hasMatch();
}

// ---- the text ----------------------------------------------------------------------------------

TFormRptTextEdit::TFormRptTextEdit(const QString &text, const QStringList &names, QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormRptTextEdit"));
    setWindowTitle(QStringLiteral("Текст объекта"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->addWidget(new QLabel(
        QStringLiteral("Выражения пишутся в квадратных скобках, например [employees.\"fio\"]; "
                       "двойной щелчок по имени справа вставляет его в текст."),
        ClientArea()));
    auto *split = new QSplitter(Qt::Horizontal, ClientArea());
    Editor = new QPlainTextEdit(split);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setPlainText(text);
    // Tab moves on to the next widget instead of putting a tab character into the text.
    Editor->setTabChangesFocus(true);
    Names = new QListWidget(split);
    Names->setObjectName(QStringLiteral("Names"));
    Names->addItems(names);
    // Spare width is shared 3 to 2 between the editor and the list of names.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    auto *row = new QHBoxLayout;
    CheckButton = button(ClientArea(), "CheckButton", QStringLiteral("Проверить"));
    row->addWidget(CheckButton);
    row->addStretch(1);
    layout->addLayout(row);
    connect(Names, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        // Goes in at the cursor and replaces selected text, if there is some. The double-click
        // left the focus in the list, so it is given back to the editor for typing to go on.
        Editor->insertPlainText(item->text());
        Editor->setFocus();
    });
    connect(CheckButton, &QPushButton::clicked, this, [this] {
        const QString message = problems();
        if (message.isEmpty())
            InfoBox(QStringLiteral("Ошибок в выражениях текста не найдено."));
        else
            NoteBox(message);
    });
    resize(720, 420);
}

TFormRptTextEdit::~TFormRptTextEdit() = default;

QString TFormRptTextEdit::Text() const
{
    return Editor->toPlainText();
}

// Compiles the text as it stands in the editor now. Both the check button and CheckDialogValues()
// use it, so they give the same verdict on the same text.
QString TFormRptTextEdit::problems() const
{
    TRptSyntaxResolver resolver;
    try {
        TRptTextTemplate::Compile(Text(), resolver);
    } catch (const ERptError &e) {
        return e.message();
    }
    return QString();
}

bool TFormRptTextEdit::CheckDialogValues()
{
    const QString message = problems();
    if (!message.isEmpty()) {
        NoteBox(message);
        Editor->setFocus();
        return false;
    }
    return TDialogTemplate::CheckDialogValues();
}

// ---- parameters --------------------------------------------------------------------------------

TFormRptParamsEdit::TFormRptParamsEdit(const QList<TRptParameter> &parameters, QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormRptParamsEdit"));
    setWindowTitle(QStringLiteral("Параметры отчета"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->addWidget(new QLabel(QStringLiteral("Значения, которые отчет спрашивает перед "
                                                "подготовкой; в выражениях — по имени."),
        ClientArea()));
    // The column numbers are used as literals in the code below: 0 name, 1 caption, 2 type, 3
    // default value. Moving a column means changing addRow(), Parameters() and the cells chosen in
    // CheckDialogValues().
    Table = new QTableWidget(0, 4, ClientArea());
    Table->setObjectName(QStringLiteral("Table"));
    Table->setHorizontalHeaderLabels({ QStringLiteral("Имя"), QStringLiteral("Заголовок"),
        QStringLiteral("Тип"), QStringLiteral("Значение по умолчанию") });
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->verticalHeader()->hide();
    layout->addWidget(Table, 1);
    auto *row = new QHBoxLayout;
    AddButton = button(ClientArea(), "AddButton", QStringLiteral("Добавить"));
    RemoveButton = button(ClientArea(), "RemoveButton", QStringLiteral("Удалить"));
    row->addWidget(AddButton);
    row->addWidget(RemoveButton);
    row->addStretch(1);
    layout->addLayout(row);
    for (const TRptParameter &p : parameters)
        addRow(p);
    connect(AddButton, &QPushButton::clicked, this, [this] {
        TRptParameter p;
        // The number comes from the row count before the row is added: with two rows present the
        // new one is Param3.
        p.Name = QStringLiteral("Param%1").arg(Table->rowCount() + 1);
        p.Caption = QStringLiteral("Параметр %1").arg(Table->rowCount() + 1);
        addRow(p);
        Table->setCurrentCell(Table->rowCount() - 1, 0);
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 while no cell is current, and then nothing is removed.
        if (Table->currentRow() >= 0)
            Table->removeRow(Table->currentRow());
    });
    resize(680, 360);
}

TFormRptParamsEdit::~TFormRptParamsEdit() = default;

void TFormRptParamsEdit::addRow(const TRptParameter &p)
{
    const int r = Table->rowCount();
    Table->insertRow(r);
    Table->setItem(r, 0, new QTableWidgetItem(p.Name));
    Table->setItem(r, 1, new QTableWidgetItem(p.Caption));
    // The type is a widget laid over the cell, not a table item, so it has to be read back with
    // cellWidget() and not item(). The table takes ownership of it and of the items.
    auto *type = new QComboBox(Table);
    type->addItems(kTypeNames);
    type->setCurrentIndex(int(p.Type));
    Table->setCellWidget(r, 2, type);
    Table->setItem(r, 3, new QTableWidgetItem(p.Default));
}

// Adds one entry for each table row and skips none, even a blank one, so an index in the list is
// also the row number. CheckDialogValues() relies on this to find the faulty cell.
QList<TRptParameter> TFormRptParamsEdit::Parameters() const
{
    QList<TRptParameter> list;
    for (int r = 0; r < Table->rowCount(); ++r) {
        TRptParameter p;
        // item() returns null for a cell that has no item; such a cell reads as an empty string.
        p.Name = Table->item(r, 0) ? Table->item(r, 0)->text().trimmed() : QString();
        p.Caption = Table->item(r, 1) ? Table->item(r, 1)->text().trimmed() : QString();
        if (auto *type = qobject_cast<QComboBox *>(Table->cellWidget(r, 2)))
            p.Type = TRptParamType(qBound(0, type->currentIndex(), 4));
        p.Default = Table->item(r, 3) ? Table->item(r, 3)->text().trimmed() : QString();
        list << p;
    }
    return list;
}

bool TFormRptParamsEdit::CheckDialogValues()
{
    // Holds the names met so far in upper case, so names that differ only in case count as
    // duplicates: after "Total", "TOTAL" is refused.
    QSet<QString> seen;
    const QList<TRptParameter> list = Parameters();
    for (int r = 0; r < list.size(); ++r) {
        const TRptParameter &p = list.at(r);
        // The name is checked before the default, so the message about the default can quote a
        // valid name.
        if (!RptValidName(p.Name) || seen.contains(p.Name.toUpper())) {
            NoteBox(
                QStringLiteral("Имя параметра \"%1\" недопустимо или повторяется!").arg(p.Name));
            Table->setCurrentCell(r, 0);
            return false;
        }
        seen.insert(p.Name.toUpper());
        const QString problem = expressionProblem(p.Default);
        if (!problem.isEmpty()) {
            NoteBox(QStringLiteral("Параметр \"%1\": %2").arg(p.Name, problem));
            Table->setCurrentCell(r, 3);
            return false;
        }
    }
    return TDialogTemplate::CheckDialogValues();
}

// ---- variables ---------------------------------------------------------------------------------

TFormRptVariablesEdit::TFormRptVariablesEdit(const QList<TRptVariable> &variables, QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormRptVariablesEdit"));
    setWindowTitle(QStringLiteral("Переменные отчета"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->addWidget(new QLabel(
        QStringLiteral("Именованные выражения; в других выражениях — по имени."), ClientArea()));
    Table = new QTableWidget(0, 2, ClientArea());
    Table->setObjectName(QStringLiteral("Table"));
    Table->setHorizontalHeaderLabels({ QStringLiteral("Имя"), QStringLiteral("Выражение") });
    Table->horizontalHeader()->setStretchLastSection(true);
    Table->verticalHeader()->hide();
    layout->addWidget(Table, 1);
    auto *row = new QHBoxLayout;
    AddButton = button(ClientArea(), "AddButton", QStringLiteral("Добавить"));
    RemoveButton = button(ClientArea(), "RemoveButton", QStringLiteral("Удалить"));
    row->addWidget(AddButton);
    row->addWidget(RemoveButton);
    row->addStretch(1);
    layout->addLayout(row);
    for (const TRptVariable &v : variables)
        addRow(v);
    connect(AddButton, &QPushButton::clicked, this, [this] {
        // The new row starts with an expression that is not empty, since CheckDialogValues()
        // refuses a variable without one.
        addRow({ QStringLiteral("Var%1").arg(Table->rowCount() + 1), QStringLiteral("''") });
        Table->setCurrentCell(Table->rowCount() - 1, 0);
    });
    connect(RemoveButton, &QPushButton::clicked, this, [this] {
        if (Table->currentRow() >= 0)
            Table->removeRow(Table->currentRow());
    });
    resize(600, 320);
}

TFormRptVariablesEdit::~TFormRptVariablesEdit() = default;

void TFormRptVariablesEdit::addRow(const TRptVariable &v)
{
    const int r = Table->rowCount();
    Table->insertRow(r);
    Table->setItem(r, 0, new QTableWidgetItem(v.Name));
    Table->setItem(r, 1, new QTableWidgetItem(v.Expression));
}

// As with the parameters, one entry for each row in table order, so list indexes and row numbers
// agree.
QList<TRptVariable> TFormRptVariablesEdit::Variables() const
{
    QList<TRptVariable> list;
    for (int r = 0; r < Table->rowCount(); ++r) {
        TRptVariable v;
        v.Name = Table->item(r, 0) ? Table->item(r, 0)->text().trimmed() : QString();
        v.Expression = Table->item(r, 1) ? Table->item(r, 1)->text().trimmed() : QString();
        list << v;
    }
    return list;
}

bool TFormRptVariablesEdit::CheckDialogValues()
{
    QSet<QString> seen;
    const QList<TRptVariable> list = Variables();
    for (int r = 0; r < list.size(); ++r) {
        const TRptVariable &v = list.at(r);
        if (!RptValidName(v.Name) || seen.contains(v.Name.toUpper())) {
            NoteBox(
                QStringLiteral("Имя переменной \"%1\" недопустимо или повторяется!").arg(v.Name));
            Table->setCurrentCell(r, 0);
            return false;
        }
        seen.insert(v.Name.toUpper());
        // Emptiness is tested here first because expressionProblem() accepts blank text. The value
        // is already trimmed by Variables(), so an expression of spaces alone is caught too.
        const QString problem = v.Expression.isEmpty() ? QStringLiteral("не задано выражение")
                                                       : expressionProblem(v.Expression);
        if (!problem.isEmpty()) {
            NoteBox(QStringLiteral("Переменная \"%1\": %2").arg(v.Name, problem));
            Table->setCurrentCell(r, 1);
            return false;
        }
    }
    return TDialogTemplate::CheckDialogValues();
}
