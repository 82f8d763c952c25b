#pragma once
// Windows that remember their layout: the placement is restored on the first show and saved on
// close, and descendants add their own controls in LoadFormSettings / SaveFormSettings with the
// operations of FormStorage.h.

#include "BaseTemplate.h"

template <class QtBase> class TStorageTemplateT : public TBaseTemplateT<QtBase>
{
public:
    explicit TStorageTemplateT(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // Set by InitFormVariables; while false nothing is restored or saved.
    bool StorageEnabled() const { return m_storageEnabled; }
    void SetStorageEnabled(bool enabled) { m_storageEnabled = enabled; }

protected:
    void InitFormVariables() override;
    // Inherited hook first, then placement and LoadFormSettings.
    void InitFormData() override;
    // Placement and SaveFormSettings first, then the inherited hook.
    void DoneFormData() override;

    virtual void LoadFormSettings();
    virtual void SaveFormSettings();

private:
    bool m_storageEnabled = false;
};

extern template class TStorageTemplateT<QWidget>;
extern template class TStorageTemplateT<QMainWindow>;
extern template class TStorageTemplateT<QDialog>;

// A plain window (also an MDI child) that remembers its layout.
using TStorageTemplate = TStorageTemplateT<QWidget>;
// The main window's base: an MDI frame that remembers its layout.
using TMainStorageTemplate = TStorageTemplateT<QMainWindow>;
// A modal dialog that remembers its layout.
using TDialogStorageTemplate = TStorageTemplateT<QDialog>;
