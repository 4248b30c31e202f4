// The input-source and profile list: rows and their colours, the range controls and what a
// tap on a segment writes, the two modes, add, delete, Delete All and the wireless link.
#include <memory>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "../../calibration/CalibrationFixture.h"
#include "support/peers/CompanionPeer.h"
#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/SteppedAudio.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "platform/Localized.h"
#include "platform/net/ServiceDiscovery.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {

// Runs the list against a stepped virtual device and a store loaded afresh for each test. SetUp
// publishes the store through calibrationsStore and fills it for the current route, make() builds
// the list on top, and TearDown takes things apart with the list first.
class MicSelectorVCTest : public CalibrationFixture {
protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        // The device has to be in place before the store restores its profiles, since these are
        // looked up by the current route.
        device = useSteppedVirtualDevice();
        currentMicRange = 0;
        currentLineRange = 0;
        micAutoRangeEnabled = false;
        lineAutoRangeEnabled = false;
        inputDeselected = 0;
        store = Calibrations::initWithFile();
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
    }
    void TearDown() override {
        // The list is destroyed while the store, the device and the globals it works with still
        // exist. For the same reason calibrationsStore is cleared before the store it points to is
        // freed.
        list.reset();
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(nullptr);
        calibrationsStore = nullptr;
        store.reset();
        // Deleting null does nothing, so tests that open no link pass through here unharmed.
        delete streamCommInstance;
        streamCommInstance = nullptr;
        inputDeselected = 0;
        currentLineRange = 0;
        micAutoRangeEnabled = false;
        lineAutoRangeEnabled = false;
        CalibrationFixture::TearDown();
    }
    // True gives calibration mode with the add and detail buttons, false gives plain input
    // selection. A second call destroys the previous list, so pointers to it or its cells become
    // invalid.
    MicSelectorVC* make(bool withCal) {
        list = std::make_unique<MicSelectorVC>(withCal);
        list->loadViewIfNeeded();
        return list.get();
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    FakeTimerQueue clock;
    std::shared_ptr<platform::VirtualAudioDevice> device;
    // Owns the store; calibrationsStore is a plain pointer to the same object and must not outlive
    // it.
    std::unique_ptr<Calibrations> store;
    std::unique_ptr<MicSelectorVC> list;
};

// The share of the row's rendered pixels in pure yellow, read from the painted table.
double yellowShare(MicSelectorVC* l, int row) {
    // A fixed size and a pass through the event loop give the table its layout before it is
    // grabbed. Without them the row rectangle could be empty or out of date.
    l->resize(1024, 768);
    l->show();
    QCoreApplication::processEvents();
    const QImage image = l->table->viewport()->grab().toImage();
    // Clipping to the image keeps the pixel reads in bounds when a row is partly scrolled out; the
    // share then refers to the visible part.
    const QRect rect = l->table->visualRect(l->table->model()->index(row, 0)) & image.rect();
    // -1 cannot pass as a result: it is neither above 0.5 nor equal to 0.0, so a row that is out
    // of view fails both kinds of check.
    if (rect.isEmpty()) return -1.0;
    int yellow = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::yellow)) ++yellow;
    // Just exact yellow counts, so blended pixels at the edges of the text lower the share. That
    // is why callers ask for more than half and not for 1.0.
    return double(yellow) / double(rect.width() * rect.height());
}

// A row names the route's port and, where the route names it by its type, the device's own
// name beside it; a port named as the device is not named twice.
TEST_F(MicSelectorVCTest, ARowShowsTheDevicesOwnNameBesideTheRoutes) {
    struct Case {
        // The detail reads port name, colon, port type and channel count. The line input gets the
        // device's name appended because the route calls it LineIn; the built-in microphone's two
        // names are equal, so nothing is added.
        QString type, name, detail;
    } cases[] = {{platform::kAudioPortLineIn, "Umik-1", "LineIn:LineIn 1 ch — Umik-1"},
                 {platform::kAudioPortBuiltInMic, "Built-In Microphone", "Built-In Microphone:MicrophoneBuiltIn 1 ch"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        platform::AudioPortDescription port;
        port.portType = c.type;
        port.portName = c.name;
        port.UID = c.name;
        port.channels = 1;
        // The order matters: the new port first, then the route name is refreshed, then the
        // profiles for that route are restored. A new list is built last, so its cells are filled
        // from this case's route.
        device->setInputPorts({port});
        AvHelper::getRouteName();
        store->restoreCalibrationsForCurrentRoute();
        auto* l = make(true);
        ASSERT_TRUE(l->cellForRow(0));
        EXPECT_EQ(l->cellForRow(0)->theCellDetailLabel->text(), c.detail);
    }
}

TEST_F(MicSelectorVCTest, OneRowPerProfileTheSelectedOneYellow) {
    while (store->nCalibrations() < 3) store->addCalibrationForChannel(0, 0);
    // The loop can only add, so this stops the test if the route already started with more than
    // three profiles.
    ASSERT_EQ(store->nCalibrations(), 3);
    // The middle row is chosen so that a list which just highlights the first or last row fails.
    store->selectCalibrationAtIndex(1);
    auto* l = make(false);
    ASSERT_EQ(l->table->rowCount(), 3);
    EXPECT_EQ(l->table->horizontalHeaderItem(0)->text(), "Connected Devices");
    for (int row = 0; row < 3; ++row) {
        auto* cell = l->cellForRow(row);
        ASSERT_TRUE(cell);
        // Painted, not only set: most of the current row is yellow, none of the others.
        if (row == 1) {
            EXPECT_GT(yellowShare(l, row), 0.5) << row;
        } else {
            EXPECT_EQ(yellowShare(l, row), 0.0) << row;
        }
        EXPECT_EQ(cell->theCellLabel->text(), store->calibrationForIndex(row)->name);
        EXPECT_EQ(cell->theCellLabel->textFormat(), Qt::PlainText);
        // isVisibleTo asks whether the button would show if the cell were shown, so it works
        // whether or not the window is on screen.
        EXPECT_FALSE(cell->detailButton->isVisibleTo(cell));  // input selection: no detail
        EXPECT_EQ(l->table->rowHeight(row), 90);
    }
    EXPECT_FALSE(l->addBarButton->isVisibleTo(l));
    // Outside calibration mode a delete request is ignored, even though the row exists.
    l->commitDeleteForRow(0);
    EXPECT_EQ(store->nCalibrations(), 3);
    EXPECT_FALSE(l->calViewController);

    // A tap selects and activates the row's profile.
    l->didSelectRow(2);
    EXPECT_EQ(store->selectedIndex, 2);
    EXPECT_EQ(store->currentCalibration(), store->calibrationForIndex(2));
    EXPECT_GT(yellowShare(l, 2), 0.5);
    EXPECT_EQ(yellowShare(l, 1), 0.0);
}

TEST_F(MicSelectorVCTest, SegmentTapsWriteTheRangesAndMicRangeLast) {
    // No accessory, a gain-changeable microphone profile: two segments, the second is range 2.
    auto* l = make(false);
    ASSERT_GE(l->table->rowCount(), 1);
    auto* cell = l->cellForRow(0);
    ASSERT_TRUE(store->calibrationForIndex(0)->gainCanBeChanged);
    ASSERT_EQ(cell->numberOfSegments(), 2);
    // For the microphone the segment index is not the range: index 1 stores range 2. On the line
    // profile below, index 1 stores range 1.
    cell->clickSegment(1);
    EXPECT_EQ(currentMicRange.load(), 2);
    EXPECT_EQ(defaults().integerForKey("micRange"), 2);

    // A reload configures the cells without writing anything.
    defaults().setInteger("micRange", 5);
    l->myReload();
    EXPECT_EQ(defaults().integerForKey("micRange"), 5);

    // Second generation, a line profile's row.
    useSecondInterface();
    // The second argument 1 makes it a line profile. The result is the new row's position, with a
    // negative value meaning that nothing was added.
    const int linePos = store->addCalibrationForChannel(0, 1);
    ASSERT_GE(linePos, 0);
    l->myReload();
    auto* line = l->cellForRow(linePos);
    ASSERT_EQ(line->numberOfSegments(), 4);
    EXPECT_EQ(line->segmentTitle(1), platform::localized("Mid"));
    // Set beforehand so that the tap on a fixed range has to clear it.
    defaults().setBool("lineInputAutoRangeEnabled", true);
    line->clickSegment(1);
    EXPECT_EQ(currentLineRange.load(), 1);
    EXPECT_FALSE(lineAutoRangeEnabled.load());
    EXPECT_EQ(defaults().integerForKey("lineInputRange"), 1);
    EXPECT_FALSE(defaults().boolForKey("lineInputAutoRangeEnabled"));

    defaults().setInteger("lineInputRange", 1);
    l->myReload();
    // The auto segment must leave the last fixed range alone: 1 is in place before the tap and is
    // still there after it, in the global and in the settings.
    l->cellForRow(linePos)->clickSegment(3);  // "AutoLabelKey": only the flag
    EXPECT_TRUE(lineAutoRangeEnabled.load());
    EXPECT_TRUE(defaults().boolForKey("lineInputAutoRangeEnabled"));
    EXPECT_EQ(currentLineRange.load(), 1);
    EXPECT_EQ(defaults().integerForKey("lineInputRange"), 1);

    // While no input is selected a tap changes nothing.
    inputDeselected = 1;
    l->myReload();
    // Segment 0 differs from the current range 1, so a tap that got through would be noticed.
    l->cellForRow(linePos)->clickSegment(0);
    EXPECT_EQ(currentLineRange.load(), 1);
}

TEST_F(MicSelectorVCTest, TheRangeControlNeverSelectsASegmentItLacks) {
    // An interface with a gain-changeable current microphone profile offers two segments,
    // but auto-ranging asks for the third.
    useSecondInterface();
    // Set before the list is built, because the selected segment is worked out when the cells are
    // filled.
    micAutoRangeEnabled = true;
    ASSERT_TRUE(store->currentCalibration() && store->currentCalibration()->gainCanBeChanged);
    auto* l = make(false);
    auto* cell = l->cellForRow(0);
    ASSERT_EQ(cell->numberOfSegments(), 2);
    // Two segments have indexes 0 and 1, and auto-ranging asks for 2. The control must fall back
    // to -1, no selection, instead of an index outside its range.
    EXPECT_EQ(cell->selectedSegmentIndex(), -1);
}

TEST_F(MicSelectorVCTest, CalibrationModeAddsDeletesAndDeletesAll) {
    auto* l = make(true);
    EXPECT_EQ(l->title(), platform::localized("InputSourceKey"));
    ASSERT_TRUE(l->calViewController);
    EXPECT_TRUE(l->addBarButton->isVisibleTo(l));
    EXPECT_TRUE(l->cellForRow(0)->detailButton->isVisibleTo(l->cellForRow(0)));
    const int before = store->nCalibrations();

    l->addButtonPressed();
    EXPECT_EQ(store->nCalibrations(), before + 1);
    // The new profile goes to the end and becomes selected. Its index therefore equals the old
    // count: with one profile before, the new one is at index 1.
    EXPECT_EQ(store->selectedIndex, before);
    EXPECT_EQ(l->presentedViewController(), l->calViewController.data());
    EXPECT_EQ(l->calViewController->cal, store->calibrationForIndex(before));
    l->calViewController->calDoneButtonPressed();
    EXPECT_EQ(l->presentedViewController(), nullptr);

    l->commitDeleteForRow(before);
    EXPECT_EQ(store->nCalibrations(), before);

    // Profiles are stored under a key made from the route's identifier, so the test looks for the
    // entry of the current route.
    const QString key = Calibrations::userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute());
    ASSERT_TRUE(defaults().objectForKey(key).isValid());
    l->deleteAll();
    ASSERT_EQ(alerts.countTitled("Delete All Calibrations?"), 1);
    // deleteAll itself just asks; the deletion runs when the alert's button is tapped. Afterwards
    // the route's default profiles are created and stored again under the same key.
    ASSERT_TRUE(alerts.last()->tap("Delete All"));
    EXPECT_GE(store->nCalibrations(), 1);  // the route's defaults again
    EXPECT_EQ(l->table->rowCount(), store->nCalibrations());
    EXPECT_TRUE(defaults().objectForKey(key).isValid());

    l->doneButtonPressed();
    EXPECT_FALSE(l->calViewController->ownsAudioUnit());
}

TEST_F(MicSelectorVCTest, DeleteAllWithNothingStoredAndARowTapWithTheLinkOpen) {
    store->deleteAllCalibrations();
    // The lists in memory are emptied as well, so that the count is zero. With nothing there,
    // deleteAll shows a notice in place of the confirmation.
    store->calibs.clear();
    store->calIndices.clear();
    auto* l = make(false);
    l->deleteAll();
    EXPECT_EQ(alerts.countTitled("Nothing to delete"), 1);

    // Brings profiles back so that there is a row 0 to tap.
    store->restoreCalibrationsForCurrentRoute();
    l->myReload();
    // A companion linked over the loopback discovery.
    QTemporaryDir services;
    // The loopback discovery must be shared before the link is set up, as the link registers its
    // service during setup.
    platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(services.path()));
    // Answers yes at once, so the connection does not wait for a person.
    StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) { answer(true); });
    auto link = std::make_unique<StreamComm>();
    link->setup(nullptr, nullptr);
    // Registration finishes later, through the event loop. The port is read once the name is
    // there.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link->server()->registeredName().isEmpty(); }));
    CompanionPeer peer;
    ASSERT_TRUE(peer.connectTo(quint16(link->server()->registeredPort())));
    ASSERT_TRUE(CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); }));
    // Changing the input ends an open link: the user is told, the stream stops and the server is
    // gone by the time the call returns.
    l->didSelectRow(0);
    EXPECT_EQ(alerts.countTitled("Remote Link Deactivated"), 1);
    EXPECT_FALSE(StreamComm::streamIsActive());
    EXPECT_EQ(link->server(), nullptr);  // the link was shut down
    // The other end learns of the closing through its own socket, so this needs a wait and not a
    // direct check.
    EXPECT_TRUE(CompanionPeer::waitFor([&] { return peer.closedByPeer(); }));
    // The link goes first, while the discovery and approver it was set up with are still
    // installed. Clearing those keeps them from leaking into later tests.
    link.reset();
    StreamComm::setPeerApprover(nullptr);
    platform::ServiceDiscovery::setShared(nullptr);
}

}  // namespace
