/*
 * Prepares the data-aware controls of a record dialog, writes their pending input and checks its
 * required fields by walking the widget tree three times with the same pattern. The preparation
 * runs in InitFormData between two hooks for descendants. On OK, CheckDialogValues first moves the
 * controls' contents into the fields and then checks those fields, stopping at the first failure.
 * The result passed to done is held in a member so that FormCloseQuery can tell an accepted close
 * from a cancel.
 */
#include "DbDialogTemplate.h"

#include "AppStyleRecord.h"
#include "KDataSet.h"
#include "KDbControls.h"
#include "KField.h"
#include "MessageBoxes.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <exception>

namespace {

// The widgets to walk: children that are part of the window, in their order.
QList<QWidget *> childControls(QWidget *container)
{
    // A dialog created as a child of this one is among the children too, but it is a window of its
    // own; leaving it out keeps the walks from entering it.
    QList<QWidget *> result;
    for (QObject *child : container->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow())
            result << widget;
    }
    return result;
}

// The background of a control: text boxes paint Base, a drop-down list's face paints Button.
void SetBaseColor(QWidget *widget, const QColor &color)
{
    if (!color.isValid())
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, color);
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    if (combo && !combo->isEditable())
        palette.setColor(QPalette::Button, color);
    widget->setPalette(palette);
}

// The colour of the parent's background, which a read-only control takes.
void TakeParentColor(QWidget *widget, bool checkBox)
{
    if (checkBox)
        return; // a check box shows its parent's background anyway
    // A composite control that hands its focus to this part is not the background.
    const QWidget *parent = widget->parentWidget();
    while (parent && parent->focusProxy() == widget && parent->parentWidget())
        parent = parent->parentWidget();
    SetBaseColor(widget,
        parent ? parent->palette().color(parent->backgroundRole())
               : widget->palette().color(QPalette::Window));
}

// A control that is disabled or hidden within its window, for example on a tab page that is not
// current, is not given the focus.
void FocusControl(QWidget *widget)
{
    if (widget->isEnabled() && widget->isVisibleTo(widget->window()))
        widget->setFocus(Qt::OtherFocusReason);
}

// A label without a buddy is left alone. A missing Tag reads as 0 and leads to the required-field
// rule, while Tag 5 (1 + 4) gives bold and underline whatever the field says.
void PrepareCaption(QLabel *label)
{
    QWidget *buddy = label->buddy();
    if (!buddy)
        return;
    QFont font = label->font();
    const int tag = label->property("Tag").toInt();
    if (tag > 0) {
        font.setBold(tag & 1);
        font.setItalic(tag & 2);
        font.setUnderline(tag & 4);
        font.setStrikeOut(tag & 8);
    } else {
        // A composite control passes its focus on to its data-aware part.
        TKDbControl *control = BoundDbControl(buddy);
        if (!control && buddy->focusProxy())
            control = BoundDbControl(buddy->focusProxy());
        const TKField *field = control ? control->Field() : nullptr;
        // Without a field there is nothing to decide by, so the label keeps its font.
        if (!field)
            return;
        font.setBold(field->Required());
    }
    label->setFont(font);
}

void PrepareControl(QWidget *widget)
{
    if (TKDbControl *control = BoundDbControl(widget)) {
        // BoundDbControl has already made sure of the source and its dataset, so neither is tested
        // again here; the field can still be null.
        const TKDataSource *source = control->DataSource();
        const TKField *field = control->Field();

        // The dataset and field names serve as the hint when the field is not found, which shows
        // at once which binding is meant.
        QString hint = source->DataSet()->objectName() + u'.' + control->DataField();
        if (field) {
            hint = field->DisplayLabel();
            hint.remove(QStringLiteral(" [#]"));
        }
        const QString keyText = control->NullValueKey().toString(QKeySequence::NativeText);
        if (!keyText.isEmpty())
            hint = QStringLiteral("%1 (удалить значение: %2)").arg(hint, keyText);
        widget->setToolTip(hint);

        if (control->HasReadOnly()) {
            // The control's own read-only flag is part of the condition, so a control made
            // read-only beforehand, for instance in BeforePrepare, is not opened for input here.
            const bool readOnly
                = control->ReadOnly() || !field || field->ReadOnly() || !source->Editing();
            control->SetReadOnly(readOnly);
            if (readOnly)
                TakeParentColor(widget, control->IsCheckBox());
            else if (!control->IsCheckBox())
                SetBaseColor(widget, StyleColorToQColor(clSysWindow));
        }
        // Size limits the input only for string fields; for other types the control's maximum
        // length is not touched.
        if (control->HasMaxLength() && field && IsStringFieldType(field->DataType()))
            control->SetMaxLength(field->Size());
    }
    if (auto *label = qobject_cast<QLabel *>(widget))
        PrepareCaption(label);
}

// A widget without a bound field, or with one that is not required, passes. A lookup control is
// tested in steps: the list must be connected, then hold rows, then contain the field's value. The
// list is judged before the value, so an empty list is reported as such even when the field is
// null.
bool CheckControl(QWidget *widget)
{
    TKDbControl *control = BoundDbControl(widget);
    const TKField *field = control ? control->Field() : nullptr;
    if (!field || !field->Required())
        return true;
    const QString label = field->DisplayLabel();
    const QString emptyText = QStringLiteral("Поле '%1' должно быть заполнено!").arg(label);
    if (control->IsLookup()) {
        const TKDataSource *listSource = control->ListSource();
        TKDataSet *list = listSource ? listSource->DataSet() : nullptr;
        const QString keyField = control->KeyField();
        if (!list || keyField.isEmpty() || !list->FindField(keyField)) {
            ErrorBox(QStringLiteral("Поле '%1' не подключено к списку значений!").arg(label));
            return false;
        }
        if (!list->Active() || list->IsEmpty()) {
            WarningBox(QStringLiteral("Для поля '%1' не настроен справочник значений!").arg(label));
            FocusControl(widget);
            return false;
        }
        if (!field->IsNull()) {
            // Looks the value up in the key column and asks for that same column back, which is
            // purely a test of existence: a field holding 7 with list keys 3 and 5 is refused
            // although it is not null.
            const QVariant found
                = list->Lookup(keyField, QVariantList { field->AsVariant() }, keyField);
            if (found.isValid() && !found.isNull())
                return true;
        }
        WarningBox(emptyText);
        FocusControl(widget);
        return false;
    }
    // A value whose display text is empty, such as an empty string, counts as not filled.
    if (!field->IsNull() && !field->DisplayText().isEmpty())
        return true;
    WarningBox(emptyText);
    FocusControl(widget);
    return false;
}

} // namespace

TKDbControl *BoundDbControl(QWidget *widget)
{
    TKDbControl *control = widget ? DbControlOf(widget) : nullptr;
    if (!control || !control->DataSource() || !control->DataSource()->DataSet())
        return nullptr;
    return control;
}

// The children are prepared before the widget that contains them, and containers without data of
// their own are still walked through.
void PrepareDbControls(QWidget *container)
{
    for (QWidget *widget : childControls(container)) {
        PrepareDbControls(widget);
        PrepareControl(widget);
    }
}

// Stops at the first failure; fields written before it keep their new values, and the dialog stays
// open for a correction.
bool UpdateDbControls(QWidget *container)
{
    for (QWidget *widget : childControls(container)) {
        if (!UpdateDbControls(widget))
            return false;
        TKDbControl *control = BoundDbControl(widget);
        // Untouched controls are skipped, so their fields are not written again.
        if (!control || !control->DataLink().Modified())
            continue;
        try {
            control->UpdateRecord();
        } catch (const EKadrixException &e) {
            ErrorBox(e.message());
            FocusControl(widget);
            return false;
        } catch (const std::exception &e) {
            ErrorBox(QString::fromUtf8(e.what()));
            FocusControl(widget);
            return false;
        }
    }
    return true;
}

// The short-circuit order matters: nested controls are checked first and nothing is checked after
// a failure, so the user gets one message at a time.
bool CheckDbRequiredFields(QWidget *container)
{
    for (QWidget *widget : childControls(container)) {
        if (!CheckDbRequiredFields(widget) || !CheckControl(widget))
            return false;
    }
    return true;
}

TDbDialogTemplate::TDbDialogTemplate(QWidget *parent)
    : TDialogTemplate(parent)
    , m_closingResult(QDialog::Rejected)
{
    setWindowTitle(QStringLiteral("Свойства"));
    DataSource = new TKDataSource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    DataSource->SetAutoEdit(false);
    OkBtn->setToolTip(QStringLiteral("Сохранить изменения и закрыть окно"));
}

TDbDialogTemplate::~TDbDialogTemplate() = default;

bool TDbDialogTemplate::Editing() const
{
    const TKDataSet *dataSet = DataSource->DataSet();
    if (!dataSet)
        return false;
    const TDataSetState state = dataSet->State();
    return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
}

TKField *TDbDialogTemplate::FindDataField(const QString &name) const
{
    const TKDataSet *dataSet = DataSource->DataSet();
    // A closed dataset gives null as well, so callers need one test for no dataset, a closed one
    // and an unknown name.
    return dataSet && dataSet->Active() ? dataSet->FindField(name) : nullptr;
}

void TDbDialogTemplate::InitFormVariables()
{
    TDialogTemplate::InitFormVariables();
    m_closingResult = QDialog::Rejected;
}

// Both hooks get the state read here at the start, while UpdateButtons asks again and so respects
// a change made by a hook. An error is held back until AfterPrepare and UpdateButtons have run,
// because the dialog would otherwise keep unprepared buttons; when both stages fail, the first
// error is the one passed on.
void TDbDialogTemplate::InitFormData()
{
    TDialogTemplate::InitFormData();
    const bool editing = Editing();
    std::exception_ptr failure;
    try {
        BeforePrepare(editing);
        PrepareControls();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        AfterPrepare(editing);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    UpdateButtons();
    if (failure)
        std::rethrow_exception(failure);
}

void TDbDialogTemplate::BeforePrepare(bool editing)
{
    Q_UNUSED(editing)
}

void TDbDialogTemplate::AfterPrepare(bool editing)
{
    Q_UNUSED(editing)
}

void TDbDialogTemplate::UpdateButtons()
{
    const bool editing = Editing();
    OkBtn->setVisible(editing);
    OkBtn->setEnabled(editing);
}

void TDbDialogTemplate::PrepareControls()
{
    PrepareDbControls(this);
}

bool TDbDialogTemplate::UpdateControls()
{
    return UpdateDbControls(this);
}

bool TDbDialogTemplate::CheckRequiredFields()
{
    return CheckDbRequiredFields(this);
}

bool TDbDialogTemplate::CheckDialogValues()
{
    if (!TDialogTemplate::CheckDialogValues())
        return false;
    // Writing must precede the check, because the check reads the fields: a text just typed into a
    // required control would still be missing there. In browse state nothing is written.
    if (Editing() && !UpdateControls())
        return false;
    return CheckRequiredFields();
}

// FormCloseQuery has no parameter for the result, so it is left in the member during the base
// call. Resetting it afterwards makes a later close that bypasses done count as a cancel.
void TDbDialogTemplate::done(int result)
{
    m_closingResult = result;
    TDialogTemplate::done(result);
    m_closingResult = QDialog::Rejected;
}

bool TDbDialogTemplate::FormCloseQuery()
{
    if (!TDialogTemplate::FormCloseQuery())
        return false;
    // Accepting always passes this point; any other close depends on the Cancel button, whose
    // disabled state means that there is no way back.
    if (m_closingResult == QDialog::Accepted || CancelBtn->isEnabled())
        return true;
    NoteBox(QStringLiteral("Невозможно закрыть окно с отменой внесенных изменений, так как внесены "
                           "изменения в подчиненные структуры!"));
    return false;
}
