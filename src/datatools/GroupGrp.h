#pragma once
// The choice of one column to group by: every field of a kind that can be grouped by and is not
// in the list yet, as "display name {field name}". OK needs a choice.

#include "DialogTemplate.h"

class QComboBox;
class QLabel;
class TKDataSet;

class TFormGroupGrp : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormGroupGrp(QWidget *parent = nullptr);
    ~TFormGroupGrp() override;

    // Children, owned by the dialog.
    QLabel *lbField = nullptr;
    QComboBox *cbField = nullptr;

    // The fields offered: the dataset's groupable fields whose names are not in `listed`.
    void SetFields(const TKDataSet &dataSet, const QStringList &listed);
    // The chosen field's name; empty without a choice.
    QString FieldName() const;

    bool CheckDialogValues() override;

private:
    void UpdateOkButton();
};

// "display name {field name}", as the column choices show a field.
QString GroupFieldChoiceText(const QString &displayName, const QString &fieldName);
