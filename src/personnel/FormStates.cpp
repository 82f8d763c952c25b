/*
 * Describes the statuses dictionary as data for TDictionaryWindow, which receives the setup and a
 * pointer to the TBaseData::States member. Besides name and notes a status carries colours and a
 * font style, so the setup names those fields for copying, adds updater items for the appearance
 * and uses TFormStatesProp as the record editor.
 */
#include "FormStates.h"

#include "BaseData.h"
#include "FormStatesProp.h"

namespace {

TDictionarySetup FormStatesSetup()
{
    TDictionarySetup s;
    s.Caption = QStringLiteral("Статусы");
    s.ObjectKind = okStatuses;
    s.TableName = QStringLiteral("states");
    s.EmployeesField = QStringLiteral("id_states");
    s.InUseText = QStringLiteral("Статус \"%1\" не может быть удален: он указан у работников "
                                 "(записей: %2).");
    s.CopiedFields = QStringLiteral("name;notes;cell_color;font_color;font_style");
    s.EditorClass = EditorClassOf<TFormStatesProp>();
    s.InfoCaption = QStringLiteral("Статус:");
    s.Columns = { { QStringLiteral("name"), 300, Qt::AlignLeft, {} },
        { QStringLiteral("notes"), 1500, Qt::AlignLeft, {} } };
    s.Tools.UpdaterItems = {
        { QStringLiteral("name"), TUpdaterItemKind::Text, QStringLiteral("Наименование"), {}, {},
            {} },
        { QStringLiteral("notes"), TUpdaterItemKind::Text,
            QStringLiteral("Дополнительные сведения"), {}, {}, {} },
    };
    // Appended to the list assigned above, so the appearance items follow the two text items;
    // assigning the list after this line would drop them.
    s.Tools.UpdaterItems += AppearanceUpdaterItems();
    return s;
}

} // namespace

TFormStates::TFormStates(QWidget *parent)
    : TDictionaryWindow(parent, FormStatesSetup(), &TBaseData::States)
{
    setObjectName(QStringLiteral("FormStates"));
}

TFormStates::~TFormStates() = default;
