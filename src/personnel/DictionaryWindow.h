#pragma once
// What the three dictionary windows (posts, categories, statuses) share: a grid window over one
// of the data module's reference tables, its columns, field labels and info panel, the record
// editor's settings, the rights of one object kind, and the settings of the search, locate and
// group-updater tools, which those tools read from the window when they are attached to it.

#include "KDbEditor.h"
#include "TmplDb.h"
#include "UserData.h"

#include <QList>
#include <QVariant>

class TBaseData;
class TKTable;

// A column of the grid: the field, its width in pixels (0: the grid's default) and alignment.
struct TDictionaryColumn
{
    QString Field;
    int Width = 0;
    Qt::Alignment Alignment = Qt::AlignLeft;
    QString Title; // empty: the field's display label
};

// One item of the group updater, in the window's order.
enum class TUpdaterItemKind { Text, Boolean, Color, Integer };
struct TUpdaterItemSetting
{
    QString Field;
    TUpdaterItemKind Kind = TUpdaterItemKind::Text;
    QString Caption;
    QVariant InitialValue; // invalid: none
    QString TrueText; // Boolean items
    QString FalseText;
};

// The background colour, text colour and font style items of a dictionary whose rows carry their
// own appearance (categories, statuses), after the window's own items.
QList<TUpdaterItemSetting> AppearanceUpdaterItems();

struct TDictionaryToolSettings
{
    QString FindDefaultField = QStringLiteral("name");
    QString FindKeyField = QStringLiteral("id");
    QString FindListFields = QStringLiteral("name;notes");
    bool StoreInIniFile = true; // the tools' state and the column views go to the settings file
    QList<TUpdaterItemSetting> UpdaterItems;
};

struct TDictionarySetup
{
    QString Caption;
    TObjectKind ObjectKind = okUsers; // of CheckEditRight
    QString TableName; // the editor's object: keys are allocated under it
    QString EmployeesField; // the column of employees that refers to an entry
    QString InUseText; // the refusal to delete an entry in use: %1 its name, %2 the employees
    QString CopiedFields;
    TEditorClass EditorClass;
    QString InfoCaption;
    QList<TDictionaryColumn> Columns;
    TDictionaryToolSettings Tools;
};

class TDictionaryWindow : public TDbTemplate
{
    Q_OBJECT
public:
    ~TDictionaryWindow() override;

    const TDictionarySetup &Setup() const { return m_setup; }
    const TDictionaryToolSettings &ToolSettings() const { return m_setup.Tools; }

    // The editor's answer for every mode: the signed-in user's edit right for the object kind.
    void KDbEditorGetEditRights(TEditMode Mode, bool &Enable);
    void KDbEditorGetEditorClass(TEditorClass &EditorClass);

    bool OpenData() override;

protected:
    // An entry that employees still refer to is refused before anything of it is deleted.
    void KDbEditorBeforeDelete(bool &Complete) override;

    // The table is the data module's (not owned); null without a program data module.
    TDictionaryWindow(
        QWidget *parent, TDictionarySetup setup, TKTable *(TBaseData::*table)() const);

    // The labels, visibility and alignment of the fields.
    void ApplyFieldSettings();
    // The column titles, whenever the columns were rebuilt.
    void GridColumnsRebuilt() override;
    // The designed order and widths of the columns.
    TGridColumnsLayout DesignedGridLayout() override;

private:
    void BuildInfoPanel();

    TDictionarySetup m_setup;
};

// The program's data module, or null while another (or none) is installed.
TBaseData *PersonnelData();
// Reports that a window cannot open because the program has no data module.
void ReportNoPersonnelData(QWidget *window);
