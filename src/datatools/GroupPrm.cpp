/*
 * Edits the ordered group columns and result columns of a grouping in two lists with the same set
 * of buttons. The lists themselves hold the data: SetParams turns parameters into rows, the
 * buttons change the rows, and Params reads them back in displayed order. Column 0 shows the
 * display name and column 1 the field name, which the reading code relies on. The dataset has to
 * be set before SetParams, and it must outlive its use here. Every change ends in UpdateButtons,
 * which keeps the row buttons and OK in step with the lists.
 */
#include "GroupPrm.h"

#include "GroupFnc.h"
#include "GroupGrp.h"
#include "KDataSet.h"
#include "KField.h"
#include "KelListView.h"
#include "ListOperations.h"
#include "MessageBoxes.h"
#include "StatCalc.h"
#include "StatIcons.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Item data role in column 0 of a result row that keeps the function number; the visible third
// column holds only its text.
constexpr int kFunctionRole = Qt::UserRole + 1;

TKSortListView *makeList(QWidget *parent, const QString &name, const QStringList &captions)
{
    auto *list = new TKSortListView(parent);
    list->setObjectName(name);
    // Sorting has to stay off, because Params takes the order of the rows as the order of
    // grouping.
    list->SetSortColumn(-1); // the order is the user's
    list->SetSortOnHeaderClick(false);
    list->setHeaderLabels(captions);
    list->setColumnWidth(0, 240);
    list->setColumnWidth(1, 120);
    return list;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumWidth(90);
    return button;
}

} // namespace

TFormGroupPrm::TFormGroupPrm(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormGroupPrm"));
    setWindowTitle(QStringLiteral("Параметры группировки"));
    setSizeGripEnabled(true);
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(4);

    // Builds one section: a label across both grid columns at `row`, with the list and its column
    // of buttons in the row below. The pointers are taken by reference, so the call fills the
    // dialog's members, and these are null until then. Button object names come from the prefix,
    // for example "btnGroup" gives "btnGroupAdd".
    const auto addSection = [&](int row, QLabel *&label, const QString &text, TKSortListView *&list,
                                const QString &listName, const QStringList &captions,
                                QPushButton *&add, QPushButton *&del, QPushButton *&up,
                                QPushButton *&down, const QString &prefix) {
        label = new QLabel(text, ClientArea());
        grid->addWidget(label, row, 0, 1, 2);
        list = makeList(ClientArea(), listName, captions);
        label->setBuddy(list);
        grid->addWidget(list, row + 1, 0);
        auto *buttons = new QVBoxLayout;
        add = makeButton(ClientArea(), prefix + QStringLiteral("Add"), QStringLiteral("Добавить"));
        del = makeButton(
            ClientArea(), prefix + QStringLiteral("Delete"), QStringLiteral("Удалить"));
        up = makeButton(ClientArea(), prefix + QStringLiteral("Up"), QStringLiteral("Вверх"));
        down = makeButton(ClientArea(), prefix + QStringLiteral("Down"), QStringLiteral("Вниз"));
        for (QPushButton *b : { add, del, up, down })
            buttons->addWidget(b);
        buttons->addStretch(1);
        grid->addLayout(buttons, row + 1, 1);
        // Both list rows get the same stretch, so they share the extra height when the dialog is
        // enlarged.
        grid->setRowStretch(row + 1, 1);
    };
    addSection(0, lbGroups, QStringLiteral("Столбцы, по которым необходимо сгруппировать данные:"),
        lvGroups, QStringLiteral("lvGroups"),
        { QStringLiteral("Наименование столбца"), QStringLiteral("Столбец") }, btnGroupAdd,
        btnGroupDelete, btnGroupUp, btnGroupDown, QStringLiteral("btnGroup"));
    // The first section takes rows 0 and 1 and the second rows 3 and 4, which leaves row 2 as a
    // gap.
    grid->setRowMinimumHeight(2, 8);
    addSection(3, lbResults, QStringLiteral("Столбцы, по которым необходим вычислить результаты:"),
        lvResults, QStringLiteral("lvResults"),
        { QStringLiteral("Наименование столбца"), QStringLiteral("Столбец"),
            QStringLiteral("Функция") },
        btnResultAdd, btnResultDelete, btnResultUp, btnResultDown, QStringLiteral("btnResult"));
    lbGroups->setObjectName(QStringLiteral("lbGroups"));
    lbResults->setObjectName(QStringLiteral("lbResults"));
    OkBtn->setText(QStringLiteral("Продолжить"));

    // The handlers use the members filled by addSection, so the connections must come after both
    // calls.
    connect(btnGroupAdd, &QPushButton::clicked, this, &TFormGroupPrm::AddGroupClick);
    connect(btnResultAdd, &QPushButton::clicked, this, &TFormGroupPrm::AddResultClick);
    connect(btnGroupDelete, &QPushButton::clicked, this, [this] { DeleteClick(lvGroups); });
    connect(btnResultDelete, &QPushButton::clicked, this, [this] { DeleteClick(lvResults); });
    connect(btnGroupUp, &QPushButton::clicked, this, [this] { MoveClick(lvGroups, -1); });
    connect(btnGroupDown, &QPushButton::clicked, this, [this] { MoveClick(lvGroups, 1); });
    connect(btnResultUp, &QPushButton::clicked, this, [this] { MoveClick(lvResults, -1); });
    connect(btnResultDown, &QPushButton::clicked, this, [this] { MoveClick(lvResults, 1); });
    for (TKSortListView *list : { lvGroups, lvResults })
        connect(list, &QTreeWidget::itemSelectionChanged, this, &TFormGroupPrm::UpdateButtons);
    resize(620, 500);
    UpdateButtons();
}

TFormGroupPrm::~TFormGroupPrm() = default;

QTreeWidgetItem *TFormGroupPrm::AddGroupRow(const QString &fieldName, const QString &displayName)
{
    QTreeWidgetItem *item = lvGroups->AddItem(displayName, { fieldName });
    // The field is looked up only for its icon. Without a dataset, or with a name it lacks, the
    // row is still added and gets the icon for other kinds.
    const TKField *field = m_dataSet ? m_dataSet->FindField(fieldName) : nullptr;
    item->setIcon(
        0, StatFieldKindIcon(field ? StatFieldKind(field->DataType()) : TStatFieldKind::Other));
    return item;
}

QTreeWidgetItem *TFormGroupPrm::AddResultRow(
    const QString &fieldName, const QString &displayName, int function)
{
    QTreeWidgetItem *item
        = lvResults->AddItem(displayName, { fieldName, GroupFunctionText(function) });
    // Params reads the function from here, so a row added without this data would come back as
    // function 0.
    item->setData(0, kFunctionRole, function);
    item->setIcon(0, StatFieldKindIcon(TStatFieldKind::Number));
    return item;
}

void TFormGroupPrm::SetParams(const TGroupingParams &params)
{
    lvGroups->clear();
    lvResults->clear();
    for (const TGroupingParams::TGroupField &g : params.GroupFields)
        AddGroupRow(g.FieldName, g.DisplayName);
    for (const TGroupingParams::TResultColumn &c : params.ResultColumns)
        AddResultRow(c.FieldName, c.DisplayName, c.Function);
    // Starting on the first row lets the row buttons work at once.
    for (TKSortListView *list : { lvGroups, lvResults })
        list->SetSelected(list->Item(0));
    // Called directly because the selection signal alone does not cover lists that stay empty, and
    // OK depends on the row counts.
    UpdateButtons();
}

TGroupingParams TFormGroupPrm::Params() const
{
    TGroupingParams params;
    for (int i = 0; i < lvGroups->Count(); ++i) {
        const QTreeWidgetItem *item = lvGroups->Item(i);
        params.GroupFields.append({ item->text(1), item->text(0) });
    }
    for (int i = 0; i < lvResults->Count(); ++i) {
        const QTreeWidgetItem *item = lvResults->Item(i);
        // The order is field name, display name, function, as TResultColumn declares them; the two
        // texts are both strings, so swapping them would still compile.
        params.ResultColumns.append(
            { item->text(1), item->text(0), item->data(0, kFunctionRole).toInt() });
    }
    return params;
}

bool TFormGroupPrm::CheckDialogValues()
{
    return lvGroups->Count() > 0 && lvResults->Count() > 0;
}

void TFormGroupPrm::AddGroupClick()
{
    if (!m_dataSet)
        return;
    // The names already in the list are passed on, so the dialog does not offer a field twice.
    QStringList listed;
    for (int i = 0; i < lvGroups->Count(); ++i)
        listed.append(lvGroups->Item(i)->text(1));
    TFormPtr<TFormGroupGrp> form(new TFormGroupGrp(this));
    form->CreateForm();
    form->SetFields(*m_dataSet, listed);
    if (form->exec() != QDialog::Accepted)
        return;
    // The form is still alive after exec, so its choice can be read here. The field is looked up
    // again to get its display name.
    const TKField *field = m_dataSet->FindField(form->FieldName());
    if (!field)
        return;
    // The new row goes in at the end and becomes the selection, ready to be moved with the Up
    // button.
    lvGroups->SetSelected(AddGroupRow(field->FieldName(), field->DisplayLabel()));
    ScrollSelectedIntoView(lvGroups);
    UpdateButtons();
}

void TFormGroupPrm::AddResultClick()
{
    if (!m_dataSet)
        return;
    TFormPtr<TFormGroupFnc> form(new TFormGroupFnc(this));
    form->CreateForm();
    form->SetFields(*m_dataSet);
    if (form->exec() != QDialog::Accepted)
        return;
    const TKField *field = m_dataSet->FindField(form->FieldName());
    // Function returns -1 without a choice, and such a number must not reach the list as a row's
    // function.
    if (!field || form->Function() < 0)
        return;
    lvResults->SetSelected(
        AddResultRow(field->FieldName(), field->DisplayLabel(), form->Function()));
    ScrollSelectedIntoView(lvResults);
    UpdateButtons();
}

void TFormGroupPrm::DeleteClick(TKSortListView *list)
{
    QTreeWidgetItem *item = list->Selected();
    if (!item || !DeleteQuery(item->text(0)))
        return;
    // The position has to be taken before the item is deleted, as the pointer is invalid
    // afterwards.
    const int row = list->IndexOf(item);
    // Deleting a QTreeWidgetItem also takes it out of its tree, so Count below is already one
    // less.
    delete item;
    // Selects the row that moved into the gap, or the new last one. Deleting row 2 of three leaves
    // two rows, and min(2, 1) selects row 1; deleting the only row gives min(0, -1), which is -1.
    list->SetSelected(list->Item(std::min(row, list->Count() - 1)));
    ScrollSelectedIntoView(list);
    UpdateButtons();
}

void TFormGroupPrm::MoveClick(TKSortListView *list, int step)
{
    // Only the sign of step matters: a move is always by one row, and 0 would count as down.
    if (step < 0)
        MoveSelectedUp(list);
    else
        MoveSelectedDown(list);
    // The selected row now has another position, so Up and Down must be worked out again even if
    // the selection itself did not change.
    UpdateButtons();
}

void TFormGroupPrm::UpdateButtons()
{
    const auto update
        = [](TKSortListView *list, QPushButton *del, QPushButton *up, QPushButton *down) {
              // With three rows, row 0 allows only Down, row 1 both moves and row 2 only Up.
              // Without a selection the row is -1 and Delete, Up and Down are all disabled.
              const int row = list->Selected() ? list->IndexOf(list->Selected()) : -1;
              del->setEnabled(row >= 0);
              up->setEnabled(row > 0);
              down->setEnabled(row >= 0 && row < list->Count() - 1);
          };
    update(lvGroups, btnGroupDelete, btnGroupUp, btnGroupDown);
    update(lvResults, btnResultDelete, btnResultUp, btnResultDown);
    // OK depends on both lists, so it is refreshed here whichever of them changed.
    OkBtn->setEnabled(CheckDialogValues());
}
