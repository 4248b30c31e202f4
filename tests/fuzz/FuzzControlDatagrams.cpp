// The control server's datagrams from any host: any bytes are logged as a bounded, escaped
// prefix, and the replies they schedule stay within the server's bounds.
#include <QHostAddress>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "link/servers/ControlServer.h"

static int fuzzControlDatagrams(const uint8_t* data, size_t size) {
    fuzz::dataFolder();
    static ControlServer* server = new ControlServer(0);  // kept, as the program keeps its one
    if (!server->isRunning()) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The first byte picks the sender, so the per-address bounds are met as well.
    const quint16 port = size > 0 ? quint16(1024 + data[0]) : 1024;
    const QHostAddress sender(quint32(0x7F000001u + (size > 1 ? data[1] % 8 : 0)));
    for (const QByteArray& datagram : bytes.split('|')) server->handleDatagram(datagram, sender, port);
    FUZZ_CHECK(server->pendingReplies() <= ControlServer::kMaxPendingReplies);
    const QString logged = ControlServer::loggedText(QString::fromUtf8(bytes));
    FUZZ_CHECK(logged.size() <= 6 * ControlServer::kLoggedCharacters + 32);
    for (const QChar c : logged) FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7F);
    return 0;
}

QUORVEX_FUZZ_ENTRY(controlDatagrams, fuzzControlDatagrams)
