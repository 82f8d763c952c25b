/*
 * Groups a dataset's records and shows the result as a table and a bar chart. ShowGrouping drives
 * it: it asks for the parameters, remembers them and hands them to a result window. Prepare then
 * fills m_table once, and the table rows, the chart and SortValue are served from that one member.
 * Prepare has to succeed before the window is shown, as a cancelled run leaves it partly filled.
 */
#include "GroupRes.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "GroupPrm.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KField.h"
#include "StatChart.h"
#include "SysUtils.h"

namespace {

constexpr int kResultColumnWidth = 100;

// Turns a missing field into an exception, so the lists built in Prepare hold no null pointers.
const TKField *requiredField(const TKDataSet &dataSet, const QString &name)
{
    const TKField *field = dataSet.FindField(name);
    if (!field)
        throw EKadrixException(QStringLiteral("Поле \"%1\" не найдено в наборе данных!").arg(name));
    return field;
}

} // namespace

TFormGroupRes::TFormGroupRes(QWidget *parent)
    : TStatResultTemplate(parent)
{
    setObjectName(QStringLiteral("FormGroupRes"));
}

TFormGroupRes::~TFormGroupRes() = default;

bool TFormGroupRes::Prepare(TKDataSet &dataSet, const TGroupingParams &params)
{
    // The names are resolved before the progress window exists, so a wrong parameter raises before
    // any grouping starts.
    QList<const TKField *> groupFields;
    for (const TGroupingParams::TGroupField &g : params.GroupFields)
        groupFields.append(requiredField(dataSet, g.FieldName));
    QList<TGroupResultColumn> columns;
    for (const TGroupingParams::TResultColumn &c : params.ResultColumns)
        columns.append({ requiredField(dataSet, c.FieldName), c.Function });

    // These objects last until the method returns, so an early return on cancel ends them too.
    TBusyScope busy;
    const TControlsDisabled controls(&dataSet);
    TStatProgress progress(dataSet.RecordCount() + 3);
    if (!CollectGrouping(dataSet, groupFields, columns, m_table, progress))
        return false;

    // Group fields are added first and result columns after them. The row texts below and the
    // column arithmetic in SortValue depend on this order.
    for (const TKField *f : std::as_const(groupFields))
        AddColumn(f->DisplayLabel(), Qt::AlignLeft,
            FieldColumnWidth(f->DisplayWidth(), f->DisplayLabel()), true);
    for (const TGroupColumnInfo &c : std::as_const(m_table.Columns))
        AddColumn(c.Caption, Qt::AlignRight, kResultColumnWidth);
    if (!progress.Step())
        return false;

    QList<QStringList> rows;
    QList<TStatBarGroup> bars;
    rows.reserve(m_table.GroupCount());
    bars.reserve(m_table.GroupCount());
    for (int g = 0; g < m_table.GroupCount(); ++g) {
        // A copy, so the result texts appended below don't get into m_table. With two group fields
        // and three result columns a row ends up with five cells.
        QStringList texts = m_table.GroupTexts.at(g);
        TStatBarGroup bar { m_table.GroupTitle(g), {} };
        for (int c = 0; c < m_table.Columns.size(); ++c) {
            texts.append(m_table.Text(g, c));
            bar.Values.append(m_table.Value(g, c));
        }
        rows.append(texts);
        bars.append(bar);
    }
    AddRows(rows);
    QStringList categories;
    for (const TGroupColumnInfo &c : std::as_const(m_table.Columns))
        categories.append(c.Caption);
    ChartPanel->ShowBars(m_table.GroupCaptions.join(QStringLiteral(" + ")), categories, bars);
    return progress.Step() && progress.Flush();
}

bool TFormGroupRes::SortValue(int key, int column, double &value) const
{
    // Result columns follow the group fields: with two group fields, column 3 is result 1, while
    // column 1 gives -1. For a group field false is returned and value stays untouched.
    const int result = column - int(m_table.GroupFieldNames.size());
    if (key < 0 || key >= m_table.GroupCount() || result < 0 || result >= m_table.Columns.size())
        return false;
    value = m_table.Value(key, result);
    return true;
}

void ShowGrouping(TKDbCustomEditor &Editor)
{
    try {
        Editor.CheckDataSet();
        TKDataSet *dataSet = Editor.DataSet();
        QWidget *owner = qobject_cast<QWidget *>(Editor.parent());
        // The remembered parameters are kept apart by the class of the editor's parent and the
        // view name; without a parent the class part is empty.
        const QString section = GroupingSectionName(Editor.parent()
                ? QString::fromLatin1(Editor.parent()->metaObject()->className())
                : QString(),
            Editor.GetObjectName(etView));
        const QString iniFile = GetProgramIniName();

        TGroupingParams params;
        {
            TFormPtr<TFormGroupPrm> form(new TFormGroupPrm(owner));
            form->CreateForm();
            form->SetDataSet(dataSet);
            form->SetParams(LoadGroupingParams(iniFile, section, *dataSet));
            if (form->exec() != QDialog::Accepted)
                return;
            // Copied out because the form's pointer ends with this block, before the result window
            // is made.
            params = form->Params();
        }
        try {
            SaveGroupingParams(iniFile, section, params);
        } catch (const std::exception &e) {
            // The grouping itself can still be shown.
            HandleExcept(e, &Editor, QStringLiteral("Ошибка сохранения параметров группировки!"));
        }

        TFormPtr<TFormGroupRes> form(new TFormGroupRes(owner));
        form->CreateForm();
        form->setWindowTitle(
            QStringLiteral("Группировка \"%1\"").arg(Editor.GetObjectDesc(etView)));
        form->SetSheetName(Editor.GetObjectName(etView));
        if (!form->Prepare(*dataSet, params))
            return;
        form->exec();
    } catch (const std::exception &e) {
        HandleExcept(e, &Editor, QStringLiteral("Ошибка группировки данных!"));
    }
}
