/*
 * Describes the posts dictionary as data and leaves the behaviour to TDictionaryWindow. One
 * function fills the setup with the table, texts, columns and updater items, and the constructor
 * hands it to the base together with a pointer to the TBaseData::Posts member. Records are edited
 * in the general TFormDbEditor.
 */
#include "FormPosts.h"

#include "BaseData.h"
#include "FormDbEditor.h"

namespace {

TDictionarySetup FormPostsSetup()
{
    TDictionarySetup s;
    s.Caption = QStringLiteral("Должности");
    s.ObjectKind = okPosts;
    s.TableName = QStringLiteral("posts");
    s.EmployeesField = QStringLiteral("id_posts");
    // %1 stands for the post's name and %2 for the number of employee records that use it.
    s.InUseText = QStringLiteral("Должность \"%1\" не может быть удалена: она указана у работников "
                                 "(записей: %2).");
    s.CopiedFields = QStringLiteral("name;notes");
    s.EditorClass = EditorClassOf<TFormDbEditor>();
    s.InfoCaption = QStringLiteral("Должность:");
    s.Columns = { { QStringLiteral("name"), 0, Qt::AlignLeft, {} },
        { QStringLiteral("notes"), 0, Qt::AlignLeft, {} } };
    s.Tools.UpdaterItems = {
        { QStringLiteral("name"), TUpdaterItemKind::Text, QStringLiteral("Наименование"), {}, {},
            {} },
        { QStringLiteral("notes"), TUpdaterItemKind::Text,
            QStringLiteral("Дополнительные сведения"), {}, {}, {} },
    };
    return s;
}

} // namespace

TFormPosts::TFormPosts(QWidget *parent)
    : TDictionaryWindow(parent, FormPostsSetup(), &TBaseData::Posts)
{
    setObjectName(QStringLiteral("FormPosts"));
}

TFormPosts::~TFormPosts() = default;
