#pragma once
// Two hosts on a private link for the tests of service discovery through Avahi: each host is a
// network namespace (with a mount namespace of its own, so that the daemon's files in /run are
// its own) holding one end of a veth pair, with its own D-Bus system bus and its own
// avahi-daemon. Multicast DNS crosses the link as on a LAN. A program runs on a host in the
// host's network namespace, talking to the host's daemon: one process per host, since libdbus
// keeps the first system bus address a process uses for the rest of its life.
// Needs root, unshare, nsenter, ip, dbus-daemon and avahi-daemon: without them, or where
// namespaces cannot be made, skipReason() says why; error() says what failed after that. Every
// process it starts dies with it (and with the test process, should that be killed).
#include <memory>
#include <vector>

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QProcessEnvironment>

class QProcess;

class AvahiTestNetwork {
public:
    static constexpr int kHosts = 2;

    AvahiTestNetwork();
    ~AvahiTestNetwork();
    AvahiTestNetwork(const AvahiTestNetwork&) = delete;
    AvahiTestNetwork& operator=(const AvahiTestNetwork&) = delete;

    QString skipReason() const { return skipReason_; }
    QString error() const { return error_; }

    // Host i's address on the link and its host name ("quorvex-a.local", "quorvex-b.local").
    QHostAddress address(int host) const;
    QString hostName(int host) const;
    // The system bus of host i, as DBUS_SYSTEM_BUS_ADDRESS names it.
    QString busAddress(int host) const;
    // Starts program on host i (its network, its bus) with env added to this process's.
    std::unique_ptr<QProcess> startOnHost(int host, const QString& program, const QStringList& args,
                                          const QProcessEnvironment& env = {}) const;
    // What host i's daemon has logged so far (for a failure's message).
    QString daemonLog(int host) const;
    // Ends host i's system bus, as a restart of the desktop's bus does.
    void stopBus(int host);

private:
    struct Host;
    bool startHolder(int index);
    void startHost(int index);
    // Runs a short command to its end; false (with its output in *output) when it fails.
    static bool run(const QString& program, const QStringList& args, QString* output = nullptr);

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<Host>> hosts_;
    QString skipReason_;
    QString error_;
};
