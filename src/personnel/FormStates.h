#pragma once
// The dictionary of statuses: name, notes and marking.

#include "DictionaryWindow.h"

class TFormStates : public TDictionaryWindow
{
    Q_OBJECT
public:
    explicit TFormStates(QWidget *parent = nullptr);
    ~TFormStates() override;
};
