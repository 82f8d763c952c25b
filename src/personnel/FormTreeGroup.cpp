/*
 * Builds the dialog of one tree group from data-bound editors on the client area. Two local
 * helpers create the edits and labels, and the grid then places each label above its editor. The
 * editors draw on the inherited DataSource, so the class itself neither loads nor saves anything.
 */
#include "FormTreeGroup.h"

#include "KDbControls.h"

#include <QGridLayout>
#include <QLabel>

TFormTreeGroup::TFormTreeGroup(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormTreeGroup"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);

    const auto edit = [this](const char *name, const QString &field, bool readOnly) {
        auto *e = new TKDbEdit(ClientArea());
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(DataSource);
        e->SetDataField(field);
        e->SetReadOnly(readOnly);
        return e;
    };
    // The buddy has to exist already, which is why each editor below is created before its label.
    const auto label = [this](const char *name, const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, ClientArea());
        l->setObjectName(QLatin1String(name));
        l->setBuddy(buddy);
        return l;
    };

    deId = edit("deId", QStringLiteral("ID"), true);
    deId->setMaximumWidth(120);
    lbId = label("lbId", QStringLiteral("Код (ID):"), deId);
    deOwnerId = edit("deOwnerId", QStringLiteral("OWNER_ID"), true);
    deOwnerId->setMaximumWidth(120);
    lbOwnerId = label("lbOwnerId", QStringLiteral("Владелец:"), deOwnerId);
    deName = edit("deName", QStringLiteral("NAME"), false);
    lbName = label("lbName", QStringLiteral("Наименование:"), deName);
    deNotes = new TKDbMemo(ClientArea());
    deNotes->setObjectName(QStringLiteral("deNotes"));
    deNotes->SetDataSource(DataSource);
    deNotes->SetDataField(QStringLiteral("NOTES"));
    deNotes->SetWantReturns(false);
    lbNotes = label("lbNotes", QStringLiteral("Дополнительные сведения:"), deNotes);

    grid->addWidget(lbId, 0, 0);
    grid->addWidget(lbOwnerId, 0, 1);
    grid->addWidget(deId, 1, 0);
    grid->addWidget(deOwnerId, 1, 1);
    // The name and notes span all three columns, while the code and owner share the first row
    // pair.
    grid->addWidget(lbName, 2, 0, 1, 3);
    grid->addWidget(deName, 3, 0, 1, 3);
    grid->addWidget(lbNotes, 4, 0, 1, 3);
    grid->addWidget(deNotes, 5, 0, 1, 3);
    // Column 2 has no widget of its own. It absorbs the extra width, so the code and owner stay
    // together at the left while the spanning name and notes grow with the window.
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(5, 1);

    // Each call places its second widget right after its first, so the chain must be built from
    // the front: code, owner, name, notes.
    setTabOrder(deId, deOwnerId);
    setTabOrder(deOwnerId, deName);
    setTabOrder(deName, deNotes);
    resize(460, 330);
}

TFormTreeGroup::~TFormTreeGroup() = default;

void TFormTreeGroup::InitFormData()
{
    TDbDialogTemplate::InitFormData();
    // The two edits before the name are read-only, so the focus starts at the first one that
    // accepts typing.
    deName->setFocus(Qt::OtherFocusReason);
}
