/*
 * Builds a one-column form over the dialog's DataSource: a read-only edit for ID, an edit for NAME
 * and a memo for NOTES, with a label above each. The controls are bound by field name alone, so
 * they show and write the record of whatever dataset DataSource is given.
 */
#include "FormDbEditor.h"

#include "KDbControls.h"

#include <QGridLayout>
#include <QLabel>

TFormDbEditor::TFormDbEditor(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormDbEditor"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);

    lbId = new QLabel(QStringLiteral("Код (ID):"), ClientArea());
    lbId->setObjectName(QStringLiteral("lbId"));
    deId = new TKDbEdit(ClientArea());
    deId->setObjectName(QStringLiteral("deId"));
    deId->SetDataSource(DataSource);
    deId->SetDataField(QStringLiteral("ID"));
    deId->SetReadOnly(true);
    deId->setMaximumWidth(120);
    lbId->setBuddy(deId);

    lbName = new QLabel(QStringLiteral("Наименование:"), ClientArea());
    lbName->setObjectName(QStringLiteral("lbName"));
    deName = new TKDbEdit(ClientArea());
    deName->setObjectName(QStringLiteral("deName"));
    deName->SetDataSource(DataSource);
    deName->SetDataField(QStringLiteral("NAME"));
    lbName->setBuddy(deName);

    lbNotes = new QLabel(QStringLiteral("Дополнительные сведения:"), ClientArea());
    lbNotes->setObjectName(QStringLiteral("lbNotes"));
    deNotes = new TKDbMemo(ClientArea());
    deNotes->setObjectName(QStringLiteral("deNotes"));
    deNotes->SetDataSource(DataSource);
    deNotes->SetDataField(QStringLiteral("NOTES"));
    // Plain Enter is left to the dialog; Ctrl+Enter still breaks the line (see
    // TKDbMemo::keyPressEvent).
    deNotes->SetWantReturns(false);
    lbNotes->setBuddy(deNotes);

    grid->addWidget(lbId, 0, 0);
    grid->addWidget(deId, 1, 0);
    grid->addWidget(lbName, 2, 0);
    grid->addWidget(deName, 3, 0);
    grid->addWidget(lbNotes, 4, 0);
    grid->addWidget(deNotes, 5, 0);
    // The memo's row takes the extra height when the dialog grows.
    grid->setRowStretch(5, 1);

    setTabOrder(deId, deName);
    setTabOrder(deName, deNotes);
    resize(460, 330);
}

TFormDbEditor::~TFormDbEditor() = default;

void TFormDbEditor::InitFormData()
{
    // The base set-up runs first, so the focus set next is not overridden by it.
    TDbDialogTemplate::InitFormData();
    deName->setFocus(Qt::OtherFocusReason);
}
