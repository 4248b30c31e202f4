// The multiplexer screen on the virtual device: its status line by channel count and bit mode,
// the selected row's level line, and closing (model saved, mapping restored, one notice).
#include <QCoreApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTableWidget>

#include "../spl/MeterFixture.h"
#include "meters/mux/Mux.h"
#include "meters/mux/MuxVC.h"

namespace {

class MuxVCTest : public MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        QDir().mkpath(dir.documents() + "/public/calibration");
        attachMuxToAudio();
        dismissals = 0;
        observers.add("MuxVcDismissed", [this](const platform::Notification&) { ++dismissals; });
    }
    void TearDown() override {
        observers.clear();
        vc.reset();
        setSharedMux(nullptr);
        MeterFixture::TearDown();
    }
    MuxVC* open(bool bits24) {
        defaults().setInteger("fftBitMode", bits24 ? 1 : 0);
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        vc = std::make_unique<MuxVC>(host.get());
        host->show();
        vc->beginAppearance(true, false);
        vc->endAppearance(true, false);
        return vc.get();
    }
    int dismissals = 0;
    platform::ObserverSet observers;
    std::unique_ptr<MuxVC> vc;
};

TEST_F(MuxVCTest, StatusOnTwoChannelsAndSelectedRowLevel) {
    device->setInputPorts({platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "USB Audio",
                                                                  "usb-audio-1", 2)});
    auto* m = open(true);
    ASSERT_TRUE(m->unitIsRunning());
    ASSERT_EQ(MuxVC::nChans(), 2);
    EXPECT_FALSE(m->hideMapper());
    EXPECT_EQ(m->titleLabel()->text(), "2 Available Input Channels, 0 Active");
    EXPECT_EQ(m->table()->rowCount(), 2);
    EXPECT_EQ(sharedMux()->running(), 1);
    m->includeControlChanged(1, true);
    EXPECT_EQ(m->titleLabel()->text(), "2 Available Input Channels, 1 Active");
    EXPECT_EQ(m->selectedIndex(), 1);
    run(1.0);
    EXPECT_TRUE(m->dbaLabel()->text().endsWith("dBA Channel 2")) << m->dbaLabel()->text().toStdString();

    m->donerPressed();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(sharedMux()->running(), 0);
    EXPECT_EQ(activeCalMappedChannel.load(), 0);
    EXPECT_EQ(Mux::initFromFile()->includes()[1], 1);
    run(1.0);  // no tick after closing
    EXPECT_EQ(dismissals, 1);
}

TEST_F(MuxVCTest, WithoutTheTwentyFourBitModeTheMultiplexerIsSwitchedOffAndSaved) {
    auto saved = std::make_unique<Mux>();
    saved->setEnabled(1);
    ASSERT_TRUE(saved->saveFile());
    auto* m = open(false);
    EXPECT_TRUE(m->hideMapper());
    EXPECT_EQ(m->titleLabel()->text(), "Check Settings->Global Audio page.");
    EXPECT_FALSE(m->globalEnableSwitch()->isEnabled());
    EXPECT_TRUE(m->table()->isHidden());
    m->donerPressed();
    EXPECT_EQ(Mux::initFromFile()->enabled(), 0);
}

}  // namespace
