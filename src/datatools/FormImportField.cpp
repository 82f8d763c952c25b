/*
 * Builds the dialog that chooses where one imported field gets its value, fills it from the
 * current settings and reads the answer back. The two radio buttons hold the decision, and using
 * either combo box checks the button that belongs to it. Setup has to run before the dialog is
 * shown; Source and Constant then read the live controls, and at most one of them returns text.
 */
#include "FormImportField.h"

#include "ImportFieldMap.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

TFormImportField::TFormImportField(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormImportField"));
    setWindowTitle(QStringLiteral("Импортируемые данные"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    auto *lbField = new QLabel(QStringLiteral("Имя поля таблицы:"), ClientArea());
    edField = new QLineEdit(ClientArea());
    edField->setObjectName(QStringLiteral("edField"));
    edField->setReadOnly(true);
    edField->setFocusPolicy(Qt::NoFocus);
    lbField->setBuddy(edField);

    rbSource = new QRadioButton(
        QStringLiteral("Импортировать данные из внешнего источника"), ClientArea());
    rbSource->setObjectName(QStringLiteral("rbSource"));
    cbSource = new QComboBox(ClientArea());
    cbSource->setObjectName(QStringLiteral("cbSource"));
    cbSource->setEditable(false);
    cbSource->setMinimumContentsLength(30);

    rbConstant = new QRadioButton(QStringLiteral("Заполнить постоянными данными"), ClientArea());
    rbConstant->setObjectName(QStringLiteral("rbConstant"));
    cbConstant = new QComboBox(ClientArea());
    cbConstant->setObjectName(QStringLiteral("cbConstant"));
    cbConstant->setEditable(true);
    // Without NoInsert, pressing Enter in the box would add the typed constant to the drop-down
    // list.
    cbConstant->setInsertPolicy(QComboBox::NoInsert);
    cbConstant->setToolTip(QStringLiteral("Значение константы (в строковом виде)"));
    cbConstant->addItem(kImportNullText);

    grid->addWidget(lbField, 0, 0);
    grid->addWidget(edField, 1, 0);
    grid->addWidget(rbSource, 2, 0);
    grid->addWidget(cbSource, 3, 0);
    grid->addWidget(rbConstant, 4, 0);
    grid->addWidget(cbConstant, 5, 0);
    grid->setRowMinimumHeight(2, 30);
    grid->setRowStretch(6, 1);

    // Choosing a column or typing a constant chooses where the value comes from.
    connect(cbSource, &QComboBox::activated, this, [this] { rbSource->setChecked(true); });
    // The activated and textEdited signals come from user actions only, so Setup can fill both
    // boxes without flipping the radio buttons.
    connect(cbConstant, &QComboBox::activated, this, [this] { rbConstant->setChecked(true); });
    connect(cbConstant->lineEdit(), &QLineEdit::textEdited, this,
        [this] { rbConstant->setChecked(true); });

    setTabOrder(rbSource, cbSource);
    setTabOrder(cbSource, rbConstant);
    setTabOrder(rbConstant, cbConstant);
    resize(420, 250);
}

TFormImportField::~TFormImportField() = default;

void TFormImportField::Setup(const QString &caption, const QStringList &columns, bool hasRows,
    const QString &source, const QString &constant)
{
    edField->setText(caption);
    cbSource->clear();
    cbSource->addItems(columns);
    rbSource->setEnabled(hasRows);
    cbSource->setEnabled(hasRows);
    // Without rows the stored source is not even looked up: -1 leaves the column box empty and
    // makes the constant the checked choice below.
    const int column = hasRows ? FindSourceColumn(columns, source) : -1;
    // Filling an empty combo box selects its first entry, so -1 has to be set explicitly when no
    // column matches.
    cbSource->setCurrentIndex(column);
    cbConstant->setEditText(constant);
    if (column >= 0)
        rbSource->setChecked(true);
    else
        rbConstant->setChecked(true);
}

QString TFormImportField::Source() const
{
    // A checked source button with no column selected also gives an empty string.
    return rbSource->isChecked() && cbSource->currentIndex() >= 0 ? cbSource->currentText()
                                                                  : QString();
}

QString TFormImportField::Constant() const
{
    // The test goes through Source rather than rbConstant, so a constant is returned exactly when
    // no source column is.
    return Source().isEmpty() ? cbConstant->currentText() : QString();
}
