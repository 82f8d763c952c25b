#pragma once
// The main window with the view options of the style record: the toggles of the "Вид" menu, the
// interface editor, the theme loaded at start-up and the style change passed on to the children.

#include "MdiMainTemplate.h"

struct TAppStyleRecord;

class TMdiMainStyledTemplate : public TMdiMainTemplate
{
    Q_OBJECT
public:
    explicit TMdiMainStyledTemplate(QWidget *parent = nullptr);

    QMenu *ViewMenu() const { return m_viewMenu; }

    // The style record's OneWindowPerRegister.
    bool SingleChildWindows() override;
    // Loads the theme when the inherited step succeeded; a failure is reported, not fatal.
    bool InitApplication() override;

    // Makes this window and its MDI children apply the style record now.
    void ApplyAppStyle();

protected:
    bool event(QEvent *event) override;

    void ChangeStyleExecute();
    void ChangeStyleUpdate(QAction *action);

private:
    using TStyleFlag = bool TAppStyleRecord::*;
    // Adds a toggle of one Boolean of the style record.
    QAction *AddStyleToggle(
        const QString &name, const QString &caption, const QString &hint, TStyleFlag flag);
    void ToggleStyleFlag(TStyleFlag flag);

    QMenu *m_viewMenu = nullptr; // owned by the menu bar
};
