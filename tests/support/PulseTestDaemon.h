#pragma once
// A PulseAudio daemon of the test's own: its own runtime folder, socket and configuration, no
// D-Bus, a null sink for the built-in speaker and a pipe source for the built-in microphone
// (the defaults). Tests load and unload further devices with pactl and write tones into the
// pipe sources. The daemon stops when the object goes. A daemon that cannot start fails the
// test (start() reports why).
#include <atomic>
#include <memory>
#include <thread>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PulseTestDaemon {
public:
    PulseTestDaemon();
    ~PulseTestDaemon();

    // Starts the daemon and waits until it answers; false with the reason.
    bool start(QString* error);
    // Stops the daemon (start() brings it back on the same socket, with the configuration's
    // devices only).
    void stop();
    QString server() const;  // "unix:/.../native"
    QString dir() const { return dir_.path(); }

    // The environment of a client of this daemon (pactl, parec).
    QProcessEnvironment clientEnvironment() const;
    // Runs pactl against this daemon; returns its output (trimmed), empty with ok=false on failure.
    QString pactl(const QStringList& args, bool* ok = nullptr) const;

    // Loads a pipe source (float, 48 kHz) with these properties; returns the module index (-1 on
    // failure). The fifo is dir()/NAME.fifo.
    struct Source {
        QString name;
        QString description;
        QString productName;
        QString bus;
        QString formFactor;
        int channels = 1;
    };
    int loadPipeSource(const Source& source);
    // Loads the source and makes it the default in one go (two requests on one connection, as
    // a desktop does when a device is plugged in and chosen); returns the module index.
    int loadPipeSourceAsDefault(const Source& source);
    QString fifo(const QString& sourceName) const { return dir() + "/" + sourceName + ".fifo"; }
    bool unloadModule(int index);
    bool setDefaultSource(const QString& name);

private:
    QStringList pipeSourceArguments(const Source& source) const;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
};

// Writes a sine (peak amplitude, all channels alike) into a pipe source's fifo in real time
// (10 ms chunks) on a thread of its own until it is stopped or destroyed.
class PipeToneWriter {
public:
    PipeToneWriter(const QString& fifo, int channels, double frequency, double amplitude);
    ~PipeToneWriter();
    void stop();

private:
    void run(int fd);
    int channels_;
    double frequency_;
    double amplitude_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};
