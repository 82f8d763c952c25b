#pragma once
// Opening a data window as an MDI child of the main window.

#include <QString>
#include <functional>

class QWidget;
struct QMetaObject;

// A window whose data are opened after it became an MDI child (the grid windows).
class IDataWindow
{
public:
    virtual ~IDataWindow() = default;
    // An integer the window keeps for its data (an opening mode, a record to go to).
    virtual void SetParameter(int parameter) = 0;
    // Opens the window's datasets; false when they could not be opened.
    virtual bool OpenDataSets() = 0;
};

// A window class: its meta-object (so that "this class or one derived from it" can be asked) and
// a factory that builds a ready window, its creation hooks done, owned by the given widget.
struct TFormClass
{
    const QMetaObject *metaObject = nullptr;
    std::function<QWidget *(QWidget *owner)> create;

    QString className() const;
    bool isValid() const { return metaObject && create; }
};

// Runs the creation hooks of a template window (nothing for other widgets); returns the form.
QWidget *FinishFormCreation(QWidget *form);

// The window class of Form, built with Form(owner) and its creation hooks.
template <class Form> TFormClass FormClassOf()
{
    return { &Form::staticMetaObject,
        [](QWidget *owner) -> QWidget * { return FinishFormCreation(new Form(owner)); } };
}

// The window's integer Tag (a dynamic property "Tag").
int FormTag(const QWidget *form);
void SetFormTag(QWidget *form, int tag);

// Refuses with a warning while the busy counter is above zero (null). Raises EKadrixException
// when the main window is not an MDI frame. With single, an open window of the class or of a
// class derived from it is brought to front and returned. Otherwise the new window is opened as
// an MDI child and its data opened; a window whose data cannot be opened is closed (null).
QWidget *OpenChildForm(const TFormClass &formClass, int tag, bool single, int parameter);

// The open MDI child of the class or of a class derived from it, topmost first; null when none.
QWidget *FindChildForm(const QMetaObject *metaObject);
