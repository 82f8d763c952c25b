#pragma once
// The wizard template: a header line with the caption of the current page, a notebook of pages
// and the buttons "Назад", "Далее" (which becomes "Готово" on the last page and then closes the
// wizard with OK) and "Отмена". Enter moves to the next control, except on buttons and in
// multi-line text boxes that take Enter themselves.
//
// A wizard adds its pages with their captions and says through the Enabled hooks which buttons
// are live; UpdateButtons applies them. Entering a page runs PageEntered.

#include "DialogTemplate.h"

#include <QStringList>

class QLabel;
class QStackedWidget;

class TMasterTemplate : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TMasterTemplate(QWidget *parent = nullptr);
    ~TMasterTemplate() override;

    // Children of the wizard, owned by it.
    QFrame *HeaderPanel = nullptr;
    QLabel *HeaderLabel = nullptr;
    QStackedWidget *Pages = nullptr;
    QPushButton *BackBtn = nullptr;
    QPushButton *NextBtn = nullptr;

    // The page becomes the wizard's (owned by it); its index.
    int AddPage(QWidget *page, const QString &caption);
    int PageCount() const;
    int PageIndex() const;
    QString PageCaption(int index) const;
    bool LastPage() const;
    // Shows the page with its caption and buttons, then runs PageEntered.
    void SetPageIndex(int index);

    // Enables the buttons as the hooks say, the next button named for the page.
    void UpdateButtons();

    void reject() override;

protected:
    virtual bool BackEnabled() const;
    virtual bool NextEnabled() const;
    virtual bool CancelEnabled() const;
    // Asked before the next or the previous page is shown; false stays.
    virtual bool CanLeavePage(int from, int to);
    virtual void PageEntered(int index);

private:
    void BackClick();
    void NextClick();

    QStringList m_captions;
};
