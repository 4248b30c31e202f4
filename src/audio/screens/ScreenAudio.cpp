/*
 * Builds, starts and releases the process's audio unit on behalf of one screen. setup() goes
 * through withOneAlert() to build(), which configures the session, creates the unit and starts it;
 * shutdown() undoes this only while running_ says that this object started it. Resign, activation,
 * route and interruption notifications lead back to the same calls, and inFront() decides whether
 * a screen without a unit may build one. For that decision the living objects share a list,
 * because a screen counts as covered only by one registered with another object.
 */
#include "audio/screens/ScreenAudio.h"

#include <algorithm>

#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "platform/ui/Application.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"

namespace {

// Every screen audio alive, so that one can tell whether a measuring screen is shown above it.
std::vector<ScreenAudio*>& all() {
    // The list has no lock, so creating, destroying and querying these objects must stay on one
    // thread.
    static std::vector<ScreenAudio*> list;
    return list;
}

// Resigned or in the background: the unit waits for the program to become active again.
bool resigned() {
    const auto state = platform::Application::shared().state();
    return state == platform::Application::State::Inactive || state == platform::Application::State::Background;
}

}  // namespace

ScreenAudio::ScreenAudio(platform::ViewController* screen, Spec spec) : spec_(std::move(spec)) {
    addScreen(screen);
    all().push_back(this);
}

// The observers go first, so that no notification can start a new build during the teardown. The
// object leaves the list last, or inFront() of another screen would call through a dangling
// pointer.
ScreenAudio::~ScreenAudio() {
    observers_.clear();
    shutdown();
    auto& list = all();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void ScreenAudio::addScreen(platform::ViewController* screen) {
    if (screen) screens_.emplace_back(screen);
}

// A destroyed screen leaves a null QPointer behind, which matches no live controller, so stale
// entries need no removal.
bool ScreenAudio::covers(const platform::ViewController* vc) const {
    return std::any_of(screens_.begin(), screens_.end(), [vc](const auto& s) { return s.data() == vc; });
}

// One uncovered screen is enough. For each, the chain of presented controllers is walked upwards,
// passing over those not appeared and this object's own. A plain dialog that no ScreenAudio has
// registered does not cover: a meter beneath it stays in front.
bool ScreenAudio::inFront() const {
    if (spec_.wanted && !spec_.wanted()) return false;
    for (const auto& screen : screens_) {
        if (!screen || !screen->isAppeared()) continue;
        bool covered = false;
        for (const platform::ViewController* above = screen->presentedViewController(); above && !covered;
             above = above->presentedViewController()) {
            if (!above->isAppeared() || covers(above)) continue;
            covered = std::any_of(all().begin(), all().end(),
                                  [above](const ScreenAudio* other) { return other->covers(above); });
        }
        if (!covered) return true;
    }
    return false;
}

// The first step has a budget of one alert. If it shows one, the count moves, for example from 3
// to 4, told_ is set and later steps get a budget of 0. Only a running unit with an input
// available clears told_ again.
void ScreenAudio::withOneAlert(const std::function<void()>& step) {
    const int before = AvHelper::audioAlertsShown();
    {
        AvHelper::AlertBudget budget(told_ ? 0 : 1);
        step();
    }
    if (AvHelper::audioAlertsShown() != before) told_ = true;
    if (running_ && audioInputAvailable.load(std::memory_order_relaxed)) told_ = false;
}

bool ScreenAudio::setup() {
    bool ok = false;
    withOneAlert([&] { ok = build(); });
    return ok;
}

bool ScreenAudio::build() {
    // A repeated call while the unit runs succeeds without touching it.
    if (running_) return true;
    if (remoteIOUnit.load(std::memory_order_relaxed)) {
        // Another screen's unit: its callbacks and format stay as they are.
        platform::logf("audio unit already setup");
        return false;
    }
    // The hook runs before the bit mode, durations and callbacks are read, so changes it makes
    // through spec() still count for this build.
    if (spec_.prepare) spec_.prepare();
    audioBitMode24.store(spec_.bitMode24 ? 1 : 0);
    AvHelper::setAudioInputIsAvailable();
    AvHelper::setAudioSessionType();
    AvHelper::setBufferDuration(spec_.bufferDuration);
    platform::AudioSession::sharedInstance().setDisplayInterval(spec_.displayInterval);
    const float rate = AvHelper::setNormalSampleRate();
    // Only the duplex builder takes the output callback and the bit mode as arguments; the input
    // builder gets one callback and the rate.
    platform::AudioUnit* unit = spec_.builder == Builder::Duplex
                                    ? AvHelper::SetupRemoteIOcallBackInput(spec_.input, spec_.output, rate,
                                                                           spec_.bitMode24)
                                    : AvHelper::SetupRemoteIOcallBack(spec_.input, rate);
    if (!unit) {
        audioBitMode24.store(0);
        return false;
    }
    AvHelper::verifySelectedMicType();
    if (!AvHelper::startAudioUnit()) {
        // A unit that does not run is let go, so that the next set-up can try again.
        AvHelper::shutdownAudioUnit();
        return false;
    }
    // Set only after a successful start, and before the started hook, which therefore sees
    // running() true and the new sampleRate().
    running_ = true;
    sampleRate_ = AvHelper::getSampleRate();
    // A low rate, say 16000 Hz, brings up a message but does not fail the set-up.
    if (hwSampleRate.load(std::memory_order_relaxed) < 44100.0) AvHelper::showLowSampleRateMessage();
    if (spec_.started) spec_.started();
    return true;
}

void ScreenAudio::shutdown() {
    // Only the unit this screen built (its bit mode goes with it).
    if (!running_) return;
    // Cleared before the unit goes, so a further shutdown() returns at once.
    running_ = false;
    // Returns after the last callback, which may still be using the screen.
    AvHelper::shutdownAudioUnit();
}

void ScreenAudio::becameActive() {
    if (!running_ && inFront()) setup();
}

void ScreenAudio::observeLifecycle() {
    // Clearing first keeps a second call from registering each observer twice.
    observers_.clear();
    observers_.add("applicationWillResignActive", [this](const platform::Notification&) { shutdown(); });
    observers_.add("applicationDidBecomeActive", [this](const platform::Notification&) { becameActive(); });
}

void ScreenAudio::observe() {
    // Must come first: it empties the observer set and would drop the two observers added below.
    observeLifecycle();
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { routeChanged(n); });
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { interruption(n); });
}

void ScreenAudio::routeChanged(const platform::Notification& n) {
    routeChanged(
        n, [this] { shutdown(); }, [this] { setup(); });
}

// With a unit running, the change may take it down and up again through the caller's functions.
// Without one, only a screen in front of an active program may build; otherwise the notification
// is dropped.
void ScreenAudio::routeChanged(const platform::Notification& n, const std::function<void()>& down,
                               const std::function<void()>& up) {
    withOneAlert([&] {
        if (running_)
            AvHelper::screenRouteChanged(n, lastInputUID_, down, up);
        else if (inFront() && !resigned())
            AvHelper::screenRouteChangedWithoutUnit(n, lastInputUID_, up);
    });
}

// The end of an interruption goes through becameActive() and not setup(), so a covered screen
// stays without a unit.
void ScreenAudio::interruption(const platform::Notification& n) {
    withOneAlert([&] {
        AvHelper::screenInterruption(
            n, [this] { shutdown(); }, [this] { becameActive(); });
    });
}
