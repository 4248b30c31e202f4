// The route picker against a sound server of the test's own: it lists the server's sources
// and sinks with the ones in use checked, choosing a source moves the route's input there with
// one route change, and the maker's view helper fills the view it is given.
#include <gtest/gtest.h>

#include <QMenu>
#include <QWidget>

#include "support/sound/PulseTestDaemon.h"
#include "support/WaitFor.h"
#include "core/ui/MpVolViewMaker.h"
#include "platform/ui/AudioRoutePicker.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {

// Puts a picker's surroundings together: a server with a second microphone, a device connected to
// it and made current, and a counter of route changes. The counter starts last, so nothing done
// during set-up is counted.
class AudioRoutePickerTest : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before the daemon is used.
        if (IsSkipped() || HasFatalFailure()) return;
        QString error;
        // Loaded before the device connects, so the microphone is there from the device's first
        // reading and does not arrive later as a route change.
        ASSERT_GE(daemon.loadPipeSource({"usb_mic", "Quillet USB", "Quillet", "usb", "microphone", 1}), 0);
        device = platform::PulseAudioDevice::create(daemon.server(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        device->refreshNow();
        platform::setCurrentAudioDevice(device);
        platform::AudioSession::sharedInstance().reset();
        observer.add(platform::kAudioSessionRouteChangeNotification,
                     [this](const platform::Notification&) { ++routeChanges; });
    }
    void TearDown() override {
        // The observer goes first: its lambda holds this fixture, and swapping the current device
        // must not reach it. The virtual device then takes over before the fixture lets go of its
        // own reference.
        observer.clear();
        platform::setCurrentAudioDevice(std::make_shared<platform::VirtualAudioDevice>());
        device.reset();
    }
    // The result points into the list passed in, so it is valid only as long as that list; nullptr
    // means no entry has the title.
    static const platform::AudioRoutePicker::Entry* find(const QList<platform::AudioRoutePicker::Entry>& list,
                                                         const QString& title) {
        for (const auto& e : list)
            if (e.title == title) return &e;
        return nullptr;
    }

    std::shared_ptr<platform::PulseAudioDevice> device;
    platform::ObserverSet observer;
    int routeChanges = 0;
};

TEST_P(AudioRoutePickerTest, ListsTheServersSourcesAndSinksAndMovesTheInput) {
    QWidget view;
    view.resize(300, 44);
    platform::AudioRoutePicker* picker = MpVolViewMaker::mpVolView(&view);
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->parentWidget(), &view);
    EXPECT_EQ(picker->geometry(), view.rect());

    // Kept in a local for the whole test, because the pointers below refer to its elements and usb
    // is still used in choose().
    const auto list = picker->entries();
    const auto* internal = find(list, "Internal Microphone");
    const auto* usb = find(list, "Quillet");
    const auto* speakers = find(list, "Speakers");
    ASSERT_TRUE(internal && usb && speakers);
    EXPECT_TRUE(internal->input && usb->input);
    EXPECT_FALSE(speakers->input);
    EXPECT_TRUE(internal->current);  // the server's default source
    EXPECT_FALSE(usb->current);
    EXPECT_TRUE(speakers->current);
    for (const auto& e : list) EXPECT_NE(e.title, "Monitor of Speakers") << "a sink's monitor is no input";

    // The menu shows the same, checked where in use.
    emit picker->menu()->aboutToShow();
    int checked = 0, actions = 0;
    // Separators are left out so that the count can match the entries. Each checked action adds 1,
    // and the expected 2 are the internal microphone and the speakers.
    for (QAction* a : picker->menu()->actions())
        if (!a->isSeparator()) {
            ++actions;
            checked += a->isChecked();
        }
    EXPECT_EQ(actions, list.size());
    EXPECT_EQ(checked, 2);

    QString error;
    ASSERT_TRUE(picker->choose(*usb, &error)) << error.toStdString();
    ASSERT_TRUE(waitFor([&] { return routeChanges > 0; }, 10000));
    // The wait ends at the first route change. Reading the server once more brings out a change
    // still owed, so a duplicate would make the count 2 and fail the next line.
    device->refreshNow();
    EXPECT_EQ(routeChanges, 1);
    const auto route = platform::AudioSession::sharedInstance().currentRoute();
    ASSERT_FALSE(route.inputs.isEmpty());
    EXPECT_EQ(route.inputs.first().portName, "Quillet");
    // The temporary list lives until the end of this full expression, long enough for the pointer
    // find() returns.
    EXPECT_TRUE(find(picker->entries(), "Quillet")->current);
}

TEST_P(AudioRoutePickerTest, ADeviceThatWentAwayIsRefused) {
    platform::AudioRoutePicker picker;
    QString error;
    // One made-up entry for each direction, since the third value marks an input: an unknown
    // source and an unknown sink must both be refused.
    EXPECT_FALSE(picker.choose({"Gone", "no_such_source", true, false, true}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(picker.choose({"Gone", "no_such_sink", false, false, true}, &error));
}

// TEST_P bodies run only once their suite is instantiated with parameters.
INSTANTIATE_SOUND_SERVER_TESTS(AudioRoutePickerTest);

}  // namespace
