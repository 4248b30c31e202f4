// Platform identification: the rule order of the model table, the screen classes, the layout
// dimensions, and the screen size from any thread.
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/Device.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

class PlatformTypeTest : public ::testing::Test {
protected:
    void SetUp() override { resetFlags(); }
    void TearDown() override {
        platform::Device::setModelOverride({});
        resetFlags();
    }
    static void resetFlags() {
        isIPad = 0;
        screenIsFourInch = 0;
        screenIsStandardIPhone = 0;
        screenIsPlusClass = 0;
        screenIsTall = 0;
        layoutScreenWidth = layoutScreenHeight = layoutShortSide = 0;
    }
    void use(const char* model, int width, int height) {
        platform::Device::setModelOverride(model);
        window.setLogicalSizeOverride(QSize(width, height));
    }
    TempDataDir dir;
    platform::Window window;
};

struct Case {
    const char* model;
    int width, height;
    int code;
    int tall, plus, standard;
};

TEST_F(PlatformTypeTest, RulesInTableOrder) {
    const Case cases[] = {
        // tablets: earlier exact rules win over the later prefix and contains rules
        {"iPad11,1", 1024, 768, 26, 0, 0, 0},
        {"iPad1,1", 1024, 768, 8, 0, 0, 0},
        {"iPad13,18", 1024, 768, 33, 0, 0, 0},
        {"iPad13,4", 1024, 768, 36, 0, 0, 0},
        {"iPad13,11", 1024, 768, 36, 0, 0, 0},
        {"iPad13,1", 1024, 768, 36, 0, 0, 0},
        {"iPad6,11", 1024, 768, 21, 0, 0, 0},
        {"iPad6,3", 1024, 768, 24, 0, 0, 0},
        {"iPad7,3", 1024, 768, 30, 0, 0, 0},
        {"iPad99,1", 1024, 768, 36, 0, 0, 0},
        // phones: screen classes from the long side, then the width class
        {"iPhone10,3", 375, 812, 29, 1, 1, 0},
        {"iPhone13,2", 390, 844, 35, 1, 1, 0},
        {"iPhone13,2", 320, 568, 34, 0, 0, 1},
        {"iPhone7,1", 320, 568, 19, 0, 0, 1},
        {"iPhone7,1", 414, 736, 20, 0, 1, 0},
        {"iPhone8,4", 320, 568, 27, 0, 0, 0},
        {"iPhone8,1", 375, 667, 22, 0, 0, 1},
        {"iPod4,1", 320, 480, 6, 0, 0, 0},
        {"iPod9,1", 320, 568, 14, 0, 0, 0},
        // the simulator and unknown machines (without the tablet idiom a long side of 1024
        // counts as a tall phone screen)
        {"x86_64", 1024, 768, 7, 1, 1, 0},
        {"arm64", 1024, 768, -1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        resetFlags();
        use(c.model, c.width, c.height);
        SCOPED_TRACE(testing::Message() << c.model << " " << c.width << "x" << c.height);
        EXPECT_EQ(GeneratorPanel::platformType(), c.code);
        EXPECT_EQ(screenIsTall.load(), c.tall);
        EXPECT_EQ(screenIsPlusClass.load(), c.plus);
        EXPECT_EQ(screenIsStandardIPhone.load(), c.standard);
        EXPECT_EQ(isIPad.load(), QString(c.model).contains("iPad") ? 1 : 0);
    }
}

TEST_F(PlatformTypeTest, FourInchPhoneAndTallWidth) {
    use("iPhone6,1", 320, 568);
    EXPECT_EQ(GeneratorPanel::platformType(), 17);
    EXPECT_EQ(screenIsFourInch.load(), 1);

    resetFlags();
    use("iPhone13,2", 390, 844);
    GeneratorPanel::platformType();
    // A tall phone's screen size loses 64 points of width once the flag is set.
    EXPECT_EQ(GeneratorPanel::screenSize(), QSizeF(326, 844));
    EXPECT_FLOAT_EQ(GeneratorPanel::screenOffset(), 32.0f);
}

TEST_F(PlatformTypeTest, UsbCDevices) {
    const std::pair<const char*, bool> cases[] = {{"iPad8", true}, {"iPad8,6", true},  {"iPad13,1", true},
                                                  {"iPad", false}, {"iPad7,3", false}, {"iPad1", false}};
    for (const auto& [model, usbC] : cases) {
        platform::Device::setModelOverride(model);
        EXPECT_EQ(GeneratorPanel::isUsbCDevice(), usbC) << model;
    }
}

TEST_F(PlatformTypeTest, PhoneModelSelectsPhoneIdiom) {
    platform::Device::setModelOverride("iPhone10,3");
    EXPECT_EQ(platform::Device::userInterfaceIdiom(), platform::UserInterfaceIdiom::Phone);
    EXPECT_TRUE(deviceIsIPhone());
    EXPECT_EQ(GeneratorPanel::platformName(), "iPhone");
    platform::Device::setModelOverride("iPad8,6");
    EXPECT_EQ(platform::Device::userInterfaceIdiom(), platform::UserInterfaceIdiom::Pad);
    EXPECT_FALSE(deviceIsIPhone());
    platform::Device::setModelOverride({});
    EXPECT_EQ(platform::Device::userInterfaceIdiom(), platform::UserInterfaceIdiom::Pad);
}

TEST_F(PlatformTypeTest, LayoutDimensions) {
    // Tablet: the nominal size of the window's orientation.
    isIPad = 1;
    window.setLogicalSizeOverride({});
    window.resize(1280, 800);
    GeneratorPanel::setScreenDimensions(0, false);
    EXPECT_EQ(layoutScreenWidth, 1024);
    EXPECT_EQ(layoutScreenHeight, 768);
    EXPECT_EQ(layoutShortSide, 768);
    window.resize(600, 900);
    GeneratorPanel::setScreenDimensions(0, false);
    EXPECT_EQ(layoutScreenWidth, 768);
    EXPECT_EQ(layoutScreenHeight, 1024);

    // A tall phone in portrait, 390 points wide.
    resetFlags();
    use("iPhone13,2", 390, 844);
    GeneratorPanel::platformType();
    GeneratorPanel::setScreenDimensions(0, false);
    EXPECT_EQ(layoutScreenWidth, 358);
    EXPECT_EQ(layoutScreenHeight, 844);
    EXPECT_EQ(layoutShortSide, 390);

    // A phone with forced rotation goes through the width table.
    resetFlags();
    use("iPhone6,1", 568, 320);
    GeneratorPanel::platformType();
    GeneratorPanel::setScreenDimensions(0, true);
    EXPECT_EQ(layoutScreenWidth, 568);  // 320 wide: the screen's own width
    EXPECT_EQ(layoutScreenHeight, 320);
}

TEST_F(PlatformTypeTest, ScreenSizeFromMainThreadAndWorker) {
    // The logical screen, whatever the window's size.
    window.resize(800, 600);
    EXPECT_EQ(GeneratorPanel::screenSize(), QSizeF(1024, 768));

    std::atomic<bool> done{false};
    QSizeF fromWorker;
    std::thread worker([&] {
        fromWorker = GeneratorPanel::screenSize();
        done = true;
    });
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(fromWorker, QSizeF(1024, 768));
}

// The phone's curves serve its own microphone (and the maker's test microphone for the generator's
// levels); a desktop's input is read plain whatever the setting says.
TEST_F(PlatformTypeTest, CompensationAllowedByInput) {
    const struct Case {
        int setting, phoneMic, testMic, usb;
        bool withTestMic, allowed;
    } cases[] = {
        {1, 1, 0, 0, true, true},   {1, 1, 1, 0, true, false},  {1, 0, 1, 0, true, false},
        {1, 1, 0, 1, false, false}, {0, 1, 0, 0, false, false}, {1, 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << c.phoneMic << c.testMic << c.usb);
        micCompensationEnabled = c.setting;
        inputIsPhoneMicrophone = c.phoneMic;
        testMicAccessoryPresent = c.testMic;
        usbInputActive = c.usb;
        EXPECT_EQ(micCompAllowedWithTestMic(), c.withTestMic);
        EXPECT_EQ(micCompAllowed(), c.allowed);
    }
    micCompensationEnabled = inputIsPhoneMicrophone = testMicAccessoryPresent = usbInputActive = 0;
}

TEST_F(PlatformTypeTest, AutorangeAndBatteryWithoutAccessory) {
    interfaceAccessoryPresent = 0;
    testMicAccessoryPresent = 0;
    EXPECT_FALSE(splAutorangeHook(0.5));
    interface2Present = 0;
    QLabel dot;
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    dot.setPixmap(pixmap);
    GeneratorPanel panel;
    panel.updateBatteryLevel(&dot);
    EXPECT_TRUE(dot.pixmap().isNull());
}

}  // namespace
