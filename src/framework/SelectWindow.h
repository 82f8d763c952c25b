#pragma once
// Picking a record from a register: the register's data window is opened modally (an ordinary
// window owned by the main window, not an MDI child), the user goes to a record and presses
// "Выбор", and the record's id comes back. The window is freed in every case.

#include "OpenChildForm.h"

class TKDataSet;
class TKField;

// Refuses with a warning while the busy counter is above zero (false). Raises EKadrixException
// when the main window is not an MDI frame, and when the class is not a data window. The window
// gets the tag and the opening mode, is marked select-capable and loads its data; on success it
// goes to Id and is shown modally. True after "Выбор", with Id the chosen record's id.
bool SelectFromWindow(const TFormClass &WindowClass, int Tag, int &Id, int Mode = 0);

// Starts from the id in Field (-1 for null). After "Выбор": an id of -1 clears Field; otherwise
// the given datasets are reopened (DataSet3, DataSet2, DataSet1; each keeping its "id" position)
// and the id is written into Field, whose dataset must be in edit or insert state.
bool SelectIntoField(const TFormClass &WindowClass, int Tag, TKField *Field,
    TKDataSet *DataSet1 = nullptr, TKDataSet *DataSet2 = nullptr, TKDataSet *DataSet3 = nullptr,
    int Mode = 0);
