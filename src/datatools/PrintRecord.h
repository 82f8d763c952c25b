#pragma once
// The record print: one record of a data window, or one row of a list window, as formatted text
// in an editable rich-text window — every non-empty value under its caption — from which the
// text is printed (with a preview) or saved as RTF, plain text or PDF.

#include "DialogTemplate.h"
#include "GridTools.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QPagedPaintDevice;
class QPrinter;
class QTextEdit;
class QTreeWidgetItem;
class TDbCustomTemplate;
class TKDataSet;

class TFormPrintRecord : public TDialogTemplate
{
    Q_OBJECT
public:
    // What the save writes, by the chosen file type.
    enum class TSaveFormat { Rtf, Text, Pdf };

    explicit TFormPrintRecord(QWidget *parent = nullptr);
    ~TFormPrintRecord() override;

    // Children of the window, owned by it.
    QTextEdit *RichEdit = nullptr;
    QPushButton *SaveBtn = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *EditCopy = nullptr;
    QAction *EditSelectAll = nullptr;

    // The save dialog's file types, in their order; the first, the last and any other write RTF.
    static QStringList SaveFilters();

    // Fills the text from the dataset's current record: the display text of every field but the
    // large objects, under its display label, in field order; empty values are left out, and the
    // fields that are not visible unless allFields. A failure is reported; what was added stays.
    void FillFromRecord(TKDataSet *dataSet, bool allFields);
    // Fills the text from a list row: for every column of its list the row's text under the
    // column's caption (the caption column first, then the sub-items the row has); empty texts
    // are left out. Without a row the failure "Не выбран объект для выполнения операции!" is
    // reported.
    void FillFromListItem(const QTreeWidgetItem *Item);

    // "Печать": the print preview of the whole text, from which it goes to the printer with the
    // window's caption as the job's title. The window stays open.
    void OkBtnClick();
    // "Сохранить": the save dialog, then the text written as the chosen type says.
    void SaveBtnClick();

    // Writes the editor's text into the file; raises when it cannot be written.
    void SaveToFile(const QString &fileName, TSaveFormat format);
    // Lays the editor's text out on the pages of the device.
    void PrintTo(QPagedPaintDevice *device);

protected:
    void InitFormData() override;

private:
    void AddBlock(const QString &caption, const QString &value);
    void UpdateEditActions();
};

// Asks whether the hidden columns go too ("Вывести содержимое всех стролбцов таблицы, включая
// невидимые?"), then shows the window over the dataset's current record, modal; Cancel shows
// nothing.
void ShowRecordPrint(TKDataSet *dataSet);
// The window over a list row, modal; asks nothing.
void ShowListItemPrint(const QTreeWidgetItem *Item);

// The record print of a grid window.
class TKDbRecordPrintTool : public QObject, public IKDbRecordPrint
{
    Q_OBJECT
public:
    // Owned by the window.
    explicit TKDbRecordPrintTool(TDbCustomTemplate &window);
    QObject *ToolObject() override { return this; }
    void Execute(TKDataSet *dataSet) override;
};
