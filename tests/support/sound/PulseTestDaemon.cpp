/*
 * Runs a private sound server, PulseAudio or PipeWire, as child processes in a temporary folder
 * and drives it for tests. start() writes the configuration, launches the processes in order of
 * dependency and polls until the sink "speaker" and the source "internal_mic" are listed. Later
 * requests go through short-lived pactl and pw-metadata clients, in one case through libpulse
 * itself, and changes are polled for because a server can answer before its state has settled.
 * Pipe sources read fifos that PipeToneWriter fills from a thread of its own, so the writers are
 * joined before their module or the server goes.
 */
#include "support/sound/PulseTestDaemon.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <vector>

#include <QDir>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <pulse/pulseaudio.h>

#include "support/WaitFor.h"

namespace {

// Nothing of the user's: no display, session bus, server or configuration of theirs.
QProcessEnvironment daemonEnvironment(const QString& dir) {
    // The rest of the environment is inherited, PATH among it, so the programs are found as they
    // are for the test itself.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_COOKIE",
                            "PULSE_SINK", "PULSE_SOURCE", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR",
                            "PIPEWIRE_CONFIG_DIR", "WIREPLUMBER_CONFIG_DIR", "WIREPLUMBER_DATA_DIR"})
        env.remove(QString::fromLatin1(key));
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_STATE_HOME", dir + "/state");
    env.insert("XDG_DATA_HOME", dir + "/data");
    // Both kinds of server keep their runtime files in this one folder; startPipeWire() waits for
    // the graph's socket in it.
    env.insert("XDG_RUNTIME_DIR", dir + "/rt");
    env.insert("PULSE_RUNTIME_PATH", dir + "/rt");
    env.insert("PULSE_STATE_PATH", dir + "/state");
    return env;
}

// The built-in speaker and microphone, as module arguments.
QString speakerArguments() {
    // Two levels of quotes: the double ones hold the property list together as one module
    // argument, the single ones a value that may contain spaces.
    return QStringLiteral(
        "sink_name=speaker rate=48000 sink_properties=\"device.description='Speakers' "
        "device.form_factor=internal device.bus=pci\"");
}
// Format, rate and channel count describe the raw bytes in the fifo, which has no header of its
// own. Whoever writes to it must produce just this: 32-bit floats, 48000 a second, one channel.
QString microphoneArguments(const QString& dir) {
    return QStringLiteral(
               "source_name=internal_mic file=%1/internal_mic.fifo format=float32le rate=48000 channels=1 "
               "source_properties=\"device.description='Internal Microphone' "
               "device.form_factor=internal device.bus=pci\"")
        .arg(dir);
}

// PipeWire's graph without real-time threads, device monitors or portals (as the PulseAudio
// daemon runs without them), and its PulseAudio server on our socket with the two devices.
const char* kPipeWireConf = R"(context.properties = { core.daemon = true core.name = pipewire-0 link.max-buffers = 16 }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-profiler }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-spa-device-factory }
  { name = libpipewire-module-spa-node-factory }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-access }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-link-factory }
  { name = libpipewire-module-session-manager }
]
context.objects = [
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
  { factory = spa-node-factory
    args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
             node.group = pipewire.freewheel node.freewheel = true } }
]
)";
// A template: %1 is the server's folder, %2 the sink's arguments and %3 the source's. The last two
// land inside quoted strings, so startPipeWire() escapes their own quotes first.
const char* kPipeWirePulseConf =
    R"(context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-protocol-pulse }
]
pulse.properties = { server.address = [ "unix:%1/native" ] }
pulse.cmd = [
  { cmd = "load-module" args = "module-null-sink %2" }
  { cmd = "load-module" args = "module-pipe-source %3" }
]
)";
// The clients of the test's own (a ported source): what they need to export a card and a source.
const char* kPipeWireClientConf =
    R"(context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
]
)";
// WirePlumber's policy (defaults, links, idle suspend) without real-time threads and without
// the monitors that would take the machine's sound cards, cameras and Bluetooth devices.
const char* kWirePlumberConf = R"(context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }
context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = support/libspa-support }
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
)";
const char* kWirePlumberMain = R"(load_module("metadata")
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
load_script("suspend-node.lua")
)";
// The session bus of the server's own: no services to start, everything allowed.
const char* kBusConf = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)";

// pactl and parec are needed with either server, because PipeWire is driven through its PulseAudio
// front as well.
QStringList programsOf(SoundServer kind) {
    if (kind == SoundServer::PulseAudio) return {"pulseaudio", "pactl", "parec"};
    return {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse", "pw-metadata", "pactl", "parec"};
}

// Whether a socket takes connections: its file appears when it is bound, a moment before it
// listens, and a client that connects in between is refused.
bool accepts(const QString& path) {
    // Only a probe: nothing is sent, the connection is dropped at once, and a socket that does not
    // answer costs at most a second.
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

// A process stopped by freeze() would leave SIGTERM pending, so it is continued before it is asked
// to end. It then has 5 seconds to leave by itself before it is killed. One that is not running is
// left alone, which lets stop() be called again after a crash.
void endProcess(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    ::kill(pid_t(p.processId()), SIGCONT);
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

}  // namespace

PulseTestDaemon::PulseTestDaemon(SoundServer kind) : kind_(kind) {}

// stop() leaves the session bus running so that a later start() can use it again; only the
// destructor ends it.
PulseTestDaemon::~PulseTestDaemon() {
    stop();
    if (bus_) endProcess(*bus_);
}

QString PulseTestDaemon::name(SoundServer kind) { return kind == SoundServer::PulseAudio ? "PulseAudio" : "PipeWire"; }

// Looks every program up in PATH. The caller may pass null for the names; otherwise it gets them
// joined by commas, or an empty string when none is missing.
bool PulseTestDaemon::installed(SoundServer kind, QString* missing) {
    QStringList gone;
    for (const QString& program : programsOf(kind))
        if (QStandardPaths::findExecutable(program).isEmpty()) gone << program;
    if (missing) *missing = gone.join(", ");
    return gone.isEmpty();
}

// The order matters: tone writers first, which joins their threads, then the clients, then the
// servers from the last started to the first. With nothing running it does nothing, so a failed
// start() can call it and the destructor can call it again.
void PulseTestDaemon::stop() {
    tones_.clear();
    for (auto& c : clients_) endProcess(*c);
    clients_.clear();
    // The server's front first: its clients see the socket close, not a graph that vanished.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) endProcess(**it);
    processes_.clear();
    frozen_ = false;
}

// The same socket path is written into both configurations, so clients need not know which server
// answers.
QString PulseTestDaemon::server() const { return "unix:" + dir() + "/native"; }

// Makes the parent folders too, since some configuration files lie several levels deep. An
// existing file is truncated, so a second start() writes its configuration afresh. The error text
// is stored without a null check: callers must pass a string.
bool PulseTestDaemon::writeFile(const QString& path, const QString& text, QString* error) const {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0) return true;
    *error = "cannot write " + path;
    return false;
}

// Success means only that the program was launched, not that it serves yet; the callers poll for
// its socket or its devices.
bool PulseTestDaemon::startProcess(QProcess& p, const QString& program, const QStringList& args, const QString& log,
                                   QString* error) {
    QProcessEnvironment env = daemonEnvironment(dir());
    // daemonEnvironment() has taken the user's values of these variables out; here they come back
    // pointing into our folder. The bus address must match the listen path in kBusConf.
    if (kind_ == SoundServer::PipeWire) {
        env.insert("PIPEWIRE_CONFIG_DIR", dir() + "/pipewire");
        env.insert("PIPEWIRE_RUNTIME_DIR", dir() + "/rt");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir() + "/bus");
    }
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Appending keeps the output of earlier starts in the same folder, so a restart does not wipe
    // what the previous server said.
    p.setStandardOutputFile(dir() + "/" + log, QIODevice::Append);
    // A test that dies takes its server with it.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(program, args);
    if (p.waitForStarted(5000)) return true;
    *error = "cannot start " + program + ": " + p.errorString();
    return false;
}

// Gives the last 1500 characters of each log. Logs that do not exist are passed over, so one list
// of names serves both kinds of server.
QString PulseTestDaemon::logTail() const {
    QString all;
    for (const char* log :
         {"bus.log", "pipewire.log", "wireplumber.log", "pipewire-pulse.log", "daemon.log", "port-source.log"}) {
        QFile f(dir() + "/" + log);
        if (f.open(QIODevice::ReadOnly))
            all += QStringLiteral("[%1] ").arg(log) + QString::fromUtf8(f.readAll()).right(1500);
    }
    return all;
}

// The condition is tested before the deadline, so it runs at least once, and once more after the
// last sleep. The deadline is not looked at while the condition itself runs: one that calls pactl
// can carry the wait past its bound.
bool PulseTestDaemon::waitUntil(const std::function<bool()>& done, int ms) const {
    const QDeadlineTimer deadline(waitBound(ms));
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

// On failure whatever was already started is stopped again and the error is filled in, so the
// caller has nothing to clean up.
bool PulseTestDaemon::start(QString* error) {
    if (!dir_.isValid()) {
        *error = "no temporary folder";
        return false;
    }
    // The folders named in daemonEnvironment() have to exist before a server looks for them.
    for (const char* sub : {"rt", "state", "config", "data"}) QDir().mkpath(dir() + "/" + sub);
    const bool started = kind_ == SoundServer::PulseAudio ? startPulseAudio(error) : startPipeWire(error);
    if (!started) {
        stop();
        return false;
    }
    // A sanitizer build on a busy machine starts slowly: a generous bound, polled.
    auto alive = [&] {
        for (const auto& p : processes_)
            if (p->state() == QProcess::NotRunning) return false;
        return true;
    };
    // The wait ends with true in two cases, devices ready or a process dead, and this flag tells
    // them apart. A daemon that exits after one second is thus reported then, not after the full
    // 30.
    bool gone = false;
    const bool ready = waitUntil(
        [&] {
            if (!alive()) return gone = true;
            bool ok = false;
            // A cheap test first: no pactl is spawned until the socket file is there.
            if (!QFile::exists(dir() + "/native")) return false;
            pactl({"info"}, &ok);
            // An answering server is not enough, since its devices can appear a little later than
            // its socket.
            return ok && listed("sinks", "speaker") && listed("sources", "internal_mic");
        },
        30000);
    // The session manager of PipeWire may choose other defaults than the configuration's.
    if (ready && !gone && setDefaultSink("speaker") && setDefaultSource("internal_mic")) return true;
    *error = name(kind_) + " did not answer with its devices: " + logTail();
    stop();
    return false;
}

// The option -n keeps the default script out and -F runs ours instead. The negative idle time
// keeps the daemon alive while no client is connected, as between two pactl calls.
bool PulseTestDaemon::startPulseAudio(QString* error) {
    const QString d = dir();
    if (!writeFile(d + "/daemon.pa",
                   QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                                  "load-module module-null-sink %2\n"
                                  "load-module module-pipe-source %3\n"
                                  "set-default-sink speaker\n"
                                  "set-default-source internal_mic\n")
                       .arg(d, speakerArguments(), microphoneArguments(d)),
                   error))
        return false;
    // Stored before it is started, so that stop() also finds a process whose start went wrong.
    processes_.push_back(std::make_unique<QProcess>());
    // Root needs no --system here: the daemon warns and runs as this user with its own folders.
    return startProcess(*processes_.back(), "pulseaudio",
                        {"-n", "-F", d + "/daemon.pa", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                         "--system=no", "--disallow-exit=no", "--high-priority=no", "--realtime=no",
                         "--log-target=stderr", "--log-level=warning"},
                        "daemon.log", error);
}

// Brings up the bus, then the graph, then the session manager and the PulseAudio front, waiting
// for the first two to take connections before their clients are launched. On failure it just
// returns: start() does the clearing up.
bool PulseTestDaemon::startPipeWire(QString* error) {
    const QString d = dir();
    // The module arguments are strings of the configuration: their quotes escaped.
    auto quoted = [](QString args) { return args.replace(QChar('"'), QStringLiteral("\\\"")); };
    const QString pulseConf =
        QString::fromUtf8(kPipeWirePulseConf).arg(d, quoted(speakerArguments()), quoted(microphoneArguments(d)));
    // The programs are started without a path to their files and find them by folder and name:
    // PIPEWIRE_CONFIG_DIR is the pipewire folder, and XDG_CONFIG_HOME is the config folder that
    // holds wireplumber. A file renamed here would not be found.
    if (!writeFile(d + "/pipewire/pipewire.conf", kPipeWireConf, error) ||
        !writeFile(d + "/pipewire/pipewire-pulse.conf", pulseConf, error) ||
        !writeFile(d + "/pipewire/client.conf", kPipeWireClientConf, error) ||
        !writeFile(d + "/config/wireplumber/wireplumber.conf", kWirePlumberConf, error) ||
        !writeFile(d + "/config/wireplumber/main.lua.d/90-enable-all.lua", kWirePlumberMain, error) ||
        !writeFile(d + "/bus.conf", QString::fromUtf8(kBusConf).arg(d), error))
        return false;
    // After a stop() and a new start() the bus is usually still running and is kept; a new one is
    // made only when there is none or it has ended.
    if (!bus_ || bus_->state() == QProcess::NotRunning) {
        // A socket file left by a bus that has ended is cleared, so the new one finds its path
        // free.
        QFile::remove(d + "/bus");
        bus_ = std::make_unique<QProcess>();
        if (!startProcess(*bus_, "dbus-daemon", {"--config-file=" + d + "/bus.conf", "--nofork", "--nopidfile"},
                          "bus.log", error))
            return false;
        // The wait also ends when the process dies, so a bus that cannot start does not use up the
        // whole bound; the second test then tells death from success. The graph below is waited
        // for in the same way.
        if (!waitUntil([&] { return accepts(d + "/bus") || bus_->state() == QProcess::NotRunning; }) ||
            bus_->state() == QProcess::NotRunning) {
            *error = "the session bus did not start: " + logTail();
            return false;
        }
    }
    // The graph first: the session manager and the PulseAudio server are its clients.
    processes_.push_back(std::make_unique<QProcess>());
    QProcess& graph = *processes_.back();
    if (!startProcess(graph, "pipewire", {}, "pipewire.log", error)) return false;
    // The socket's name comes from core.name in kPipeWireConf and its folder from
    // PIPEWIRE_RUNTIME_DIR; this path has to follow if either changes.
    if (!waitUntil([&] { return accepts(d + "/rt/pipewire-0") || graph.state() == QProcess::NotRunning; }, 30000) ||
        graph.state() == QProcess::NotRunning) {
        *error = "pipewire did not start: " + logTail();
        return false;
    }
    // The front must stay last: socketProcess() takes the last process for the one behind the
    // socket, and stop() ends it first. Neither is waited for here, as start() polls until the
    // devices are listed.
    for (const char* program : {"wireplumber", "pipewire-pulse"}) {
        processes_.push_back(std::make_unique<QProcess>());
        if (!startProcess(*processes_.back(), program, {}, QString::fromLatin1(program) + ".log", error)) return false;
    }
    return true;
}

// The last process started owns the socket that clients use: the PulseAudio daemon itself, or
// pipewire-pulse. Null before a start and after a stop().
QProcess* PulseTestDaemon::socketProcess() const { return processes_.empty() ? nullptr : processes_.back().get(); }

// A stopped process keeps its sockets open but answers nothing, so clients see a server that
// hangs, not one that has closed. With PipeWire only the front is stopped; the graph behind it
// runs on.
bool PulseTestDaemon::freeze() {
    QProcess* p = socketProcess();
    if (!p || p->state() == QProcess::NotRunning || ::kill(pid_t(p->processId()), SIGSTOP) != 0) return false;
    frozen_ = true;
    return true;
}

// Also succeeds on a server that was not frozen, since SIGCONT does nothing to a running process.
bool PulseTestDaemon::thaw() {
    QProcess* p = socketProcess();
    if (!p || p->state() == QProcess::NotRunning || ::kill(pid_t(p->processId()), SIGCONT) != 0) return false;
    frozen_ = false;
    return true;
}

// The user's PULSE_SERVER was removed and ours takes its place, so a client started with this
// environment goes to the test's server.
QProcessEnvironment PulseTestDaemon::clientEnvironment() const {
    QProcessEnvironment env = daemonEnvironment(dir());
    env.insert("PULSE_SERVER", server());
    return env;
}

// Blocks until pactl ends. A failure returns an empty string, but so may a command with nothing to
// print, so callers that must know look at the flag.
QString PulseTestDaemon::pactl(const QStringList& args, bool* ok, QString* error) const {
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start("pactl", args);
    const bool done = p.waitForFinished(waitBound(5000)) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Still running after the bound, as when the server is frozen: it is killed and waited for
    // here, before its output is read.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (ok) *ok = done;
    if (!done && error) *error = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return done ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// Returns while the recording still runs, and the caller owns the process. parec has no end of its
// own, so the timeout command ends it, and a non-zero exit code is then normal. The output is bare
// samples: two channels make 48000 * 2 * 4 = 384000 bytes for each second recorded.
std::unique_ptr<QProcess> PulseTestDaemon::record(const QString& device, int channels, int seconds) const {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(clientEnvironment());
    p->start("timeout", {QString::number(seconds), "parec", "-d", device, "--format=float32le",
                         QStringLiteral("--channels=%1").arg(channels), "--rate=48000", "--raw", "--latency-msec=20"});
    return p;
}

// Collects the output while the recorder runs. The 30 seconds on top leave room for a slow start
// and end. A recorder that never started gives an empty result, with whatever it printed as the
// error.
QByteArray PulseTestDaemon::recordAll(const QString& device, int channels, int seconds, QString* error) const {
    const auto rec = record(device, channels, seconds);
    QByteArray raw;
    if (rec->waitForStarted())
        waitFor(
            [&] {
                raw += rec->readAllStandardOutput();
                return rec->state() == QProcess::NotRunning;
            },
            (seconds + 30) * 1000);
    // Picks up what came in after the last read inside the wait.
    raw += rec->readAllStandardOutput();
    if (error) *error = QString::fromUtf8(rec->readAllStandardError());
    return raw;
}

// The short list has one device a line with tab-separated fields, index first and name second. The
// whole field is compared, so "speaker" is not taken for found because of its monitor,
// "speaker.monitor". A pactl that fails counts as not listed.
bool PulseTestDaemon::listed(const char* what, const QString& name) const {
    bool ok = false;
    const QString out = pactl({"list", "short", QString::fromLatin1(what)}, &ok);
    if (!ok) return false;
    for (const QString& line : out.split('\n'))
        if (line.section('\t', 1, 1) == name) return true;
    return false;
}

// Builds one string per module argument, leaving out properties that are empty. A description "USB
// Mic" with bus "usb" gives source_properties="device.description='USB Mic' device.bus=usb".
// Nothing is escaped, so the texts must hold no quotes, and bus and form factor, which stand
// unquoted, no spaces.
QStringList PulseTestDaemon::pipeSourceArguments(const Source& s) const {
    QString props = QStringLiteral("device.description='%1'").arg(s.description);
    if (!s.productName.isEmpty()) props += QStringLiteral(" device.product.name='%1'").arg(s.productName);
    if (!s.bus.isEmpty()) props += " device.bus=" + s.bus;
    if (!s.formFactor.isEmpty()) props += " device.form_factor=" + s.formFactor;
    return {"source_name=" + s.name,
            "file=" + fifo(s.name),
            "format=float32le",
            "rate=48000",
            QStringLiteral("channels=%1").arg(s.channels),
            "source_properties=\"" + props + "\""};
}

// Returns the module's index, which unloadModule() takes, or -1.
int PulseTestDaemon::loadPipeSource(const Source& s) {
    bool ok = false;
    const QString out = pactl(QStringList{"load-module", "module-pipe-source"} + pipeSourceArguments(s), &ok);
    // toInt() gives 0 for text that is no number, and 0 could be an index, so the flag decides.
    bool number = false;
    const int index = out.toInt(&number);
    if (!ok || !number) return -1;
    // PipeWire answers the load before its PulseAudio server has seen the new node.
    return waitUntil([&] { return listed("sources", s.name); }) ? index : -1;
}

// The writer is made only once the source is listed, because the module holds the reading end of
// the fifo and a non-blocking open for writing fails without a reader. It is kept under the
// module's index so that unloadModule() can find it.
int PulseTestDaemon::loadToneSource(const Source& s, double frequency, double amplitude) {
    const int index = loadPipeSource(s);
    if (index >= 0) tones_[index] = std::make_unique<PipeToneWriter>(fifo(s.name), s.channels, frequency, amplitude);
    return index;
}

// Works like loadPipeSource(): the index pactl prints is returned once the sink is listed,
// otherwise -1.
int PulseTestDaemon::loadNullSink(const QString& name, const QString& description, const QString& formFactor) {
    QString props = QStringLiteral("device.description='%1'").arg(description);
    if (!formFactor.isEmpty()) props += " device.form_factor=" + formFactor;
    bool ok = false;
    const QString out = pactl({"load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                               "sink_properties=\"" + props + "\""},
                              &ok);
    bool number = false;
    const int index = out.toInt(&number);
    if (!ok || !number) return -1;
    return waitUntil([&] { return listed("sinks", name); }) ? index : -1;
}

// Returns the port the server now listens on, or -1. Port 0 lets the system pick a free one, here
// on the loopback address only.
int PulseTestDaemon::listenTcp(QString* error) {
    // A port that is free now; the server takes it at once.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        if (error) *error = QStringLiteral("no free port: ") + probe.errorString();
        return -1;
    }
    const int port = probe.serverPort();
    // The probe has to let go of the port before the server can bind it.
    probe.close();
    QStringList args{"load-module", "module-native-protocol-tcp", "listen=127.0.0.1",
                     QStringLiteral("port=%1").arg(port)};
    // With this argument PulseAudio lets clients in over TCP without its cookie.
    if (kind_ == SoundServer::PulseAudio) args << "auth-anonymous=1";
    bool ok = false;
    pactl(args, &ok, error);
    return ok ? port : -1;
}

// Loads the source and makes it the default over a single libpulse connection, so that no second
// client has to connect between the two steps. Returns the module's index, or -1 when the source
// did not load or was not listed.
int PulseTestDaemon::loadPipeSourceAsDefault(const Source& s) {
    pa_mainloop* ml = pa_mainloop_new();
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "test");
    const QByteArray server = this->server().toUtf8();
    int index = -1;
    int chosen = 0;
    if (pa_context_connect(ctx, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // Each turn blocks until something happens on the connection. The loop ends when the
        // context is ready, or when it has failed or been closed and is no longer good.
        while (pa_context_get_state(ctx) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)))
            pa_mainloop_iterate(ml, 1, nullptr);
        if (pa_context_get_state(ctx) == PA_CONTEXT_READY) {
            const QByteArray args = pipeSourceArguments(s).join(' ').toUtf8();
            const QByteArray name = s.name.toUtf8();
            pa_operation* load = pa_context_load_module(
                ctx, "module-pipe-source", args.constData(),
                [](pa_context*, uint32_t idx, void* u) {
                    *static_cast<int*>(u) = idx == PA_INVALID_INDEX ? -1 : int(idx);
                },
                &index);
            // Sent before the load is answered: a PulseAudio daemon runs the two in order.
            pa_operation* choose = pa_context_set_default_source(
                ctx, name.constData(), [](pa_context*, int success, void* u) { *static_cast<int*>(u) = success; },
                &chosen);
            // The callbacks write into local variables and run only inside these iterations, so
            // both operations must have ended before the function goes on. An operation that could
            // not be sent is null and is skipped. A lost connection cancels those pending, which
            // ends the loop too.
            while ((load && pa_operation_get_state(load) == PA_OPERATION_RUNNING) ||
                   (choose && pa_operation_get_state(choose) == PA_OPERATION_RUNNING))
                pa_mainloop_iterate(ml, 1, nullptr);
            if (load) pa_operation_unref(load);
            if (choose) pa_operation_unref(choose);
        }
        pa_context_disconnect(ctx);
    }
    pa_context_unref(ctx);
    pa_mainloop_free(ml);
    if (index < 0 || !waitUntil([&] { return listed("sources", s.name); })) return -1;
    // A default taken at once is reported once the server has applied it; one refused (or not
    // applied) is asked for again now that the source is listed.
    if (chosen && waitUntil([&] { return defaultDevice("source") == s.name; })) return index;
    return setDefaultSource(s.name) ? index : -1;
}

// The tone writer goes first, so its thread has ended before the fifo loses its reader; for a
// module without one the erase does nothing. True means that the module is no longer listed.
bool PulseTestDaemon::unloadModule(int index) {
    tones_.erase(index);
    const QString id = QString::number(index);
    auto gone = [&] {
        bool listedOk = false;
        const QString modules = pactl({"list", "short", "modules"}, &listedOk);
        // A list that could not be fetched proves nothing, so it counts as still there.
        if (!listedOk) return false;
        // The index is compared as a whole field, so module 7 is not mistaken for 17.
        for (const QString& line : modules.split('\n'))
            if (line.section('\t', 0, 0) == id) return false;
        return true;
    };
    // PipeWire's front now and then ends pactl's connection under load ("Connection
    // terminated") before or after doing what it asked: asked again while the module is listed.
    bool ok = false;
    QString error;
    // At most three requests. A refused one still counts as done if the module has left the list,
    // which covers a connection that broke after the unload had been carried out.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        pactl({"unload-module", id}, &ok, &error);
        if (!ok && gone()) ok = true;
    }
    if (!ok)
        qWarning("pactl unload-module %d: %s (modules: %s)", index, qPrintable(error),
                 qPrintable(pactl({"list", "short", "modules"})));
    // Gone from the server's lists (PipeWire answers before its devices are).
    return waitUntil(gone);
}

// Tells tests beforehand whether startPortedSource() can work: it takes PipeWire and a build with
// the helper program. The reason is stored only when the answer is no and the caller passed a
// string for it.
bool PulseTestDaemon::portedSources(SoundServer kind, QString* why) {
#ifdef QUORVEX_PORT_SOURCE
    if (kind == SoundServer::PipeWire) return true;
    // Its sources have ports only on sound cards (ALSA's mixer paths, Bluetooth profiles), and
    // this machine has none.
    if (why) *why = "a PulseAudio daemon has sources with ports only on sound cards";
#else
    if (why) *why = "quorvex-test-port-source was not built (no libpipewire-0.3-dev)";
#endif
    return false;
}

bool PulseTestDaemon::startPortedSource(const QString& name, const QString& description) {
    if (!portedSources(kind_, nullptr)) return false;
#ifdef QUORVEX_PORT_SOURCE
    // The helper is kept in clients_, apart from the servers: socketProcess() must not take it for
    // the front, and stop() ends it before the server it talks to.
    clients_.push_back(std::make_unique<QProcess>());
    QProcess& p = *clients_.back();
    QString error;
    if (!startProcess(p, QStringLiteral(QUORVEX_PORT_SOURCE), {name, description}, "port-source.log", &error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Waiting for either outcome lets a helper that exits at once fail without using up the bound.
    if (waitUntil([&] { return listed("sources", name) || p.state() == QProcess::NotRunning; }) &&
        p.state() != QProcess::NotRunning)
        return true;
    qWarning("the ported source %s was not listed: %s", qPrintable(name), qPrintable(logTail()));
#endif
    return false;
}

// Reads the long listing, where a source's "Name: " line comes before its "Active Port: " line.
// The 6 and 13 are the lengths of those two prefixes. Each new name sets the flag afresh, so a
// source without ports gives an empty string and not the port of the next one.
QString PulseTestDaemon::activeSourcePort(const QString& source) const {
    bool ok = false;
    const QString out = pactl({"list", "sources"}, &ok);
    if (!ok) return {};
    bool inSource = false;
    for (const QString& raw : out.split('\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith("Name: "))
            inSource = line.mid(6) == source;
        else if (inSource && line.startsWith("Active Port: "))
            return line.mid(13);
    }
    return {};
}

// pactl's success is not taken as the end: the port has to show up in the server's own listing.
bool PulseTestDaemon::setSourcePort(const QString& source, const QString& port) {
    bool ok = false;
    QString error;
    pactl({"set-source-port", source, port}, &ok, &error);
    if (!ok) {
        qWarning("pactl set-source-port %s %s: %s", qPrintable(source), qPrintable(port), qPrintable(error));
        return false;
    }
    return waitUntil([&] { return activeSourcePort(source) == port; });
}

// Talks to the PipeWire graph directly and not through the PulseAudio front, so it does not depend
// on the front answering. The exit code is not looked at: callers judge by the text, which is
// empty after a timeout.
QString PulseTestDaemon::pwMetadata(const QStringList& args) const {
    QProcess p;
    QProcessEnvironment env = daemonEnvironment(dir());
    env.insert("PIPEWIRE_RUNTIME_DIR", dir() + "/rt");
    p.setProcessEnvironment(env);
    p.start("pw-metadata", args);
    if (!p.waitForFinished(waitBound(5000))) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Takes "sink" or "source". In PipeWire's record a value such as {"name":"speaker"} yields
// speaker; with no match the result is empty, which the callers' comparisons treat as not set yet.
QString PulseTestDaemon::defaultDevice(const QString& kind) const {
    if (kind_ == SoundServer::PulseAudio) return pactl({"get-default-" + kind});
    // PipeWire: the session manager's record. A new pactl client can answer before it has read
    // that record, with the device it ranks best instead.
    static const QRegularExpression name(QStringLiteral("\"name\"\\s*:\\s*\"([^\"]*)\""));
    return name.match(pwMetadata({"-n", "default", "0", "default.audio." + kind})).captured(1);
}

// Sets the smallest number of frames PipeWire handles per cycle: 480 would be 10 ms at 48000
// frames a second. PulseAudio has no such setting, so there it succeeds without doing anything.
bool PulseTestDaemon::setMinimumCycle(int frames) {
    if (kind_ != SoundServer::PipeWire) return true;
    const QString value = QString::number(frames);
    pwMetadata({"-n", "settings", "0", "clock.min-quantum", value});
    // Read back until it shows. The closing quote is part of the text looked for, so 48 is not
    // found in 480.
    return waitUntil([&] {
        return pwMetadata({"-n", "settings", "0", "clock.min-quantum"}).contains("value:'" + value + "'");
    });
}

// Two waits, one inside the other: each accepted request has a second to show its effect, then the
// outer wait sends it again until its own bound is over.
bool PulseTestDaemon::setDefault(const char* what, const QString& name) {
    const QString kind = QString::fromLatin1(what);
    // Asked again until the server has it: PipeWire refuses the request until its session
    // manager has published where defaults are kept (just after a start), and a request that
    // is taken is not always applied on a busy machine.
    return waitUntil([&] {
        bool ok = false;
        pactl({"set-default-" + kind, name}, &ok);
        return ok && waitUntil([&] { return defaultDevice(kind) == name; }, 1000);
    });
}

bool PulseTestDaemon::setDefaultSource(const QString& name) { return setDefault("source", name); }

bool PulseTestDaemon::setDefaultSink(const QString& name) { return setDefault("sink", name); }

// Missing programs skip the test, while a server that is installed but does not come up fails it.
void SoundServerTest::SetUp() {
    QString why;
    if (!PulseTestDaemon::installed(GetParam(), &why))
        GTEST_SKIP() << PulseTestDaemon::name(GetParam()).toStdString() << " is not installed (no " << why.toStdString()
                     << ")";
    ASSERT_TRUE(daemon.start(&why)) << why.toStdString();
}

// GoogleTest takes only letters, digits and underscores in these names, so what name() returns
// must stay within them.
std::string soundServerTestName(const ::testing::TestParamInfo<SoundServer>& info) {
    return PulseTestDaemon::name(info.param).toStdString();
}

PipeToneWriter::PipeToneWriter(const QString& fifo, int channels, double frequency, double amplitude)
    : channels_(channels), frequency_(frequency), amplitude_(amplitude) {
    start(fifo);
}

// The loop holds one value per frame, not per channel: run() copies each to all channels.
PipeToneWriter::PipeToneWriter(const QString& fifo, int channels, std::vector<float> loop)
    : channels_(channels), loop_(std::move(loop)) {
    // An empty loop starts no thread, because nextSample() would take it for the sine mode.
    if (!loop_.empty()) start(fifo);
}

void PipeToneWriter::start(const QString& fifo) {
    // A source unloaded under the writer must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe source holds the fifo open, so opening it for writing does not wait.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    // Without a reader on the fifo there is no thread and nothing is written; stop() copes, as it
    // joins only a thread that exists.
    if (fd < 0) return;
    // Room for the lead the writer keeps (below) with channels to spare.
    ::fcntl(fd, F_SETPIPE_SZ, 256 * 1024);
    // The descriptor now belongs to run(), which closes it on both of its ways out.
    thread_ = std::thread([this, fd] { run(fd); });
}

PipeToneWriter::~PipeToneWriter() { stop(); }

// May be called more than once, since a joined thread is no longer joinable. The writer looks at
// the flag between chunks and between write attempts, so it normally ends within about 10 ms.
void PipeToneWriter::stop() {
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
}

// Called once per frame. It plays the loop round and round if there is one, otherwise a sine: at
// 1000 Hz the phase grows by 2 pi / 48 each time, so a period takes 48 frames.
float PipeToneWriter::nextSample() {
    if (!loop_.empty()) {
        const float v = loop_[at_];
        at_ = (at_ + 1) % loop_.size();
        return v;
    }
    const float v = float(amplitude_ * std::sin(phase_));
    phase_ += 2.0 * M_PI * frequency_ / 48000.0;
    // Keeps the phase small, so that it does not lose precision over a long run. One subtraction
    // is enough while the frequency is at most 48000, as a step is then no more than one turn.
    if (phase_ > 2.0 * M_PI) phase_ -= 2.0 * M_PI;
    return v;
}

void PipeToneWriter::run(int fd) {
    // 480 frames are 10 ms at 48000 a second, the same 10 ms by which the schedule below moves on.
    constexpr int kChunk = 480;
    std::vector<float> chunk(size_t(kChunk) * size_t(channels_));
    // The fifo is kept 100 ms ahead of the clock: a source that reads on the server's clock (a
    // PipeWire pipe source) fills what it finds missing with silence, so a writer that wakes
    // late on a busy machine must not leave it short.
    auto next = std::chrono::steady_clock::now() - std::chrono::milliseconds(100);
    // Starting 100 ms in the past, the first ten chunks find their time already over and go out
    // without a sleep; from then on one goes out every 10 ms. That lead is 4800 frames, or 38400
    // bytes with two channels, well within the 256 KiB asked for.
    while (!quit_.load()) {
        for (int i = 0; i < kChunk; ++i) {
            const float v = nextSample();
            for (int c = 0; c < channels_; ++c) chunk[size_t(i) * size_t(channels_) + size_t(c)] = v;
        }
        // The whole chunk goes in: a part dropped would be a jump in the signal, which a short
        // block's level shows. A full fifo (the server stalled) is waited on; a source that is
        // gone (unloaded) ends the writing.
        const char* p = reinterpret_cast<const char*>(chunk.data());
        // Linux takes up to 4096 bytes into a pipe whole or not at all. One or two channels stay
        // below that with 1920 or 3840 bytes, but three make 5760, so a write can take just a part
        // and the next one must go on from there.
        size_t left = chunk.size() * sizeof(float);
        // The flag is tested here too, or stop() would hang on a fifo that stays full.
        while (left > 0 && !quit_.load()) {
            const ssize_t n = ::write(fd, p, left);
            if (n > 0) {
                p += n;
                left -= size_t(n);
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            } else {
                ::close(fd);
                return;
            }
        }
        // Counted from the plan and not from the present time, so delays do not add up: after a
        // stall the writer sends chunks without sleeping until it has caught up.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        // The lead still left in the fifo is 100 ms minus this value. The first chunks are sent
        // while the lead is being built, so about 90 ms is recorded from the start; a maximum
        // above 100 means that the lead was used up.
        const double late = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - next).count();
        if (late > maxLateMs_.load()) maxLateMs_.store(late);
    }
    ::close(fd);
}
