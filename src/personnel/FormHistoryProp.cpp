/*
 * Shows one record of the inherited DataSource in seven labelled, disabled edits. A table in the
 * constructor drives the layout: each entry names the two members to fill, the field to bind and
 * the width, and one loop turns it into a grid row. The two overrides keep the dialog a viewer,
 * putting the starting focus on the closing button and holding OK hidden and disabled.
 */
#include "FormHistoryProp.h"

#include "KDbControls.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TFormHistoryProp::TFormHistoryProp(QWidget *parent)
    : TDbDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormHistoryProp"));
    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);

    // The label and edit columns hold addresses of members, so the loop can store what it creates.
    // A further row needs an entry here and two members in the class.
    const struct
    {
        QLabel **label;
        TKDbEdit **edit;
        const char *labelName;
        const char *editName;
        const char *text;
        const char *field;
        int width; // 0: the rest of the row
    } rows[] = {
        { &lbRecords, &deRecords, "lbRecords", "deRecords", "№ записи:", "id_records", 80 },
        { &lbChanged, &deChanged, "lbChanged", "deChanged", "Время изменения:", "changed", 160 },
        { &lbTeams, &deTeams, "lbTeams", "deTeams", "№ бригады:", "id_teams", 80 },
        { &lbPosts, &dePosts, "lbPosts", "dePosts", "Должность:", "posts", 0 },
        { &lbCats, &deCats, "lbCats", "deCats", "Категория:", "categories", 0 },
        { &lbStates, &deStates, "lbStates", "deStates", "Статус:", "states", 0 },
        { &lbChanger, &deChanger, "lbChanger", "deChanger", "Пользователь:", "changer", 0 },
    };
    int row = 0;
    for (const auto &r : rows) {
        auto *edit = new TKDbEdit(ClientArea());
        edit->setObjectName(QString::fromLatin1(r.editName));
        edit->SetDataSource(DataSource);
        edit->SetDataField(QString::fromLatin1(r.field));
        edit->SetReadOnly(true);
        edit->setEnabled(false);
        auto *label = new QLabel(QString::fromUtf8(r.text), ClientArea());
        label->setObjectName(QString::fromLatin1(r.labelName));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        // A fixed-width edit is aligned left within the stretching column; without an alignment
        // the edit fills its cell.
        if (r.width > 0) {
            edit->setFixedWidth(r.width);
            grid->addWidget(edit, row, 1, Qt::AlignLeft);
        } else {
            grid->addWidget(edit, row, 1);
        }
        *r.label = label;
        *r.edit = edit;
        ++row;
    }
    grid->setColumnStretch(1, 1);
    // After the loop row is 7, the first unused row, so spare height gathers below the edits
    // instead of between them.
    grid->setRowStretch(row, 1);

    OkBtn->hide();
    CancelBtn->setText(QStringLiteral("Закрыть"));
    CancelBtn->setToolTip(QStringLiteral("Закрыть окно"));
    CancelBtn->setDefault(true);
    resize(440, 300);
}

TFormHistoryProp::~TFormHistoryProp() = default;

void TFormHistoryProp::InitFormData()
{
    TDbDialogTemplate::InitFormData();
    // The edits are disabled and cannot take the focus, so it goes to the button.
    CancelBtn->setFocus(Qt::OtherFocusReason);
}

void TFormHistoryProp::UpdateButtons()
{
    // The base version is not called, so these two lines alone decide the state of OK.
    OkBtn->setVisible(false);
    OkBtn->setEnabled(false);
}
