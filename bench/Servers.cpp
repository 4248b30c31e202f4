// The file server and the folder archive, driven by scripts/bench beside their peers (nginx
// with wrk, Info-ZIP's zip). Two modes, each with a data folder of its own as the program has
// one (FOLDER lies inside DATA; a folder outside it is refused as the program refuses it):
//   bench_Servers serve DATA FOLDER    starts the file server on a free loopback port serving
//                                      FOLDER, prints "PORT TOKEN" on one line, serves until
//                                      stdin closes
//   bench_Servers archive DATA FOLDER  makes FOLDER/archive.zip as the archive page does and
//                                      prints the wall time in seconds
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include "link/documents/FolderArchiver.h"
#include "link/servers/MiniServer.h"
#include "platform/files/DataFolder.h"

namespace {

int serve(int argc, char** argv, const char* folder) {
    QCoreApplication app(argc, argv);
    MiniServer server;
    server.setDocRoot(QString::fromLocal8Bit(folder));
    server.setPort(0);
    server.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
    server.start();
    for (int i = 0; i < 500 && server.state() != MiniServer::kStateRunning && server.isRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (server.state() != MiniServer::kStateRunning) {
        std::fprintf(stderr, "file server did not start\n");
        return 1;
    }
    std::printf("%u %s\n", unsigned(server.port()), qPrintable(server.accessToken()));
    std::fflush(stdout);
    // The status lines the server posts are handled by the event loop, as in the program.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char c[256];
        if (::read(STDIN_FILENO, c, sizeof c) <= 0) app.quit();
    });
    app.exec();
    server.stop();
    return 0;
}

int archive(const char* folder) {
    FolderArchiver a(QString::fromLocal8Bit(folder));
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<bool> cancel{false};
    if (!a.prepare() || !a.run(cancel, nullptr)) {
        std::fprintf(stderr, "archive failed: %s\n", qPrintable(a.errorMessage()));
        return 1;
    }
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    std::printf("%.4f\n", dt.count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) {
        platform::setDataDir(QString::fromLocal8Bit(argv[2]));
        if (std::strcmp(argv[1], "serve") == 0) return serve(argc, argv, argv[3]);
        if (std::strcmp(argv[1], "archive") == 0) return archive(argv[3]);
    }
    std::fprintf(stderr, "usage: %s serve DATA FOLDER | archive DATA FOLDER\n", argv[0]);
    return 2;
}
