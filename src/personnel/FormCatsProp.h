#pragma once
// The record dialog of a category: what a status has, plus the visibility flag that puts the
// category into the employees register's default filter.

#include "FormStatesProp.h"

class TKDbCheckBox;

class TFormCatsProp : public TFormStatesProp
{
    Q_OBJECT
public:
    explicit TFormCatsProp(QWidget *parent = nullptr);
    ~TFormCatsProp() override;

    TKDbCheckBox *deVisible = nullptr; // "visible" (True/False); owned by the dialog
};
