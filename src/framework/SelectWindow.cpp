/*
 * Lets the user pick a record in a register's data window and returns its id, either to the caller
 * or straight into a field. SelectFromWindow creates the window, loads it, positions it and shows
 * it modally; SelectIntoField wraps this with reading the old id, reopening up to three datasets
 * and writing the new id. On cancel or a failed load, neither the caller's id nor the field
 * changes.
 */
#include "SelectWindow.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "BaseTemplate.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KField.h"
#include "MessageBoxes.h"
#include "SqlHelpers.h"
#include "TmplData.h"

#include <QDialog>
#include <QMainWindow>
#include <QMdiArea>

namespace {

// Both casts accept null, so a missing main form or central widget simply gives false.
bool mainIsMdiFrame()
{
    auto *main = qobject_cast<QMainWindow *>(GetMainForm());
    return main && qobject_cast<QMdiArea *>(main->centralWidget());
}

} // namespace

bool SelectFromWindow(const TFormClass &WindowClass, int Tag, int &Id, int Mode)
{
    if (!IsNotWait()) {
        WarningBox(
            QStringLiteral("Запрашиваемая форма уже создана. Загрузка данных, подождите..."));
        return false;
    }
    if (!mainIsMdiFrame() || !WindowClass.isValid())
        throw EKadrixException(QStringLiteral("Ошибка создания формы %1! Главная форма не "
                                              "является управляющей MDI формой.")
                                   .arg(WindowClass.className()));

    // The smart pointer owns the window from here on, so the early returns and the exception below
    // free it too.
    TFormPtr<QWidget> form(WindowClass.create(GetMainForm()));
    auto *window = dynamic_cast<TDataTemplate *>(form.get());
    if (!window)
        throw EKadrixException(QStringLiteral("Ошибка создания формы %1! Форма не является "
                                              "окном данных.")
                                   .arg(WindowClass.className()));
    // An ordinary window of its own, above the main window.
    window->setWindowFlags(Qt::Window);
    SetFormTag(window, Tag);
    window->SetParameter(Mode);
    window->SetSelectCapable(true);
    // Loading comes before positioning, since GoToRecord needs rows to search.
    if (!window->LoadData())
        return false;
    window->GoToRecord(Id);
    if (window->ShowModal() != QDialog::Accepted)
        return false;
    // The window's data are already closed by now; this returns the id that DoneFormData stored
    // before closing them.
    Id = window->SelectedPosition();
    return true;
}

bool SelectIntoField(const TFormClass &WindowClass, int Tag, TKField *Field, TKDataSet *DataSet1,
    TKDataSet *DataSet2, TKDataSet *DataSet3, int Mode)
{
    if (!Field)
        return false;
    int id = FieldIdOrNone(Field);
    if (!SelectFromWindow(WindowClass, Tag, id, Mode))
        return false;
    // Here -1 stands for "no record", matching the -1 that a null field starts with.
    if (id == -1) {
        Field->Clear();
        return true;
    }
    // The dictionary may have changed while it was open.
    for (TKDataSet *ds : { DataSet3, DataSet2, DataSet1 }) {
        if (!ds)
            continue;
        // A dataset on the data module's own connection is reopened through the module; one on
        // another connection, or without a module, goes through the free function.
        TBaseDataTemplate *module = DataModule();
        if (module && module->Connection() == ds->Connection())
            module->OpenDataSet(ds, true, 0);
        else
            OpenDataSetAndLookups(nullptr, ds, true, 0);
    }
    // Written last, after the reopening, so that the datasets have been read again when the field
    // takes the new id.
    Field->SetAsInteger(id);
    return true;
}
