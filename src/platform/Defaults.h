#pragma once
// The user-defaults store: registered defaults (memory only) under stored values (a JSON file).
#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace platform {

class Defaults {
public:
    // The application's store. Until open() is called it keeps values in memory only.
    static Defaults& standard();

    Defaults() = default;
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // Loads the stored values from the file and makes it the file synchronize() writes.
    // An unreadable file is moved aside (logged) and the store starts empty.
    void open(const QString& filePath);
    QString filePath() const;
    // Drops every stored value and registered default (tests).
    void reset();

    // Registering a key again replaces its default; stored values are not touched.
    void registerDefaults(const QVariantMap& defaults);
    QVariant registeredDefault(const QString& key) const;

    // Stored value, else the registered default, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool hasStoredValue(const QString& key) const;

    long long integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;

    void setObject(const QString& key, const QVariant& value);
    void setInteger(const QString& key, long long value);
    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setFloat(const QString& key, float value);
    void setString(const QString& key, const QString& value);
    void removeObjectForKey(const QString& key);
    // Drops every stored value and removes this store's own file; keys read back their
    // registered defaults at once.
    void removePersistentDomain();

    // Writes all stored values (never the registered defaults) atomically. Returns false,
    // logs and tells the user ("Settings Not Saved", once until a save works again) when the
    // file cannot be written; the previous file is then left as it was.
    // A change also reaches the file by itself, kWriteDelay seconds after it (changes in
    // between go in the same write), so a killed process loses at most that much.
    bool synchronize();
    static constexpr double kWriteDelay = 0.5;

    // Conversions used by the typed reads, with the platform's rules.
    static long long integerValue(const QVariant& v);
    static bool boolValue(const QVariant& v);
    static double doubleValue(const QVariant& v);

private:
    mutable std::recursive_mutex mutex_;
    QVariantMap registered_;
    QVariantMap stored_;
    QString path_;
    bool keepFile_ = false;  // an unreadable file that could not be moved aside: never written over
    bool writePending_ = false;
    bool saveFailed_ = false;
    // Lets an armed write find out that its store is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    void scheduleWrite();
};

}  // namespace platform
