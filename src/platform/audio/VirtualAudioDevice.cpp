/*
 * Simulates a sound card in software: each cycle synthesises or replays one input buffer, scales
 * it by the accessory gain, hands it to the client together with output buffers, then keeps the
 * output for loopback and capture. Ports, rates, permissions and scripted failures are plain state
 * under mutex_, which the cycle code does not take. openStream copies the request and sizes the
 * buffers, startStream lets cycles run, stopStream waits for the last one, and closeStream forgets
 * the client. Cycles come from the device's own thread, or from step() on the caller's thread
 * under stepped pacing; both go through runCycle.
 */
#include "platform/audio/VirtualAudioDevice.h"

#include "platform/accessory/AccessoryEmulator.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/audio/AudioSession.h"
#include "platform/audio/SoundFileReader.h"

namespace platform {

namespace {
// Amplitude ratio, not power: 0 dB gives 1.0 and -20 dB gives 0.1.
double dbToLinear(double db) { return std::pow(10.0, db / 20.0); }
void setError(QString* error, const QString& text) {
    if (error) *error = text;
}
}  // namespace

VirtualAudioDevice::VirtualAudioDevice() {
    sem_init(&wake_, 0, 0);
    auto mic = makePort(kAudioPortBuiltInMic, QStringLiteral("Built-In Microphone"),
                        QStringLiteral("Built-In Microphone"), 1);
    const struct {
        int id;
        const char* name;
        const char* location;
        const char* orientation;
    } sources[] = {{1, "Bottom", "Lower", "Bottom"}, {2, "Front", "Upper", "Front"}, {3, "Back", "Upper", "Back"}};
    for (const auto& s : sources) {
        AudioDataSourceDescription d;
        d.dataSourceID = s.id;
        d.dataSourceName = QString::fromLatin1(s.name);
        d.location = QString::fromLatin1(s.location);
        d.orientation = QString::fromLatin1(s.orientation);
        d.supportedPolarPatterns = {QStringLiteral("Omnidirectional")};
        // The source with ID 1 stays omnidirectional only, so asking it for another pattern makes
        // setPreferredPolarPattern fail.
        if (s.id != 1) d.supportedPolarPatterns << QStringLiteral("Cardioid") << QStringLiteral("Subcardioid");
        d.selectedPolarPattern = QStringLiteral("Omnidirectional");
        mic.dataSources << d;
    }
    // An index into dataSources, not a dataSourceID: index 0 is the source whose ID is 1.
    mic.selectedDataSource = 0;
    inputs_ << mic;
    outputs_ << makePort(kAudioPortBuiltInSpeaker, QStringLiteral("Speaker"), QStringLiteral("Speaker"), 2);
}

// The semaphore goes last, because the paced thread may be waiting on it until stopStream has
// joined that thread.
VirtualAudioDevice::~VirtualAudioDevice() {
    stopStream();
    closeStream();
    sem_destroy(&wake_);
}

// Items are read left to right. Rate, refused rates and pacing are applied as they are met; the
// source, its level and the channel count are gathered and applied after the loop. So
// "dbfs=-6,sine=440" and "sine=440,dbfs=-6" give the same tone, and when several sources are named
// the last one wins. The first bad item abandons the device and returns null.
std::shared_ptr<VirtualAudioDevice> VirtualAudioDevice::fromSpec(const QString& spec, QString* error) {
    auto dev = std::make_shared<VirtualAudioDevice>();
    enum { kSilence, kTone, kNoise, kWav, kLoop } kind = kSilence;
    double freq = 1000.0, dbfs = -20.0, gainDb = 0.0;
    bool dbfsGiven = false;
    QString wav;
    int channels = 0;
    const QStringList items = spec.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        // Only the first '=' splits key from value, so a WAV path may contain further ones. An
        // item without '=' has an empty value, which some keys accept as "use the default".
        const int eq = item.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1).trimmed();
        bool ok = true;
        auto number = [&](double* out) {
            *out = value.toDouble(&ok);
            if (!ok || !std::isfinite(*out)) ok = false;
        };
        if (key == QLatin1String("sine") || key == QLatin1String("tone")) {
            kind = kTone;
            if (!value.isEmpty()) number(&freq);
            // Written as a negated comparison so that anything not strictly positive is rejected.
            if (ok && !(freq > 0.0)) ok = false;
        } else if (key == QLatin1String("dbfs")) {
            number(&dbfs);
            dbfsGiven = true;
        } else if (key == QLatin1String("noise")) {
            kind = kNoise;
            if (!value.isEmpty()) {
                number(&dbfs);
                dbfsGiven = true;
            }
        } else if (key == QLatin1String("wav")) {
            kind = kWav;
            wav = value;
            ok = !wav.isEmpty();
        } else if (key == QLatin1String("silence")) {
            kind = kSilence;
        } else if (key == QLatin1String("loopback")) {
            kind = kLoop;
            if (!value.isEmpty()) number(&gainDb);
        } else if (key == QLatin1String("gain")) {
            number(&gainDb);
        } else if (key == QLatin1String("rate")) {
            double r = 0;
            number(&r);
            if (ok && r > 0)
                dev->setHardwareSampleRate(r);
            else
                ok = false;
        } else if (key == QLatin1String("refuse")) {
            double r = 0;
            number(&r);
            if (ok) dev->refuseSampleRate(r);
        } else if (key == QLatin1String("channels")) {
            channels = value.toInt(&ok);
            if (ok && (channels < 1 || channels > kAudioMaxChannels)) ok = false;
        } else if (key == QLatin1String("stepped")) {
            dev->setPacing(Pacing::Stepped);
        } else if (key == QLatin1String("free")) {
            dev->setPacing(Pacing::FreeRunning);
        } else if (key == QLatin1String("realtime")) {
            dev->setPacing(Pacing::RealTime);
        } else {
            ok = false;
        }
        if (!ok) {
            setError(error, QStringLiteral("bad virtual audio item \"%1\"").arg(item));
            return nullptr;
        }
    }
    (void)dbfsGiven;
    // Changes the first input port only, here the built-in microphone made by the constructor.
    // Zero means the spec gave no count and the port keeps its single channel.
    if (channels > 0) {
        std::lock_guard lock(dev->mutex_);
        dev->inputs_[0].channels = channels;
    }
    switch (kind) {
    case kSilence:
        dev->setSilence();
        break;
    case kTone:
        dev->setTone(freq, dbfs);
        break;
    case kNoise:
        dev->setNoise(dbfs);
        break;
    case kLoop:
        dev->setLoopback(gainDb);
        break;
    case kWav:
        if (!dev->setWavFile(wav, error)) return nullptr;
        break;
    }
    return dev;
}

void VirtualAudioDevice::setSilence() { source_.store(Source::Silence); }

void VirtualAudioDevice::setTone(double frequencyHz, double dbfs) {
    toneFrequency_.store(frequencyHz);
    toneAmplitude_.store(dbToLinear(dbfs));
    source_.store(Source::Tone);
}

// Setting a/sqrt(3) equal to p/sqrt(2) gives a = p * sqrt(1.5). At -20 dBFS, p is 0.1, so the
// noise peaks at about 0.122 and both have an rms of about 0.071.
void VirtualAudioDevice::setNoise(double dbfs) {
    // Uniform noise of peak a has rms a/sqrt(3); a sine of peak p has rms p/sqrt(2).
    noiseAmplitude_.store(dbToLinear(dbfs) * std::sqrt(1.5));
    source_.store(Source::Noise);
}

// The sample vector, channel count and position are read by the cycle code without a lock, hence
// the refusal while a stream runs. A file that cannot be read leaves the previous source and
// samples in place.
bool VirtualAudioDevice::setWavFile(const QString& path, QString* error) {
    if (running_.load()) {
        setError(error, QStringLiteral("cannot change the WAV input while running"));
        return false;
    }
    SoundFileSamples file;
    if (!readSoundFile(path, 0.0, kMaxWavSamples, kMaxWavChannels, &file, error)) return false;
    wav_ = std::move(file.interleaved);
    wavChannels_ = file.channels;
    wavPos_ = 0;
    source_.store(Source::WavFile);
    return true;
}

void VirtualAudioDevice::setLoopback(double gainDb) {
    loopbackGain_.store(dbToLinear(gainDb));
    source_.store(Source::Loopback);
}

AudioPortDescription VirtualAudioDevice::makePort(const QString& type, const QString& name, const QString& uid,
                                                  int channels) {
    AudioPortDescription p;
    p.portType = type;
    p.portName = name;
    p.UID = uid;
    p.channels = channels;
    return p;
}

// Swaps the list silently; changeRoute is the variant that also notifies the session.
void VirtualAudioDevice::setInputPorts(const QList<AudioPortDescription>& inputs) {
    std::lock_guard lock(mutex_);
    inputs_ = inputs;
}

void VirtualAudioDevice::setOutputPorts(const QList<AudioPortDescription>& outputs) {
    std::lock_guard lock(mutex_);
    outputs_ = outputs;
}

// The old route is taken before the ports are replaced, since it is computed from them. The
// notification is posted after mutex_ is released: a handler that queries this device, for
// instance through currentRoute, would otherwise deadlock on the non-recursive mutex.
void VirtualAudioDevice::changeRoute(const QList<AudioPortDescription>& inputs,
                                     const QList<AudioPortDescription>& outputs, int reason) {
    const auto previous = currentRoute();
    {
        std::lock_guard lock(mutex_);
        inputs_ = inputs;
        outputs_ = outputs;
    }
    AudioSession::sharedInstance().postRouteChange(reason, previous);
}

// The ports stay as they are, so the route reported as previous is also the current one.
void VirtualAudioDevice::injectRouteChange(int reason) {
    AudioSession::sharedInstance().postRouteChange(reason, currentRoute());
}

void VirtualAudioDevice::injectInterruption(bool began, bool shouldResume) {
    AudioSession::sharedInstance().postInterruption(began, shouldResume);
}

// Sets the rate directly, without consulting the supported or refused rates; those are checked in
// applyPreferredSampleRate and openStream.
void VirtualAudioDevice::setHardwareSampleRate(double rate) {
    std::lock_guard lock(mutex_);
    hwRate_ = rate;
}

void VirtualAudioDevice::refuseSampleRate(double rate) {
    std::lock_guard lock(mutex_);
    refused_.insert(rate);
}

void VirtualAudioDevice::setSupportedSampleRates(const QList<double>& rates) {
    std::lock_guard lock(mutex_);
    supported_ = rates;
    // A current rate missing from the new list is replaced by the first entry, so the order of the
    // list matters. An empty list lifts the restriction and leaves the rate alone.
    if (!rates.isEmpty() && !rates.contains(hwRate_)) hwRate_ = rates.first();
}

// The caller must hold mutex_. Rates are compared for exact equality, a refusal outweighs being
// listed as supported, and the negated test also turns away NaN.
bool VirtualAudioDevice::rateAllowed(double rate) const {
    if (!(rate > 0.0) || refused_.count(rate)) return false;
    return supported_.isEmpty() || supported_.contains(rate);
}

void VirtualAudioDevice::setInputGainSettable(bool settable) {
    std::lock_guard lock(mutex_);
    gainSettable_ = settable;
}

void VirtualAudioDevice::setInputAvailable(bool available) {
    std::lock_guard lock(mutex_);
    inputAvailable_ = available;
}

void VirtualAudioDevice::setRecordPermission(bool granted) {
    std::lock_guard lock(mutex_);
    permission_ = granted;
}

void VirtualAudioDevice::setFailing(AudioSessionCall call, bool fail) {
    std::lock_guard lock(mutex_);
    if (fail)
        failing_.insert(call);
    else
        failing_.erase(call);
}

// Both flags are replaced on each call, so passing false twice clears the scripted failures.
void VirtualAudioDevice::setStreamFailures(bool failOpen, bool failStart) {
    std::lock_guard lock(mutex_);
    failOpen_ = failOpen;
    failStart_ = failStart;
}

void VirtualAudioDevice::setPacing(Pacing pacing) {
    std::lock_guard lock(mutex_);
    pacing_ = pacing;
}

// Takes mutex_ itself, so the setters call it before taking their own lock; calling it with the
// mutex held would deadlock.
bool VirtualAudioDevice::failing(AudioSessionCall call, QString* error) const {
    std::lock_guard lock(mutex_);
    if (!failing_.count(call)) return false;
    setError(error, QStringLiteral("scripted failure %1").arg(int(call)));
    return true;
}

// The caller must hold mutex_. A preferred UID that matches no port falls back to the first input
// but is not forgotten, so the preference takes effect again if that port returns through
// setInputPorts or changeRoute. The result is -1 only when there are no inputs.
int VirtualAudioDevice::currentInputIndexLocked() const {
    if (inputs_.isEmpty()) return -1;
    for (int i = 0; i < inputs_.size(); ++i)
        if (!preferredUID_.isEmpty() && inputs_[i].UID == preferredUID_) return i;
    return 0;
}

// Builds a route of at most one input and one output. The input is left out while input is marked
// unavailable, even if ports exist.
AudioRouteDescription VirtualAudioDevice::currentRoute() const {
    std::lock_guard lock(mutex_);
    AudioRouteDescription r;
    const int i = currentInputIndexLocked();
    if (i >= 0 && inputAvailable_) r.inputs << inputs_[i];
    if (!outputs_.isEmpty()) {
        // The override picks the built-in speaker wherever it stands in the list. With headphones
        // first and the speaker second, the route switches to the second port; with no speaker
        // listed, the first output stays in use.
        if (speakerOverride_) {
            auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                   [](const auto& p) { return p.portType == kAudioPortBuiltInSpeaker; });
            r.outputs << (it != outputs_.end() ? *it : outputs_.first());
        } else {
            r.outputs << outputs_.first();
        }
    }
    return r;
}

QList<AudioPortDescription> VirtualAudioDevice::availableInputs() const {
    std::lock_guard lock(mutex_);
    return inputAvailable_ ? inputs_ : QList<AudioPortDescription>{};
}

bool VirtualAudioDevice::setPreferredInput(const QString& uid, QString* error) {
    if (failing(AudioSessionCall::SetPreferredInput, error)) return false;
    std::lock_guard lock(mutex_);
    // An empty UID skips the lookup and clears the preference; any other must name a port in the
    // current list.
    if (!uid.isEmpty() && std::none_of(inputs_.begin(), inputs_.end(), [&](const auto& p) { return p.UID == uid; })) {
        setError(error, QStringLiteral("no input %1").arg(uid));
        return false;
    }
    preferredUID_ = uid;
    return true;
}

QString VirtualAudioDevice::preferredInputUID() const {
    std::lock_guard lock(mutex_);
    return preferredUID_;
}

bool VirtualAudioDevice::setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) {
    if (failing(AudioSessionCall::SetPreferredDataSource, error)) return false;
    std::lock_guard lock(mutex_);
    for (auto& p : inputs_) {
        if (p.UID != portUID) continue;
        // A negative ID withdraws the preference only; the source selected so far stays selected.
        if (dataSourceID < 0) {
            p.preferredDataSource = -1;
            return true;
        }
        for (int i = 0; i < p.dataSources.size(); ++i) {
            if (p.dataSources[i].dataSourceID == dataSourceID) {
                // Both fields hold the position in the list rather than the ID: asking the
                // built-in microphone for ID 3 stores 2.
                p.preferredDataSource = i;
                p.selectedDataSource = i;
                return true;
            }
        }
        setError(error, QStringLiteral("port %1 has no data source %2").arg(portUID).arg(dataSourceID));
        return false;
    }
    setError(error, QStringLiteral("no input %1").arg(portUID));
    return false;
}

// The pattern is stored on the named data source whether or not that source is the selected one,
// and selecting another source does not alter it. If the port exists but lacks the source, the
// search runs out and ends in the error at the bottom.
bool VirtualAudioDevice::setPreferredPolarPattern(const QString& portUID, int dataSourceID, const QString& pattern,
                                                  QString* error) {
    if (failing(AudioSessionCall::SetPreferredPolarPattern, error)) return false;
    std::lock_guard lock(mutex_);
    for (auto& p : inputs_) {
        if (p.UID != portUID) continue;
        for (auto& d : p.dataSources) {
            if (d.dataSourceID != dataSourceID) continue;
            if (!d.supportedPolarPatterns.contains(pattern)) {
                setError(error, QStringLiteral("polar pattern %1 not supported").arg(pattern));
                return false;
            }
            d.preferredPolarPattern = pattern;
            d.selectedPolarPattern = pattern;
            return true;
        }
    }
    setError(error, QStringLiteral("no data source %1 on %2").arg(dataSourceID).arg(portUID));
    return false;
}

bool VirtualAudioDevice::overrideOutputToSpeaker(bool speaker, QString* error) {
    if (failing(AudioSessionCall::OverrideOutputPort, error)) return false;
    std::lock_guard lock(mutex_);
    speakerOverride_ = speaker;
    return true;
}

bool VirtualAudioDevice::speakerOverride() const {
    std::lock_guard lock(mutex_);
    return speakerOverride_;
}

double VirtualAudioDevice::hardwareSampleRate() const {
    std::lock_guard lock(mutex_);
    return hwRate_;
}

// Returns the rate in force afterwards, which may differ from the one asked for. If the hardware
// supports 44100 and 48000 and runs at 48000, a request for 96000 changes nothing. The
// nearest-rate search runs only when the current rate is itself not allowed.
double VirtualAudioDevice::applyPreferredSampleRate(double preferred) {
    std::lock_guard lock(mutex_);
    if (open_) return hwRate_;  // a running stream keeps its rate
    if (rateAllowed(preferred)) {
        hwRate_ = preferred;
    } else if (!rateAllowed(hwRate_) && !supported_.isEmpty()) {
        // Nearest rate the hardware has.
        double best = 0.0;
        for (double r : supported_)
            if (rateAllowed(r) && (best == 0.0 || std::abs(r - preferred) < std::abs(best - preferred))) best = r;
        if (best > 0.0) hwRate_ = best;
    }
    return hwRate_;
}

bool VirtualAudioDevice::isInputAvailable() const {
    std::lock_guard lock(mutex_);
    return inputAvailable_ && !inputs_.isEmpty();
}

bool VirtualAudioDevice::isInputGainSettable() const {
    std::lock_guard lock(mutex_);
    return gainSettable_;
}

float VirtualAudioDevice::inputGain() const {
    std::lock_guard lock(mutex_);
    return gain_;
}

bool VirtualAudioDevice::setInputGain(float gain, QString* error) {
    if (failing(AudioSessionCall::SetInputGain, error)) return false;
    std::lock_guard lock(mutex_);
    if (!gainSettable_) {
        setError(error, QStringLiteral("input gain not settable"));
        return false;
    }
    // The negated range test also rejects NaN, which fails both comparisons.
    if (!(gain >= 0.0f && gain <= 1.0f)) {
        setError(error, QStringLiteral("input gain %1 outside 0..1").arg(double(gain)));
        return false;
    }
    gain_ = gain;
    return true;
}

bool VirtualAudioDevice::recordPermissionGranted() const {
    std::lock_guard lock(mutex_);
    return permission_;
}

bool VirtualAudioDevice::allowSessionCall(AudioSessionCall call, QString* error) { return !failing(call, error); }

// Checks everything before changing any state, so a refused open leaves the device as it was. The
// client pointer is borrowed, not owned, and must stay valid until closeStream.
bool VirtualAudioDevice::openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) {
    std::lock_guard lock(mutex_);
    if (open_) {
        setError(error, QStringLiteral("the device is in use"));
        return false;
    }
    if (failOpen_) {
        setError(error, QStringLiteral("scripted open failure"));
        return false;
    }
    if (!rateAllowed(request.sampleRate)) {
        setError(error, QStringLiteral("sample rate %1 refused").arg(request.sampleRate));
        return false;
    }
    if (request.framesPerBuffer < 1 || request.framesPerBuffer > kMaxFrames || !client) {
        setError(error, QStringLiteral("bad buffer size %1").arg(request.framesPerBuffer));
        return false;
    }
    hwRate_ = request.sampleRate;
    request_ = request;
    client_ = client;
    inChannels_ = std::clamp(request.inputChannels, 0, kAudioMaxChannels);
    outChannels_ = std::clamp(request.outputChannels, 0, kAudioMaxChannels);
    const size_t n = size_t(request.framesPerBuffer);
    // Each channel occupies a contiguous run of n samples: with 256 frames, channel 1 starts at
    // offset 256. At least one channel is allocated even for a count of zero. The loop buffer
    // starts zeroed, so the first loopback cycle delivers silence.
    inStorage_.assign(std::max(1, inChannels_) * n, 0.0f);
    outStorage_.assign(std::max(1, outChannels_) * n, 0.0f);
    loopStorage_.assign(std::max(1, outChannels_) * n, 0.0f);
    inPtrs_.assign(kAudioMaxChannels, nullptr);
    outPtrs_.assign(kAudioMaxChannels, nullptr);
    for (int c = 0; c < inChannels_; ++c) inPtrs_[c] = inStorage_.data() + c * n;
    for (int c = 0; c < outChannels_; ++c) outPtrs_[c] = outStorage_.data() + c * n;
    // Tone and WAV input restart from the beginning with each opened stream; the noise generator
    // carries on from where it was.
    sampleTime_ = 0.0;
    tonePhase_ = 0.0;
    wavPos_ = 0;
    open_ = true;
    return true;
}

bool VirtualAudioDevice::startStream(QString* error) {
    Pacing pacing;
    {
        std::lock_guard lock(mutex_);
        if (!open_) {
            setError(error, QStringLiteral("no stream"));
            return false;
        }
        if (failStart_) {
            setError(error, QStringLiteral("scripted start failure"));
            return false;
        }
        pacing = pacing_;
    }
    // Starting a running stream succeeds without creating a second thread.
    if (running_.load()) return true;
    running_.store(true);
    if (pacing != Pacing::Stepped) {
        // stopStream leaves quit_ set, so it must be cleared before the thread exists, or
        // threadMain would return at once.
        quit_.store(false);
        while (sem_trywait(&wake_) == 0) {}  // a stop's post that no thread took
        thread_ = std::thread([this] { threadMain(); });
    }
    return true;
}

// On return no cycle is running and none can begin until the next start. quit_ is set before the
// post so that the woken thread sees it. The final spin covers step() on another thread, which has
// nothing to join. Repeated calls are harmless, which the destructor and closeStream rely on.
void VirtualAudioDevice::stopStream() {
    running_.store(false);
    quit_.store(true);
    if (thread_.joinable()) {
        sem_post(&wake_);
        thread_.join();
    }
    while (inCycle_.load() != 0) std::this_thread::yield();
}

void VirtualAudioDevice::closeStream() {
    // Must come before client_ is cleared, because runCycle calls through that pointer without a
    // lock.
    stopStream();
    std::lock_guard lock(mutex_);
    open_ = false;
    client_ = nullptr;
}

bool VirtualAudioDevice::isStreamOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void VirtualAudioDevice::captureOutput(int frames) {
    captureFrames_.store(0);
    captureCapacity_ = 0;
    // Storage is made for the maximum channel count, so the capture fits whatever stream is opened
    // later. A negative frame count acts as zero, which turns capture off.
    capture_.assign(kAudioMaxChannels, std::vector<float>(size_t(std::max(0, frames)), 0.0f));
    captureCapacity_ = std::max(0, frames);
}

// Returns only the frames filled so far, so the result can be shorter than the capacity. It is
// empty for a channel out of range or before captureOutput was first called.
std::vector<float> VirtualAudioDevice::capturedOutput(int channel) const {
    if (channel < 0 || channel >= int(capture_.size())) return {};
    const int n = captureFrames_.load();
    return std::vector<float>(capture_[channel].begin(), capture_[channel].begin() + n);
}

int VirtualAudioDevice::step(int frames) {
    // Announced before running_ is tested, the reverse of stopStream, which clears running_ and
    // then reads inCycle_. Whichever comes first, either this call sees the stop and leaves, or
    // the stop sees this call and waits. Testing first would let a cycle start after stopStream
    // had returned.
    inCycle_.fetch_add(1);
    if (!running_.load() || pacing_ != Pacing::Stepped) {
        inCycle_.fetch_sub(1);
        return 0;
    }
    int done = 0;
    // With 256-frame buffers, step(1000) runs cycles of 256, 256, 256 and 232 frames. A stop
    // between cycles ends the loop early, and the smaller count is returned.
    while (done < frames && running_.load()) {
        const int n = std::min(frames - done, request_.framesPerBuffer);
        runCycle(n);
        done += n;
    }
    inCycle_.fetch_sub(1);
    return done;
}

// Takes the larger of what the minimum wake interval and the display need. A 5 ms buffer gives
// 0.02 / 0.005 = 4 per wake-up by the first rule, while one of 1024 frames at 48 kHz lasts 21.3 ms
// and gives 1. A zero, negative or NaN duration gives 1, avoiding the division.
int VirtualAudioDevice::buffersPerWake(double bufferSeconds, double displayInterval) {
    if (!(bufferSeconds > 0.0)) return 1;
    const int fast = int(std::lround(kMinWakeSeconds / bufferSeconds));
    return std::max({1, fast, displayBuffersPerWake(bufferSeconds, displayInterval)});
}

void VirtualAudioDevice::threadMain() {
    using clock = std::chrono::steady_clock;
    const bool paced = pacing_ == Pacing::RealTime;
    const int frames = request_.framesPerBuffer;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(double(frames) /
                                                                                                  request_.sampleRate));
    // Short buffers run a few back to back per wake-up: the callback still sees every buffer of
    // the size asked for, in order, and the thread wakes as often as the display reads them
    // rather than 200 times a second for a 5 ms buffer (no sound card's clock is behind these).
    const int perWake = buffersPerWake(std::chrono::duration<double>(period).count(), request_.displayInterval);
    auto next = clock::now();
    while (!quit_.load(std::memory_order_relaxed)) {
        for (int i = 0; i < perWake && !quit_.load(std::memory_order_relaxed); ++i) runCycle(frames);
        if (paced) {
            // Advances from the previous deadline rather than from now, so the time spent in
            // cycles does not slow the long-run rate. Once the deadline lags by more than four
            // wake-ups' worth (80 ms for 5 ms buffers run four at a time), it is moved to now and
            // the missed cycles are dropped.
            next += period * perWake;
            const auto now = clock::now();
            // Fell far behind: do not catch up in a burst.
            if (next < now - period * (4 * perWake)) next = now;
            // The steady clock is the monotonic one.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
            const timespec until{time_t(ns / 1000000000), long(ns % 1000000000)};
            // The deadline is absolute, so retrying after a signal does not lengthen the wait. A
            // timeout or a post from stopStream ends it, and the outer loop then tests quit_
            // again.
            while (!quit_.load(std::memory_order_relaxed) && sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 &&
                   errno == EINTR) {}
        }
    }
}

// Silence and tone write channel 0 and fall through to the copy at the end; the other sources fill
// each channel themselves and return early.
void VirtualAudioDevice::fillInput(int frames) {
    const Source src = source_.load(std::memory_order_relaxed);
    const double rate = request_.sampleRate;
    if (inChannels_ == 0) return;
    float* first = inPtrs_[0];
    switch (src) {
    case Source::Silence:
        std::memset(first, 0, sizeof(float) * size_t(frames));
        break;
    case Source::Tone: {
        // A rotating phasor started from the buffer's phase: two sines a buffer rather than one
        // a sample (a sound card's cycle of 5 ms is mostly this otherwise); over one buffer it
        // drifts from the sine by far less than a float's step.
        const double inc = toneFrequency_.load(std::memory_order_relaxed) / rate;
        const double amp = toneAmplitude_.load(std::memory_order_relaxed);
        // tonePhase_ counts cycles in the range 0 to 1, not radians.
        const double start = 2.0 * std::numbers::pi * tonePhase_;
        const double step = 2.0 * std::numbers::pi * inc;
        double re = std::cos(start), im = std::sin(start);
        const double stepRe = std::cos(step), stepIm = std::sin(step);
        for (int i = 0; i < frames; ++i) {
            first[i] = float(amp * im);
            // Rotates the point by one sample's angle. The new real part waits in a temporary
            // because the imaginary part still needs the old one.
            const double nextRe = re * stepRe - im * stepIm;
            im = re * stepIm + im * stepRe;
            re = nextRe;
        }
        // Keeps only the fraction of a cycle, so the next buffer continues the wave without a
        // click and the phase never grows large. A 1000 Hz tone at 48 kHz advances 256/48 = 5.333
        // cycles in 256 frames, leaving 0.333 when started from zero.
        double ph = tonePhase_ + inc * frames;
        ph -= std::floor(ph);
        tonePhase_ = ph;
        break;
    }
    case Source::Noise: {
        const double amp = noiseAmplitude_.load(std::memory_order_relaxed);
        for (int c = 0; c < inChannels_; ++c) {
            float* d = inPtrs_[c];
            for (int i = 0; i < frames; ++i) {
                // A 32-bit xorshift generator. Its state must never be zero, as it would stay
                // there; from a nonzero seed it cannot reach zero. All channels draw from the one
                // sequence, so each gets different samples.
                uint32_t x = noiseState_;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                noiseState_ = x;
                const double u = double(x) / 2147483648.0 - 1.0;
                // Maps the 32-bit value to between -1 and 1. The clamp matters at high levels: at
                // 0 dBFS the amplitude is about 1.22, so the largest values are cut at full scale.
                d[i] = float(std::clamp(u * amp, -1.0, 1.0));
            }
        }
        return;
    }
    case Source::WavFile: {
        // Length in frames, not samples. Each stream frame consumes one file frame with no rate
        // conversion here. A stereo file feeding four inputs repeats as channels 0, 1, 0, 1, and
        // an empty one gives silence.
        const size_t total = wavChannels_ > 0 ? wav_.size() / size_t(wavChannels_) : 0;
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < inChannels_; ++c)
                inPtrs_[c][i] = total ? wav_[wavPos_ * size_t(wavChannels_) + size_t(c % wavChannels_)] : 0.0f;
            if (total && ++wavPos_ >= total) wavPos_ = 0;
        }
        return;
    }
    case Source::Loopback: {
        const float g = float(loopbackGain_.load(std::memory_order_relaxed));
        const size_t n = size_t(request_.framesPerBuffer);
        for (int c = 0; c < inChannels_; ++c) {
            float* d = inPtrs_[c];
            if (outChannels_ == 0) {
                std::memset(d, 0, sizeof(float) * size_t(frames));
                continue;
            }
            // Channels sit framesPerBuffer apart even when this cycle is shorter. With more inputs
            // than outputs, the outputs repeat in turn.
            const float* s = loopStorage_.data() + size_t(c % outChannels_) * n;
            for (int i = 0; i < frames; ++i) d[i] = s[i] * g;
        }
        return;
    }
    }
    // Copies the single generated channel to the remaining inputs.
    for (int c = 1; c < inChannels_; ++c) std::memcpy(inPtrs_[c], first, sizeof(float) * size_t(frames));
}

void VirtualAudioDevice::runCycle(int frames) {
    fillInput(frames);
    // An attached emulated accessory sits ahead of the input: its range and gain steps change
    // the level that arrives, as the hardware's would.
    for (int c = 0; c < inChannels_ && c < 2; ++c) {
        const float g = accessoryInputGain(c);
        if (g == 1.0f) continue;
        float* d = inPtrs_[c];
        for (int i = 0; i < frames; ++i) d[i] *= g;
    }
    // sampleTime_ is the position of this buffer's first frame, so it advances only after the
    // call. The output buffers are not cleared beforehand; whatever the client leaves unwritten
    // still holds the previous cycle's samples.
    client_->deviceCycle(inPtrs_.data(), inChannels_, outPtrs_.data(), outChannels_, frames, sampleTime_);
    sampleTime_ += frames;
    const size_t n = size_t(request_.framesPerBuffer);
    for (int c = 0; c < outChannels_; ++c) {
        float* loop = loopStorage_.data() + size_t(c) * n;
        std::memcpy(loop, outPtrs_[c], sizeof(float) * size_t(frames));
        // After a short cycle, as the last one of a step() can be, the rest is zeroed so that a
        // longer cycle next does not loop back stale samples.
        if (size_t(frames) < n) std::memset(loop + frames, 0, sizeof(float) * (n - size_t(frames)));
    }
    if (captureCapacity_ > 0) {
        const int at = captureFrames_.load(std::memory_order_relaxed);
        // Trims the buffer that crosses the end of the capture: with room for 1000 frames and
        // buffers of 256, the fourth contributes 232 and later ones nothing.
        const int take = std::min(frames, captureCapacity_ - at);
        if (take > 0) {
            for (int c = 0; c < outChannels_; ++c)
                std::memcpy(capture_[c].data() + at, outPtrs_[c], sizeof(float) * size_t(take));
            // Stored after the samples are copied, so capturedOutput does not count frames that
            // are still being written.
            captureFrames_.store(at + take);
        }
    }
    // These totals run over the device's lifetime; opening or starting a stream does not reset
    // them.
    framesProcessed_.fetch_add(frames, std::memory_order_relaxed);
    cycles_.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace platform
