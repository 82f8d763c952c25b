/*
 * Extends the status dialog with a check box bound to the "visible" field, stored as the texts
 * True and False.
 */
#include "FormCatsProp.h"

#include "KDbControls.h"

#include <QGridLayout>

TFormCatsProp::TFormCatsProp(QWidget *parent)
    : TFormStatesProp(parent)
{
    setObjectName(QStringLiteral("FormCatsProp"));
    deVisible = new TKDbCheckBox(
        QStringLiteral("Видимый (отображается в фильтре \"по умолчанию\")"), PropertyPanel);
    deVisible->setObjectName(QStringLiteral("deVisible"));
    deVisible->SetDataSource(DataSource);
    deVisible->SetDataField(QStringLiteral("visible"));
    deVisible->SetValueChecked(QStringLiteral("True"));
    deVisible->SetValueUnchecked(QStringLiteral("False"));
    PropertyLayout()->addWidget(deVisible, 6, 0);
    // Both widgets must exist here; deNotes comes from the base class, whose constructor has
    // already run.
    setTabOrder(deNotes, deVisible);
    resize(500, 490);
}

TFormCatsProp::~TFormCatsProp() = default;
