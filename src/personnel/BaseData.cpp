/*
 * Keeps the four reference tables and the signed-in user on the template's connection, and answers
 * the main window's questions about them. UserLogin fills m_user, AfterLogin opens the tables, and
 * BeforeDisconnectHook closes them again. The constructor links the module to the main window and
 * the destructor withdraws that link. Rights are judged from m_user by free functions, and
 * connection work is passed on to the template.
 */
#include "BaseData.h"

#include "AuditFields.h"
#include "FormLogin.h"
#include "KConnection.h"
#include "KDataSet.h"
#include "KDbSettings.h"
#include "KField.h"
#include "MdiMainDbTemplate.h"

#include "AppHelpers.h"
#include "ExceptHandler.h"

#include <QCoreApplication>

namespace {
// Writes -1 into the marking columns of a new row, the value that markingAt in the employees code
// reads as no marking. Columns the table lacks are skipped.
void setMarkingDefaults(TKDataSet &ds)
{
    for (const char *name : { "cell_color", "font_color", "font_style" })
        if (TKField *f = ds.FindField(QString::fromLatin1(name)))
            f->SetAsInteger(-1);
}
} // namespace

TBaseData::TBaseData(QObject *parent)
    : TBaseDataTemplate(parent)
    , m_users(makeTable(QStringLiteral("users")))
    , m_posts(makeTable(QStringLiteral("posts")))
    , m_cats(makeTable(QStringLiteral("categories")))
    , m_states(makeTable(QStringLiteral("states")))
    , m_passwordSettings(LoadPasswordSettings())
{
    m_cats->AfterInsert = [](TKDataSet &ds) {
        if (TKField *f = ds.FindField(QStringLiteral("visible")))
            f->SetAsBoolean(true);
        setMarkingDefaults(ds);
    };
    m_states->AfterInsert = [](TKDataSet &ds) { setMarkingDefaults(ds); };
    // The cast gives null for a missing main form or one of another type, and the module then
    // simply stays unlinked.
    if (auto *main = dynamic_cast<TMdiMainDbTemplate *>(GetMainForm()))
        main->SetDataModule(this);
}

TBaseData::~TBaseData()
{
    // Withdraws only its own link: if another module has been installed meanwhile, that one stays
    // in place.
    if (auto *main = dynamic_cast<TMdiMainDbTemplate *>(GetMainForm()))
        if (main->DataModule() == this)
            main->SetDataModule(nullptr);
}

TKTable *TBaseData::makeTable(const QString &name)
{
    auto *table = new TKTable(this);
    table->setObjectName(name);
    table->SetTableName(name);
    table->SetConnection(Connection());
    return table;
}

void TBaseData::FillAuditFields(TKDataSet *dataSet) const
{
    ::FillAuditFields(dataSet, m_user);
}

bool TBaseData::UserLogin()
{
    // The flag goes through a local variable because the login function can change it by pointer.
    // It is stored back whether or not the login succeeded.
    QString name = Connection()->DefaultDatabase().trimmed();
    bool reportsEditable = ReportsEditable();
    const bool ok = ::UserLogin(Connection(), name, m_passwordSettings, m_user, &reportsEditable);
    SetReportsEditable(reportsEditable);
    return ok;
}

void TBaseData::LoadParameters()
{
    ::LoadSystemParameters(Connection(), SystemParameters());
}

void TBaseData::AfterLogin()
{
    // The template's step runs first, then the tables open one by one with a status text each. The
    // empty text at the end clears the status bar.
    TBaseDataTemplate::AfterLogin();
    OpenReferenceTable(m_users, QStringLiteral("Загрузка списка пользователей..."), 0);
    OpenReferenceTable(m_posts, QStringLiteral("Загрузка списка должностей..."), 0);
    OpenReferenceTable(m_cats, QStringLiteral("Загрузка списка категорий..."), 0);
    OpenReferenceTable(m_states, QStringLiteral("Загрузка списка статусов..."), 0);
    ShowInStatusBar(QString());
}

void TBaseData::BeforeDisconnectHook()
{
    // The tables close in the reverse of their opening order and before the template's own hook.
    // Testing Active() lets this run after a start that opened only some of them.
    for (TKTable *t : { m_states, m_cats, m_posts, m_users })
        if (t->Active())
            t->Close();
    TBaseDataTemplate::BeforeDisconnectHook();
}

bool TBaseData::Connect()
{
    // The class name in the call is essential: unqualified, the override would call itself without
    // end. The same holds for the other forwarding methods below.
    return TBaseDataTemplate::Connect();
}

void TBaseData::Disconnect()
{
    TBaseDataTemplate::Disconnect();
}

bool TBaseData::Connected() const
{
    return TBaseDataTemplate::Connected();
}

bool TBaseData::Ready() const
{
    // An open connection is not enough: the data must be ready and a user signed in as well.
    return TBaseDataTemplate::Connected() && DataReady() && ::IsSignedIn(m_user);
}

bool TBaseData::EditConnectionParams()
{
    return TBaseDataTemplate::EditConnectionParams();
}

bool TBaseData::RescueCopySupported() const
{
    return RescueCopyEnabled();
}

void TBaseData::CreateRescueCopy()
{
    TBaseDataTemplate::CreateRescueCopy();
}

void TBaseData::RestoreRescueCopy()
{
    TBaseDataTemplate::RestoreRescueCopy();
}

bool TBaseData::CheckOpenRight(int kind) const
{
    return ::CheckOpenRight(m_user, kind);
}

bool TBaseData::SignedIn() const
{
    return ::IsSignedIn(m_user);
}

bool TBaseData::ChangePassword()
{
    return ChangeUserPassword(Connection(), m_passwordSettings, m_user, true);
}
