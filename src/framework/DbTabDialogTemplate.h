#pragma once
// The record dialog with pages: a page control fills the client area.

#include "DbDialogTemplate.h"

class QTabWidget;

class TDbTabDialogTemplate : public TDbDialogTemplate
{
    Q_OBJECT
public:
    explicit TDbTabDialogTemplate(QWidget *parent = nullptr);
    ~TDbTabDialogTemplate() override;

    QTabWidget *PageControl = nullptr; // owned by the dialog
};
