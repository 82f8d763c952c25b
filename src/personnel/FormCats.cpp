/*
 * Describes the categories dictionary as data: one setup record names the table, grid columns,
 * record dialog, copied fields and bulk-update items. The constructor hands that record to
 * TDictionaryWindow together with the accessor TBaseData::Cats, so this class adds no behaviour of
 * its own.
 */
#include "FormCats.h"

#include "BaseData.h"
#include "FormCatsProp.h"

namespace {

TDictionarySetup FormCatsSetup()
{
    TDictionarySetup s;
    s.Caption = QStringLiteral("Категории");
    s.ObjectKind = okCategories;
    s.TableName = QStringLiteral("categories");
    s.EmployeesField = QStringLiteral("id_categories");
    // %1 stands for the category's name and %2 for the number of employee records that refer to
    // it.
    s.InUseText = QStringLiteral("Категория \"%1\" не может быть удалена: она указана у работников "
                                 "(записей: %2).");
    // The key is left out, so a copied category does not take over the source's id.
    s.CopiedFields = QStringLiteral("name;visible;notes;cell_color;font_color;font_style");
    s.EditorClass = EditorClassOf<TFormCatsProp>();
    s.InfoCaption = QStringLiteral("Категория:");
    s.Columns = { { QStringLiteral("name"), 300, Qt::AlignLeft, {} },
        { QStringLiteral("visible"), 100, Qt::AlignHCenter, QStringLiteral("Видимый") },
        { QStringLiteral("notes"), 1500, Qt::AlignLeft, {} } };
    s.Tools.UpdaterItems = {
        { QStringLiteral("name"), TUpdaterItemKind::Text, QStringLiteral("Наименование"), {}, {},
            {} },
        { QStringLiteral("visible"), TUpdaterItemKind::Boolean, QStringLiteral("Видимость"), false,
            QStringLiteral("Да"), QStringLiteral("Нет") },
        { QStringLiteral("notes"), TUpdaterItemKind::Text,
            QStringLiteral("Дополнительные сведения"), {}, {}, {} },
    };
    // Appended last, so the marking items follow the category's own fields in the list.
    s.Tools.UpdaterItems += AppearanceUpdaterItems();
    return s;
}

} // namespace

TFormCats::TFormCats(QWidget *parent)
    : TDictionaryWindow(parent, FormCatsSetup(), &TBaseData::Cats)
{
    setObjectName(QStringLiteral("FormCats"));
}

TFormCats::~TFormCats() = default;
