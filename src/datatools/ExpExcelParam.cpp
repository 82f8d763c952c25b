/*
 * Edits the caption, alignment and width of one exported column. The caller shows a column with
 * ShowColumn, runs the dialog and, after OK, calls ApplyTo on its own copy; the dialog keeps no
 * reference to the column in between.
 */
#include "ExpExcelParam.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

TFormExpExcelParam::TFormExpExcelParam(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormExpExcelParam"));
    setWindowTitle(QStringLiteral("Параметры поля"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setVerticalSpacing(4);
    lbCaption = new QLabel(QStringLiteral("Заголовок столбца:"), ClientArea());
    edCaption = new QLineEdit(ClientArea());
    edCaption->setObjectName(QStringLiteral("edCaption"));
    lbAlign = new QLabel(QStringLiteral("Выравнивание данных:"), ClientArea());
    cbAlign = new QComboBox(ClientArea());
    cbAlign->setObjectName(QStringLiteral("cbAlign"));
    // The position in this list is used as the column's AlignCode in both directions, so the texts
    // must stay in the order of the codes.
    cbAlign->addItems(ExpAlignTexts());
    lbWidth = new QLabel(QStringLiteral("Ширина:"), ClientArea());
    edWidth = new QDoubleSpinBox(ClientArea());
    edWidth->setObjectName(QStringLiteral("edWidth"));
    // ",0.00": two decimals with the Russian comma and digit groups.
    edWidth->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    edWidth->setDecimals(2);
    // A spin box pulls values into its range, so a stored width above 10000 is shown, and applied,
    // as 10000.
    edWidth->setRange(0, 10000);
    edWidth->setGroupSeparatorShown(true);
    edWidth->setAlignment(Qt::AlignRight);
    lbCaption->setBuddy(edCaption);
    lbAlign->setBuddy(cbAlign);
    lbWidth->setBuddy(edWidth);
    grid->addWidget(lbCaption, 0, 0, 1, 2);
    grid->addWidget(edCaption, 1, 0, 1, 2);
    grid->addWidget(lbAlign, 2, 0);
    grid->addWidget(lbWidth, 2, 1);
    grid->addWidget(cbAlign, 3, 0);
    grid->addWidget(edWidth, 3, 1);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    resize(380, 150);
}

void TFormExpExcelParam::ShowColumn(const TExpColumn &column)
{
    edCaption->setText(column.Caption);
    // A code outside the list is shown as the nearest existing choice, so OK then stores a valid
    // code.
    cbAlign->setCurrentIndex(qBound(0, column.AlignCode, int(ExpAlignTexts().size()) - 1));
    edWidth->setValue(ExpWidthValue(column.WidthText));
}

// Writes three fields and leaves the others as they are. The width is rewritten even if the user
// did not touch it, so a text of 12.344 comes back as the two-decimal form of 12.34.
void TFormExpExcelParam::ApplyTo(TExpColumn &column) const
{
    column.Caption = edCaption->text();
    column.AlignCode = cbAlign->currentIndex();
    column.WidthText = ExpWidthText(edWidth->value());
}
