#pragma once
// "Импортируемые данные": where one field of the import takes its value from — a column of the
// source, or a constant typed as text ("<NULL>" clears the field).

#include "DialogTemplate.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

class TFormImportField : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormImportField(QWidget *parent = nullptr);
    ~TFormImportField() override;

    // The field's caption, the source columns (the column choice is enabled only when
    // hasRows), the row's source column and constant.
    void Setup(const QString &caption, const QStringList &columns, bool hasRows,
        const QString &source, const QString &constant);
    // What the dialog says after OK: the source column (empty for a constant) and the constant
    // (empty for a column).
    QString Source() const;
    QString Constant() const;

    // Children of the dialog, owned by it.
    QLineEdit *edField = nullptr;
    QRadioButton *rbSource = nullptr;
    QComboBox *cbSource = nullptr;
    QRadioButton *rbConstant = nullptr;
    QComboBox *cbConstant = nullptr;
};
