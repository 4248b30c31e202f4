// What a meter screen costs on this machine before it measures anything: a shown window with a
// display timer at the screen's rate, and a thread that sleeps and wakes as the virtual device's
// thread does for that screen, with no work in either. Printed beside the meters' CPU by
// `scripts/bench ui`, measured as bench_UiStall measures them (user and system time over the
// second half of the run, per second of wall time):
//
//   bench_MeterFloor SCREEN [SECONDS]      SCREEN: meter, trafficlight or levelmeter
//
// Prints one line: SCREEN-floor stall_ms=0.0 cpu_percent=...
#include <semaphore.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "platform/audio/VirtualAudioDevice.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Rates {
    double bufferSeconds;    // the buffer the screen asks for
    double displayInterval;  // its display timer
};

}  // namespace

int main(int argc, char** argv) {
    const std::string screen = argc > 1 ? argv[1] : "meter";
    const double seconds = argc > 2 ? std::max(2.0, std::atof(argv[2])) : 30.0;
    Rates rates{};
    if (screen == "meter")
        rates = {0.02, 0.05};
    else if (screen == "trafficlight")
        rates = {0.005, 0.2};
    else if (screen == "levelmeter")
        rates = {0.02, 0.2};
    else {
        std::fprintf(stderr, "usage: bench_MeterFloor meter|trafficlight|levelmeter [SECONDS]\n");
        return 2;
    }
    const double wakeSeconds = rates.bufferSeconds *
                               platform::VirtualAudioDevice::buffersPerWake(rates.bufferSeconds, rates.displayInterval);

    QApplication app(argc, argv);
    QLabel window(QStringLiteral("floor"));
    window.resize(640, 480);
    window.show();

    std::atomic<bool> quit{false};
    sem_t wake;
    sem_init(&wake, 0, 0);
    std::thread audio([&] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        const long step = std::lround(wakeSeconds * 1e9);
        while (!quit.load(std::memory_order_relaxed)) {
            next.tv_nsec += step;
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            while (sem_clockwait(&wake, CLOCK_MONOTONIC, &next) != 0 && errno == EINTR) {}
        }
    });

    int ticks = 0;
    QTimer display;
    QObject::connect(&display, &QTimer::timeout, [&ticks] { ++ticks; });
    display.start(int(std::lround(rates.displayInterval * 1000)));

    // As bench_UiStall: 2 s to settle, then the first half, then the second half measured.
    const int settleMs = 2000;
    const int halfMs = int(seconds * 500);
    double cpuPercent = 0;
    QTimer::singleShot(settleMs + halfMs, [&] {
        const double cpu0 = cpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        QTimer::singleShot(halfMs, [&, cpu0, wall0] {
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            cpuPercent = 100.0 * (cpuSeconds() - cpu0) / wall;
            app.quit();
        });
    });
    const int rc = app.exec();
    quit.store(true);
    sem_post(&wake);
    audio.join();
    sem_destroy(&wake);
    std::printf("%-13s stall_ms=0.0 cpu_percent=%.2f\n", (screen + "-floor").c_str(), cpuPercent);
    return ticks > 0 ? rc : 1;
}
