#pragma once
// Where the account screen keeps the remote-logging password (the item "RemoteLoggingPassword"):
// never the settings file, never a log.
#include <QString>

class RemoteLogPasswordStore {
public:
    virtual ~RemoteLogPasswordStore() = default;
    virtual QString read(const QString& item) = 0;
    virtual void write(const QString& item, const QString& value) = 0;

    // The store in use; tests install their own (nullptr restores the default).
    static RemoteLogPasswordStore& current();
    static void install(RemoteLogPasswordStore* store);
};
