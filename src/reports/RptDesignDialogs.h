#pragma once
// The small dialogs of the report designer: the text of a text object (with the names that can
// be put into it and a check of its expressions), the report's parameters and its variables.

#include "DialogTemplate.h"
#include "RptTemplate.h"

#include <QStringList>

class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TFormRptTextEdit : public TDialogTemplate
{
    Q_OBJECT
public:
    // `names` are what a double-click puts in at the cursor (e.g. "[employees.\"fio\"]").
    TFormRptTextEdit(const QString &text, const QStringList &names, QWidget *parent = nullptr);
    ~TFormRptTextEdit() override;

    QString Text() const;
    bool CheckDialogValues() override;

    // Children, owned by the dialog.
    QPlainTextEdit *Editor = nullptr;
    QListWidget *Names = nullptr;
    QPushButton *CheckButton = nullptr;

private:
    // The message about the text's expressions; empty when they are sound.
    QString problems() const;
};

class TFormRptParamsEdit : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormRptParamsEdit(const QList<TRptParameter> &parameters, QWidget *parent = nullptr);
    ~TFormRptParamsEdit() override;

    QList<TRptParameter> Parameters() const;
    bool CheckDialogValues() override;

    QTableWidget *Table = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;

private:
    void addRow(const TRptParameter &p);
};

class TFormRptVariablesEdit : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormRptVariablesEdit(const QList<TRptVariable> &variables, QWidget *parent = nullptr);
    ~TFormRptVariablesEdit() override;

    QList<TRptVariable> Variables() const;
    bool CheckDialogValues() override;

    QTableWidget *Table = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;

private:
    void addRow(const TRptVariable &v);
};

// A name of a parameter, variable, band or object: Latin letters, digits and "_", not starting
// with a digit, at most 64.
bool RptValidName(const QString &name);
