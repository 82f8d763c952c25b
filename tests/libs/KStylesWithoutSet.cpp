// A styles library with every entry point but DllSetStyles. Each entry leaves a mark in the
// record, so a test sees whether the program called it.
#include "AppStyleRecord.h"

class QWidget;

extern "C" {

void DllLoadStyles(const char *, TAppStyleRecord *record)
{
    record->MainToolBar = !record->MainToolBar;
}

void DllSaveStyles(const char *, TAppStyleRecord *record)
{
    record->FindAnywhere = !record->FindAnywhere;
}

bool DllEditStyles(QWidget *, QWidget *, TAppStyleRecord *record)
{
    record->Ctl3D = !record->Ctl3D;
    return true;
}

void DllEditStylesSave() { }
}
