#pragma once
// A sound server of the test's own, reached through the PulseAudio protocol: either a PulseAudio
// daemon, or PipeWire (pipewire, wireplumber and pipewire-pulse on a private session bus). Each
// has its own runtime folder, socket, state and configuration, nothing of the user's, with a null
// sink for the built-in speaker and a pipe source for the built-in microphone (the defaults).
// Tests load and unload further devices with pactl and write tones into the pipe sources. The
// server stops when the object goes. A server that cannot start fails the test (start() reports
// why); SoundServerTest skips it only where the server's programs are not installed.
//
// The same tests run against each server: derive the fixture from SoundServerTest, write TEST_P
// and add INSTANTIATE_SOUND_SERVER_TESTS(Fixture).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

enum class SoundServer { PulseAudio, PipeWire };

class PipeToneWriter;

class PulseTestDaemon {
public:
    explicit PulseTestDaemon(SoundServer kind = SoundServer::PulseAudio);
    ~PulseTestDaemon();

    SoundServer kind() const { return kind_; }
    static QString name(SoundServer kind);  // "PulseAudio", "PipeWire"
    // Whether the server's programs are installed; false with the missing ones.
    static bool installed(SoundServer kind, QString* missing);

    // Starts the server and waits until it answers with its devices in place and chosen as the
    // defaults; false with the reason.
    bool start(QString* error);
    // Stops the server (start() brings it back on the same socket, with the configuration's
    // devices only).
    void stop();
    // Stops (SIGSTOP) and resumes (SIGCONT) the process behind the socket: a server that is
    // alive but answers nothing.
    bool freeze();
    bool thaw();
    QString server() const;  // "unix:/.../native"
    QString dir() const { return dir_.path(); }

    // The environment of a client of this server (pactl, parec).
    QProcessEnvironment clientEnvironment() const;
    // Runs pactl against this server; returns its output (trimmed), empty with ok=false (and
    // what pactl said in error) on failure.
    QString pactl(const QStringList& args, bool* ok = nullptr, QString* error = nullptr) const;

    // Starts recording a source or monitor (float, 48 kHz, raw on the process's output) for that
    // long, in small fragments (a server's default may hold seconds back).
    std::unique_ptr<QProcess> record(const QString& device, int channels, int seconds) const;
    // Records so for that long, the event loop turning meanwhile; the raw samples, and what the
    // recorder said on its error output in error.
    QByteArray recordAll(const QString& device, int channels, int seconds, QString* error = nullptr) const;

    // Loads a pipe source (float, 48 kHz) with these properties and waits until the server lists
    // it; returns the module index (-1 on failure). The fifo is dir()/NAME.fifo.
    struct Source {
        QString name;
        QString description;
        QString productName;
        QString bus;
        QString formFactor;
        int channels = 1;
    };
    int loadPipeSource(const Source& source);
    // Loads the source and makes it the default, as a desktop does when a device is plugged in
    // and chosen: both requests at once on one connection where the server takes them so (a
    // PulseAudio daemon); where it refuses a default it does not list yet (PipeWire), the
    // default is set once it does. Returns the module index once the source is the default.
    int loadPipeSourceAsDefault(const Source& source);
    // A pipe source with a sine of its own (peak amplitude, all channels alike) written in real
    // time until the module is unloaded or the server stops; returns the module index.
    int loadToneSource(const Source& source, double frequency, double amplitude);
    // Loads a null sink (stereo, 48 kHz) and waits until the server lists it; the module index.
    int loadNullSink(const QString& name, const QString& description, const QString& formFactor);
    // Opens the server's protocol on a TCP port of 127.0.0.1 as well (anyone may connect there);
    // the port, -1 (with what pactl said) when the server refused.
    int listenTcp(QString* error = nullptr);
    QString fifo(const QString& sourceName) const { return dir() + "/" + sourceName + ".fifo"; }
    // Unloads a module and waits until its devices are gone from the server's lists.
    bool unloadModule(int index);
    // A source with two ports on a card of its own, as a laptop's onboard card has its internal
    // microphone and headset jack: "analog-input-internal-mic" (active, type mic) and
    // "analog-input-headset-mic" (type headset), mono, silent, 100 %. Only a PipeWire server
    // takes one without a sound card (a client's card, the program quorvex-test-port-source):
    // portedSources says why not elsewhere. Waits until the server lists the source.
    static bool portedSources(SoundServer kind, QString* why);
    bool startPortedSource(const QString& name, const QString& description);
    // Switches the source's active port (pactl set-source-port) and waits until the server
    // reports it active.
    bool setSourcePort(const QString& source, const QString& port);
    QString activeSourcePort(const QString& source) const;
    // Set the default and wait until the server has it (PipeWire's session manager applies it
    // after the request has been answered); asked again where it is not taken.
    // PipeWire: the graph's cycle is at least that many frames from now on (a PulseAudio
    // daemon keeps buffers of its own size; true there).
    bool setMinimumCycle(int frames);
    bool setDefaultSource(const QString& name);
    bool setDefaultSink(const QString& name);

private:
    bool startPulseAudio(QString* error);
    bool startPipeWire(QString* error);
    bool startProcess(QProcess& p, const QString& program, const QStringList& args, const QString& log, QString* error);
    bool writeFile(const QString& path, const QString& text, QString* error) const;
    QString logTail() const;
    bool listed(const char* what, const QString& name) const;
    bool setDefault(const char* what, const QString& name);
    QString pwMetadata(const QStringList& args) const;
    QString defaultDevice(const QString& kind) const;
    bool waitUntil(const std::function<bool()>& done, int ms = 10000) const;
    QStringList pipeSourceArguments(const Source& source) const;
    QProcess* socketProcess() const;

    SoundServer kind_;
    QTemporaryDir dir_;
    // PulseAudio: the daemon. PipeWire: the session bus, pipewire, wireplumber, pipewire-pulse.
    std::unique_ptr<QProcess> bus_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::map<int, std::unique_ptr<PipeToneWriter>> tones_;
    std::vector<std::unique_ptr<QProcess>> clients_;  // the server's own clients (ported sources)
    bool frozen_ = false;
};

// A fixture run once per sound server with its own server in `daemon`; a server whose programs
// are missing skips with the reason.
class SoundServerTest : public ::testing::TestWithParam<SoundServer> {
protected:
    SoundServerTest() : daemon(GetParam()) {}
    // Skips where the server is not installed, fails where it does not start. A fixture's own
    // SetUp calls it first and returns when IsSkipped() or HasFatalFailure().
    void SetUp() override;
    PulseTestDaemon daemon;
};

std::string soundServerTestName(const ::testing::TestParamInfo<SoundServer>& info);

#define INSTANTIATE_SOUND_SERVER_TESTS(fixture)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Server, fixture, ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire), \
                             soundServerTestName)

// Writes a sine (peak amplitude, all channels alike), or a loop of samples, into a pipe source's
// fifo in real time (10 ms chunks, 100 ms ahead) on a thread of its own until it is stopped or
// destroyed. Nothing written is ever dropped: a full fifo is waited on, so the source reads one
// unbroken signal however late either side runs on a busy machine.
class PipeToneWriter {
public:
    PipeToneWriter(const QString& fifo, int channels, double frequency, double amplitude);
    // The samples (one channel, copied to every channel) over and over.
    PipeToneWriter(const QString& fifo, int channels, std::vector<float> loop);
    ~PipeToneWriter();
    void stop();
    // The longest the writer woke after its time (a busy machine): a pipe source that reads as
    // the samples come (a PulseAudio daemon's) then had a gap in its input.
    double maxLateMs() const { return maxLateMs_.load(); }

private:
    void start(const QString& fifo);
    void run(int fd);
    float nextSample();
    int channels_;
    double frequency_ = 0.0;
    double amplitude_ = 0.0;
    double phase_ = 0.0;
    std::vector<float> loop_;
    size_t at_ = 0;
    std::atomic<bool> quit_{false};
    std::atomic<double> maxLateMs_{0.0};
    std::thread thread_;
};
