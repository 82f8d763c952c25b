#pragma once
// The property grid of the report designer: the properties of what is selected — the
// objects (several at once: a change goes to each), a band (with its data band's or group's),
// or with nothing selected the report and its page — one row each, edited in place. Every
// change is one undo step of the designer's model.

#include <QStringList>
#include <QTableWidget>
#include <functional>

class TRptDesignModel;
struct TRptReport;

class TRptPropertyGrid : public QTableWidget
{
    Q_OBJECT
public:
    explicit TRptPropertyGrid(TRptDesignModel &model, QWidget *parent = nullptr);

    // The datasets a data band may name.
    void SetDataSetNames(const QStringList &names) { m_dataSets = names; }
    // Opens the text editor of a text object (the designer's own dialog).
    std::function<void(const QString &objectName)> OnEditText;
    // Chooses a picture file for a picture object; empty when cancelled.
    std::function<QByteArray()> OnPickImage;

    // The editor of the row with this label; null when there is none.
    QWidget *Editor(const QString &label) const;
    QStringList Labels() const;

private:
    enum class TKind {
        Line,
        Number,
        Flag,
        Choice,
        Colour,
        OptionalColour,
        TextButton,
        Image,
        Label
    };
    struct TRow
    {
        QString label;
        TKind kind = TKind::Label;
        QVariant value; // the first selected thing's
        QStringList choices; // for Choice: the shown texts; the value is the index
        std::function<bool(TRptReport &state, const QVariant &value, QString &error)> apply;
        double minimum = -2000;
        double maximum = 2000;
        bool editableChoice = false;
    };

    static TRow makeRow(const QString &label, TKind kind, const QVariant &value,
        const QStringList &choices = {}, double minimum = -2000, double maximum = 2000);
    void scheduleRebuild();
    void rebuild();
    QList<TRow> rowsForObjects(const TRptReport &report, const QStringList &names);
    QList<TRow> rowsForBand(const TRptReport &report, const QString &name);
    QList<TRow> rowsForReport(const TRptReport &report);
    QWidget *makeEditor(const TRow &row, int index);
    void commit(int index, const QVariant &value);

    TRptDesignModel &m_model;
    QStringList m_dataSets;
    QList<TRow> m_rows;
    bool m_pending = false;
};
