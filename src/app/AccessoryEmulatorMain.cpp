// Serves the accessory emulator on a Unix socket, for a run with --accessory socket:PATH.
// usage: quorvex-accessory-emulator MODEL PATH [--battery LEVEL]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include "platform/accessory/AccessoryEmulator.h"
#include "platform/accessory/AccessorySocket.h"
#include "platform/Log.h"

namespace {
// Static storage starts zeroed, so an empty string tells the handler there is no socket file to
// remove yet.
char socketPath[4096];

// _exit skips destructors and the event loop's shutdown, so the socket file has to be unlinked
// here.
void onSignal(int) {
    // Only async-signal-safe calls here.
    if (socketPath[0]) ::unlink(socketPath);
    ::_exit(0);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // With the program name dropped, "MODEL PATH" gives 2 and "MODEL PATH --battery 80" gives 4;
    // the option is accepted only in third place.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--battery")) {
        std::fputs("usage: quorvex-accessory-emulator MODEL PATH [--battery LEVEL]\n", stderr);
        return 2;
    }
    auto emulator = platform::AccessoryEmulator::create(args[0]);
    if (args.size() == 4) {
        bool ok = false;
        const int level = args[3].toInt(&ok);
        // Text such as "80%" leaves ok false, and 256 fails the range test.
        if (!ok || level < 0 || level > 255) {
            std::fputs("quorvex-accessory-emulator: --battery needs 0..255\n", stderr);
            return 2;
        }
        emulator->setBatteryLevel(level);
    }
    platform::AccessoryEmulatorServer server(emulator);
    QString error;
    if (!server.listen(args[1], &error)) {
        std::fprintf(stderr, "quorvex-accessory-emulator: %s\n", qPrintable(error));
        return 1;
    }
    const QByteArray path = QFile::encodeName(args[1]);
    // Copies at most 4095 bytes, so the last byte stays zero and ends the string.
    std::strncpy(socketPath, path.constData(), sizeof socketPath - 1);
    // Installed only once listening has succeeded and the path is filled in, so a failed start
    // never unlinks PATH through the handler.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    platform::logf("Accessory emulator %s (%s) serving on %s", qPrintable(emulator->info().modelNumber),
                   qPrintable(emulator->info().name), path.constData());
    return app.exec();
}
