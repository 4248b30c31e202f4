/*
 * Runs a private PulseAudio server in a temporary folder and feeds its pipe sources with test
 * tones. start() writes the server's script, launches it and polls until it answers; from then on
 * pactl calls and direct libpulse connections reach it through the same socket. A PipeToneWriter
 * sends a sine into a source's fifo from its own thread. The source must be loaded before its
 * writer is made, because a non-blocking open for writing fails while nobody reads the fifo.
 */
#include "PulseTestDaemon.h"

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
#include <QProcessEnvironment>
#include <QThread>
#include <pulse/pulseaudio.h>

namespace {

// Daemon and clients share this base, which keeps both away from the desktop session's sound
// server: the session's variables are dropped, and home, config, runtime and state folders move
// under dir.
QProcessEnvironment daemonEnvironment(const QString& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PULSE_COOKIE"})
        env.remove(QString::fromLatin1(key));
    env.insert("HOME", dir);
    env.insert("XDG_CONFIG_HOME", dir + "/config");
    env.insert("XDG_RUNTIME_DIR", dir + "/rt");
    env.insert("PULSE_RUNTIME_PATH", dir + "/rt");
    env.insert("PULSE_STATE_PATH", dir + "/state");
    return env;
}

}  // namespace

PulseTestDaemon::PulseTestDaemon() = default;

PulseTestDaemon::~PulseTestDaemon() { stop(); }

// Asks the daemon to end and kills it only after 5 s without an exit. With no process, or one
// already ended, it does nothing, so a test may call it before the destructor does.
void PulseTestDaemon::stop() {
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(2000);
        }
    }
}

// Must name the same socket as the module-native-protocol-unix line that start() writes.
QString PulseTestDaemon::server() const { return "unix:" + dir() + "/native"; }

bool PulseTestDaemon::start(QString* error) {
    if (!dir_.isValid()) {
        *error = "no temporary folder";
        return false;
    }
    const QString d = dir();
    for (const char* sub : {"rt", "state", "config"}) QDir().mkpath(d + "/" + sub);
    QFile conf(d + "/daemon.pa");
    if (!conf.open(QIODevice::WriteOnly)) {
        *error = "cannot write the daemon's configuration";
        return false;
    }
    // auth-anonymous lets clients in without a cookie, which daemonEnvironment() has removed. The
    // null sink and the internal microphone give the server a default output and input from the
    // start.
    conf.write(QStringLiteral(
                   "load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                   "load-module module-null-sink sink_name=speaker rate=48000 sink_properties=\"device.description='Speakers' "
                   "device.form_factor=internal device.bus=pci\"\n"
                   "load-module module-pipe-source source_name=internal_mic file=%1/internal_mic.fifo format=float32le "
                   "rate=48000 channels=1 source_properties=\"device.description='Internal Microphone' "
                   "device.form_factor=internal device.bus=pci\"\n"
                   "set-default-sink speaker\n"
                   "set-default-source internal_mic\n")
                   .arg(d)
                   .toUtf8());
    // Closing flushes the script to disk before the daemon reads it.
    conf.close();
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(daemonEnvironment(d));
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->setStandardOutputFile(d + "/daemon.log");
    // A test that dies takes its daemon with it.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Root needs no --system here: the daemon warns and runs as this user with its own folders.
    process_->start("pulseaudio", {"-n", "-F", d + "/daemon.pa", "--daemonize=no", "--exit-idle-time=-1",
                                   "--use-pid-file=no", "--system=no", "--disallow-exit=no", "--high-priority=no",
                                   "--realtime=no", "--log-target=stderr", "--log-level=warning"});
    if (!process_->waitForStarted(5000)) {
        *error = "cannot start pulseaudio: " + process_->errorString();
        return false;
    }
    // A sanitizer build on a busy machine starts slowly: a generous bound, polled.
    const QDeadlineTimer deadline(30000);
    // Ends early when the daemon exits, for instance on a bad script. The socket file alone does
    // not prove that the server answers, so a successful "pactl info" decides.
    while (!deadline.hasExpired() && process_->state() != QProcess::NotRunning) {
        bool ok = false;
        if (QFile::exists(d + "/native")) {
            pactl({"info"}, &ok);
            if (ok) return true;
        }
        QThread::msleep(25);
    }
    QFile log(d + "/daemon.log");
    log.open(QIODevice::ReadOnly);
    *error = "pulseaudio did not answer: " + QString::fromUtf8(log.readAll()).right(2000);
    return false;
}

QProcessEnvironment PulseTestDaemon::clientEnvironment() const {
    QProcessEnvironment env = daemonEnvironment(dir());
    env.insert("PULSE_SERVER", server());
    return env;
}

// Blocks until pactl ends, for up to 5 s. A timeout, a crash or a non-zero exit code gives an
// empty string and false in ok, which may be null. Output is trimmed so that callers can parse it
// as a number.
QString PulseTestDaemon::pactl(const QStringList& args, bool* ok) const {
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start("pactl", args);
    const bool done = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok) *ok = done;
    return done ? QString::fromUtf8(p.readAllStandardOutput()).trimmed() : QString();
}

// Builds the module arguments for both ways of loading. Description "USB Mic" with bus "usb" and
// nothing else gives source_properties="device.description='USB Mic' device.bus=usb". Bus and form
// factor go unquoted, so each must be a single word. Format and rate have to match what
// PipeToneWriter::run() writes.
QStringList PulseTestDaemon::pipeSourceArguments(const Source& s) const {
    QString props = QStringLiteral("device.description='%1'").arg(s.description);
    if (!s.productName.isEmpty()) props += QStringLiteral(" device.product.name='%1'").arg(s.productName);
    if (!s.bus.isEmpty()) props += " device.bus=" + s.bus;
    if (!s.formFactor.isEmpty()) props += " device.form_factor=" + s.formFactor;
    return {"source_name=" + s.name, "file=" + fifo(s.name), "format=float32le", "rate=48000",
            QStringLiteral("channels=%1").arg(s.channels), "source_properties=\"" + props + "\""};
}

// pactl prints the new module's index, say "23", which unloadModule() takes later; -1 means that
// loading failed.
int PulseTestDaemon::loadPipeSource(const Source& s) {
    bool ok = false;
    const QString out = pactl(QStringList{"load-module", "module-pipe-source"} + pipeSourceArguments(s), &ok);
    bool number = false;
    const int index = out.toInt(&number);
    return ok && number ? index : -1;
}

// Uses libpulse instead of two pactl runs so that both requests travel on one connection without a
// wait between them. Returns the module index, or -1 when connecting or loading fails; the outcome
// of the default choice is not reported.
int PulseTestDaemon::loadPipeSourceAsDefault(const Source& s) {
    pa_mainloop* ml = pa_mainloop_new();
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(ml), "test");
    const QByteArray server = this->server().toUtf8();
    int index = -1;
    if (pa_context_connect(ctx, server.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // A failed or terminated context is no longer "good", so a refused connection ends the
        // loop too.
        while (pa_context_get_state(ctx) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)))
            pa_mainloop_iterate(ml, 1, nullptr);
        if (pa_context_get_state(ctx) == PA_CONTEXT_READY) {
            const QByteArray args = pipeSourceArguments(s).join(' ').toUtf8();
            const QByteArray name = s.name.toUtf8();
            pa_operation* load = pa_context_load_module(
                ctx, "module-pipe-source", args.constData(),
                [](pa_context*, uint32_t idx, void* u) { *static_cast<int*>(u) = idx == PA_INVALID_INDEX ? -1 : int(idx); },
                &index);
            // Sent before the load is answered: the server runs the two in order.
            pa_operation* choose = pa_context_set_default_source(ctx, name.constData(), nullptr, nullptr);
            // The load callback writes to the local index, so the function must not return while
            // that operation is running.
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
    return index;
}

bool PulseTestDaemon::unloadModule(int index) {
    bool ok = false;
    pactl({"unload-module", QString::number(index)}, &ok);
    return ok;
}

bool PulseTestDaemon::setDefaultSource(const QString& name) {
    bool ok = false;
    pactl({"set-default-source", name}, &ok);
    return ok;
}

PipeToneWriter::PipeToneWriter(const QString& fifo, int channels, double frequency, double amplitude)
    : channels_(channels), frequency_(frequency), amplitude_(amplitude) {
    // A source unloaded under the writer must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    // The pipe source holds the fifo open, so opening it for writing does not wait.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    // The thread takes over fd, and run() closes it. When the open fails no thread starts, and
    // stop() has nothing to join.
    if (fd >= 0) thread_ = std::thread([this, fd] { run(fd); });
}

PipeToneWriter::~PipeToneWriter() { stop(); }

void PipeToneWriter::stop() {
    quit_.store(true);
    if (thread_.joinable()) thread_.join();
}

// Writes 480 frames every 10 ms, which is 48000 frames a second. At 1000 Hz the phase grows by
// about 0.131 a frame, so a period takes 48 frames and a chunk holds ten.
void PipeToneWriter::run(int fd) {
    constexpr int kRate = 48000;
    constexpr int kChunk = 480;
    std::vector<float> chunk(size_t(kChunk) * size_t(channels_));
    double phase = 0.0;
    const double step = 2.0 * M_PI * frequency_ / kRate;
    auto next = std::chrono::steady_clock::now();
    while (!quit_.load()) {
        for (int i = 0; i < kChunk; ++i) {
            const float v = float(amplitude_ * std::sin(phase));
            phase += step;
            // Keeps the phase small over long runs; one subtraction is enough for frequencies
            // below the sample rate.
            if (phase > 2.0 * M_PI) phase -= 2.0 * M_PI;
            // Channels are interleaved and carry the same value: in stereo, frame 3 fills elements
            // 6 and 7.
            for (int c = 0; c < channels_; ++c) chunk[size_t(i) * size_t(channels_) + size_t(c)] = v;
        }
        // A source that is gone (unloaded) or full drops the chunk; the writer keeps its pace.
        const ssize_t n = ::write(fd, chunk.data(), chunk.size() * sizeof(float));
        (void)n;
        // Counted from the previous deadline, not from now, so a late wake-up is caught up by the
        // next chunks instead of slowing the tone.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
}
