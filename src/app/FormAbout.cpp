/*
 * Shows the program's version record in a dialog and builds the links to the maker's mail and web
 * addresses. The record is one shared object, filled with defaults on first use and replaceable
 * through SetProgramVersionInfo. The constructor creates and places empty labels;
 * InitFormComponents later copies the record into them and turns the inherited Cancel button into
 * the close button. A click on a link label passes through ClickFilter to a handler that opens the
 * address with QDesktopServices. MailUrl reads label texts as well as the record, so it gives a
 * full subject only after the labels are filled.
 */
#include "FormAbout.h"

#include "AppHelpers.h"
#include "AppStyleRecord.h"
#include "BaseTemplate.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrlQuery>
#include <QVBoxLayout>

#ifndef KADRIX_VERSION
#error "KADRIX_VERSION must come from the build"
#endif
#ifndef KADRIX_VENDOR_MAIL
#define KADRIX_VENDOR_MAIL "kadrix@kelware.ru"
#endif
#ifndef KADRIX_VENDOR_WEB
#define KADRIX_VENDOR_WEB "http://www.kelware.ru"
#endif

namespace {

// The record is created on the first call, so it does not depend on the order in which static
// objects are initialised. The reference stays valid until the program ends.
TProgramVersionInfo &versionInfo()
{
    static TProgramVersionInfo info = DefaultProgramVersionInfo();
    return info;
}

// A label that reacts to a click like a link: hand cursor, underlined, the link colour.
QLabel *makeLink(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 204));
    label->setPalette(palette);
    return label;
}

// Turns a left click on the watched label into a call. The label is the filter's parent and
// deletes it, so the captured dialog pointer lives at least as long as the label that sends the
// events.
class ClickFilter : public QObject
{
public:
    ClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent)
        , m_onClick(std::move(onClick))
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_onClick();
            // The release is consumed and the label does not process it further; other buttons and
            // events go on as usual.
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

// Works on a copy of the label's current font, so that attributes ApplyFontFace leaves alone, such
// as the underline from makeLink, are kept.
void applyFaceKeepingLook(const TFontRecord &record, QLabel *label)
{
    QFont font = label->font();
    ApplyFontFace(record, font);
    label->setFont(font);
}

} // namespace

TProgramVersionInfo DefaultProgramVersionInfo()
{
    TProgramVersionInfo info;
    info.FileDescription = QStringLiteral("Кадрикс — учёт персонала");
    info.ProductName = QStringLiteral("Кадрикс");
    info.ProductVersion = QStringLiteral(KADRIX_VERSION);
    info.FileVersion = QStringLiteral(KADRIX_VERSION);
    info.CompanyName = QStringLiteral("Kelware");
    info.MailAddress = QStringLiteral(KADRIX_VENDOR_MAIL);
    info.WebAddress = QStringLiteral(KADRIX_VENDOR_WEB);
    return info;
}

const TProgramVersionInfo &ProgramVersionInfo()
{
    return versionInfo();
}

void SetProgramVersionInfo(const TProgramVersionInfo &info)
{
    // Callers holding the reference from ProgramVersionInfo see the new values at once, but an
    // open about box keeps the label texts it has already copied.
    versionInfo() = info;
}

QString OperatingSystemLine(const QString &editionName, const QString &kernelVersion)
{
    // "6.1.0-18-amd64": the first three numbers are major, minor and build.
    int numbers[3] = { 0, 0, 0 };
    static const QRegularExpression number(QStringLiteral("\\d+"));
    auto it = number.globalMatch(kernelVersion);
    // "6.1.0-18-amd64" gives 6, 1 and 0, and the later 18 and 64 are not read. A shorter version
    // such as "10.0" leaves the missing part at 0.
    for (int i = 0; i < 3 && it.hasNext(); ++i)
        numbers[i] = it.next().captured().toInt();
    return QStringLiteral("ОС: %1 [%2.%3.%4]")
        .arg(editionName)
        .arg(numbers[0])
        .arg(numbers[1])
        .arg(numbers[2]);
}

TFormAbout::TFormAbout(QWidget *parent)
    : TDialogTemplate(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    SetPosition(TFormPosition::poMainFormCenter);

    auto *grid = new QGridLayout(ClientArea());
    grid->setContentsMargins(14, 14, 14, 10);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);

    ProgramIcon = new QLabel(ClientArea());
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(48, 48);
    ProgramIcon->setAlignment(Qt::AlignCenter);
    // The icon spans the three rows of name, product and version in column 0.
    grid->addWidget(ProgramIcon, 0, 0, 3, 1, Qt::AlignTop);

    auto label = [this](const QString &name) {
        auto *l = new QLabel(ClientArea());
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    ProgramName = label(QStringLiteral("ProgramName"));
    ProductName = label(QStringLiteral("ProductName"));
    VersionLabel = label(QStringLiteral("VersionLabel"));
    CompanyLabel = label(QStringLiteral("CompanyLabel"));
    OsLabel = label(QStringLiteral("OsLabel"));
    OsLabel->setWordWrap(true);
    grid->addWidget(ProgramName, 0, 1);
    grid->addWidget(ProductName, 1, 1);
    grid->addWidget(VersionLabel, 2, 1);
    grid->addWidget(CompanyLabel, 3, 1);

    auto *line = new QFrame(ClientArea());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 4, 0, 1, 2);
    grid->addWidget(OsLabel, 5, 0, 1, 2);

    MailLink = makeLink(ClientArea(), QStringLiteral("MailLink"));
    WebLink = makeLink(ClientArea(), QStringLiteral("WebLink"));
    grid->addWidget(MailLink, 6, 0, 1, 2);
    grid->addWidget(WebLink, 7, 0, 1, 2);
    // Row 8 holds no widget and takes the spare height, which keeps the labels together at the
    // top.
    grid->setRowStretch(8, 1);
    grid->setColumnStretch(1, 1);

    MailLink->installEventFilter(new ClickFilter(MailLink, [this] { MailLinkClick(); }));
    WebLink->installEventFilter(new ClickFilter(WebLink, [this] { WebLinkClick(); }));

    setMinimumWidth(430);
}

void TFormAbout::InitFormComponents()
{
    TDialogTemplate::InitFormComponents();
    // With nothing to confirm, OK is hidden and gives up its default role, so Enter on the dialog
    // closes it through CancelBtn and the result is that of reject().
    OkBtn->setVisible(false);
    OkBtn->setDefault(false);
    CancelBtn->setText(QStringLiteral("Закрыть"));
    CancelBtn->setToolTip(QStringLiteral("Закрыть окно"));
    CancelBtn->setStatusTip(QStringLiteral("Закрыть окно"));
    CancelBtn->setDefault(true);

    const TProgramVersionInfo &info = ProgramVersionInfo();
    const QIcon icon = QApplication::windowIcon();
    ProgramIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(48, 48));

    ProgramName->setText(info.FileDescription);
    QFont font = ProgramName->font();
    font.setPointSize(14);
    ProgramName->setFont(font);

    // The product line stays empty when it would only repeat the description in another case. The
    // default record has two different texts, so both are shown.
    ProductName->setText(info.ProductName.compare(info.FileDescription, Qt::CaseInsensitive) == 0
            ? QString()
            : info.ProductName);
    VersionLabel->setText(QStringLiteral("Версия продукта: %1, версия файла: %2")
                              .arg(info.ProductVersion, info.FileVersion));
    CompanyLabel->setText(QStringLiteral("Автор программы: %1").arg(info.CompanyName));
    OsLabel->setText(OperatingSystemLine(QSysInfo::prettyProductName(), QSysInfo::kernelVersion()));
    MailLink->setText(info.MailAddress);
    // MailUrl takes its subject from ProgramName and VersionLabel, so both must have their text
    // before this line.
    MailLink->setToolTip(MailUrl().toString());
    WebLink->setText(info.WebAddress);
    WebLink->setToolTip(info.WebAddress);
    // Comes last, because the size depends on the texts and the font set above.
    adjustSize();
}

QUrl TFormAbout::MailUrl() const
{
    QUrl url(QStringLiteral("mailto:") + ProgramVersionInfo().MailAddress);
    QUrlQuery query;
    // The subject is the description, a full stop and the version line, so a letter tells which
    // build it is about.
    query.addQueryItem(QStringLiteral("subject"),
        ProgramName->text() % QStringLiteral(". ") % VersionLabel->text());
    url.setQuery(query);
    return url;
}

QUrl TFormAbout::WebUrl() const
{
    // fromUserInput also accepts an address typed without a scheme and completes it to a full URL.
    return QUrl::fromUserInput(ProgramVersionInfo().WebAddress);
}

void TFormAbout::SetFormStyle()
{
    TDialogTemplate::SetFormStyle();
    const TFontRecord &main = AppStyle().MainFont;
    for (QLabel *l : { ProgramName, ProductName, MailLink, WebLink })
        applyFaceKeepingLook(main, l);
}

void TFormAbout::MailLinkClick()
{
    QDesktopServices::openUrl(MailUrl());
}

void TFormAbout::WebLinkClick()
{
    QDesktopServices::openUrl(WebUrl());
}

void ShowAboutBox()
{
    TFormPtr<TFormAbout> form = MakeForm<TFormAbout>(GetMainForm());
    // exec() returns only after the box is closed, so the form has to stay alive through this
    // call.
    form->exec();
}
