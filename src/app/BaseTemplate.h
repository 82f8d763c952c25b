#pragma once
// The base of every window of the program: the life-cycle hooks and the order they run in.
//
// The hooks are virtual, and C++ does not dispatch virtual calls from a constructor, so a window
// runs its creation hooks in CreateForm(): call it (or MakeForm) right after construction. A window
// shown without it runs CreateForm on its first show. Likewise the destruction hook runs in
// DestroyForm(), which deleteLater() (also through WA_DeleteOnClose of the window or of its MDI
// sub-window) and FreeForm/TFormPtr call while the window is still whole; a window deleted
// directly runs only the template's own DoneFormVariables from its destructor.
//
// The hooks live in TFormTemplate, which is not a QObject; TBaseTemplateT<QtBase> joins it to a
// Qt window class. Its members are compiled once, for QWidget, QMainWindow and QDialog.

#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <utility>

class QCloseEvent;
class QMdiSubWindow;
class QShowEvent;

// The application's help file (default: the data folder's "Kadrix.html").
void SetApplicationHelpFile(const QString &fileName);
QString ApplicationHelpFile();
// Opens a help file with the desktop's viewer; the topic becomes the "#anchor" of its URL.
// False when the file is missing or no viewer took it.
bool OpenHelpFile(const QString &fileName, const QString &topic = QString());

// Where a top-level window places itself when it is first shown.
enum class TFormPosition {
    poDesigned, // where the code put it
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
};

class TFormTemplate
{
public:
    virtual ~TFormTemplate();

    QWidget *formWidget() const { return m_widget; }

    // FormCreate: StartWait; InitFormVariables; SetFormStyle; InitFormComponents (each also when
    // the one before raised; failures are reported); StopWait. Runs once.
    void CreateForm();
    // FormDestroy: StartWait; DoneFormVariables; StopWait. Runs once, only after CreateForm.
    void DestroyForm();

    bool FormCreated() const { return m_created; }
    // The shown-once flag: set by the first show, cleared by InitFormVariables.
    bool FormShownOnce() const { return m_shownOnce; }

    TFormPosition Position() const { return m_position; }
    void SetPosition(TFormPosition position) { m_position = position; }

    // The window is the widget of an MDI sub-window; null otherwise.
    QMdiSubWindow *MdiSubWindow() const;
    bool IsMdiChild() const { return MdiSubWindow() != nullptr; }
    // The rectangle of the window in its normal state (for an MDI child: of its sub-window in
    // the MDI area), also while it is minimised or maximised.
    QRect NormalFormGeometry() const;

protected:
    explicit TFormTemplate(QWidget *self);

    // First step of creation; the base clears the shown-once flag.
    virtual void InitFormVariables();
    // Last step of creation.
    virtual void InitFormComponents();
    // Once, on the first show.
    virtual void InitFormData();
    // Each time the window closes.
    virtual void DoneFormData();
    // When the window is destroyed.
    virtual void DoneFormVariables();

public:
    // Applies the application style record (form colour and main font). Also run by
    // TStyleChangedEvent.
    virtual void SetFormStyle();

protected:
    // Asked before the window closes; false keeps it open.
    virtual bool FormCloseQuery();

    // The Qt side of TBaseTemplateT calls these.
    void handleBeforeShow();
    void handleShow();
    // False when the window refuses to close.
    bool handleCloseRequest();
    void handleDestructor();
    bool handleEvent(QEvent *event);
    bool handleSubWindowEvent(QObject *watched, QEvent *event);

private:
    void FormShow();
    void FormClose();
    void watchSubWindow();
    void applyPositionRule();

    QWidget *m_widget; // the window itself (this object, seen as a widget)
    QPointer<QObject> m_watchedSub; // the sub-window holding the window (its parent)
    QRect m_mdiNormalGeometry;
    TFormPosition m_position = TFormPosition::poDesigned;
    bool m_created = false;
    bool m_shownOnce = false;
    bool m_destroyed = false;
    bool m_closeHandled = false; // close hooks already ran for the current showing
    bool m_positioned = false;
};

// The template window over a Qt window class (QWidget, QMainWindow or QDialog).
template <class QtBase> class TBaseTemplateT : public QtBase, public TFormTemplate
{
public:
    explicit TBaseTemplateT(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~TBaseTemplateT() override;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
};

extern template class TBaseTemplateT<QWidget>;
extern template class TBaseTemplateT<QMainWindow>;
extern template class TBaseTemplateT<QDialog>;

// A plain window, also the widget of an MDI child.
using TBaseTemplate = TBaseTemplateT<QWidget>;

// The template part of a window, or null when the widget is not a template window.
TFormTemplate *FormTemplateOf(QObject *object);

// Deletes a window after running its destruction hook.
void FreeForm(QWidget *form);
struct TFormDeleter
{
    void operator()(QWidget *form) const { FreeForm(form); }
};
template <class Form> using TFormPtr = std::unique_ptr<Form, TFormDeleter>;

// Builds a window and runs its creation hooks.
template <class Form, class... Args> TFormPtr<Form> MakeForm(Args &&...args)
{
    TFormPtr<Form> form(new Form(std::forward<Args>(args)...));
    form->CreateForm();
    return form;
}
