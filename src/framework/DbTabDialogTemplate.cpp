/*
 * Fills the client area with one tab widget inside a 6-pixel margin; it starts without pages,
 * which descendants add through PageControl.
 */
#include "DbTabDialogTemplate.h"

#include <QTabWidget>
#include <QVBoxLayout>

TDbTabDialogTemplate::TDbTabDialogTemplate(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(6, 6, 6, 6);
    PageControl = new QTabWidget(ClientArea());
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);
}

TDbTabDialogTemplate::~TDbTabDialogTemplate() = default;
