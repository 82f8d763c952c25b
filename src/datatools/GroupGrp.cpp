/*
 * Offers the dataset's fields that can still be grouped by and returns the name of the chosen one.
 * SetFields fills the box and clears the choice, and every index change updates the OK button. The
 * text helper at the top is shared with the result column dialog, so both show a field in the same
 * form.
 */
#include "GroupGrp.h"

#include "KDataSet.h"
#include "KField.h"
#include "StatCalc.h"
#include "StatIcons.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QString GroupFieldChoiceText(const QString &displayName, const QString &fieldName)
{
    // For example, "Город" and "CITY" give "Город {CITY}". Passing both values in one arg call
    // keeps a "%2" inside the display name from being replaced.
    return QStringLiteral("%1 {%2}").arg(displayName, fieldName);
}

TFormGroupGrp::TFormGroupGrp(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormGroupGrp"));
    setWindowTitle(QStringLiteral("Выбор столбца"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(8, 8, 8, 8);
    lbField = new QLabel(QStringLiteral("Выберите столбец для группировки:"), ClientArea());
    lbField->setObjectName(QStringLiteral("lbField"));
    layout->addWidget(lbField);
    cbField = new QComboBox(ClientArea());
    cbField->setObjectName(QStringLiteral("cbField"));
    cbField->setMaxVisibleItems(20);
    cbField->setMinimumWidth(360);
    lbField->setBuddy(cbField);
    layout->addWidget(cbField);
    layout->addStretch(1);
    connect(cbField, &QComboBox::currentIndexChanged, this, &TFormGroupGrp::UpdateOkButton);
    UpdateOkButton();
}

TFormGroupGrp::~TFormGroupGrp() = default;

void TFormGroupGrp::SetFields(const TKDataSet &dataSet, const QStringList &listed)
{
    cbField->clear();
    for (const TKField *field : dataSet.Fields()) {
        const TStatFieldKind kind = StatFieldKind(field->DataType());
        // Names are compared without case, so "city" in the list also hides the field "CITY".
        if (!IsGroupFieldKind(kind) || listed.contains(field->FieldName(), Qt::CaseInsensitive))
            continue;
        cbField->addItem(StatFieldKindIcon(kind),
            GroupFieldChoiceText(field->DisplayLabel(), field->FieldName()), field->FieldName());
    }
    // Drops the automatic selection of the first item, so OK stays disabled until the user picks a
    // field.
    cbField->setCurrentIndex(-1);
    UpdateOkButton();
}

QString TFormGroupGrp::FieldName() const
{
    return cbField->currentData().toString();
}

bool TFormGroupGrp::CheckDialogValues()
{
    return cbField->currentIndex() >= 0;
}

void TFormGroupGrp::UpdateOkButton()
{
    OkBtn->setEnabled(cbField->currentIndex() >= 0);
}
