#pragma once
// The key-value store shared by the maker's applications (the application group's suite).
// It is one small JSON file that other programs of the user may change at any time, so
// every read and every change goes to the file, under the file's lock; a change is written
// atomically and the file is readable by its owner only.
#include <functional>
#include <optional>

#include <QString>

namespace platform {

// This program's bundle identifier (what the phone's main bundle reports).
QString mainBundleIdentifier();

class SharedSuite {
public:
    static constexpr const char* kDefaultGroupIdentifier = "group.com.merrowind.shared";
    static constexpr const char* kFileName = "shared.json";

    explicit SharedSuite(QString groupIdentifier = kDefaultGroupIdentifier);

    // The application group's suite.
    static SharedSuite& appGroup();

    // <user configuration folder>/<group>/shared.json. While the data folder is not the
    // default one (tests, runs with --data-dir) the suite lives in <data folder>/AppGroup/<group>,
    // so such runs never touch the user's configuration.
    QString filePath() const;
    static void setFolderOverride(const QString& folder);  // tests; empty restores the rule above

    // A missing key (or an unreadable file) reads as no value.
    std::optional<QString> stringForKey(const QString& key) const;
    bool setString(const QString& key, const QString& value);
    bool removeObjectForKey(const QString& key);

    // Reads the key and lets fn decide under one hold of the lock: fn gets the current value
    // and returns the new value (nullopt removes the key); set *changed false to leave the
    // file as it is. Returns false when the lock or the file write failed, and when the file
    // exists but cannot be read (then it is left as it is and fn is not run).
    using Update = std::function<std::optional<QString>(const std::optional<QString>& current, bool* changed)>;
    bool update(const QString& key, const Update& fn);

private:
    QString group_;
};

}  // namespace platform
