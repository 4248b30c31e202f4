// The generator screen as host of the surround signals: the panel's fifth signal, its channel
// selector and its on switch drive the native player.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "support/files/WavWriter.h"
#include "../screen/GenFixture.h"
#include "support/WaitFor.h"
#include "generator/panel/GenPanelOutlets.h"
#include "generator/surround/SurroundSignals.h"
#include "storage/files/AmazonClientManager.h"
#include "generator/panel/GeneratorPanelPopUp.h"

namespace {
// Six channels of a constant 1000.
void writeSixChannelWav(const QString& path, int frames = 4800) {
    writeTestWav(path, 6, frames, [](int, int) { return 1000.0f / 32767.0f; });
}
}  // namespace

using GenSurroundHostTest = GenFixture;

TEST_F(GenSurroundHostTest, PanelChannelAndSwitchDriveThePlayerAlsoAfterAFailedDownload) {
    AmazonClientManager::resetForTesting();  // no client: a missing file cannot be fetched
    QDir().mkpath(dir.documents());
    writeSixChannelWav(dir.documents() + "/SgPinkC.AC3");
    GenViewController* g = show();
    GeneratorPanelPopUp::shared()->showGenPanel(g);
    GeneratorPanelPopUp::shared()->selectSignal(SignalTypeSurround);
    QButtonGroup* channels = GeneratorPanelPopUp::shared()->genPanelOutlets().surroundSelector;
    channels->button(0)->click();  // L: missing
    GeneratorPanelPopUp::shared()->genPanelSwitchChanged(true);
    SurroundSignals* s = g->surroundSignals();
    EXPECT_TRUE(g->surroundOn());
    ASSERT_TRUE(waitFor([&] { return !s->downloading(); }, 10000));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_FALSE(s->player);
    EXPECT_TRUE(g->loadingOverlay()->isHidden());
    // The silence is told, once: another missing channel adds no second alert.
    EXPECT_EQ(alerts.countTitled("Surround Signal"), 1);
    channels->button(2)->click();
    ASSERT_TRUE(waitFor([&] { return !s->downloading(); }, 10000));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(alerts.countTitled("Surround Signal"), 1);

    channels->button(1)->click();  // C: on disk
    ASSERT_TRUE(s->player);
    EXPECT_TRUE(s->player->isPlaying());
    EXPECT_EQ(s->currentFilenameWithExt(true), "SgPinkC.AC3");
    GeneratorPanelPopUp::shared()->genPanelSwitchChanged(false);
    EXPECT_FALSE(s->player->isPlaying());
    EXPECT_FALSE(g->surroundOn());
}

TEST_F(GenSurroundHostTest, ALargeFileDecodesOffTheMainThreadBehindTheLoadingOverlay) {
    AmazonClientManager::resetForTesting();
    QDir().mkpath(dir.documents());
    writeSixChannelWav(dir.documents() + "/SgPinkC.AC3", 48000 * 4);  // 2.3 MB
    GenViewController* g = show();
    GeneratorPanelPopUp::shared()->showGenPanel(g);
    GeneratorPanelPopUp::shared()->selectSignal(SignalTypeSurround);
    QButtonGroup* channels = GeneratorPanelPopUp::shared()->genPanelOutlets().surroundSelector;
    GeneratorPanelPopUp::shared()->genPanelSwitchChanged(true);
    channels->button(1)->click();  // C: on disk
    SurroundSignals* s = g->surroundSignals();
    // Back before the decoding: the overlay shows meanwhile.
    EXPECT_TRUE(s->decoding());
    EXPECT_FALSE(s->player);
    EXPECT_TRUE(g->loadingOverlay()->isVisible());
    ASSERT_TRUE(waitFor([&] { return s->player && s->player->isPlaying(); }, 20000));
    EXPECT_FALSE(s->decoding());
    EXPECT_TRUE(g->loadingOverlay()->isHidden());
    EXPECT_NEAR(s->mDuration, 4.0, 0.1);
}

TEST_F(GenSurroundHostTest, ClosingTheScreenMidDecodingEndsIt) {
    AmazonClientManager::resetForTesting();
    QDir().mkpath(dir.documents());
    writeSixChannelWav(dir.documents() + "/SgPinkC.AC3", 48000 * 30);
    GenViewController* g = show();
    GeneratorPanelPopUp::shared()->showGenPanel(g);
    GeneratorPanelPopUp::shared()->selectSignal(SignalTypeSurround);
    GeneratorPanelPopUp::shared()->genPanelSwitchChanged(true);
    GeneratorPanelPopUp::shared()->genPanelOutlets().surroundSelector->button(1)->click();
    ASSERT_TRUE(g->surroundSignals()->decoding());
    GeneratorPanelPopUp::shared()->clearGenPanel();
    gen.reset();
    // What the thread may have queued finds the screen gone.
    QCoreApplication::processEvents();
    SUCCEED();
}
