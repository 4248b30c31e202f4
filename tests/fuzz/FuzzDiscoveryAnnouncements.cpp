// The loopback discovery's announcement files, any bytes (as another program of this user, or
// a crashed one, leaves them): a browser reports a service only for a whole announcement of
// the type browsed for whose process lives, with its name, type and domain.
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "platform/net/ServiceDiscovery.h"

namespace {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// What a browser finds in the folder with only this file.
struct Seen {
    std::vector<platform::ServiceInfo> found;
};

Seen browse(const QString& folder, const QByteArray& file, const QString& type, const QString& domain) {
    fuzz::emptyFolder(folder);
    Seen seen;
    if (!fuzz::writeInput(folder + "/input.json", reinterpret_cast<const uint8_t*>(file.constData()),
                          size_t(file.size())))
        return seen;
    auto discovery = platform::ServiceDiscovery::makeLoopback(folder);
    auto browser = discovery->browse(type, domain);
    QObject::connect(browser.get(), &platform::ServiceBrowser::found,
                     [&seen](const platform::ServiceInfo& s) { seen.found.push_back(s); });
    QCoreApplication::processEvents();  // the first pass
    return seen;
}

}  // namespace

static int fuzzDiscoveryAnnouncements(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    ensureApplication();
    const QString folder = fuzz::dataFolder() + "/services";
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    const QString type = o.value("type").toString(), domain = o.value("domain").toString();
    // As written, as this live process would have written it, and with a process number that
    // is this one's only once cut to the system's width.
    QJsonObject live = o, wrapped = o;
    live["pid"] = double(::getpid());
    wrapped["pid"] = double(::getpid()) + 4294967296.0;
    const QByteArray liveFile = QJsonDocument(live).toJson(), wrappedFile = QJsonDocument(wrapped).toJson();
    for (const QByteArray& file : {bytes, liveFile, wrappedFile}) {
        const Seen seen = browse(folder, file, type, domain);
        FUZZ_CHECK(seen.found.size() <= 1);
        const QJsonObject a = QJsonDocument::fromJson(file).object();
        const int port = a.value("port").toInt(0);
        const bool whole = !a.value("name").toString().isEmpty() && !type.isEmpty() && port > 0 && port <= 65535;
        if (!whole) FUZZ_CHECK(seen.found.empty());
        if (whole && file == liveFile) FUZZ_CHECK(seen.found.size() == 1);
        if (file == wrappedFile) FUZZ_CHECK(seen.found.empty());
        for (const platform::ServiceInfo& s : seen.found) {
            FUZZ_CHECK(s.name == a.value("name").toString() && s.type == type && s.domain == domain);
        }
    }
    fuzz::emptyFolder(folder);
    return 0;
}

QUORVEX_FUZZ_ENTRY(discoveryAnnouncements, fuzzDiscoveryAnnouncements)
