#pragma once
// What the main window needs of the data module. The data module implements it and links itself
// to the main window when it is created (TMdiMainDbTemplate::SetDataModule); without one the
// program runs unconnected.

class IDataModuleLink
{
public:
    virtual ~IDataModuleLink() = default;

    // Configuration, open, version check, sign-in and initial data; true when connected.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    // The connection is open.
    virtual bool Connected() const = 0;
    // Connected, version accepted, signed in and the initial data loaded.
    virtual bool Ready() const = 0;
    // Lets the user edit the connection settings; true when they changed.
    virtual bool EditConnectionParams() = 0;
    // The current configuration supports rescue copies.
    virtual bool RescueCopySupported() const = 0;
    virtual void CreateRescueCopy() = 0;
    virtual void RestoreRescueCopy() = 0;
    // The signed-in user's right to open objects of the kind. The kinds are the program's own (the
    // users layer's TObjectKind, which converts to int); this layer only passes them on.
    virtual bool CheckOpenRight(int kind) const = 0;
    virtual bool SignedIn() const = 0;
    // The user's own password change, cancellable; true when changed.
    virtual bool ChangePassword() = 0;
};
