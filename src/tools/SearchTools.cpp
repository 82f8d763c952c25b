/*
 * Wraps the search and the locate component in one interface for grid windows, using a single
 * template for both. Construction sets just the names and options; LoadToolState() copies the
 * window's dataset and tool setup into the component and then activates it or reloads its state.
 * Standard exceptions from loading, saving and searching are reported through HandleExcept() and
 * do not reach the caller.
 */
#include "SearchTools.h"

#include "ExceptHandler.h"
#include "GridTools.h"
#include "KDbFind.h"
#include "KDbSearch.h"
#include "TmplDb.h"

namespace {

// The window configures its tools in its own constructor, after the tool was made: the tool
// takes the window's setup and dataset when the window's settings are loaded.
template <class Component> class TGridSearchTool final : public IKDbSearchTool
{
public:
    explicit TGridSearchTool(TDbCustomTemplate &window)
        : m_window(window)
        , m_component(new Component(&window))
    {
        // The object name also appears in the load and save error messages, so it tells the user
        // which of the two tools failed.
        m_component->setObjectName(std::is_same_v<Component, TKDbSearch>
                ? QStringLiteral("KDbFind")
                : QStringLiteral("KDbLocate"));
        // LoadToolState() activates the component, after Configure() has given it a dataset and
        // fields.
        m_component->SetAutoActivate(false);
        m_component->SetOptions(olUseHistory | olStoreLastFind | olStoreHistory);
        // The interface lives as long as its component.
        QObject::connect(m_component, &QObject::destroyed, [this] { delete this; });
    }

    QObject *ToolObject() override { return m_component; }
    bool Active() const override { return m_component->Active(); }
    bool HasDataSet() const override { return m_window.DataSet() != nullptr; }

    void LoadToolState() override
    {
        try {
            // Configuration comes first because both branches below work with the dataset and the
            // storage switch it sets. A repeated call finds the component active and reloads its
            // state.
            Configure();
            if (m_component->Active())
                m_component->LoadState();
            else
                m_component->SetActive(true);
        } catch (const std::exception &e) {
            HandleExcept(e, &m_window,
                QStringLiteral("Ошибка загрузки параметров поиска \"%1\"!")
                    .arg(m_component->objectName()));
        }
    }

    void SaveToolState() override
    {
        try {
            // Without a dataset, or before activation, the save is skipped silently.
            if (m_component->Active() && m_component->DataSet())
                m_component->SaveState();
        } catch (const std::exception &e) {
            HandleExcept(e, &m_window,
                QStringLiteral("Ошибка сохранения параметров поиска \"%1\"!")
                    .arg(m_component->objectName()));
        }
    }

    void Execute(const QString &fieldName) override
    {
        try {
            if constexpr (std::is_same_v<Component, TKDbSearch>) {
                // An empty field name opens the component's general search; a given one starts the
                // search on that field with an empty text. The locate component has no such choice
                // and ignores the name.
                if (fieldName.isEmpty())
                    m_component->Execute();
                else
                    m_component->Search(fieldName, QString(), false);
            } else {
                m_component->Execute();
            }
        } catch (const std::exception &e) {
            HandleExcept(e, &m_window, QStringLiteral("Ошибка поиска данных!"));
        }
    }

private:
    void Configure()
    {
        const TKDbToolSetup &setup = m_window.ToolSetup();
        // The dataset is assigned just when it differs, so repeated loads do not rebind the
        // component to the same one.
        if (m_component->DataSet() != m_window.DataSet())
            m_component->SetDataSet(m_window.DataSet());
        if constexpr (std::is_same_v<Component, TKDbSearch>) {
            m_component->SetDefaultField(setup.FindDefaultField);
            m_component->SetKeyField(setup.FindKeyField);
            m_component->SetListFields(setup.FindListFields);
        } else {
            m_component->SetDefaultField(setup.LocateDefaultField);
        }
        if (m_component->StoreInIniFile() != setup.StoreInIniFile)
            m_component->SetStoreInIniFile(setup.StoreInIniFile);
    }

    TDbCustomTemplate &m_window;
    Component *m_component; // owned by the window
};

} // namespace

IKDbSearchTool *MakeGridSearchTool(TDbCustomTemplate &window)
{
    return new TGridSearchTool<TKDbSearch>(window);
}

IKDbSearchTool *MakeGridLocateTool(TDbCustomTemplate &window)
{
    return new TGridSearchTool<TKDbFind>(window);
}
