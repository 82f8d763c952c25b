#pragma once
// The record dialog with the pages "Свойства" (the record's own controls, active at start) and
// "Аудит" (who created and last changed the record, and when). The audit page is hidden while
// a new record is being inserted.

#include "DbTabDialogTemplate.h"

class QLabel;
class QVBoxLayout;
class TKDbEdit;

class TDbAuditDialogTemplate : public TDbTabDialogTemplate
{
    Q_OBJECT
public:
    explicit TDbAuditDialogTemplate(QWidget *parent = nullptr);
    ~TDbAuditDialogTemplate() override;

    // Children of the dialog, owned by it. The record's controls go onto tsProperty (give it a
    // layout); a descendant may put its own controls onto tsAudit above AuditPanel through
    // AuditLayout.
    QWidget *tsProperty = nullptr;
    QWidget *tsAudit = nullptr;
    QVBoxLayout *AuditLayout = nullptr;
    QWidget *AuditPanel = nullptr;
    QLabel *lbCreated = nullptr;
    QLabel *lbChanged = nullptr;
    TKDbEdit *deCreated = nullptr;
    TKDbEdit *deCreator = nullptr;
    TKDbEdit *deChanged = nullptr;
    TKDbEdit *deChanger = nullptr;

    bool AuditPageVisible() const;

protected:
    void AfterPrepare(bool editing) override;
};
