/*
 * Translates keys through one in-memory table, filled from a JSON resource by setLanguage or else
 * by the first lookup, with a single mutex held throughout both.
 */
#include "platform/Localized.h"

#include <mutex>

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Log.h"

namespace platform {
namespace {
std::mutex tableMutex;
QHash<QString, QString> table;
QString loadedLanguage;

// The caller must already hold tableMutex. A language without a resource ends up as "en", so
// loadedLanguage names the table really in use.
void loadLocked(const QString& language) {
    QFile f(":/strings/" + language + ".json");
    if (!f.open(QIODevice::ReadOnly)) {
        if (language != "en") return loadLocked("en");
        logf("No string table for %s", qPrintable(language));
        // Recorded even though nothing was loaded: an empty loadedLanguage would make each lookup
        // try the file again.
        loadedLanguage = language;
        return;
    }
    table.clear();
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    for (auto it = o.begin(); it != o.end(); ++it) table.insert(it.key(), it.value().toString());
    loadedLanguage = language;
}
}  // namespace

void setLanguage(const QString& language) {
    std::lock_guard<std::mutex> lock(tableMutex);
    loadLocked(language.isEmpty() ? QStringLiteral("en") : language);
}

QString localized(const QString& key) {
    std::lock_guard<std::mutex> lock(tableMutex);
    if (loadedLanguage.isEmpty()) loadLocked("en");
    auto it = table.constFind(key);
    return it == table.constEnd() ? key : it.value();
}

}  // namespace platform
