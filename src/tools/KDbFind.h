#pragma once
// Locate ("Перейти к..."): the dataset moves straight to the first record whose value in the
// chosen column begins with (or equals) the text, letter case ignored.

#include "DialogTemplate.h"
#include "KDbCustomSearch.h"

class QCheckBox;
class QComboBox;

class TKDbFind : public TKDbCustomFind
{
    Q_OBJECT
public:
    explicit TKDbFind(QObject *owner = nullptr);
    ~TKDbFind() override;

    // A failed locate is reported in a message box.
    bool BadFindMessage() const { return m_badFindMessage; }
    void SetBadFindMessage(bool Value) { m_badFindMessage = Value; }

    // The locate dialog; true when the dataset was moved to a found record.
    bool Execute() override;
    // The locate itself: the field (data or lookup) by the text; true when the dataset moved.
    bool LocateText(TKField *Field, const QString &Text, bool WholeString);

private:
    bool m_badFindMessage = true;
};

class TFormDbFind : public TDialogTemplate
{
    Q_OBJECT
public:
    explicit TFormDbFind(QWidget *parent = nullptr);
    ~TFormDbFind() override;

    QComboBox *cbFields = nullptr;
    QComboBox *cbText = nullptr;
    QCheckBox *chWhole = nullptr;

    void UpdateOk();

protected:
    void showEvent(QShowEvent *event) override;
};
