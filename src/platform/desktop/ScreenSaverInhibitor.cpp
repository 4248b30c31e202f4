#include "platform/desktop/ScreenSaverInhibitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QFileInfo>

#include "platform/Log.h"

namespace platform {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";
// A desktop that does not answer soon must not hold up start-up or quit.
constexpr int kCallTimeoutMs = 1500;

// Whether a session bus is named at all: without one, libdbus would try to start a bus of
// its own ("autolaunch"), which a measuring program has no business doing.
bool sessionBusNamed() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

ScreenSaverInhibitor& ScreenSaverInhibitor::shared() {
    static ScreenSaverInhibitor instance;
    return instance;
}

bool ScreenSaverInhibitor::inhibit(const QString& application, const QString& reason) {
    if (held_) return true;
    if (!sessionBusNamed()) {
        logf("screensaver: no session bus; the screen may dim while the program runs");
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logf("screensaver: session bus not reachable (%s); the screen may dim while the program runs",
             qPrintable(bus.lastError().message()));
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << application << reason;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        logf("screensaver: the desktop refused the inhibit request (%s); the screen may dim",
             qPrintable(reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()));
        return false;
    }
    cookie_ = reply.arguments().first().toUInt();
    held_ = true;
    logf("screensaver: inhibited (cookie %u)", unsigned(cookie_));
    return true;
}

void ScreenSaverInhibitor::release() {
    if (!held_) return;
    held_ = false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << cookie_;
    // Blocking, so the request is given back before the process ends.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        logf("screensaver: release failed (%s)", qPrintable(reply.errorMessage()));
    else
        logf("screensaver: released");
    cookie_ = 0;
}

void ScreenSaverInhibitor::resetForTesting() {
    held_ = false;
    cookie_ = 0;
}

}  // namespace platform
