/*
 * Extends the tabbed record dialog with a property page, left empty here, and an audit page
 * showing who created and last changed the record and when. The four audit edits are bound to the
 * dialog's DataSource in the constructor, so they follow its dataset with no further code.
 * AfterPrepare then decides for each opening whether the audit page is shown.
 */
#include "DbAuditDialogTemplate.h"

#include "KDataSet.h"
#include "KDbControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

TDbAuditDialogTemplate::TDbAuditDialogTemplate(QWidget *parent)
    : TDbTabDialogTemplate(parent)
{
    tsProperty = new QWidget(PageControl);
    tsProperty->setObjectName(QStringLiteral("tsProperty"));
    PageControl->addTab(tsProperty, QStringLiteral("Свойства"));

    tsAudit = new QWidget(PageControl);
    tsAudit->setObjectName(QStringLiteral("tsAudit"));
    PageControl->addTab(tsAudit, QStringLiteral("Аудит"));
    AuditLayout = new QVBoxLayout(tsAudit);
    AuditLayout->setContentsMargins(8, 8, 8, 8);
    // The stretch stands before the panel and so pushes it to the bottom of the page.
    AuditLayout->addStretch(1);

    AuditPanel = new QWidget(tsAudit);
    AuditPanel->setObjectName(QStringLiteral("AuditPanel"));
    AuditLayout->addWidget(AuditPanel);
    auto *grid = new QGridLayout(AuditPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);

    lbCreated = new QLabel(QStringLiteral("Запись создана:"), AuditPanel);
    lbCreated->setObjectName(QStringLiteral("lbCreated"));
    lbChanged = new QLabel(QStringLiteral("Последнее изменение:"), AuditPanel);
    lbChanged->setObjectName(QStringLiteral("lbChanged"));
    // Each row ties a member pointer to its object name and dataset field, so the loop can create,
    // bind and store all four edits alike.
    const struct
    {
        TKDbEdit **edit;
        const char *name;
        const char *field;
    } edits[] = { { &deCreated, "deCreated", "created" }, { &deCreator, "deCreator", "creator" },
        { &deChanged, "deChanged", "changed" }, { &deChanger, "deChanger", "changer" } };
    for (const auto &e : edits) {
        auto *edit = new TKDbEdit(AuditPanel);
        edit->setObjectName(QString::fromLatin1(e.name));
        edit->SetDataSource(DataSource);
        edit->SetDataField(QString::fromLatin1(e.field));
        edit->SetReadOnly(true);
        edit->setEnabled(false);
        *e.edit = edit;
    }
    // Room for a whole date and time.
    const int dateWidth
        = deCreated->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16;
    deCreated->setMinimumWidth(dateWidth);
    deChanged->setMinimumWidth(dateWidth);
    lbCreated->setBuddy(deCreated);
    lbChanged->setBuddy(deChanged);
    grid->addWidget(lbCreated, 0, 0);
    grid->addWidget(deCreated, 0, 1);
    grid->addWidget(deCreator, 0, 2);
    grid->addWidget(lbChanged, 1, 0);
    grid->addWidget(deChanged, 1, 1);
    grid->addWidget(deChanger, 1, 2);
    // Spare width goes to the names of creator and changer; the date columns keep to their own
    // width.
    grid->setColumnStretch(2, 1);

    PageControl->setCurrentWidget(tsProperty);
}

TDbAuditDialogTemplate::~TDbAuditDialogTemplate() = default;

bool TDbAuditDialogTemplate::AuditPageVisible() const
{
    // QTabWidget addresses pages by index, so it is looked up each time in case other pages were
    // added or moved.
    return PageControl->isTabVisible(PageControl->indexOf(tsAudit));
}

void TDbAuditDialogTemplate::AfterPrepare(bool editing)
{
    // The base class prepares first; the dataset's state is read after that, not taken from
    // editing. A record being inserted hides the page; any other state, or no dataset, shows it
    // again.
    TDbTabDialogTemplate::AfterPrepare(editing);
    const TKDataSet *dataSet = DataSource->DataSet();
    const bool inserting = dataSet && dataSet->State() == TDataSetState::dsInsert;
    PageControl->setTabVisible(PageControl->indexOf(tsAudit), !inserting);
}
