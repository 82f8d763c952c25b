#pragma once
// The dictionary of categories: name, visibility in the default filter, notes and marking.

#include "DictionaryWindow.h"

class TFormCats : public TDictionaryWindow
{
    Q_OBJECT
public:
    explicit TFormCats(QWidget *parent = nullptr);
    ~TFormCats() override;
};
