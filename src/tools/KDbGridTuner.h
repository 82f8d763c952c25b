#pragma once
// Column views of a data grid: named sets of columns (field, caption, width, data and title
// alignment) the user switches between, edits in a dialog and keeps in the tool settings file,
// with the grid's multi-select mode. The designed columns can always be brought back.
//
// A column item's text form: field;width;data alignment;title alignment;caption
// (alignments 0 left, 1 right, 2 centre), e.g. fio;250;0;2;Фамилия Имя Отчество.

#include "KDbCustom.h"
#include "TmplEditors.h"

#include <QList>
#include <QStringList>
#include <functional>

class QComboBox;
class QTreeWidgetItem;

struct TKDGItemData
{
    QString FieldName;
    QString Caption;
    int Width = 0;
    int Alignment = 0; // 0 left, 1 right, 2 centre
    int TitleAlignment = 0;

    QString ToText() const;
};

QString AlignmentText(int alignment);
int AlignmentFromText(const QString &text);
int AlignmentCode(Qt::Alignment alignment);
Qt::Alignment AlignmentOfCode(int code);

enum TKDGOption : int { ogStoreItemsState = 1, ogChangeOptions = 2 };
using TKDGOptions = int;

struct TKDGView
{
    QString Name;
    QStringList Items;
};

class TKDbGridTuner : public TKDbCustomDG
{
    Q_OBJECT
public:
    explicit TKDbGridTuner(QObject *owner = nullptr);
    ~TKDbGridTuner() override;

    TKDGOptions Options() const { return m_options; }
    void SetOptions(TKDGOptions Value) { m_options = Value; }
    bool StoreMultiSelect() const { return m_storeMultiSelect; }
    void SetStoreMultiSelect(bool Value) { m_storeMultiSelect = Value; }
    TNotifyEvent OnViewChange;
    // The title alignment of a column lives with the window: these reach it (none: centred).
    std::function<Qt::Alignment(const QString &FieldName)> GetTitleAlignment;
    std::function<void(const QString &FieldName, Qt::Alignment)> SetTitleAlignment;

    const QList<TKDGView> &Views() const { return m_views; }
    void SetViews(const QList<TKDGView> &Views) { m_views = Views; }
    int ActiveView() const { return m_activeView; }
    const QStringList &DefaultColumns() const { return m_defaultColumns; }

    // The item read from text; empty FieldName when the field is unknown.
    TKDGItemData ItemFromText(const QString &Text) const;
    int DefaultColumnWidth(const TKField *Field) const;
    QStringList GetGridItems() const;
    void ApplyItems(const QStringList &Items);
    void StoreGridToActiveView();
    void SetActiveView(int Index);
    void RestoreDefaultColumns();

    bool NeedsStorage() const override;
    QString GetSectionName() override;
    bool Execute() override;
    void LoadState() override;
    void SaveState() override;

protected:
    void InitData() override;
    void DoneData() override;
    void PrepareData() override;

private:
    QStringList ReadItems(const TKIniFile &ini, const QString &section, const QString &countKey,
        const QString &itemKey) const;
    void ViewChanged();

    TKDGOptions m_options = ogStoreItemsState | ogChangeOptions;
    bool m_storeMultiSelect = true;
    QList<TKDGView> m_views;
    int m_activeView = 0;
    QStringList m_defaultColumns;
};

// The view dialog: the views of the tuner (a working copy until OK) and the columns of the one
// chosen, ticked when shown.
class TFormDbGridTuner : public TEditorsTemplate
{
    Q_OBJECT
public:
    explicit TFormDbGridTuner(TKDbGridTuner *Tuner, QWidget *parent = nullptr);
    ~TFormDbGridTuner() override;

    QComboBox *cbViews = nullptr;
    QAction *MoveUp = nullptr;
    QAction *MoveDown = nullptr;
    QAction *SetDefault = nullptr;
    QAction *Properties = nullptr;
    QAction *RestoreColumns = nullptr;
    QAction *ViewNew = nullptr;
    QAction *ViewRename = nullptr;
    QAction *ViewDelete = nullptr;

    QList<TKDGView> Views;
    bool StoreItemsState = false;

    void SetViewsCopy(const QList<TKDGView> &views, int active);
    int SelectedView() const;
    // Fills the list from the selected view.
    void FillList();
    // The ticked rows, in list order, become the selected view's items.
    void WriteBack();
    void GatherTicked();
    void MoveRow(int delta);
    void EditProperties();

private:
    TKDbGridTuner *m_tuner; // not owned
    bool m_filling = false;
};
