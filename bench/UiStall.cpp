// The running program's main-thread stalls and CPU, one operation per run:
//
//   bench_UiStall OPERATION [SECONDS]
//
// meter, trafficlight, levelmeter, generator: the screen opened the way a user opens it (the
//   wrench menu; levelmeter is its Line Level Meter) and left open SECONDS (default 30) on the
//   virtual 1 kHz tone;
// saverecall-1k, saverecall-50k: Save / Recall opened on 1,000 or 50,000 stored records, then one
//   record selected; bydate-1k, bydate-50k: the same in the menu's order by date;
// datagrams: 100,000 datagrams sent to the control server as fast as loopback takes them;
// linkflood: a peer accepted on the wireless link (as the user allows it) sends 1,000,000
//   packets of a length no packet has as fast as loopback takes them;
// documents-1k, documents-50k: the document browser (Settings, its Documents row) on a folder of
//   1,000 or 50,000 files;
// archive: the browser's Create Archive on a folder of 1 GB (16 files of 64 MB);
// migrate: Information, Data Files, Migrate Files to iCloud, Begin, on 5,000 stored headers;
// migrate-300mb: the same on one data file of 300 MB;
// storedinput: Information, Select Input Source, a WAV file picked as the test input (10 min,
//   44.1 kHz stereo, so read and converted to the unit's rate), then the list opened again and
//   Reselect;
// playfile: the generator asked (as by the peer's play command) for a 1 GB WAV file;
// secretstore: the traffic light's Remote Logging page opened while the secret store takes 3 s
//   for each answer;
// soundserver: the meter on the sound server's default input while that server is stopped
//   (SIGSTOP) for 5 s, the generator opened 2 s into the stop; the server is the bench's own,
//   its process number in BENCH_SOUND_SERVER_PID (scripts/bench-ui starts it and sets
//   PULSE_SERVER).
// routechange: the meter on the sound server's default input when a USB microphone is plugged in
//   and chosen as the default from another program (pactl) 1 s into the run: a route the
//   calibration store has never seen. The server is the bench's own (PULSE_SERVER).
//
// BENCH_AUDIO (e.g. default, with PULSE_SERVER) runs the other operations on that device instead of
// the virtual tone.
//
// A timer every 5 ms notes how late it fires: the longest lateness while the operation runs is the
// stall. CPU is the process's user and system time over the second half of the run, with the
// probe stopped, per second of wall time (percent of one core). Where an operation opens a list
// or reads a file, open_ms is the time from the user's tap to the rows in view drawn (or the file
// in use); for a list, all_ms to the whole list in its table. A list is timed from the tap that
// opens it: the wrench menu's Save / Recall, the Settings' Documents row. Prints one line:
//   OPERATION stall_ms=... cpu_percent=... [open_ms=... [all_ms=...]]
// The program runs as it does for a user (its own start-up, data folder in a temporary folder);
// QT_QPA_PLATFORM decides headless (offscreen) or a display (DISPLAY, e.g. Xvfb).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include "../tests/support/screens/StallProbe.h"
#include "../tests/support/files/WavWriter.h"
#include "app/ProgramMain.h"
#include "app/SPLAppDelegate.h"
#include "link/StreamComm.h"
#include "link/servers/ControlServer.h"
#include "link/wireless/QServer.h"
#include "generator/screen/GenViewController.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/SPLInfoViewController.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "link/remotelog/screens/RemoteLoggingVC.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/ui/Application.h"
#include "platform/desktop/SecretStore.h"
#include "platform/Alert.h"
#include "settings/SPLGraphCalibrationSettings.h"
#include "storage/screens/MigrateFilesVC.h"
#include "link/documents/DocumentsViewController.h"
#include "storage/screens/SaveRecallViewController.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/engine/InputFetch.h"

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Taps one action of the next alert presented (the wrench menu), then gives alerts back;
// tapping runs just before the tap.
class TapNextAlert : public platform::AlertSink {
public:
    TapNextAlert(QString action, std::function<void()> tapping)
        : action_(std::move(action)), tapping_(std::move(tapping)) {
        platform::setAlertSink(this);
    }
    bool present(const std::shared_ptr<platform::Alert>& alert) override {
        platform::setAlertSink(nullptr);
        QTimer::singleShot(0, [alert, action = action_, tapping = tapping_] {
            if (tapping) tapping();
            alert->tap(action);
        });
        return true;
    }

private:
    QString action_;
    std::function<void()> tapping_;
};

void openFromWrenchMenu(const QString& action, std::function<void()> tapping = nullptr) {
    SplMeterViewController* meter = SPLAppDelegate::rootViewController();
    if (!meter) return;
    static std::unique_ptr<TapNextAlert> tapper;
    tapper = std::make_unique<TapNextAlert>(action, std::move(tapping));
    meter->infoButton()->click();
}

// The first widget of that class, once it exists (polled every 20 ms, at most 20 s).
template <class T>
void whenShown(std::function<void(T*)> then, int triesLeft = 1000) {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
            then(t);
            return;
        }
    if (triesLeft > 0) QTimer::singleShot(20, [then, triesLeft] { whenShown<T>(then, triesLeft - 1); });
}

// Calls done(ms since `since`) once ready() holds and the table has drawn since (polled every
// 2 ms, at most 60 s).
void whenDrawn(QElapsedTimer since, std::function<bool()> ready, std::function<QWidget*()> viewport,
               std::function<void(double)> done, int triesLeft = 30000) {
    if (ready()) {
        QWidget* vp = viewport();
        if (!vp) return;
        // The next paint of the rows is what the user sees.
        struct PaintWatch : QObject {
            QElapsedTimer since;
            std::function<void(double)> done;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint && done) {
                    auto d = std::move(done);
                    done = nullptr;
                    const double ms = double(since.nsecsElapsed()) / 1e6;
                    QTimer::singleShot(0, [d, ms] { d(ms); });
                    deleteLater();
                }
                return false;
            }
        };
        auto* w = new PaintWatch;
        w->since = since;
        w->done = std::move(done);
        vp->installEventFilter(w);
        vp->update();
        return;
    }
    if (triesLeft > 0)
        QTimer::singleShot(2, [since, ready, viewport, done, triesLeft] {
            whenDrawn(since, ready, viewport, done, triesLeft - 1);
        });
}

// Settings, then its Documents row, as the user opens the document browser; then is handed the
// time since the tap on the row.
void openDocumentBrowser(std::function<void(DocumentsViewController*, QElapsedTimer)> then) {
    openFromWrenchMenu("Settings");
    whenShown<SPLGraphCalibrationSettings>([then](SPLGraphCalibrationSettings* s) {
        QElapsedTimer tapped;
        tapped.start();
        s->didSelectRow(8);
        whenShown<DocumentsViewController>([then, tapped](DocumentsViewController* page) { then(page, tapped); });
    });
}

void writeFiles(const QString& folder, int count, const QByteArray& bytes, const char* pattern) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QString::fromLatin1(pattern).arg(folder).arg(i, 5, 10, QChar('0')));
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
}

// Files of that size that read as zeros (sparse: quick to make, read through like any other).
void writeLargeFiles(const QString& folder, int count, qint64 bytes) {
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/Take %2.bin").arg(folder).arg(i, 2, 10, QChar('0')));
        if (f.open(QIODevice::WriteOnly)) f.resize(bytes);
    }
}

// A secret store that answers each call after 3 s, as a secret service busy with a prompt does.
class SlowSecretStore : public platform::SecretStore {
public:
    std::optional<QString> readSecret(const QString&) override {
        wait();
        return std::nullopt;
    }
    bool writeSecret(const QString&, const QString&) override {
        wait();
        return true;
    }
    bool removeSecret(const QString&) override {
        wait();
        return true;
    }

private:
    static void wait() { std::this_thread::sleep_for(std::chrono::seconds(3)); }
};

void writeRecords(const QString& dataDir, int count) {
    const QString folder = dataDir + "/Documents/SPL";
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/Record %2.hdr").arg(folder).arg(i, 5, 10, QChar('0')));
        if (f.open(QIODevice::WriteOnly)) f.write("header");
    }
}

// Sends count datagrams to the control server's port on loopback, as fast as it takes them.
void flood(quint16 port, int count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char msg[] = "CMD,GEN,1";
    for (int i = 0; i < count; ++i) ::sendto(fd, msg, sizeof msg - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

// Connects to the link's port on loopback and sends count packet starts (magic word, then a
// length no packet has), as fast as the link takes them.
void floodLink(quint16 port, int count) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A link that stops reading ends the flood instead of holding the run's end.
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return;
    }
    // Little-endian words: the magic 0x55AA2345 and a length of 0xFFFFFFFF.
    const uint8_t packet[8] = {0x45, 0x23, 0xAA, 0x55, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> block;
    const int perBlock = 8192;
    for (int i = 0; i < perBlock; ++i) block.insert(block.end(), packet, packet + 8);
    for (int sent = 0; sent < count; sent += perBlock) {
        const size_t bytes = size_t(std::min(perBlock, count - sent)) * 8;
        size_t off = 0;
        while (off < bytes) {
            const ssize_t n = ::send(fd, block.data() + off, bytes - off, MSG_NOSIGNAL);
            if (n <= 0) {
                ::close(fd);
                return;
            }
            off += size_t(n);
        }
    }
    ::close(fd);
}

quint16 freeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string run = argc > 1 ? argv[1] : "meter";
    const double seconds = argc > 2 ? std::max(2.0, std::atof(argv[2])) : 30.0;
    const std::vector<std::string> known = {"meter",         "trafficlight",   "levelmeter",    "generator",
                                            "saverecall-1k", "saverecall-50k", "bydate-1k",     "bydate-50k",
                                            "datagrams",     "documents-1k",   "documents-50k", "archive",
                                            "migrate",       "migrate-300mb",  "playfile",      "secretstore",
                                            "soundserver",   "linkflood",      "routechange",   "storedinput"};
    if (std::find(known.begin(), known.end(), run) == known.end()) {
        std::fprintf(
            stderr,
            "usage: bench_UiStall meter|trafficlight|levelmeter|generator|saverecall-1k|saverecall-50k|bydate-1k|"
            "bydate-50k|datagrams|"
            "documents-1k|documents-50k|archive|migrate|migrate-300mb|playfile|secretstore|soundserver|"
            "linkflood|routechange|storedinput [SECONDS]\n");
        return 2;
    }
    // saverecall-50k: the operation saverecall on 50,000 records; bydate is saverecall by date.
    const bool byDate = run.rfind("bydate", 0) == 0;
    const std::string operation = byDate ? std::string("saverecall") : run.substr(0, run.find('-'));
    const std::string size = run.find('-') == std::string::npos ? std::string() : run.substr(run.find('-') + 1);
    const int listed = size == "50k" ? 50000 : 1000;
    double openMs = -1, allMs = -1;

    QTemporaryDir data;
    // The start-up notices are answered, so that nothing waits for a click.
    QString values = R"("wasMacNoticeShown": 3)";
    if (operation == "migrate") values += R"(, "iCloudMode": 1)";
    if (byDate) values += R"(, "fileSortType": 1)";
    {
        QFile f(data.path() + "/settings.json");
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QStringLiteral(R"({"version": 1, "values": {%1}})").arg(values).toUtf8());
    }
    if (operation == "saverecall") writeRecords(data.path(), listed);
    const QString documents = data.path() + "/Documents";
    if (operation == "documents") writeFiles(documents, listed, "note", "%1/Note %2.txt");
    if (operation == "archive") writeLargeFiles(documents, 16, 64LL * 1024 * 1024);
    if (run == "migrate-300mb") {
        QDir().mkpath(documents + "/FFT");
        QFile f(documents + "/FFT/Big.dat");
        if (f.open(QIODevice::WriteOnly)) f.resize(300LL * 1000 * 1000);
    } else if (operation == "migrate") {
        // Stored headers as the save/recall screen keeps them: property-list arrays.
        const QByteArray header = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>SPL</string><real>94.0</real><string>A</string></array></plist>
)";
        writeFiles(documents + "/SPL", 5000, header, "%1/Record %2.hdr");
    }
    const QString storedInput = documents + "/Long take.wav";
    if (operation == "storedinput") {
        QDir().mkpath(documents);
        // 10 min of 16-bit stereo at 44.1 kHz.
        writeSilentWav(storedInput, 600u * 44100, 2, 1, 16, 44100);
    }
    if (operation == "playfile") {
        QDir().mkpath(documents);
        // 1 GiB: 64-bit float stereo, 64 Mi frames of silence.
        writeSilentWav(documents + "/Large.wav", 64u * 1024 * 1024, 2, 3, 64, 44100);
    }
    const pid_t soundServer = pid_t(qEnvironmentVariableIntValue("BENCH_SOUND_SERVER_PID"));
    if (operation == "soundserver" && soundServer <= 0) {
        std::fprintf(stderr, "soundserver needs BENCH_SOUND_SERVER_PID\n");
        return 2;
    }
    // The link announces itself in a folder of the run's own, not on the network.
    if (operation == "linkflood") qputenv("QUORVEX_DISCOVERY", "loopback");
    const quint16 controlPort = freeUdpPort();
    qputenv("QUORVEX_CONTROL_PORT", QByteArray::number(controlPort));

    const QByteArray dataArg = data.path().toLocal8Bit();
    // BENCH_AUDIO runs the other operations on another device (default: a sound server's).
    const QByteArray audioArg = qEnvironmentVariableIsSet("BENCH_AUDIO") ? qgetenv("BENCH_AUDIO")
                                                                         : QByteArray("virtual:sine=1000,dbfs=-20");
    std::vector<const char*> args = {argv[0], "--data-dir", dataArg.constData(), "--audio",
                                     operation == "soundserver" || operation == "routechange" ? "default"
                                                                                              : audioArg.constData()};
    int programArgc = int(args.size());
    args.push_back(nullptr);

    bool reached = operation != "secretstore";  // whether the operation's screen opened
    SlowSecretStore slowSecrets;
    if (operation == "secretstore") platform::SecretStore::setStandard(&slowSecrets);

    StallProbe probe;
    double stallMs = 0;
    double cpuPercent = 0;
    std::thread sender;
    const int settleMs = 2000;  // start-up is not what is measured
    const int halfMs = int(seconds * 500);

    const int rc = programMain(programArgc, const_cast<char**>(args.data()), [&] {
        QTimer::singleShot(settleMs, [&] {
            probe.start();
            if (operation == "trafficlight") openFromWrenchMenu("Traffic Light");
            if (operation == "levelmeter") openFromWrenchMenu("Line Level Meter");
            if (operation == "generator") openFromWrenchMenu("Generator");
            QElapsedTimer tapped;
            tapped.start();
            if (operation == "saverecall") {
                // Timed from the tap on the menu's Save / Recall; the screen is looked at, not made,
                // before the program makes it.
                openFromWrenchMenu("Save / Recall", [listed, &openMs, &allMs] {
                    QElapsedTimer sinceTap;
                    sinceTap.start();
                    const auto whole = [listed] {
                        auto* sr = sharedSaveRecallController;
                        return sr && sr->isVisible() && !sr->isListing() && sr->table->model()->rowCount() == listed;
                    };
                    const auto viewport = []() -> QWidget* {
                        return sharedSaveRecallController ? sharedSaveRecallController->table->viewport() : nullptr;
                    };
                    // The rows in view: the whole list, or the start of its order filling the view.
                    whenDrawn(
                        sinceTap,
                        [whole] {
                            auto* sr = sharedSaveRecallController;
                            return whole() || (sr && sr->isVisible() && sr->showsFirstRows() &&
                                               sr->table->rowAt(sr->table->viewport()->height() - 1) >= 0);
                        },
                        viewport, [&openMs](double ms) { openMs = ms; });
                    whenDrawn(sinceTap, whole, viewport, [&allMs](double ms) { allMs = ms; });
                });
                QTimer::singleShot(halfMs / 2, [] {
                    auto* sr = SaveRecallViewController::shared();
                    sr->tableDidSelectRow(sr->table->model()->rowCount() / 2);
                });
            }
            if (operation == "datagrams") {
                // As the General settings' Remote control switch starts it.
                ControlServer::setControlServerEnabled(true, SPLAppDelegate::rootViewController());
                sender = std::thread([controlPort] { flood(controlPort, 100000); });
            }
            if (operation == "linkflood") {
                // The link as the calibration screen's wireless button starts it; the peer is
                // allowed as the user allows it.
                StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) {
                    answer(true);
                });
                static StreamComm* link = nullptr;
                link = new StreamComm;
                link->setup(nullptr, nullptr);
                auto started = std::make_shared<std::function<void()>>();
                *started = [&sender, started] {
                    if (link->server() && link->server()->isStarted()) {
                        const quint16 port = quint16(link->server()->registeredPort());
                        sender = std::thread([port] { floodLink(port, 1000000); });
                        return;
                    }
                    QTimer::singleShot(20, *started);
                };
                (*started)();
            }
            if (operation == "documents")
                openDocumentBrowser([listed, &openMs, &allMs](DocumentsViewController* browser, QElapsedTimer tapped) {
                    QPointer<DocumentsViewController> page(browser);
                    const auto whole = [page, listed] {
                        return !page || (!page->isListing() && page->table()->model()->rowCount() >= listed);
                    };
                    const auto viewport = [page]() -> QWidget* { return page ? page->table()->viewport() : nullptr; };
                    // The rows in view: the whole list, or the start of its order filling the view.
                    whenDrawn(
                        tapped,
                        [page, whole] {
                            return whole() || (page->showsFirstRows() &&
                                               page->table()->rowAt(page->table()->viewport()->height() - 1) >= 0);
                        },
                        viewport, [&openMs](double ms) { openMs = ms; });
                    whenDrawn(tapped, whole, viewport, [&allMs](double ms) { allMs = ms; });
                });
            if (operation == "storedinput") {
                // As the file dialog hands the pick over; Reselect once the list has closed.
                openFromWrenchMenu("Information");
                whenShown<SPLInfoViewController>([tapped, storedInput, &openMs](SPLInfoViewController* info) {
                    info->selectInputSource();
                    whenShown<MicSelectorVC>([tapped, storedInput, &openMs](MicSelectorVC* list) {
                        list->wavSelected(storedInput);
                        QPointer<MicSelectorVC> shown(list);
                        whenDrawn(
                            tapped, [] { return !MicSelectorVC::isReadingWavInput() && storedInputEnabled.load(); },
                            [shown]() -> QWidget* { return shown ? shown->window() : nullptr; },
                            [&openMs](double ms) { openMs = ms; });
                    });
                });
                QTimer::singleShot(6000, [] {
                    for (QWidget* w : QApplication::allWidgets())
                        if (auto* info = qobject_cast<SPLInfoViewController*>(w); info && info->isVisible()) {
                            info->selectInputSource();
                            whenShown<MicSelectorVC>([](MicSelectorVC* list) { list->reselectAudioFile(); });
                            return;
                        }
                });
            }
            if (operation == "archive")
                openDocumentBrowser([](DocumentsViewController* browser, QElapsedTimer) {
                    // Create Archive is offered once the folder's listing is in.
                    QPointer<DocumentsViewController> page(browser);
                    auto tap = std::make_shared<std::function<void()>>();
                    *tap = [page, tap] {
                        if (!page) return;
                        if (page->archiveEnabled()) {
                            if (auto* b = page->findChild<QPushButton*>("createArchiveButton")) b->click();
                            return;
                        }
                        QTimer::singleShot(20, *tap);
                    };
                    (*tap)();
                });
            if (operation == "migrate") {
                openFromWrenchMenu("Information");
                whenShown<SPLInfoViewController>([](SPLInfoViewController* info) {
                    info->openDataFileTool(3);
                    whenShown<MigrateFilesVC>([](MigrateFilesVC* m) { m->migrateButton->click(); });
                });
            }
            if (operation == "playfile") {
                openFromWrenchMenu("Generator");
                whenShown<GenViewController>([](GenViewController* gen) { gen->loadFile("Large.wav", true); });
            }
            if (operation == "secretstore") {
                openFromWrenchMenu("Traffic Light");
                whenShown<TrafficLightSPL>([&reached](TrafficLightSPL* light) {
                    light->remoteLoggingButton()->click();
                    whenShown<RemoteLoggingVC>([&reached](RemoteLoggingVC*) { reached = true; });
                });
            }
            if (operation == "soundserver") {
                // The server comes back on its own time, whatever the program's main thread does.
                ::kill(soundServer, SIGSTOP);
                sender = std::thread([soundServer] {
                    std::this_thread::sleep_for(std::chrono::seconds(5));
                    ::kill(soundServer, SIGCONT);
                });
                // The user goes on meanwhile: the meter's unit goes and the generator's is built.
                QTimer::singleShot(2000, [] { openFromWrenchMenu("Generator"); });
            }
            if (operation == "routechange") {
                const QString fifo = data.path() + "/usb_mic.fifo";
                sender = std::thread([fifo] {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    const QString props = QStringLiteral(
                        "source_properties=\"device.description='USB Measurement Microphone' "
                        "device.product.name='Umik-1' device.bus=usb device.form_factor=microphone\"");
                    QProcess::execute("pactl", {"load-module", "module-pipe-source", "source_name=usb_mic",
                                                "file=" + fifo, "format=float32le", "rate=48000", "channels=1", props});
                    QProcess::execute("pactl", {"set-default-source", "usb_mic"});
                });
            }
        });
        QTimer::singleShot(settleMs + halfMs, [&] {
            stallMs = probe.stop();
            const double cpu0 = cpuSeconds();
            QElapsedTimer wall;
            wall.start();
            QTimer::singleShot(halfMs, [&, cpu0, wall] {
                cpuPercent = 100.0 * (cpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
                platform::Application::shared().quit();
            });
        });
    });
    if (sender.joinable()) sender.join();
    if (operation == "secretstore") platform::SecretStore::setStandard(nullptr);
    if (!reached) {
        // The Remote Logging page opens only with a network connection.
        std::fprintf(stderr, "%s: its screen did not open\n", operation.c_str());
        return 3;
    }
    if (openMs >= 0 && allMs >= 0)
        std::printf("%-13s stall_ms=%.1f cpu_percent=%.2f open_ms=%.1f all_ms=%.1f\n", run.c_str(), stallMs, cpuPercent,
                    openMs, allMs);
    else if (openMs >= 0)
        std::printf("%-13s stall_ms=%.1f cpu_percent=%.2f open_ms=%.1f\n", run.c_str(), stallMs, cpuPercent, openMs);
    else
        std::printf("%-13s stall_ms=%.1f cpu_percent=%.2f\n", run.c_str(), stallMs, cpuPercent);
    return rc;
}
