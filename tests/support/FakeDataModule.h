/*
 * Keeps a connection state in two flags and a log of requests in calls. Connect and Disconnect log
 * themselves, run their hook and then set the flags, from which Ready and CheckOpenRight derive
 * their answers. The const queries add nothing to the log, so a test can compare it with an exact
 * sequence of actions.
 */
#pragma once
// The main window's view of a data module, played by the test: it records what it was asked and
// answers as configured.

#include "AppHelpers.h"
#include "DataModuleLink.h"

#include <QSet>
#include <QStringList>
#include <functional>

class FakeDataModule : public IDataModuleLink
{
public:
    // Configuration.
    bool connectSucceeds = true;
    bool signInOnConnect = true;
    bool editChanges = false;
    bool rescueSupported = true;
    QSet<int> openRights;
    std::function<void()> onDisconnect; // runs inside Disconnect
    std::function<void()> onConnect; // runs inside Connect

    // State and record.
    bool connected = false;
    bool signedIn = false;
    QStringList calls;

    bool Connect() override
    {
        calls << QStringLiteral("Connect");
        if (onConnect)
            onConnect();
        // Set after the hook, so onConnect still sees the old state and may change connectSucceeds
        // for this very call.
        connected = connectSucceeds;
        // With connectSucceeds true and signInOnConnect false, Connect returns true while Ready
        // stays false.
        signedIn = connected && signInOnConnect;
        return connected;
    }
    void Disconnect() override
    {
        calls << QStringLiteral("Disconnect");
        if (onDisconnect)
            onDisconnect();
        // Cleared after the hook, so onDisconnect still finds the module connected.
        connected = false;
        signedIn = false;
    }
    bool Connected() const override { return connected; }
    bool Ready() const override { return connected && signedIn; }
    bool EditConnectionParams() override
    {
        calls << QStringLiteral("EditConnectionParams");
        return editChanges;
    }
    bool RescueCopySupported() const override { return rescueSupported; }
    void CreateRescueCopy() override { calls << QStringLiteral("CreateRescueCopy"); }
    void RestoreRescueCopy() override { calls << QStringLiteral("RestoreRescueCopy"); }
    // Needs a sign-in as well; with openRights left empty every kind is refused.
    bool CheckOpenRight(int kind) const override { return signedIn && openRights.contains(kind); }
    bool SignedIn() const override { return signedIn; }
    bool ChangePassword() override
    {
        calls << QStringLiteral("ChangePassword");
        return true;
    }
};
