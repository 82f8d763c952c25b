/*
 * Fills the PropertyPanel inherited from the base dialog with the code, name and notes of a
 * status, each bound by field name to the inherited DataSource. The grid has one column, with
 * labels in the even rows and their editors in the odd ones. The layout is kept in a member so
 * that descendants can extend it, from row 6 on.
 */
#include "FormStatesProp.h"

#include "KDbControls.h"

#include <QGridLayout>
#include <QLabel>

TFormStatesProp::TFormStatesProp(QWidget *parent)
    : TDbColorDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormStatesProp"));
    m_layout = new QGridLayout(PropertyPanel);
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setHorizontalSpacing(8);
    m_layout->setVerticalSpacing(4);

    lbId = new QLabel(QStringLiteral("Код (ID):"), PropertyPanel);
    lbId->setObjectName(QStringLiteral("lbId"));
    deId = new TKDbEdit(PropertyPanel);
    deId->setObjectName(QStringLiteral("deId"));
    deId->SetDataSource(DataSource);
    deId->SetDataField(QStringLiteral("id"));
    deId->SetReadOnly(true);
    // Keeps the code out of the Tab chain, yet a click still focuses it, for example to select the
    // text.
    deId->setFocusPolicy(Qt::ClickFocus);
    deId->setMaximumWidth(120);
    lbId->setBuddy(deId);

    lbName = new QLabel(QStringLiteral("Наименование:"), PropertyPanel);
    lbName->setObjectName(QStringLiteral("lbName"));
    deName = new TKDbEdit(PropertyPanel);
    deName->setObjectName(QStringLiteral("deName"));
    deName->SetDataSource(DataSource);
    deName->SetDataField(QStringLiteral("name"));
    lbName->setBuddy(deName);

    lbNotes = new QLabel(QStringLiteral("Дополнительные сведения:"), PropertyPanel);
    lbNotes->setObjectName(QStringLiteral("lbNotes"));
    deNotes = new TKDbMemo(PropertyPanel);
    deNotes->setObjectName(QStringLiteral("deNotes"));
    deNotes->SetDataSource(DataSource);
    deNotes->SetDataField(QStringLiteral("notes"));
    deNotes->setMinimumHeight(64);
    lbNotes->setBuddy(deNotes);

    m_layout->addWidget(lbId, 0, 0);
    m_layout->addWidget(deId, 1, 0, Qt::AlignLeft);
    m_layout->addWidget(lbName, 2, 0);
    m_layout->addWidget(deName, 3, 0);
    m_layout->addWidget(lbNotes, 4, 0);
    m_layout->addWidget(deNotes, 5, 0);
    // The memo's row takes the spare height; the other rows keep their natural size.
    m_layout->setRowStretch(5, 1);

    setTabOrder(deName, deNotes);
    resize(500, 460);
}

TFormStatesProp::~TFormStatesProp() = default;

void TFormStatesProp::InitFormData()
{
    TDbColorDialogTemplate::InitFormData();
    // Set after the base version has run, so that typing starts in the name and not in the
    // read-only code above it.
    deName->setFocus(Qt::OtherFocusReason);
}
