/*
 * Stamps a record with its creator, its last changer and the times, working through whatever audit
 * fields FindField returns. Both pairs share one time, so a new record gets equal "created" and
 * "changed" values.
 */
#include "AuditFields.h"

#include "KDataSet.h"
#include "KField.h"
#include "UserData.h"

#include <QDateTime>

void FillAuditFields(TKDataSet *dataSet, const TUserData &user)
{
    if (!dataSet)
        return;
    const TDataSetState state = dataSet->State();
    if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert)
        return;
    TKField *created = dataSet->FindField(QStringLiteral("created"));
    TKField *changed = dataSet->FindField(QStringLiteral("changed"));
    TKField *creator = dataSet->FindField(QStringLiteral("id_creator"));
    TKField *changer = dataSet->FindField(QStringLiteral("id_changer"));

    // Drops the milliseconds: 14:05:09.731 becomes 14:05:09.
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));

    if (created && created->IsNull())
        created->SetAsDateTime(now);
    if (creator && creator->IsNull())
        creator->SetAsInteger(user.Id);
    if (dataSet->Modified()) {
        if (changed)
            changed->SetAsDateTime(now);
        if (changer)
            changer->SetAsInteger(user.Id);
    }
    // Reached with an empty field when the record counts as unmodified, since the block above was
    // skipped.
    if (changed && changed->IsNull())
        changed->SetAsDateTime(now);
    if (changer && changer->IsNull())
        changer->SetAsInteger(user.Id);
}
