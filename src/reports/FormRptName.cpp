/*
 * Edits the name and description of a catalogue record through two line edits bound to the
 * dialog's DataSource. The constructor builds and binds them; loading, checking and saving are
 * left to the dialog template. The report's template itself is not touched here.
 */
#include "FormRptName.h"

#include "KDbControls.h"

#include <QLabel>
#include <QVBoxLayout>

TFormRptName::TFormRptName(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormRptName"));
    setWindowTitle(QStringLiteral("Свойства отчета"));
    auto *layout = new QVBoxLayout(ClientArea());
    layout->setSpacing(4);
    lbName = new QLabel(QStringLiteral("Наименование отчета:"), ClientArea());
    lbName->setObjectName(QStringLiteral("lbName"));
    deName = new TKDbEdit(ClientArea());
    deName->setObjectName(QStringLiteral("deName"));
    deName->SetDataSource(DataSource);
    deName->SetDataField(QStringLiteral("name"));
    lbName->setBuddy(deName);
    lbNotes = new QLabel(QStringLiteral("Дополнительные сведения:"), ClientArea());
    lbNotes->setObjectName(QStringLiteral("lbNotes"));
    deNotes = new TKDbEdit(ClientArea());
    deNotes->setObjectName(QStringLiteral("deNotes"));
    deNotes->SetDataSource(DataSource);
    deNotes->SetDataField(QStringLiteral("notes"));
    lbNotes->setBuddy(deNotes);
    layout->addWidget(lbName);
    layout->addWidget(deName);
    layout->addSpacing(6);
    layout->addWidget(lbNotes);
    layout->addWidget(deNotes);
    layout->addStretch(1);
    // Tab goes from the name straight to the notes.
    setTabOrder(deName, deNotes);
    resize(460, 170);
}

TFormRptName::~TFormRptName() = default;

void TFormRptName::InitFormData()
{
    TDbDialogTemplate::InitFormData();
    // The base initialisation runs first, so the name has the focus when the dialog opens.
    deName->setFocus(Qt::OtherFocusReason);
}
