/*
 * Adapts a TKDbGridTuner to the IKDbColumnViews interface of a grid window. The tuner is a child
 * of the window, and the adapter deletes itself when the tuner is destroyed. LoadToolState
 * attaches the grid, then activates the tuner at once if the dataset is open, or waits for a reset
 * of the grid's model. Steps that load, save, switch or set up views run through guarded, which
 * reports an exception instead of passing it to the caller.
 */
#include "ColumnViewTools.h"

#include "DataSetModel.h"
#include "ExceptHandler.h"
#include "GridTools.h"
#include "KDataSet.h"
#include "KDbGridTuner.h"
#include "KDbGrids.h"
#include "TmplDb.h"

namespace {

class TGridColumnViews final : public IKDbColumnViews
{
public:
    explicit TGridColumnViews(TDbCustomTemplate &window)
        : m_window(window)
        , m_tuner(new TKDbGridTuner(&window))
    {
        m_tuner->setObjectName(QStringLiteral("KDbGridTuner"));
        // Activation is left to LoadToolState and ActivateWhenOpen, which first check that the
        // dataset is open.
        m_tuner->SetAutoActivate(false);
        m_tuner->GetTitleAlignment
            = [this](const QString &name) { return m_window.TitleAlignment(name); };
        m_tuner->SetTitleAlignment
            = [this](const QString &name, Qt::Alignment a) { m_window.SetTitleAlignment(name, a); };
        // The handler is looked up at each change, so it may be set, replaced or emptied at any
        // time after construction.
        m_tuner->OnViewChange = [this](TKDbCustom *) {
            if (m_handler)
                m_handler();
        };
        // The tuner goes with the window and takes this object along, so a caller must neither
        // delete the adapter nor use it after the window.
        QObject::connect(m_tuner, &QObject::destroyed, [this] { delete this; });
    }

    QObject *ToolObject() override { return m_tuner; }
    bool Active() const override { return m_tuner->Active(); }

    void LoadToolState() override
    {
        guarded(QStringLiteral("Ошибка загрузки настроек столбцов таблицы!"), [this] {
            if (m_tuner->DbGrid() != m_window.DbGrid)
                m_tuner->SetDbGrid(m_window.DbGrid);
            TKDataSet *ds = m_window.DbGrid->DataSet();
            if (!ds)
                return;
            if (m_tuner->StoreInIniFile() != m_window.ToolSetup().StoreInIniFile)
                m_tuner->SetStoreInIniFile(m_window.ToolSetup().StoreInIniFile);
            // An active tuner only reloads its state. With a closed dataset one connection is
            // made, and m_waiting keeps repeated calls from adding a second.
            if (m_tuner->Active()) {
                m_tuner->LoadState();
            } else if (ds->Active()) {
                m_tuner->SetActive(true);
            } else if (!m_waiting) {
                // The designed columns are known once the data are open.
                // Queued: the dataset's own after-open work (display labels) comes first.
                m_waiting = QObject::connect(
                    m_window.DbGrid->DataModel(), &QAbstractItemModel::modelReset, m_tuner,
                    [this] { ActivateWhenOpen(); }, Qt::QueuedConnection);
            }
        });
    }

    void SaveToolState() override
    {
        guarded(QStringLiteral("Ошибка сохранения настроек столбцов таблицы!"), [this] {
            if (m_tuner->Active() && m_tuner->DbGrid() && m_tuner->DataSet())
                m_tuner->SaveState();
        });
    }

    bool ShowSetupDialog() override
    {
        bool result = false;
        guarded(QStringLiteral("Ошибка настройки представления!"),
            [&] { result = m_tuner->Execute(); });
        return result;
    }

    void RestoreDefaultColumns() override
    {
        guarded(QStringLiteral("Ошибка восстановления столбцов таблицы!"),
            [this] { m_tuner->RestoreDefaultColumns(); });
    }

    QStringList ViewNames() const override
    {
        QStringList names;
        for (const TKDGView &v : m_tuner->Views())
            names << v.Name;
        return names;
    }
    int CurrentView() const override { return m_tuner->ActiveView(); }
    void SetCurrentView(int index) override
    {
        guarded(
            QStringLiteral("Ошибка смены представления!"), [&] { m_tuner->SetActiveView(index); });
    }
    void SetViewsChangedHandler(std::function<void()> handler) override
    {
        m_handler = std::move(handler);
    }

private:
    void ActivateWhenOpen()
    {
        // A reset that finds the dataset still closed returns here with the connection intact, so
        // the wait goes on.
        TKDataSet *ds = m_tuner->DataSet();
        // A message box of the activation runs an event loop: calls still queued come here.
        if (!ds || !ds->Active() || m_tuner->Active() || m_activating)
            return;
        // Disconnected before the activation, so later resets no longer come here; clearing
        // m_waiting lets LoadToolState wait again.
        QObject::disconnect(m_waiting);
        m_waiting = {};
        m_activating = true;
        guarded(QStringLiteral("Ошибка загрузки настроек столбцов таблицы!"),
            [this] { m_tuner->SetActive(true); });
        // Reached after a failed activation too, since guarded catches the exception.
        m_activating = false;
    }

    void guarded(const QString &description, const std::function<void()> &step) const
    {
        try {
            step();
        } catch (const std::exception &e) {
            HandleExcept(e, &m_window, description);
        }
    }

    TDbCustomTemplate &m_window;
    TKDbGridTuner *m_tuner; // owned by the window
    std::function<void()> m_handler;
    QMetaObject::Connection m_waiting;
    bool m_activating = false;
};

} // namespace

IKDbColumnViews *MakeGridColumnViews(TDbCustomTemplate &window)
{
    return new TGridColumnViews(window);
}
