/*
 * Runs sound hardware through PortAudio: picks one input and one output from the library's device
 * list and feeds the stream's buffers to a client. create() takes a share in the library and
 * resolve() makes the choice, which openStream() then uses; from there process() calls the client
 * for each buffer. A watch on /dev/snd reports devices that come and go. The list can be read
 * again only with no stream open, so a change during a stream is announced from the kernel's card
 * list and the full refresh waits for closeStream().
 */
#include "platform/audio/PortAudioDevice.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>

#include <QDir>
#include <QFileSystemWatcher>

#include "platform/Log.h"
#include "platform/audio/AlsaCards.h"
#include "platform/audio/AudioSession.h"

namespace platform {

namespace {

// PortAudio is initialised once per process while a device object exists; its device list is
// read at initialisation, so a list change needs a fresh initialisation.
int gPaUsers = 0;

// Swallows the messages; ALSA would otherwise print them to standard error.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// The count goes up only on success, so a failed call must not be paired with paRelease().
bool paAcquire(QString* error) {
    if (gPaUsers == 0) {
        // ALSA reports every plug-in it cannot open while PortAudio probes; the probe's
        // result is what counts.
        snd_lib_error_set_handler(quietAlsa);
        const PaError e = Pa_Initialize();
        if (e != paNoError) {
            if (error) *error = QString::fromUtf8(Pa_GetErrorText(e));
            return false;
        }
    }
    ++gPaUsers;
    return true;
}

void paRelease() {
    // The last user shuts the library down. The first test keeps an unmatched release from taking
    // the count below zero.
    if (gPaUsers > 0 && --gPaUsers == 0) Pa_Terminate();
}

// PortAudio takes a plain function, so the object travels as the user data that openStream()
// passed in.
int paCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
               PaStreamCallbackFlags, void* userData) {
    return static_cast<PortAudioDevice*>(userData)->process(input, output, frames);
}

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

std::shared_ptr<PortAudioDevice> PortAudioDevice::create(const QString& name, QString* error) {
    if (!paAcquire(error)) return nullptr;
    std::shared_ptr<PortAudioDevice> dev(new PortAudioDevice());
    dev->requestedName_ = name;
    if (!dev->resolve(error)) return nullptr;  // the destructor releases PortAudio
    // Records what is present now. deviceListMayHaveChanged() compares against these two lists to
    // tell an arrival from a removal.
    for (const auto& d : dev->enumerate()) dev->knownUIDs_ << uidOf(d);
    for (const AlsaCard& c : AlsaCard::read()) dev->knownCards_ << c.id;
    const double preferred = dev->input_.index >= 0 ? dev->input_.defaultRate : dev->output_.defaultRate;
    // 48000 Hz wins when the chosen devices accept it together. Otherwise the input's default rate
    // is taken, or the output's when there is no input: a microphone that only does 44100 gives
    // 44100.
    dev->rate_ = dev->rateSupported(48000.0) ? 48000.0 : (preferred > 0.0 ? preferred : 48000.0);
    if (QDir(QStringLiteral("/dev/snd")).exists()) {
        dev->watcher_ = std::make_unique<QFileSystemWatcher>(QStringList{QStringLiteral("/dev/snd")});
        // A raw pointer, because a shared one held by the watcher, which the device owns, would
        // keep the device alive for good. The destructor drops the watcher first, so the pointer
        // does not outlive the object.
        PortAudioDevice* raw = dev.get();
        QObject::connect(dev->watcher_.get(), &QFileSystemWatcher::directoryChanged,
                         [raw](const QString&) { raw->deviceListMayHaveChanged(); });
    }
    return dev;
}

QStringList PortAudioDevice::deviceLines() {
    QStringList lines;
    QString error;
    if (!paAcquire(&error)) return lines;
    {
        // The probe is built without create(), so it selects no devices and has no default input.
        // A plug-in input is therefore listed without being taken for the built-in microphone.
        PortAudioDevice probe;
        // Starting from no users the count runs 1, 2, 1, 0: the acquire, this line, the probe's
        // destructor at the end of the inner block, and the final release.
        ++gPaUsers;  // released by the probe's destructor
        for (const auto& d : probe.enumerate()) {
            if (d.maxIn > 0) {
                const auto p = probe.inputPort(d);
                lines << QStringLiteral("  input  \"%1\" (%2, %3 ch) %4")
                             .arg(p.portName, p.portType)
                             .arg(p.channels)
                             .arg(p.UID);
            }
            // Tested separately from the input, so a device that does both gets two lines.
            if (d.maxOut > 0) {
                const auto p = probe.outputPort(d);
                lines << QStringLiteral("  output \"%1\" (%2, %3 ch) %4")
                             .arg(p.portName, p.portType)
                             .arg(p.channels)
                             .arg(p.UID);
            }
        }
    }
    paRelease();
    return lines;
}

PortAudioDevice::~PortAudioDevice() {
    // The order matters: first no more change signals, then the stream closed while the library is
    // still up, then the share in the library given back.
    watcher_.reset();
    closeStream();
    paRelease();
}

QString PortAudioDevice::uidOf(const DeviceInfo& d) { return d.facts.uid; }

// Describes the devices from the list PortAudio read when it was initialised. The stored index is
// valid only until the library is initialised again.
QList<PortAudioDevice::DeviceInfo> PortAudioDevice::enumerate() const {
    QList<DeviceInfo> all;
    const QList<AlsaCard> cards = AlsaCard::read();
    const int n = Pa_GetDeviceCount();
    for (int i = 0; i < n; ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) continue;
        DeviceInfo d;
        d.index = i;
        d.name = QString::fromUtf8(info->name);
        const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
        d.hostApi = api ? QString::fromUtf8(api->name) : QString();
        d.maxIn = info->maxInputChannels;
        d.maxOut = info->maxOutputChannels;
        d.defaultRate = info->defaultSampleRate;
        int card = -1, pcm = -1;
        QString pcmName;
        // Only names that parse as an ALSA hardware device give a card and device number; the rest
        // are treated as plug-ins.
        if (d.hostApi == QLatin1String("ALSA") && parseAlsaHardwareName(d.name, &card, &pcm, &pcmName)) {
            d.hardware = true;
            d.card = card;
            AlsaCard c;
            c.index = card;
            // Fallback for a card that the system's list does not have: its number serves as the
            // id, and the text before the first colon as the name, so "USB Audio: Capture
            // (hw:1,0)" gives "USB Audio". A match in the list replaces all of it.
            c.id = QString::number(card);
            c.name = d.name.section(QLatin1Char(':'), 0, 0).trimmed();
            for (const AlsaCard& known : cards)
                if (known.index == card) c = known;
            // Direction and channel count are only placeholders here, as one device may serve both
            // ways. inputPort() and outputPort() fill them in on a copy.
            d.facts = c.soundDevice(pcm, pcmName, SoundDevice::Direction::Input, 0);
        } else {
            // A plug-in device: only its name tells what it is.
            d.facts.uid = d.hostApi + QLatin1Char(':') + d.name;
            d.facts.description = d.name;
            if (d.name.contains(QLatin1String("usb"), Qt::CaseInsensitive)) d.facts.bus = QStringLiteral("usb");
        }
        all << d;
    }
    // As soon as one hardware device is found the plug-ins are left out, since they lead to the
    // same cards under other names. Positions in the result then differ from PortAudio's, so
    // d.index has to be used for its calls.
    const bool anyHardware = std::any_of(all.begin(), all.end(), [](const DeviceInfo& d) { return d.hardware; });
    if (!anyHardware) return all;
    QList<DeviceInfo> hardware;
    for (const auto& d : all)
        if (d.hardware) hardware << d;
    return hardware;
}

// Returns a pointer into the caller's list, which must outlive it.
const PortAudioDevice::DeviceInfo* PortAudioDevice::findByUID(const QList<DeviceInfo>& list, const QString& uid) const {
    for (const auto& d : list)
        if (uidOf(d) == uid) return &d;
    return nullptr;
}

// Chooses the devices in rising order of say: PortAudio's defaults and then the first usable
// device fill what the requested name left open, and the preferred input and speaker override
// replace the result. An index below zero means nothing is chosen yet.
bool PortAudioDevice::resolve(QString* error) {
    const auto list = enumerate();
    input_ = DeviceInfo{};
    output_ = DeviceInfo{};
    const int defIn = Pa_GetDefaultInputDevice();
    const int defOut = Pa_GetDefaultOutputDevice();
    // Done before the name search, because inputPort() compares with this UID when it builds the
    // port names matched there.
    for (const auto& d : list)
        if (d.index == defIn) defaultInputUID_ = uidOf(d);
    if (!requestedName_.isEmpty()) {
        const DeviceInfo* found = nullptr;
        // There is no break, so when several devices match exactly the last one is taken.
        for (const auto& d : list)
            if (d.name == requestedName_ || d.facts.uid == requestedName_ ||
                (d.maxIn > 0 && inputPort(d).portName.trimmed() == requestedName_.trimmed()) ||
                (d.maxOut > 0 && outputPort(d).portName.trimmed() == requestedName_.trimmed()))
                found = &d;
        // Only without an exact match does part of a name count, ignoring case, and here the first
        // device found is taken.
        if (!found)
            for (const auto& d : list)
                if (d.name.contains(requestedName_, Qt::CaseInsensitive)) {
                    found = &d;
                    break;
                }
        if (!found) {
            setError(error, QStringLiteral("no audio device named \"%1\"").arg(requestedName_));
            return false;
        }
        // A device that works one way only fills that side: naming a USB microphone leaves the
        // output to the defaults below.
        if (found->maxIn > 0) input_ = *found;
        if (found->maxOut > 0) output_ = *found;
    }
    for (const auto& d : list) {
        if (input_.index < 0 && d.index == defIn && d.maxIn > 0) input_ = d;
        if (output_.index < 0 && d.index == defOut && d.maxOut > 0) output_ = d;
    }
    // PortAudio's default is ALSA's "default" plug-in, which the list leaves out for the
    // hardware devices: the first card with an input, and with an output, stands in.
    for (const auto& d : list) {
        if (input_.index < 0 && d.maxIn > 0) input_ = d;
        if (output_.index < 0 && d.maxOut > 0) output_ = d;
    }
    // Needed when PortAudio's own default was filtered out of the list; the input chosen so far
    // then counts as the default.
    if (defaultInputUID_.isEmpty() && input_.index >= 0) defaultInputUID_ = uidOf(input_);
    // The preferred input beats both the name and the defaults. When it is absent the earlier
    // choice stands, and the UID is kept, so the device is picked again once it returns.
    if (!preferredUID_.isEmpty())
        if (const auto* p = findByUID(list, preferredUID_); p && p->maxIn > 0) input_ = *p;
    // Takes effect only if PortAudio's default output is in the list; otherwise the output chosen
    // above remains.
    if (speakerOverride_)
        for (const auto& d : list)
            if (d.index == defOut && d.maxOut > 0) output_ = d;
    // One direction is enough, so a machine with only a microphone or only speakers still gets a
    // device.
    if (input_.index < 0 && output_.index < 0) {
        setError(error, QStringLiteral("no audio input or output device"));
        return false;
    }
    return true;
}

QString PortAudioDevice::name() const { return requestedName_.isEmpty() ? QStringLiteral("default") : requestedName_; }

AudioPortDescription PortAudioDevice::inputPort(const DeviceInfo& d) const {
    SoundDevice f = d.facts;
    f.direction = SoundDevice::Direction::Input;
    // Plug-ins can report far more channels than the fixed arrays hold, so the count is capped
    // here as it is in openStream().
    f.channels = std::min(d.maxIn, kAudioMaxChannels);
    // A plug-in device that is the system's default input stands for the built-in microphone.
    if (!d.hardware && f.bus.isEmpty() && uidOf(d) == defaultInputUID_) f.formFactor = QStringLiteral("internal");
    return f.port();
}

AudioPortDescription PortAudioDevice::outputPort(const DeviceInfo& d) const {
    SoundDevice f = d.facts;
    f.direction = SoundDevice::Direction::Output;
    f.channels = std::min(d.maxOut, kAudioMaxChannels);
    // An output plug-in that is not marked as USB counts as built in, whether or not it is the
    // default.
    if (!d.hardware && f.bus.isEmpty()) f.formFactor = QStringLiteral("internal");
    return f.port();
}

// A side without a device leaves its list empty, and callers have to check that before taking the
// first port.
AudioRouteDescription PortAudioDevice::currentRoute() const {
    AudioRouteDescription r;
    if (input_.index >= 0) r.inputs << inputPort(input_);
    if (output_.index >= 0) r.outputs << outputPort(output_);
    return r;
}

// Shows the list as PortAudio last read it; a card plugged in during an open stream appears after
// the refresh.
QList<AudioPortDescription> PortAudioDevice::availableInputs() const {
    QList<AudioPortDescription> ports;
    for (const auto& d : enumerate())
        if (d.maxIn > 0) ports << inputPort(d);
    return ports;
}

bool PortAudioDevice::setPreferredInput(const QString& uid, QString* error) {
    // An empty UID clears the preference. Any other must be in the list, though this does not look
    // at its direction: resolve() passes over a device without input channels.
    if (!uid.isEmpty() && !findByUID(enumerate(), uid)) {
        setError(error, QStringLiteral("no input %1").arg(uid));
        return false;
    }
    preferredUID_ = uid;
    if (!stream_) resolve(nullptr);  // a running stream keeps its device until it is rebuilt
    return true;
}

bool PortAudioDevice::setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) {
    // A negative id asks for no particular source, which is already the case, so it succeeds.
    if (dataSourceID < 0) return true;
    setError(error, QStringLiteral("port %1 has no data sources").arg(portUID));
    return false;
}

bool PortAudioDevice::setPreferredPolarPattern(const QString& portUID, int, const QString&, QString* error) {
    setError(error, QStringLiteral("port %1 has no data sources").arg(portUID));
    return false;
}

bool PortAudioDevice::overrideOutputToSpeaker(bool speaker, QString* error) {
    // Stored even while a stream is open, when nothing is re-chosen; the next resolve() applies
    // it.
    speakerOverride_ = speaker;
    if (!stream_ && !resolve(error)) return false;
    return true;
}

// Asks about both directions at once, as they share one stream and one clock: a rate that only the
// input can do is refused when an output is chosen too.
bool PortAudioDevice::rateSupported(double rate) const {
    PaStreamParameters in{}, out{};
    PaStreamParameters* pin = nullptr;
    PaStreamParameters* pout = nullptr;
    if (input_.index >= 0) {
        in.device = input_.index;
        in.channelCount = std::min(input_.maxIn, kAudioMaxChannels);
        in.sampleFormat = paFloat32 | paNonInterleaved;
        pin = &in;
    }
    if (output_.index >= 0) {
        out.device = output_.index;
        out.channelCount = std::min(output_.maxOut, kAudioMaxChannels);
        out.sampleFormat = paFloat32 | paNonInterleaved;
        pout = &out;
    }
    return Pa_IsFormatSupported(pin, pout, rate) == paFormatIsSupported;
}

// Returns the rate in force, not the one asked for. With a stream open at 48000, a wish for 44100
// returns 48000.
double PortAudioDevice::applyPreferredSampleRate(double preferred) {
    if (!stream_ && preferred > 0.0 && rateSupported(preferred)) rate_ = preferred;
    return rate_;
}

bool PortAudioDevice::isInputAvailable() const { return input_.index >= 0; }

float PortAudioDevice::inputGain() const { return 1.0f; }

bool PortAudioDevice::setInputGain(float, QString* error) {
    setError(error, QStringLiteral("the input gain of this device is the user's mixer setting"));
    return false;
}

bool PortAudioDevice::openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) {
    if (stream_) {
        setError(error, QStringLiteral("the device is in use"));
        return false;
    }
    // The upper limit matches the frame cap that process() applies when it substitutes silent
    // input.
    if (!client || request.framesPerBuffer < 1 || request.framesPerBuffer > 4096) {
        setError(error, QStringLiteral("bad stream request"));
        return false;
    }
    PaStreamParameters in{}, out{};
    // Opens no more channels than the device has: a request for 2 on a mono microphone opens 1.
    // The client learns the real number from each deviceCycle() call.
    inChannels_ = input_.index >= 0 ? std::clamp(request.inputChannels, 0, std::min(input_.maxIn, kAudioMaxChannels))
                                    : 0;
    outChannels_ = output_.index >= 0
                       ? std::clamp(request.outputChannels, 0, std::min(output_.maxOut, kAudioMaxChannels))
                       : 0;
    if (inChannels_ > 0) {
        in.device = input_.index;
        in.channelCount = inChannels_;
        // Float samples with one pointer per channel, the layout that process() hands on without
        // copying.
        in.sampleFormat = paFloat32 | paNonInterleaved;
        in.suggestedLatency = Pa_GetDeviceInfo(input_.index)->defaultLowInputLatency;
    }
    if (outChannels_ > 0) {
        out.device = output_.index;
        out.channelCount = outChannels_;
        out.sampleFormat = paFloat32 | paNonInterleaved;
        out.suggestedLatency = Pa_GetDeviceInfo(output_.index)->defaultLowOutputLatency;
    }
    if (inChannels_ == 0 && outChannels_ == 0) {
        setError(error, QStringLiteral("no channels to open"));
        return false;
    }
    // Asked before opening so that the refusal carries a text naming the sample rate, which
    // AudioUnit::initialize() looks for to choose its error code.
    if (Pa_IsFormatSupported(inChannels_ ? &in : nullptr, outChannels_ ? &out : nullptr, request.sampleRate) !=
        paFormatIsSupported) {
        setError(error, QStringLiteral("sample rate %1 not supported").arg(request.sampleRate));
        return false;
    }
    // process() uses client_ without a null test, so it is set before a stream exists and cleared
    // only when opening fails or the stream has been closed.
    client_ = client;
    sampleTime_ = 0.0;
    PaStream* s = nullptr;
    const PaError e = Pa_OpenStream(&s, inChannels_ ? &in : nullptr, outChannels_ ? &out : nullptr, request.sampleRate,
                                    unsigned(request.framesPerBuffer), paNoFlag, paCallback, this);
    if (e != paNoError) {
        client_ = nullptr;
        setError(error, QString::fromUtf8(Pa_GetErrorText(e)));
        return false;
    }
    stream_ = s;
    // The open stream settles the rate, replacing whatever was preferred before.
    rate_ = request.sampleRate;
    return true;
}

bool PortAudioDevice::startStream(QString* error) {
    if (!stream_) {
        setError(error, QStringLiteral("no stream"));
        return false;
    }
    // Starting an active stream again counts as success, where Pa_StartStream would return an
    // error.
    if (Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1) return true;
    const PaError e = Pa_StartStream(static_cast<PaStream*>(stream_));
    if (e != paNoError) {
        setError(error, QString::fromUtf8(Pa_GetErrorText(e)));
        return false;
    }
    return true;
}

void PortAudioDevice::stopStream() {
    // Pa_StopStream returns after the callback in progress has returned.
    if (stream_ && Pa_IsStreamStopped(static_cast<PaStream*>(stream_)) == 0)
        Pa_StopStream(static_cast<PaStream*>(stream_));
}

void PortAudioDevice::closeStream() {
    if (!stream_) return;
    // Waits for the running callback, so that neither the stream nor client_ disappears while
    // process() is using it.
    stopStream();
    Pa_CloseStream(static_cast<PaStream*>(stream_));
    // Cleared before the postponed refresh below, which would otherwise take the path for an open
    // stream and only mark itself pending again.
    stream_ = nullptr;
    client_ = nullptr;
    if (listChangePending_) deviceListMayHaveChanged();
}

// Runs on PortAudio's audio thread, once per buffer.
int PortAudioDevice::process(const void* input, void* output, unsigned long frames) {
    const float* const* in = static_cast<const float* const*>(input);
    // PortAudio may pass no input even though input channels are open. Every channel then points
    // at the same silent block, so the client still gets the channel count it expects.
    if (!in && inChannels_ > 0) {
        for (int c = 0; c < inChannels_; ++c) silentInputs_[c] = silence_;
        in = silentInputs_;
        frames = std::min<unsigned long>(frames, 4096);
    }
    float* const* out = static_cast<float* const*>(output);
    // A missing side is passed with a count of 0, which keeps the client from touching its null
    // pointer.
    client_->deviceCycle(in, in ? inChannels_ : 0, out, out ? outChannels_ : 0, int(frames), sampleTime_);
    // Counts frames since the stream was opened: buffers of 480 are stamped 0, 480, 960. Stopping
    // and starting does not reset it; openStream() does.
    sampleTime_ += double(frames);
    return paContinue;
}

void PortAudioDevice::deviceListMayHaveChanged() {
    if (stream_) {
        // PortAudio cannot re-read its list under an open stream; the kernel's card list tells
        // at once whether a card came or went, and the list is read again when it closes.
        listChangePending_ = true;
        QStringList now;
        for (const AlsaCard& c : AlsaCard::read()) now << c.id;
        const bool removed = std::any_of(knownCards_.begin(), knownCards_.end(),
                                         [&](const QString& id) { return !now.contains(id); });
        const bool added = std::any_of(now.begin(), now.end(),
                                       [&](const QString& id) { return !knownCards_.contains(id); });
        // Brought up to date so that the next directory event reports only what changed after this
        // one.
        knownCards_ = now;
        const auto route = currentRoute();
        // When one card went and another came between two events, only the removal is posted,
        // since it may concern the device in use.
        if (removed)
            AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonOldDeviceUnavailable, route);
        else if (added)
            AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonNewDeviceAvailable, route);
        return;
    }
    listChangePending_ = false;
    // Taken before resolve() replaces the devices, so that listeners are told the route that was
    // in use before the change.
    const auto previous = currentRoute();
    // A fresh initialisation reads the current device list.
    Pa_Terminate();
    // Terminating and initialising balance each other, so gPaUsers stays as it is.
    if (Pa_Initialize() != paNoError) {
        logf("audio: PortAudio re-initialisation failed");
        return;
    }
    QList<QString> now;
    for (const auto& d : enumerate()) now << uidOf(d);
    const bool added = std::any_of(now.begin(), now.end(), [&](const QString& u) { return !knownUIDs_.contains(u); });
    const bool removed = std::any_of(knownUIDs_.begin(), knownUIDs_.end(),
                                     [&](const QString& u) { return !now.contains(u); });
    knownUIDs_ = now;
    knownCards_.clear();
    for (const AlsaCard& c : AlsaCard::read()) knownCards_ << c.id;
    // The old indexes mean nothing in the new list, so the devices are chosen again before anyone
    // is told of the change.
    resolve(nullptr);
    if (removed)
        AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonOldDeviceUnavailable, previous);
    else if (added)
        AudioSession::sharedInstance().postRouteChange(AudioSessionRouteChangeReasonNewDeviceAvailable, previous);
}

}  // namespace platform
