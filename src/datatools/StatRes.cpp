/*
 * Counts how often each combination of field texts occurs in a dataset and shows the result as a
 * table and a pie. ShowStatistics turns the name list into fields, builds the window and runs
 * Prepare, and it opens the window only if the pass was not cancelled. Prepare keeps the counted
 * table in m_table; SortValue later reads it again by row key whenever the list is sorted, so its
 * rows must stay in the order in which they were added.
 */
#include "StatRes.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"
#include "Exceptions.h"
#include "KDataSet.h"
#include "KDbEditor.h"
#include "KField.h"
#include "StatChart.h"

#include <QRegularExpression>

namespace {

constexpr int kNumberColumnWidth = 60;

} // namespace

TFormStatRes::TFormStatRes(QWidget *parent)
    : TStatResultTemplate(parent)
{
    setObjectName(QStringLiteral("FormStatRes"));
}

TFormStatRes::~TFormStatRes() = default;

bool TFormStatRes::Prepare(TKDataSet &dataSet, const QList<const TKField *> &fields)
{
    // The field columns come first and the two number columns last; SortValue tells them apart by
    // that order.
    for (const TKField *f : fields)
        AddColumn(f->DisplayLabel(), Qt::AlignLeft,
            FieldColumnWidth(f->DisplayWidth(), f->DisplayLabel()), true);
    AddColumn(QStringLiteral("Кол-во"), Qt::AlignRight, kNumberColumnWidth);
    AddColumn(QStringLiteral("%%"), Qt::AlignRight, kNumberColumnWidth);

    {
        // The block ends the busy state and enables the controls again before the list is filled,
        // and it does so on a cancel or an exception too.
        TBusyScope busy;
        const TControlsDisabled controls(&dataSet);
        // RecordCount reads the rows still to come before the window counts them.
        TStatProgress progress(dataSet.RecordCount());
        // On a cancel the columns are already added but no rows are, so the caller drops the form.
        if (!CollectStatistics(dataSet, fields, m_table, progress))
            return false;
    }

    QList<QStringList> rows;
    QList<TStatPieSlice> slices;
    rows.reserve(m_table.Rows.size());
    slices.reserve(m_table.Rows.size());
    for (const TStatisticsRow &row : std::as_const(m_table.Rows)) {
        const QString share = StatisticsShareText(row.Count, m_table.RecordCount);
        rows.append(QStringList(row.Texts) << QString::number(row.Count) << share);
        slices.append({ row.Texts.join(QStringLiteral(" + ")), row.Count, share });
    }
    AddRows(rows);
    ChartPanel->ShowPie(m_table.Captions.join(QStringLiteral(" + ")), slices);
    return true;
}

// The key is an index into m_table.Rows. With two fields, columns 0 and 1 return false and sort as
// text, while columns 2 and 3 both give the count: the share is formatted text, and the same count
// stands behind it.
bool TFormStatRes::SortValue(int key, int column, double &value) const
{
    if (key < 0 || key >= m_table.Rows.size() || column < m_table.FieldNames.size())
        return false;
    value = m_table.Rows.at(key).Count;
    return true;
}

void ShowStatistics(TKDbCustomEditor &Editor, const QString &FieldList)
{
    try {
        Editor.CheckDataSet();
        TKDataSet *dataSet = Editor.DataSet();
        static const QRegularExpression separators(QStringLiteral("[,;]"));
        QList<const TKField *> fields;
        for (const QString &name : FieldList.split(separators, Qt::SkipEmptyParts)) {
            const TKField *field = dataSet->FindField(name.trimmed());
            // The same field named twice is kept once, so it cannot give two equal columns.
            if (field && !fields.contains(field))
                fields.append(field);
        }
        if (fields.isEmpty())
            throw EKadrixException(
                QStringLiteral("Поля \"%1\" не найдены в наборе данных!").arg(FieldList));
        TFormPtr<TFormStatRes> form(new TFormStatRes(qobject_cast<QWidget *>(Editor.parent())));
        form->CreateForm();
        form->setWindowTitle(QStringLiteral("Статистика \"%1\"").arg(Editor.GetObjectDesc(etView)));
        form->SetSheetName(Editor.GetObjectName(etView));
        if (!form->Prepare(*dataSet, fields))
            return;
        form->exec();
    } catch (const std::exception &e) {
        HandleExcept(e, &Editor, QStringLiteral("Ошибка вычисления статистики!"));
    }
}
