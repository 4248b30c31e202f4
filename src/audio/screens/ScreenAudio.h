#pragma once
// One measuring screen's hold on the process's audio unit: the session type, buffer duration
// and rate, the unit built with the screen's builder, bit mode and callbacks, its start, and
// the lifecycle, route and interruption observers that take it down and bring it back.
//
// How a screen uses it:
//   1. Keep a ScreenAudio member made with the screen and a Spec: the builder (Input: one
//      render callback; Duplex: input and output callbacks), the bit mode (0: 16-bit
//      interleaved, 1: 8.24 non-interleaved), the callbacks with their refcons, the buffer
//      duration, and optional hooks (prepare: before the build; started: after the start,
//      for the screen's own rate work; wanted: false while the screen wants no audio, for
//      example once it is closed).
//   2. Call observe() once (viewDidLoad), setup() when the screen has appeared and
//      shutdown() when it goes (viewWillDisappear, destructor).
// setup() leaves another screen's unit alone and returns false then, or when the builder
// failed (AvHelper logs and alerts). At resign the unit goes; at "applicationDidBecomeActive"
// and when an interruption ends, only the screen in front builds it again: a screen that is
// shown with no other measuring screen shown above it. A screen covered by another (the root
// meter under a calibration screen) waits until it appears again.
#include <functional>
#include <vector>

#include <QPointer>
#include <QString>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioTypes.h"

class ScreenAudio {
public:
    enum class Builder { Input, Duplex };
    struct Spec {
        Builder builder = Builder::Input;
        int bitMode24 = 0;
        platform::AURenderCallbackStruct input{};
        platform::AURenderCallbackStruct output{};  // Duplex only
        float bufferDuration = 0.02f;
        std::function<void()> prepare;
        std::function<void()> started;
        std::function<bool()> wanted;
        // The screen's display timer interval (0: none): the session's display interval.
        double displayInterval = 0.0;
    };

    ScreenAudio(platform::ViewController* screen, Spec spec);
    ~ScreenAudio();
    ScreenAudio(const ScreenAudio&) = delete;
    ScreenAudio& operator=(const ScreenAudio&) = delete;

    // A further screen whose showing counts as this one's (a list that measures through a
    // screen it presents).
    void addScreen(platform::ViewController* screen);
    Spec& spec() { return spec_; }
    const Spec& spec() const { return spec_; }

    bool setup();
    void shutdown();
    bool running() const { return running_; }
    // The hardware rate read after the last start.
    double sampleRate() const { return sampleRate_; }

    // Resign, become-active, route-change and interruption observers; stopObserving ends them.
    void observe();
    // Resign and become-active only, for a screen whose opener passes the session's
    // notifications on.
    void observeLifecycle();
    void stopObserving() { observers_.clear(); }

    // Shown, wanted, and no other measuring screen shown above it.
    bool inFront() const;
    // The UID of the input of the last route change (a change to the same input is ignored).
    QString& lastInputUID() { return lastInputUID_; }
    const QString& lastInputUID() const { return lastInputUID_; }

    // The observers' answers, for screens that observe under their own names: a route change
    // to a new input rebuilds a running unit, and one that brings an input builds the unit of
    // the screen in front that has none; an interruption takes it down, and its end brings it
    // back to the screen in front. A screen with its own tear-down and set-up passes them.
    void routeChanged(const platform::Notification& n);
    void routeChanged(const platform::Notification& n, const std::function<void()>& shutdown,
                      const std::function<void()>& setup);
    void interruption(const platform::Notification& n);

    // Back from the lifecycle: builds the unit when this screen is in front and has none.
    void becameActive();

private:
    bool covers(const platform::ViewController* vc) const;
    // Runs a start step with at most one audio alert for this screen until its unit runs on an
    // input again: the attempts of one start (load, appearance, activation, the route changes
    // of a lost input) tell the user once.
    void withOneAlert(const std::function<void()>& step);
    bool build();
    bool told_ = false;
    std::vector<QPointer<platform::ViewController>> screens_;
    Spec spec_;
    bool running_ = false;
    double sampleRate_ = 0.0;
    QString lastInputUID_;
    platform::ObserverSet observers_;
};
