/*
 * Ties the saving and restoring of a window's layout to the form's creation and closing hooks.
 * InitFormVariables switches storage on, InitFormData restores after the inherited hook, and
 * DoneFormData saves before it. Both directions run through a helper that passes a std::exception
 * to HandleExcept, with the virtual settings method handed in as a callback.
 */
#include "StorageTemplate.h"

#include "ExceptHandler.h"
#include "FormStorage.h"

namespace {

void restoreLayout(QWidget *form, const std::function<void()> &loadSettings)
{
    // Placement and settings share one try block: when the placement raises, the settings are
    // skipped.
    try {
        RestoreFormPlacement(form, true, true);
        loadSettings();
    } catch (const std::exception &e) {
        HandleExcept(e, form, QStringLiteral("Ошибка загрузки и восстановления параметров окна!"));
    }
}

void saveLayout(QWidget *form, const std::function<void()> &saveSettings)
{
    try {
        SaveFormPlacement(form);
        saveSettings();
    } catch (const std::exception &e) {
        HandleExcept(e, form, QStringLiteral("Ошибка сохранения параметров окна!"));
    }
}

} // namespace

template <class QtBase>
TStorageTemplateT<QtBase>::TStorageTemplateT(QWidget *parent, Qt::WindowFlags flags)
    : TBaseTemplateT<QtBase>(parent, flags)
{ }

template <class QtBase> void TStorageTemplateT<QtBase>::InitFormVariables()
{
    TBaseTemplateT<QtBase>::InitFormVariables();
    m_storageEnabled = true;
}

template <class QtBase> void TStorageTemplateT<QtBase>::InitFormData()
{
    // The inherited part may raise; the layout is restored in any case.
    try {
        TBaseTemplateT<QtBase>::InitFormData();
    } catch (...) {
        if (m_storageEnabled)
            restoreLayout(this, [this] { LoadFormSettings(); });
        throw;
    }
    if (m_storageEnabled)
        restoreLayout(this, [this] { LoadFormSettings(); });
}

template <class QtBase> void TStorageTemplateT<QtBase>::DoneFormData()
{
    if (m_storageEnabled)
        saveLayout(this, [this] { SaveFormSettings(); });
    TBaseTemplateT<QtBase>::DoneFormData();
}

template <class QtBase> void TStorageTemplateT<QtBase>::LoadFormSettings() { }

template <class QtBase> void TStorageTemplateT<QtBase>::SaveFormSettings() { }

// The template bodies are visible only here, so a further base class needs an instantiation here
// and its extern declaration in the header.
template class TStorageTemplateT<QWidget>;
template class TStorageTemplateT<QMainWindow>;
template class TStorageTemplateT<QDialog>;
