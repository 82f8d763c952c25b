/*
 * Edits the shared system parameters in a modal dialog. ShowSettings creates the dialog, fills it
 * from SystemParameters(), and after OK copies the edits back into that same object and passes it
 * on to be saved. LoadValues and StoreValues are mirror images over seven values: a value stored
 * but not loaded would be overwritten with whatever its empty edit holds.
 */
#include "FormSettings.h"

#include "AppHelpers.h"
#include "BaseDataTemplate.h"
#include "ExceptHandler.h"
#include "KDbSettings.h"
#include "OpenChildForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>
#include <memory>

TFormSettings::TFormSettings(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Параметры программы"));
    SetEnterAsTab(true);

    auto *client = new QVBoxLayout(ClientArea());
    client->setContentsMargins(10, 10, 10, 10);
    client->setSpacing(10);

    // Gives either group box the same form layout. The layout is constructed on the box, which
    // therefore owns it, and the returned pointer is only used to add rows.
    const auto rows = [](QGroupBox *box) {
        auto *form = new QFormLayout(box);
        form->setContentsMargins(10, 8, 10, 10);
        form->setHorizontalSpacing(10);
        form->setVerticalSpacing(6);
        // Lets the edits widen with the dialog beyond their minimum width.
        form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return form;
    };

    gbFormats = new QGroupBox(QStringLiteral(" Форматы ввода "), ClientArea());
    gbFormats->setObjectName(QStringLiteral("gbFormats"));
    QFormLayout *formats = rows(gbFormats);
    // Creates one captioned edit and appends it as the next row, so the order of the calls below
    // is the order on screen. It also sets the Tab order, which in Qt follows creation unless
    // changed.
    const auto text = [this, formats](const char *name, const QString &caption) {
        auto *edit = new QLineEdit(gbFormats);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumWidth(200);
        auto *label = new QLabel(caption, gbFormats);
        label->setBuddy(edit);
        formats->addRow(label, edit);
        return edit;
    };
    edDateFmt = text("edDateFmt", QStringLiteral("Формат отображения даты:"));
    edDateMask = text("edDateMask", QStringLiteral("Маска (шаблон) редактирования даты:"));
    edPhoneMask
        = text("edPhoneMask", QStringLiteral("Маска (шаблон) редактирования номера телефона:"));
    edPassportMask
        = text("edPassportMask", QStringLiteral("Маска (шаблон) редактирования номера паспорта:"));
    edTeamTmpl = text("edTeamTmpl", QStringLiteral("Шаблон наименования бригады:"));
    // Focusing the group box focuses its first edit.
    gbFormats->setFocusProxy(edDateFmt);
    client->addWidget(gbFormats);

    gbFiles = new QGroupBox(QStringLiteral(" Прикрепленные файлы "), ClientArea());
    gbFiles->setObjectName(QStringLiteral("gbFiles"));
    QFormLayout *files = rows(gbFiles);
    // The counterpart of the text helper for sizes; the rows go into the second box in the order
    // of the calls.
    const auto size = [this, files](const char *name, const QString &caption) {
        auto *spin = new QSpinBox(gbFiles);
        spin->setObjectName(QLatin1String(name));
        // A spin box stops at 99 by default and clamps what it is given: a stored 2048 would be
        // loaded as 99 and written back as 99 on OK. The wide range keeps such values intact,
        // while a negative one becomes 0.
        spin->setRange(0, std::numeric_limits<int>::max());
        spin->setAlignment(Qt::AlignRight);
        auto *label = new QLabel(caption, gbFiles);
        label->setBuddy(spin);
        files->addRow(label, spin);
        return spin;
    };
    edWrnFileSize = size(
        "edWrnFileSize", QStringLiteral("Порог предупреждения для прикрепленных файлов, kB:"));
    edMaxFileSize
        = size("edMaxFileSize", QStringLiteral("Максимальный размер прикрепленных файлов, kB:"));
    client->addWidget(gbFiles);
    client->addStretch(1);

    resize(600, 330);
}

TFormSettings::~TFormSettings() = default;

void TFormSettings::InitFormData()
{
    TDialogTemplate::InitFormData();
    // Follows the base version, so that this choice of focus is made last.
    gbFormats->setFocus(Qt::OtherFocusReason);
}

void TFormSettings::LoadValues(const TSystemParameters &params)
{
    edDateFmt->setText(params.DateFormat);
    edDateMask->setText(params.DateMask);
    edPhoneMask->setText(params.PhoneMask);
    edPassportMask->setText(params.DocNumberMask);
    edTeamTmpl->setText(params.TeamNameTemplate);
    edWrnFileSize->setValue(params.AttachWarnSize);
    edMaxFileSize->setValue(params.AttachMaxSize);
}

void TFormSettings::StoreValues(TSystemParameters &params) const
{
    params.DateFormat = edDateFmt->text();
    params.DateMask = edDateMask->text();
    params.PhoneMask = edPhoneMask->text();
    params.DocNumberMask = edPassportMask->text();
    params.TeamNameTemplate = edTeamTmpl->text();
    // A number typed but not yet confirmed counts as entered.
    edWrnFileSize->interpretText();
    edMaxFileSize->interpretText();
    params.AttachWarnSize = edWrnFileSize->value();
    params.AttachMaxSize = edMaxFileSize->value();
}

void ShowSettings()
{
    // The whole sequence is inside the try, so a failure while creating, filling or saving is
    // reported here and does not escape into the event loop.
    try {
        // Deleted on leaving, whatever the result.
        std::unique_ptr<TFormSettings> dialog(
            static_cast<TFormSettings *>(FinishFormCreation(new TFormSettings(GetMainForm()))));
        dialog->LoadValues(SystemParameters());
        // Any result but OK leaves before StoreValues, so the parameters stay as they were.
        if (dialog->exec() != QDialog::Accepted)
            return;
        // Must come before the save, which reads the same object.
        dialog->StoreValues(SystemParameters());
        // Without a data module the save is still called, with a null connection.
        TBaseDataTemplate *module = DataModule();
        SaveSystemParameters(module ? module->Connection() : nullptr, SystemParameters());
    } catch (const std::exception &e) {
        // Leaving the try block has already destroyed the dialog, so the report cannot refer to
        // it.
        HandleExcept(e, nullptr, QStringLiteral("Ошибка изменения параметров программы!"));
    }
}
