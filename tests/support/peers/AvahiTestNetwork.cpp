/*
 * Builds two small hosts out of network namespaces joined by a veth pair, and gives each a D-Bus
 * daemon and an avahi-daemon. The constructor does all the work in order: check the tools, start
 * one holder process per host, lay the cable, then configure each host and start its daemons. The
 * holder's process id is the handle to a host: the cable, the address set-up, the daemon and the
 * test programs all reach the namespaces through it, so it starts first and stops last. A failure
 * ends the construction early with a reason stored, and the destructor copes with whatever was
 * started.
 */
#include "support/peers/AvahiTestNetwork.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "support/WaitFor.h"

namespace {

// Both tables are indexed by host. The names go into the daemon's host-name setting, and
// hostName() adds the ".local" that matches domain-name there.
const char* const kNames[AvahiTestNetwork::kHosts] = {"quorvex-a", "quorvex-b"};
const char* const kAddresses[AvahiTestNetwork::kHosts] = {"10.77.0.1", "10.77.0.2"};
// Both ends of the cable can bear this one name because each is created in a different namespace.
constexpr const char* kLink = "qv0";

// A bus that lets anyone own and call anything: it is this test's alone.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Only the link, IPv4 and IPv6, no host records beyond the addresses, no wide area.
constexpr const char* kDaemonConfig = R"([server]
host-name=%1
domain-name=local
use-ipv4=yes
use-ipv6=yes
allow-interfaces=%2
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// A user's PATH may lack the sbin folders where ip and avahi-daemon often live, so these are
// searched second. Empty when the tool is in neither place.
QString tool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path;
}

// The child is killed when the test process goes, however it goes.
void dieWithParent(QProcess& p) {
    // This runs in the child between fork and exec, and the setting survives the exec, so it still
    // holds when nsenter or the shell replaces itself with another program. The kernel ties the
    // signal to the thread that started the child, so that thread must outlive it.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Lengths are compared in UTF-8 bytes, which is what write() counts, so a short write is reported
// as a failure.
bool writeFile(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) == text.toUtf8().size();
}

// Asks politely, then kills after 3 seconds. A null pointer is accepted and the pointer is null
// afterwards, so a bus ended by stopBus() can be stopped again by the destructor.
void stop(std::unique_ptr<QProcess>& p) {
    if (!p) return;
    if (p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p.reset();
}

}  // namespace

// Each process pointer stays null until its start is attempted. daemonLog gathers what has been
// read from the daemon, since reading drains the process's buffer.
struct AvahiTestNetwork::Host {
    std::unique_ptr<QProcess> holder, bus, daemon;
    QString busAddress;
    QByteArray daemonLog;
};

// What the machine lacks goes to skipReason_, and what breaks beyond that goes to error_. Callers
// need to look at both before using a host.
AvahiTestNetwork::AvahiTestNetwork() {
    if (::geteuid() != 0) {
        skipReason_ = "making network namespaces needs root";
        return;
    }
    for (const char* name : {"unshare", "nsenter", "ip", "dbus-daemon", "avahi-daemon"}) {
        if (tool(name).isEmpty()) {
            skipReason_ = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(name);
            return;
        }
    }
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return;
    }
    for (int i = 0; i < kHosts; ++i) {
        hosts_.push_back(std::make_unique<Host>());
        // A failure here leaves hosts_ with fewer entries than kHosts, which is why the destructor
        // walks hosts_ itself rather than counting to kHosts.
        if (!startHolder(i)) return;
    }
    // One cable between the two: each end made directly inside its host.
    QString out;
    // Both holders must already be running, as their process ids name the namespaces that receive
    // the two ends.
    if (!run(tool("ip"),
             {"link", "add", kLink, "netns", QString::number(hosts_[0]->holder->processId()), "type", "veth", "peer",
              "name", kLink, "netns", QString::number(hosts_[1]->holder->processId())},
             &out)) {
        skipReason_ = "no veth pair can be made here: " + out.trimmed();
        return;
    }
    // The first host that fails ends the loop, so its message is not overwritten by the next
    // one's.
    for (int i = 0; i < kHosts && error_.isEmpty(); ++i) startHost(i);
}

AvahiTestNetwork::~AvahiTestNetwork() {
    // The daemons first, while their buses are there to say goodbye on.
    for (auto& h : hosts_) stop(h->daemon);
    // The holder goes last, as it keeps the namespaces alive. When no process is left in them the
    // kernel removes them, and the cable with them.
    for (auto& h : hosts_) {
        stop(h->bus);
        stop(h->holder);
    }
}

bool AvahiTestNetwork::startHolder(int i) {
    Host& h = *hosts_[size_t(i)];
    // The holder keeps the namespaces; /run is a tmpfs of its own, so the daemon's pid file and
    // socket are this host's only.
    h.holder = std::make_unique<QProcess>();
    dieWithParent(*h.holder);
    // Private propagation keeps the tmpfs mount from showing outside. The && chain prints "ready"
    // only if the mount and the loopback both worked, and exec puts sleep in the shell's place, so
    // the process id stays the same.
    h.holder->start(tool("unshare"),
                    {"--net", "--mount", "--propagation", "private", "--", "sh", "-c",
                     "mount -t tmpfs tmpfs /run && ip link set lo up && echo ready && exec sleep infinity"});
    QByteArray said;
    // The output may arrive in pieces, so it is accumulated. An early exit also ends the wait,
    // which is why "ready" is tested again below.
    const bool up = waitFor(
        [&] {
            said += h.holder->readAllStandardOutput();
            return said.contains("ready") || h.holder->state() == QProcess::NotRunning;
        },
        10000);
    if (!up || !said.contains("ready")) {
        skipReason_ = "no network namespace can be made here: " +
                      QString::fromLocal8Bit(h.holder->readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

void AvahiTestNetwork::startHost(int i) {
    Host& h = *hosts_[size_t(i)];
    const QString pid = QString::number(h.holder->processId());
    const QString nsenter = tool("nsenter"), ip = tool("ip");
    QString out;
    if (!run(nsenter, {"-t", pid, "-n", ip, "addr", "add", QString(kAddresses[i]) + "/24", "dev", kLink}, &out) ||
        !run(nsenter, {"-t", pid, "-n", ip, "link", "set", kLink, "up"}, &out)) {
        error_ = QStringLiteral("host %1: the link cannot be set up: %2").arg(kNames[i], out.trimmed());
        return;
    }

    // The index in the file names keeps the two hosts apart in the one temporary folder: bus-0 and
    // bus-1.
    const QString socket = dir_.filePath(QStringLiteral("bus-%1").arg(i));
    const QString busConfig = dir_.filePath(QStringLiteral("bus-%1.conf").arg(i));
    const QString daemonConfig = dir_.filePath(QStringLiteral("avahi-%1.conf").arg(i));
    if (!writeFile(busConfig, QString::fromLatin1(kBusConfig).arg(socket)) ||
        !writeFile(daemonConfig, QString::fromLatin1(kDaemonConfig).arg(kNames[i], kLink))) {
        error_ = "cannot write the configurations in " + dir_.path();
        return;
    }

    h.bus = std::make_unique<QProcess>();
    dieWithParent(*h.bus);
    // The bus runs outside the host's namespaces, since its Unix socket is reached by path.
    // --nofork keeps it a direct child that stop() can end, and the address printed on standard
    // output shows that it is listening.
    h.bus->start(tool("dbus-daemon"), {"--config-file=" + busConfig, "--nofork", "--nopidfile", "--print-address=1"});
    QByteArray address;
    waitFor(
        [&] {
            address += h.bus->readAllStandardOutput();
            return address.contains('\n') || h.bus->state() == QProcess::NotRunning;
        },
        10000);
    // The newline marks a complete address; without waiting for it, a partly read line could be
    // used.
    if (!address.contains('\n')) {
        error_ = QStringLiteral("host %1: the bus did not start: %2")
                     .arg(kNames[i], QString::fromLocal8Bit(h.bus->readAllStandardError()).trimmed());
        return;
    }
    h.busAddress = QString::fromLatin1(address.left(address.indexOf('\n'))).trimmed();

    // The daemon lives in the host's namespaces and answers on the host's bus. Entering a mount
    // namespace alone moves to that namespace's root; -r keeps the holder's, which is the test's
    // own even inside a chroot, so the daemon reads the configuration written above.
    h.daemon = std::make_unique<QProcess>();
    dieWithParent(*h.daemon);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", h.busAddress);
    h.daemon->setProcessEnvironment(env);
    // Merged so that the startup line is found on whichever stream it is written, and the log
    // keeps errors too.
    h.daemon->setProcessChannelMode(QProcess::MergedChannels);
    h.daemon->start(nsenter, {"-t", pid, "-n", "-m", "-r", "--", tool("avahi-daemon"), "-f", daemonConfig,
                              "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"});
    // Returning only after this message means the daemon is ready when the constructor ends. A
    // daemon that exits ends the wait early, and its log goes into the error.
    const bool running = waitFor(
        [&] {
            h.daemonLog += h.daemon->readAll();
            return h.daemonLog.contains("Server startup complete") || h.daemon->state() == QProcess::NotRunning;
        },
        20000);
    if (!running || !h.daemonLog.contains("Server startup complete"))
        error_ = QStringLiteral("host %1: avahi-daemon did not start:\n%2")
                     .arg(kNames[i], QString::fromLocal8Bit(h.daemonLog));
}

bool AvahiTestNetwork::run(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool done = p.waitForFinished(waitBound(10000));
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    // done has to be tested too: a program that never started still reports a normal exit with
    // code 0.
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QHostAddress AvahiTestNetwork::address(int host) const { return QHostAddress(QString::fromLatin1(kAddresses[host])); }

QString AvahiTestNetwork::hostName(int host) const { return QString::fromLatin1(kNames[host]) + ".local"; }

// Valid only for a host the constructor got as far as creating; address() and hostName() read the
// fixed tables and work regardless.
QString AvahiTestNetwork::busAddress(int host) const { return hosts_[size_t(host)]->busAddress; }

void AvahiTestNetwork::stopBus(int host) { stop(hosts_[size_t(host)]->bus); }

// Takes in whatever the daemon has written since the last read, so repeated calls return a growing
// log.
QString AvahiTestNetwork::daemonLog(int host) const {
    Host& h = *hosts_[size_t(host)];
    if (h.daemon) h.daemonLog += h.daemon->readAll();
    return QString::fromLocal8Bit(h.daemonLog);
}

std::unique_ptr<QProcess> AvahiTestNetwork::startOnHost(int host, const QString& program, const QStringList& args,
                                                        const QProcessEnvironment& extra) const {
    auto p = std::make_unique<QProcess>();
    dieWithParent(*p);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    // Set after the caller's variables so that they cannot replace the host's bus.
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress(host));
    p->setProcessEnvironment(env);
    // The program's errors appear in the test's own error output, while its standard output is
    // left for the caller to read.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only the network namespace is entered, so the program sees the test's own files. The "--"
    // stops nsenter from taking the program's options as its own. The call does not wait for the
    // start, and the caller owns the process.
    p->start(tool("nsenter"),
             QStringList{"-t", QString::number(hosts_[size_t(host)]->holder->processId()), "-n", "--", program} + args);
    return p;
}
