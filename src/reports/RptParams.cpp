/*
 * Asks for a report's parameter values: the constructor builds one labelled editor per parameter
 * by its type, and Values() reads them back into a hash keyed by parameter name. The parameter
 * list and the editor list run in step, so index i in one belongs to index i in the other. Nothing
 * is written back to the caller's hash, which only supplies the starting values.
 */
#include "RptParams.h"

#include "RptExpr.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

TFormRptParams::TFormRptParams(
    const QList<TRptParameter> &parameters, const QHash<QString, QVariant> &values, QWidget *parent)
    : TDialogTemplate(parent)
    , m_parameters(parameters)
{
    setObjectName(QStringLiteral("FormRptParams"));
    setWindowTitle(QStringLiteral("Параметры отчета"));
    auto *form = new QFormLayout(ClientArea());
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    for (const TRptParameter &p : parameters) {
        const QVariant value = values.value(p.Name);
        QWidget *editor = nullptr;
        switch (p.Type) {
        case TRptParamType::Text: {
            auto *e = new QLineEdit(ClientArea());
            e->setText(RptToText(value));
            editor = e;
            break;
        }
        case TRptParamType::Integer: {
            auto *e = new QSpinBox(ClientArea());
            e->setRange(-1000000000, 1000000000);
            // A null value starts at 0; otherwise the number loses its fraction, so 7.9 is shown
            // as 7.
            e->setValue(RptIsNull(value) ? 0 : int(RptToNumber(value)));
            editor = e;
            break;
        }
        case TRptParamType::Number: {
            auto *e = new QDoubleSpinBox(ClientArea());
            e->setRange(-1e12, 1e12);
            e->setDecimals(2);
            e->setValue(RptIsNull(value) ? 0 : RptToNumber(value));
            editor = e;
            break;
        }
        case TRptParamType::Date: {
            auto *e = new QDateEdit(ClientArea());
            e->setCalendarPopup(true);
            e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            // Only a valid value already of type QDate is kept. A date given as text, or no value,
            // starts at today.
            e->setDate(value.typeId() == QMetaType::QDate && value.toDate().isValid()
                    ? value.toDate()
                    : QDate::currentDate());
            editor = e;
            break;
        }
        case TRptParamType::Boolean: {
            auto *e = new QCheckBox(ClientArea());
            e->setChecked(RptToBool(value));
            editor = e;
            break;
        }
        }
        editor->setObjectName(p.Name);
        editor->setMinimumWidth(200);
        // Appended for every parameter, in list order, because Values() pairs editors and
        // parameters by index.
        m_editors << editor;
        auto *label = new QLabel((p.Caption.isEmpty() ? p.Name : p.Caption) + u':', ClientArea());
        label->setBuddy(editor);
        form->addRow(label, editor);
    }
    adjustSize();
}

TFormRptParams::~TFormRptParams() = default;

// Matches the object name without regard to case and returns the first hit, or null when no
// parameter has that name.
QWidget *TFormRptParams::Editor(const QString &name) const
{
    for (QWidget *e : m_editors) {
        if (e->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

QHash<QString, QVariant> TFormRptParams::Values() const
{
    // The widget class decides the type of the variant: a whole number goes out as qint64, not
    // int. The key is the name as the parameter spells it, and of two equal names the later value
    // wins.
    QHash<QString, QVariant> values;
    for (int i = 0; i < m_parameters.size(); ++i) {
        QWidget *e = m_editors.at(i);
        QVariant v;
        if (auto *line = qobject_cast<QLineEdit *>(e))
            v = line->text();
        else if (auto *spin = qobject_cast<QSpinBox *>(e))
            v = qint64(spin->value());
        else if (auto *number = qobject_cast<QDoubleSpinBox *>(e))
            v = number->value();
        else if (auto *date = qobject_cast<QDateEdit *>(e))
            v = date->date();
        else if (auto *box = qobject_cast<QCheckBox *>(e))
            v = box->isChecked();
        values.insert(m_parameters.at(i).Name, v);
    }
    return values;
}

void TFormRptParams::InitFormData()
{
    TDialogTemplate::InitFormData();
    if (!m_editors.isEmpty())
        m_editors.first()->setFocus(Qt::OtherFocusReason);
}
