#pragma once
// Average duration of a repeated piece of work, logged once every `totalSamples` samples.
// Main thread (or one owning thread); it logs, so never sample inside a render callback.
#include <functional>

#include <QString>

class Profile {
public:
    // Monotonic seconds; the default is std::chrono::steady_clock.
    using Clock = std::function<double()>;

    // A period below 1 is taken as 1: a period that never completes would only add up.
    Profile(int samples, const QString& name, Clock clock = {});  // initWithSamples:andName:

    void startSample();
    void endSample();
    // Mean duration in seconds of the samples of the current period; 0 when there are none.
    double timeForProfile() const;

    QString myName() const { return myName_; }
    void setMyName(const QString& name) { myName_ = name; }
    int totalSamples() const { return totalSamples_; }

private:
    double now() const;

    QString myName_;
    Clock clock_;
    double startTime_ = 0;
    double elapsedTime_ = 0;
    int numSamples_ = 0;
    int totalSamples_ = 1;
};
