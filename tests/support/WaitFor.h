#pragma once
// Waits of the tests: for a condition, and for the main thread to have had its turn. A fixed
// wait only shows that something does not happen, and only after one of these.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "platform/Dispatch.h"

// A wait's bound times QUORVEX_WAIT_SCALE (at least 1): slow runs (sanitizers, a loaded
// machine) get longer bounds; a wait that succeeds returns as soon as its condition holds.
inline int waitBound(int ms) {
    static const int scale = qMax(1, qEnvironmentVariableIntValue("QUORVEX_WAIT_SCALE"));
    return ms * scale;
}

// Runs the event loop until done() holds or ms (scaled) have passed; whether it holds.
inline bool waitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, waitBound(ms)); }

// As waitFor, but the main thread never sleeps between the event loop's turns (waitFor sleeps
// 10 ms at a time): a stall probe beside it measures the program alone.
inline bool waitForAwake(const std::function<bool()>& done, int ms = 5000) {
    const QDeadlineTimer deadline(waitBound(ms));
    QTimer wake;  // a turn at least every 5 ms, whatever else comes
    wake.start(5);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop until everything queued on the main thread before the call (runOnMain,
// zero-delay timers, queued signals) has run: a marker queued behind it has. Whether it has.
inline bool drainMainQueue(int ms = 10000) {
    auto done = std::make_shared<bool>(false);
    platform::runOnMain([done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, waitBound(ms));
}

// Polls done() without running the event loop (a real-time thread's progress) until it holds
// or ms have passed; whether it holds.
inline bool pollFor(const std::function<bool()>& done, int ms = 10000) {
    const QDeadlineTimer deadline(waitBound(ms));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the process has ended, now or within ms (scaled). QProcess::waitForFinished alone says
// false for a child that ended while the event loop ran before the call.
inline bool waitForExit(QProcess& p, int ms = 10000) {
    return p.state() == QProcess::NotRunning || p.waitForFinished(waitBound(ms)) || p.state() == QProcess::NotRunning;
}
