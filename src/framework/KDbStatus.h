#pragma once
// Status texts of a data window: the record number and count, the dataset's state and, for the
// filter status, the description of the window's filter, written into a status bar (its panels,
// or one line when it has none). The texts follow the dataset through a data link of their own.
//
// A negative panel index means: that text is not shown.

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class TKDataSet;
class TKStatusBar;

enum class TKDSOption : int {
    soRecordCount = 0x1, // the number of records
    soRecordNum = 0x2, // the current record's number (with soRecordCount: "N из M")
    soShowCaptions = 0x4, // "Запись: ..." rather than the bare numbers in a panel
};
Q_DECLARE_FLAGS(TKDSOptions, TKDSOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKDSOptions)

// What the filter status needs of a filter: the filter component implements it.
class IKDbStatusFilter
{
public:
    virtual ~IKDbStatusFilter() = default;
    // The object whose destruction ends the reference (its destroyed() signal is watched).
    virtual QObject *StatusFilterObject() = 0;
    virtual bool FilterActive() const = 0;
    // The description of the conditions in force, for people.
    virtual QString GetText() const = 0;
};

class TKDbStatus : public QObject
{
    Q_OBJECT
public:
    explicit TKDbStatus(QObject *parent = nullptr);
    ~TKDbStatus() override;

    TKDataSet *DataSet() const;
    void SetDataSet(TKDataSet *dataSet); // not owned; forgotten when destroyed
    TKStatusBar *StatusBar() const;
    void SetStatusBar(TKStatusBar *statusBar); // not owned; forgotten when destroyed
    int Panel_RecNum() const { return m_panelRecNum; }
    void SetPanel_RecNum(int index);
    int Panel_DbState() const { return m_panelDbState; }
    void SetPanel_DbState(int index);
    // soRecordCount and soShowCaptions at creation.
    TKDSOptions Options() const { return m_options; }
    void SetOptions(TKDSOptions options);

    // "Запись: 4 из 25", "4:25", "Всего записей: 25", ...; "Нет данных" without an open dataset.
    QString RecordText(bool captions) const;
    // The dataset's state name ("Просмотр"); with captions: Режим: "Просмотр".
    QString StateText(bool captions) const;

    // Writes the texts into the status bar; called on every change that concerns them.
    void UpdateStatus();

protected:
    // The one line of a status bar without panels.
    virtual QString SimpleText() const;
    // The texts of a status bar with panels.
    virtual void WritePanels(TKStatusBar &bar) const;

private:
    class TStatusDataLink;
    friend class TStatusDataLink;
    void Scrolled();

    std::unique_ptr<TStatusDataLink> m_link;
    QPointer<TKStatusBar> m_statusBar;
    int m_panelRecNum = 0;
    int m_panelDbState = 1;
    TKDSOptions m_options = TKDSOption::soRecordCount | TKDSOption::soShowCaptions;
};

// The status texts and the description of the window's filter, in its own panel or at the end
// of the single line.
class TKDbFilterStatus : public TKDbStatus
{
    Q_OBJECT
public:
    explicit TKDbFilterStatus(QObject *parent = nullptr);
    ~TKDbFilterStatus() override;

    IKDbStatusFilter *KDbFilter() const { return m_filter; }
    void SetKDbFilter(IKDbStatusFilter *filter); // not owned; forgotten when destroyed
    // 2 at creation. A non-negative index set while the status bar has no panels becomes one
    // more than the larger of the other two.
    int Panel_DbFilter() const { return m_panelDbFilter; }
    void SetPanel_DbFilter(int index);

    // The filter's description while it is active, else empty.
    QString FilterText() const;

protected:
    QString SimpleText() const override;
    void WritePanels(TKStatusBar &bar) const override;

private:
    void FilterDestroyed();

    IKDbStatusFilter *m_filter = nullptr; // not owned
    QMetaObject::Connection m_filterConnection;
    int m_panelDbFilter = 2;
};
