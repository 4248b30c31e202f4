// A WAV file chosen as the test input on the input-source list (Information > Select input >
// "Select Input File", picked in the file dialog) is what the root meter measures, at its level,
// until "Clear Input File" gives the sound card back; an unreadable file is told.
#include <cmath>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#include "support/desktop/FileDialogPick.h"
#include "support/WaitFor.h"
#include "support/files/WavWriter.h"
#include "MeterFixture.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "meters/level/LevelViewController.h"
#include "meters/spl/SPLInfoViewController.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Localized.h"
#include "storage/screens/AudioFileSelectorVC.h"

namespace {

class WavTestInputTest : public MeterFixture {
protected:
    void TearDown() override {
        clearStoredInputBuffer();
        storedInputEnabled = 0;
        MicSelectorVC::lastWavInputPath.clear();
        MeterFixture::TearDown();
    }
    // A 16-bit mono sine at 48 kHz, `dbfs` peak.
    QString writeSine(const QString& name, double hz, double dbfs, double seconds) {
        const QString path = dir.path() + "/" + name;
        const double a = std::pow(10.0, dbfs / 20.0);
        EXPECT_TRUE(writeTestWav(path, 1, int(48000 * seconds),
                                 [&](int i, int) { return float(a * std::sin(2 * M_PI * hz * double(i) / 48000.0)); }));
        return path;
    }
    MicSelectorVC* openList(SplMeterViewController* m) {
        m->infoButtonPressed();
        if (!alerts.last() || !alerts.last()->tap("Information")) return nullptr;
        QCoreApplication::processEvents();
        clock.advance(0.0);
        info = dynamic_cast<SPLInfoViewController*>(m->presentedViewController());
        if (!info) return nullptr;
        info->selectInputSource();
        return dynamic_cast<MicSelectorVC*>(info->presentedViewController());
    }
    // Picks the file on the list and measures it on the root meter.
    float measure(SplMeterViewController* m, const QString& path) {
        auto* list = openList(m);
        EXPECT_TRUE(list);
        if (!list) return 0;
        list->wavSelected(path);
        clock.advance(1.0);  // the list closes a second later
        info->SPLInoDoneButtonPressed();
        run(2.0);
        return m->currentDb();
    }
    // The input as the three meters read it, each opened from the root meter's wrench menu and
    // closed again: the root meter's level, the traffic light's Fast level and the line meter's
    // first channel's level label (its figure; the stored input stands in for that channel).
    struct Readings {
        float root = 0, trafficLight = 0, lineMeter = 0;
    };
    Readings readEveryMeter(SplMeterViewController* m) {
        Readings r;
        run(2.0);
        r.root = m->currentDb();
        m->infoButtonPressed();
        EXPECT_TRUE(alerts.last() && alerts.last()->tap("Traffic Light"));
        QCoreApplication::processEvents();
        auto* tl = qobject_cast<TrafficLightSPL*>(m->trafficLight());
        EXPECT_TRUE(tl);
        if (!tl) return r;
        run(2.0);
        r.trafficLight = tl->fastSlowLevel();
        tl->doneButtonPressed();
        QCoreApplication::processEvents();
        m->infoButtonPressed();
        EXPECT_TRUE(alerts.last() && alerts.last()->tap("Line Level Meter"));
        QCoreApplication::processEvents();
        auto* level = qobject_cast<LevelViewController*>(m->lineLevelMeter());
        EXPECT_TRUE(level);
        if (!level) return r;
        run(2.0);
        r.lineMeter = level->levelFieldL()->text().simplified().section(' ', 0, 0).toFloat();
        level->doneButtonPressed();
        QCoreApplication::processEvents();
        return r;
    }
    SPLInfoViewController* info = nullptr;
};

// One profile, one signal: a -20 dBFS file picked as the test input reads on the root meter,
// the traffic light and the line meter as a -20 dBFS tone from the sound card does (the traffic
// light once measured the sound card's raw samples and ignored the file).
TEST_F(WavTestInputTest, TheFileReadsOnEveryMeterAsTheSameToneFromTheSoundCard) {
    defaults().setBool("fastMode", true);
    defaults().setInteger("trafficLightDecayMode", 0);
    activeCalLowCal = 100.0;
    GeneratorPanel panel;  // the line meter formats its label through the hub
    sharedGeneratorPanel = &panel;
    struct Restore {
        GeneratorPanel* p;
        ~Restore() {
            if (sharedGeneratorPanel == p) sharedGeneratorPanel = nullptr;
        }
    } restore{&panel};
    device->setTone(1000, -20);
    auto* m = show(1024, 768);
    const Readings tone = readEveryMeter(m);
    EXPECT_NEAR(tone.root, 76.99f, 0.1f);
    EXPECT_NEAR(tone.trafficLight, 76.99f, 0.1f);
    EXPECT_LT(tone.lineMeter, 0.0f);  // dBu of the line trims

    device->setTone(1000, -60);  // the sound card far below the file from now on
    const QString wav = writeSine("tone.wav", 1000, -20, 1.0);
    auto* list = openList(m);
    ASSERT_TRUE(list);
    list->wavSelected(wav);
    clock.advance(1.0);
    info->SPLInoDoneButtonPressed();
    const Readings file = readEveryMeter(m);
    EXPECT_NEAR(file.root, tone.root, 0.1f);
    EXPECT_NEAR(file.trafficLight, tone.trafficLight, 0.1f);
    EXPECT_NEAR(file.lineMeter, tone.lineMeter, 0.1f);
}

TEST_F(WavTestInputTest, ChosenWavReadsOnTheRootMeterAtItsLevel) {
    defaults().setBool("fastMode", true);
    device->setTone(1000, -60);  // the sound card, far below the file
    auto* m = show(1024, 768);
    auto* list = openList(m);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->deleteAllButton->text(), "Select Input File");
    EXPECT_EQ(list->reslectFileButton->text(), "       Reselect");
    ASSERT_TRUE(list->clearFileButton->isEnabled());

    const QString wav = writeSine("tone.wav", 1000, -20, 1.0);
    QString activated;
    platform::ObserverSet seen;
    seen.add("AudioFileActivateNotification",
             [&](const platform::Notification& n) { activated = n.userInfo.value("FilePath").toString(); });
    list->deleteAllButton->click();
    pickInDialog(list, wav);
    EXPECT_EQ(activated, wav);
    EXPECT_EQ(MicSelectorVC::lastWavInputPath, wav);
    clock.advance(1.0);  // the list closes a second later
    EXPECT_EQ(info->presentedViewController(), nullptr);
    info->SPLInoDoneButtonPressed();

    run(2.3);  // the input's name follows every 44th tick
    EXPECT_NEAR(m->currentDb(), -23.01f, 0.1f);
    EXPECT_EQ(m->rangeLabel()->toolTip(), "File: tone");

    // Back to the sound card.
    list = openList(m);
    ASSERT_TRUE(list);
    list->clearFileButton->click();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "WAV Data Cleared");
    EXPECT_EQ(storedInputEnabled.load(), 0);
    ASSERT_TRUE(alerts.last()->tap(platform::localized("DismissKey")));
    EXPECT_EQ(info->presentedViewController(), nullptr);
    info->SPLInoDoneButtonPressed();
    run(2.3);
    EXPECT_NEAR(m->currentDb(), -63.01f, 0.2f);
    EXPECT_NEAR(m->maxDb(), -63.01f, 0.2f) << "the file's maximum went with the file";
    EXPECT_FALSE(m->rangeLabel()->toolTip().startsWith("File"));
}

// The meter follows the file as it plays, and a file picked next replaces it: a loud second
// and a quiet one read each at its level, never held at the loud one.
TEST_F(WavTestInputTest, TheMeterFollowsTheFileAsItPlays) {
    defaults().setBool("fastMode", true);
    activeCalLowCal = 100.0;
    device->setTone(1000, -60);
    const QString steps = dir.path() + "/steps.wav";
    ASSERT_TRUE(writeTestWav(steps, 1, 144000, [](int i, int) {
        return float((i < 72000 ? 0.9 : 0.05) * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    }));
    auto* m = show(1024, 768);
    auto* list = openList(m);
    ASSERT_TRUE(list);
    list->wavSelected(steps);
    clock.advance(1.0);
    info->SPLInoDoneButtonPressed();
    const float loud = 100.0f + 20.0f * std::log10(0.9f / std::sqrt(2.0f));
    const float quiet = 100.0f + 20.0f * std::log10(0.05f / std::sqrt(2.0f));
    run(1.4);
    EXPECT_NEAR(m->currentDb(), loud, 0.2f);
    run(1.5);
    EXPECT_NEAR(m->currentDb(), quiet, 0.2f);
    run(1.5);  // round again
    EXPECT_NEAR(m->currentDb(), loud, 0.2f);
    EXPECT_NEAR(measure(m, writeSine("quiet.wav", 1000, -40, 1.0)), 100.0f - 43.01f, 0.1f);
}

// Files made by sox (not by our writer): each depth and rate that libsndfile reads gives the
// level of the 16-bit 48 kHz twin; a 24-bit file once read as 1.5 times the frames at -4 dBFS.
TEST_F(WavTestInputTest, EveryDepthAndRateReadsTheLevelOfItsSixteenBitTwin) {
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty()) GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    auto make = [&](const QString& name, const QStringList& format) {
        const QString path = dir.path() + "/" + name;
        QProcess p;
        // -D: no dither, so every file holds the same sine.
        p.start(sox,
                QStringList{"-D", "-n"} + format + QStringList{path, "synth", "1", "sine", "1000", "vol", "-20dB"});
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    };
    defaults().setBool("fastMode", true);
    device->setTone(1000, -60);
    auto* m = show(1024, 768);
    const float twin = measure(m, make("twin16-48k.wav", {"-c", "1", "-r", "48000", "-b", "16"}));
    EXPECT_NEAR(twin, -23.01f, 0.1f);
    const struct {
        const char* name;
        QStringList format;
    } cases[] = {
        {"pcm24-44k1.wav", {"-c", "1", "-r", "44100", "-b", "24"}},
        {"pcm32-22k05.wav", {"-c", "1", "-r", "22050", "-b", "32", "-e", "signed-integer"}},
        {"float32-96k.wav", {"-c", "1", "-r", "96000", "-b", "32", "-e", "floating-point"}},
        {"pcm24-stereo-48k.wav", {"-c", "2", "-r", "48000", "-b", "24"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(measure(m, make(c.name, c.format)), twin, 0.1f);
        EXPECT_EQ(alerts.countTitled("File Read Error"), 0);
    }
}

// A file of more than a few megabytes is read beside the window, behind the list's loading
// overlay, on the pick and on Reselect; it is the input once read, and a large file that is no
// WAV is told just the same.
TEST_F(WavTestInputTest, ALargeFileIsReadBesideTheWindowBehindTheLoadingOverlay) {
    defaults().setBool("fastMode", true);
    device->setTone(1000, -60);
    auto* m = show(1024, 768);
    // 50 s of a 1 kHz tone at -20 dBFS: 4.8 MB.
    const QString large = writeSine("long.wav", 1000, -20, 50.0);
    ASSERT_GT(QFileInfo(large).size(), 4 * 1024 * 1024);
    const auto overlayShown = [](MicSelectorVC* list) {
        auto* overlay = list->findChild<QWidget*>("loadingOverlay");
        return overlay && overlay->isVisibleTo(list);
    };
    for (bool reselect : {false, true}) {
        SCOPED_TRACE(reselect ? "Reselect" : "the pick");
        auto* list = openList(m);
        ASSERT_TRUE(list);
        if (reselect) {
            clearStoredInputBuffer();
            storedInputEnabled = 0;
            list->reslectFileButton->click();
        } else {
            list->wavSelected(large);
        }
        // Back before the file is read: the overlay shows and the input is not the file yet.
        EXPECT_TRUE(MicSelectorVC::isReadingWavInput());
        EXPECT_TRUE(overlayShown(list));
        EXPECT_EQ(storedInputEnabled.load(), 0);
        ASSERT_TRUE(waitFor([] { return !MicSelectorVC::isReadingWavInput() && storedInputEnabled.load() == 1; }));
        EXPECT_FALSE(overlayShown(list));
        EXPECT_EQ(MicSelectorVC::lastWavInputPath, large);
        clock.advance(1.0);  // the list closes (Reselect: at once)
        EXPECT_EQ(info->presentedViewController(), nullptr);
        info->SPLInoDoneButtonPressed();
        run(2.3);
        EXPECT_NEAR(m->currentDb(), -23.01f, 0.1f);
        EXPECT_EQ(m->rangeLabel()->toolTip(), "File: long");
    }

    const QString bad = dir.path() + "/noise.wav";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5 * 1024 * 1024, 'x'));
    f.close();
    auto* list = openList(m);
    ASSERT_TRUE(list);
    list->wavSelected(bad);
    ASSERT_TRUE(waitFor([] { return !MicSelectorVC::isReadingWavInput(); }));
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "File Read Error");
    EXPECT_FALSE(overlayShown(list));
    EXPECT_EQ(MicSelectorVC::lastWavInputPath, large) << "the input stays the last good file";
    EXPECT_EQ(info->presentedViewController(), list);
}

TEST_F(WavTestInputTest, AFileThatIsNoWavIsToldAndChangesNothing) {
    auto* m = show(1024, 768);
    auto* list = openList(m);
    ASSERT_TRUE(list);
    const QString bad = dir.path() + "/notes.wav";
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no sound file");
    f.close();
    list->wavSelected(bad);
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "File Read Error");
    EXPECT_TRUE(alerts.last()->message.contains("notes.wav")) << alerts.last()->message.toStdString();
    EXPECT_EQ(storedInputEnabled.load(), 0);
    EXPECT_TRUE(MicSelectorVC::lastWavInputPath.isEmpty());
    EXPECT_EQ(info->presentedViewController(), list);  // the list stays for another choice
}

// A recording chosen under Information > Data Files > "Recorded Audio Files" with Select is the
// test input from then on, as one picked on the input-source list is.
TEST_F(WavTestInputTest, ARecordingChosenInTheAudioFileSelectorIsTheTestInput) {
    MicSelectorVC::followRecordedFileSelection();  // as the start-up does
    defaults().setBool("fastMode", true);
    device->setTone(1000, -60);
    auto* m = show(1024, 768);
    QDir().mkpath(dir.documents() + "/public/SPLGraph");
    const QString take = dir.documents() + "/public/SPLGraph/take.wav";
    ASSERT_TRUE(QFile::rename(writeSine("take.wav", 1000, -20, 1.0), take));

    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last() && alerts.last()->tap("Information"));
    QCoreApplication::processEvents();
    clock.advance(0.0);
    info = dynamic_cast<SPLInfoViewController*>(m->presentedViewController());
    ASSERT_TRUE(info);
    info->dataFilesButtonPressed();
    ASSERT_TRUE(alerts.last() && alerts.last()->tap("Recorded Audio Files"));
    auto* selector = dynamic_cast<AudioFileSelectorVC*>(info->presentedViewController());
    ASSERT_TRUE(selector);
    selector->loadViewIfNeeded();
    ASSERT_EQ(selector->fileList.size(), 1u);
    selector->didSelectRow(0);
    selector->selectButton->click();
    EXPECT_EQ(MicSelectorVC::lastWavInputPath, take);
    EXPECT_EQ(storedInputEnabled.load(), 1);
    info->SPLInoDoneButtonPressed();
    run(2.3);
    EXPECT_NEAR(m->currentDb(), -23.01f, 0.1f);
    EXPECT_EQ(m->rangeLabel()->toolTip(), "File: take");
}

}  // namespace
