/*
 * Opens data windows as children of the main window's MDI area and finds those already open.
 * OpenChildForm checks the busy counter and the frame, looks for a window to reuse when asked to,
 * and otherwise builds one with the class's factory, puts it into a sub-window, shows it and has
 * it open its data. The MDI area is looked up from the registered main form on each call, so
 * SetMainForm has to come first.
 */
#include "OpenChildForm.h"

#include "AppHelpers.h"
#include "BaseTemplate.h"
#include "Exceptions.h"
#include "MessageBoxes.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

namespace {
const char kTagProperty[] = "Tag";

// Null when no main form is set, when it is not a QMainWindow or when its central widget is not a
// QMdiArea.
QMdiArea *mainMdiArea()
{
    auto *main = qobject_cast<QMainWindow *>(GetMainForm());
    return main ? qobject_cast<QMdiArea *>(main->centralWidget()) : nullptr;
}

void bringToFront(QMdiArea *area, QMdiSubWindow *sub)
{
    // Only a minimised window is restored; calling showNormal on a maximised one would lose its
    // state.
    if (sub->isMinimized())
        sub->showNormal();
    area->setActiveSubWindow(sub);
    sub->raise();
    if (QWidget *w = sub->widget())
        w->setFocus();
}
} // namespace

QString TFormClass::className() const
{
    return metaObject ? QString::fromLatin1(metaObject->className()) : QString();
}

QWidget *FinishFormCreation(QWidget *form)
{
    if (TFormTemplate *t = FormTemplateOf(form); t && !t->FormCreated())
        t->CreateForm();
    return form;
}

int FormTag(const QWidget *form)
{
    return form ? form->property(kTagProperty).toInt() : 0;
}

void SetFormTag(QWidget *form, int tag)
{
    if (form)
        form->setProperty(kTagProperty, tag);
}

QWidget *FindChildForm(const QMetaObject *metaObject)
{
    QMdiArea *area = mainMdiArea();
    if (!area || !metaObject)
        return nullptr;
    // The frame's own child order: the topmost window first.
    const QList<QMdiSubWindow *> subs = area->subWindowList(QMdiArea::StackingOrder);
    // StackingOrder lists the topmost window last, hence the walk from the end: with A below B and
    // both matching, B is returned.
    for (auto it = subs.crbegin(); it != subs.crend(); ++it) {
        // A closed window may wait for its deletion: it no longer counts.
        if ((*it)->isHidden())
            continue;
        QWidget *w = (*it)->widget();
        if (w && w->metaObject()->inherits(metaObject))
            return w;
    }
    return nullptr;
}

QWidget *OpenChildForm(const TFormClass &formClass, int tag, bool single, int parameter)
{
    if (!IsNotWait()) {
        WarningBox(
            QStringLiteral("Запрашиваемая форма уже создана. Загрузка данных, подождите..."));
        return nullptr;
    }
    QMdiArea *area = mainMdiArea();
    if (!area || !formClass.isValid())
        throw EKadrixException(QStringLiteral(
            "Ошибка создания формы %1! Главная форма не является управляющей MDI формой.")
                                   .arg(formClass.className()));

    // A reused window is returned as it stands: the tag and parameter of this call are not applied
    // and its data are not opened again.
    if (single) {
        if (QWidget *open = FindChildForm(formClass.metaObject)) {
            if (auto *sub = qobject_cast<QMdiSubWindow *>(open->parentWidget()))
                bringToFront(area, sub);
            return open;
        }
    }

    // Guarded: processing events may let the user close the window meanwhile.
    QPointer<QWidget> form = formClass.create(GetMainForm());
    if (!form)
        return nullptr;
    QPointer<QMdiSubWindow> sub;
    try {
        QCoreApplication::processEvents();
        if (auto *data = dynamic_cast<IDataWindow *>(form.data()))
            data->SetParameter(parameter);
        SetFormTag(form, tag);
        // The sub-window would shrink a child without a layout to its minimum: it keeps the
        // size the window was given (a stored placement still applies on the first show).
        const QSize designed = form->testAttribute(Qt::WA_Resized) ? form->size() : QSize();
        sub = area->addSubWindow(form);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // The size is that of the form, so the frame is added: 400 x 300 with margins of 4 left,
        // right and below and 24 above gives a sub-window of 408 x 328.
        if (!designed.isEmpty())
            sub->resize(designed.grownBy(sub->contentsMargins()));
        form->show();
        QCoreApplication::processEvents();
        // Closing the sub-window deletes it together with the form, which empties the guarded
        // pointer.
        if (!form)
            return nullptr;
        auto *data = dynamic_cast<IDataWindow *>(form.data());
        if (data && !data->OpenDataSets()) {
            if (sub)
                sub->close();
            return nullptr;
        }
    } catch (...) {
        // When the error came before addSubWindow, sub is still null and its delete does nothing.
        FreeForm(form);
        delete sub.data();
        throw;
    }
    return form;
}
