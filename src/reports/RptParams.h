#pragma once
// The values a report asks for before it is prepared: one editor per parameter (a text, a whole
// number, a number, a date with a calendar, a yes/no box), filled with the parameter's default
// or the value given last.

#include "DialogTemplate.h"
#include "RptTemplate.h"

#include <QHash>
#include <QVariant>

class QWidget;

class TFormRptParams : public TDialogTemplate
{
    Q_OBJECT
public:
    // The editors of the parameters, named after them (objectName = parameter name).
    TFormRptParams(const QList<TRptParameter> &parameters, const QHash<QString, QVariant> &values,
        QWidget *parent = nullptr);
    ~TFormRptParams() override;

    QHash<QString, QVariant> Values() const;
    QWidget *Editor(const QString &name) const;

protected:
    void InitFormData() override;

private:
    QList<TRptParameter> m_parameters;
    QList<QWidget *> m_editors; // owned by the dialog
};
