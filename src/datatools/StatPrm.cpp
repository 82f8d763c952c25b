/*
 * Lets the user tick which of a record editor's statistics fields to group by, and hands the
 * choice back as one string. PickStatisticFields checks the dataset, builds the dialog, fills it
 * through SetFields and reads PickedFields after the dialog is accepted. The list rows themselves
 * hold the state: the ticks and the field names in the second column are all that PickedFields and
 * UpdateOkButton look at.
 */
#include "StatPrm.h"

#include "ExceptHandler.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KField.h"
#include "KelListView.h"
#include "StatCalc.h"
#include "StatIcons.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Blank parts are dropped both before and after trimming: " A; ;B," gives "A" and "B".
QStringList splitNames(const QString &list)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    QStringList names;
    for (const QString &name : list.split(separators, Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            names.append(name.trimmed());
    return names;
}

} // namespace

TFormStatPrm::TFormStatPrm(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormStatPrm"));
    setWindowTitle(QStringLiteral("Параметры статистики"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    lbFields = new QLabel(
        QStringLiteral("Выберите поля, по которым необходимо сгруппировать записи:"), ClientArea());
    lbFields->setObjectName(QStringLiteral("lbFields"));
    layout->addWidget(lbFields);
    lvFields = new TKSortListView(ClientArea());
    lvFields->setObjectName(QStringLiteral("lvFields"));
    lvFields->SetSortColumn(-1); // in the order of the editor's list
    lvFields->SetCheckBoxes(true);
    lvFields->setHeaderLabels(
        { QStringLiteral("Наименование столбца"), QStringLiteral("Столбец") });
    lvFields->setColumnWidth(0, 260);
    lbFields->setBuddy(lvFields);
    layout->addWidget(lvFields);
    OkBtn->setText(QStringLiteral("Продолжить"));
    connect(lvFields, &QTreeWidget::itemChanged, this, &TFormStatPrm::UpdateOkButton);
    resize(460, 340);
    UpdateOkButton();
}

TFormStatPrm::~TFormStatPrm() = default;

void TFormStatPrm::SetFields(
    const TKDataSet &dataSet, const QString &statisticFields, const QString &current)
{
    lvFields->clear();
    const QStringList chosen = splitNames(current);
    // The rows follow the order of statisticFields, not of current, and so does the list picked
    // later unless the rows are sorted. A name in current that is missing from statisticFields
    // gets no row.
    for (const QString &name : splitNames(statisticFields)) {
        const TKField *field = dataSet.FindField(name);
        if (!field)
            continue;
        // The second column must hold the field name, because PickedFields reads it back with
        // text(1).
        QTreeWidgetItem *item = lvFields->AddItem(field->DisplayLabel(), { field->FieldName() });
        item->setIcon(0, StatFieldKindIcon(StatFieldKind(field->DataType())));
        // The tick compares the name as written in the two lists, with letter case, and not the
        // name the field itself reports.
        lvFields->SetChecked(item, chosen.contains(name));
    }
    lvFields->SetSelected(lvFields->Item(0));
    // clear() removes rows without an itemChanged signal, so the button is brought up to date here
    // even when no row was added.
    UpdateOkButton();
}

QString TFormStatPrm::PickedFields() const
{
    QStringList names;
    for (int i = 0; i < lvFields->Count(); ++i) {
        QTreeWidgetItem *item = lvFields->Item(i);
        if (lvFields->Checked(item))
            names.append(item->text(1));
    }
    return names.join(u';');
}

void TFormStatPrm::UpdateOkButton()
{
    OkBtn->setEnabled(!PickedFields().isEmpty());
}

bool PickStatisticFields(TKDbCustomEditor &Editor, const QString &Fields, QString &Picked)
{
    try {
        Editor.CheckDataSet();
        TFormPtr<TFormStatPrm> form(new TFormStatPrm(qobject_cast<QWidget *>(Editor.parent())));
        form->CreateForm();
        form->SetFields(*Editor.DataSet(), Editor.StatisticFields(), Fields);
        if (form->exec() != QDialog::Accepted)
            return false;
        // A cancelled dialog returned above, so the caller's Picked is still untouched in that
        // case.
        Picked = form->PickedFields();
        return !Picked.isEmpty();
    } catch (const std::exception &e) {
        // A failure is reported here and then looks like a cancel to the caller.
        HandleExcept(e, &Editor, QStringLiteral("Ошибка выбора полей статистики!"));
        return false;
    }
}
