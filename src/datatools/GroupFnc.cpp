/*
 * Runs the dialog that pairs a number field with a function for one result column. The constructor
 * fills the function list once, while SetFields refills the field list from a dataset and leaves
 * it without a choice. Each index change in either box runs UpdateOkButton, which enables OK by
 * the same test that CheckDialogValues gives the base dialog.
 */
#include "GroupFnc.h"

#include "GroupGrp.h"
#include "KDataSet.h"
#include "KField.h"
#include "StatCalc.h"
#include "StatIcons.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFormGroupFnc::TFormGroupFnc(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormGroupFnc"));
    setWindowTitle(QStringLiteral("Выбор столбца"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    lbField
        = new QLabel(QStringLiteral("Выберите столбец для вычисления результатов:"), ClientArea());
    lbField->setObjectName(QStringLiteral("lbField"));
    layout->addWidget(lbField);
    cbField = new QComboBox(ClientArea());
    cbField->setObjectName(QStringLiteral("cbField"));
    cbField->setMaxVisibleItems(20);
    cbField->setMinimumWidth(360);
    lbField->setBuddy(cbField);
    layout->addWidget(cbField);
    layout->addSpacing(6);
    lbFunction = new QLabel(QStringLiteral("Выберите функцию:"), ClientArea());
    lbFunction->setObjectName(QStringLiteral("lbFunction"));
    layout->addWidget(lbFunction);
    cbFunction = new QComboBox(ClientArea());
    cbFunction->setObjectName(QStringLiteral("cbFunction"));
    // The function number is stored as item data, so Function does not depend on the displayed
    // text.
    for (int f = 0; f < GroupFunctionCount; ++f)
        cbFunction->addItem(GroupFunctionText(f), f);
    cbFunction->setCurrentIndex(0);
    lbFunction->setBuddy(cbFunction);
    layout->addWidget(cbFunction);
    layout->addStretch(1);
    connect(cbField, &QComboBox::currentIndexChanged, this, &TFormGroupFnc::UpdateOkButton);
    connect(cbFunction, &QComboBox::currentIndexChanged, this, &TFormGroupFnc::UpdateOkButton);
    UpdateOkButton();
}

TFormGroupFnc::~TFormGroupFnc() = default;

void TFormGroupFnc::SetFields(const TKDataSet &dataSet)
{
    cbField->clear();
    for (const TKField *field : dataSet.Fields()) {
        const TStatFieldKind kind = StatFieldKind(field->DataType());
        // Fields already used in other result columns are not filtered out here, unlike in the
        // grouping choice.
        if (!IsResultFieldKind(kind))
            continue;
        cbField->addItem(StatFieldKindIcon(kind),
            GroupFieldChoiceText(field->DisplayLabel(), field->FieldName()), field->FieldName());
    }
    // The first added item became current by itself; resetting to -1 makes the user choose a field
    // deliberately.
    cbField->setCurrentIndex(-1);
    // Needed for a dataset without number fields: the index may then stay at -1 throughout, and no
    // change signal arrives.
    UpdateOkButton();
}

QString TFormGroupFnc::FieldName() const
{
    return cbField->currentData().toString();
}

int TFormGroupFnc::Function() const
{
    // The index is tested first because missing item data converts to 0, which is the number of
    // the first function.
    return cbFunction->currentIndex() >= 0 ? cbFunction->currentData().toInt() : -1;
}

bool TFormGroupFnc::CheckDialogValues()
{
    return cbField->currentIndex() >= 0 && cbFunction->currentIndex() >= 0;
}

void TFormGroupFnc::UpdateOkButton()
{
    OkBtn->setEnabled(CheckDialogValues());
}
