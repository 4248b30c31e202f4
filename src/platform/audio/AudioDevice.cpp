/*
 * Picks the audio backend for the process and keeps it in one shared slot that the rest of the
 * program reads through currentAudioDevice(). Selection parses the option text, then tries the
 * virtual device if named, the sound server next and PortAudio last. A request that cannot be met
 * ends with a virtual device in the slot, so later calls still have a device to work on.
 */
#include "platform/audio/AudioDevice.h"

#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/ProgramOptions.h"
#include "platform/audio/PortAudioDevice.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace platform {

// With 0.02 s buffers and a 0.1 s display interval, 0.8 * 0.1 / 0.02 gives 4 buffers per wake-up.
// At a 1/60 s interval the quotient is about 0.67, which floors to 0 and is raised to 1.
int displayBuffersPerWake(double bufferSeconds, double displayInterval) {
    // The negated comparisons also catch NaN, which would pass a plain "<= 0" test.
    if (!(bufferSeconds > 0.0) || !(displayInterval > 0.0)) return 1;
    // Never one more than fits.
    return std::max(1, int(std::floor(kDisplayWakeShare * displayInterval / bufferSeconds + 1e-9)));
}

namespace {
// A function-local static is built on first use, so the slot works even when called during static
// initialisation.
std::shared_ptr<AudioDevice>& slot() {
    static std::shared_ptr<AudioDevice> device;
    return device;
}

// Returns false in every case so that callers can report, fall back and leave in one return
// statement.
bool fail(QString* error, const QString& text) {
    logf("audio: %s; using the silent virtual device", qPrintable(text));
    if (error) *error = text;
    setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
    return false;
}

QString portLine(const SoundDevice& d) {
    const AudioPortDescription p = d.port();
    return QStringLiteral("  %1 \"%2\" (%3, %4 ch) %5")
        .arg(d.direction == SoundDevice::Direction::Input ? QStringLiteral("input ") : QStringLiteral("output"),
             p.portName, p.portType)
        .arg(p.channels)
        .arg(p.UID);
}
}  // namespace

std::shared_ptr<AudioDevice> currentAudioDeviceShared() {
    auto& d = slot();
    // Assigning through the reference fills the slot itself, so later calls get the same device.
    if (!d) d = std::make_shared<VirtualAudioDevice>();
    return d;
}

// The slot keeps the object alive, so the reference must not be held across
// setCurrentAudioDevice().
AudioDevice& currentAudioDevice() { return *currentAudioDeviceShared(); }

void setCurrentAudioDevice(std::shared_ptr<AudioDevice> device) { slot() = std::move(device); }

bool selectAudioDevice(const QString& option, QString* error) {
    const QString value = option.trimmed();
    if (value.compare(QLatin1String("virtual"), Qt::CaseInsensitive) == 0 ||
        value.startsWith(QLatin1String("virtual:"), Qt::CaseInsensitive)) {
        QString why;
        // "virtual:" is eight characters long; for plain "virtual" nothing is left and fromSpec
        // gets no spec text.
        auto dev = VirtualAudioDevice::fromSpec(value.mid(8), &why);
        if (!dev) return fail(error, why);
        setCurrentAudioDevice(dev);
        return true;
    }
    const bool byName = !value.isEmpty() && value.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0;
    QString why;
    if (auto server = PulseAudioDevice::create(QString(), &why)) {
        // With a sound server the cards are its own: a name is one of the server's devices.
        if (byName && !server->pinDevice(value))
            return fail(error, QStringLiteral("no audio device named \"%1\"").arg(value));
        setCurrentAudioDevice(server);
        return true;
    }
    auto dev = PortAudioDevice::create(byName ? value : QString(), &why);
    if (!dev) {
        // Only a name asked for explicitly counts as a failure. With the default choice, having no
        // sound card is a normal case and still returns true.
        if (byName) return fail(error, QStringLiteral("no audio device named \"%1\"").arg(value));
        logf("audio: %s; using the virtual device", qPrintable(why));
        setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
        return true;
    }
    setCurrentAudioDevice(dev);
    return true;
}

bool selectAudioDeviceFromOptions(QString* error) { return selectAudioDevice(ProgramOptions::current().audio, error); }

// Opens a server connection of its own for the listing and leaves the selected device untouched.
QStringList audioDeviceList() {
    QStringList lines;
    QString why;
    if (auto server = PulseAudioDevice::create(QString(), &why)) {
        lines << QStringLiteral("Sound server (default input %1, default output %2):")
                     .arg(server->defaultSourceName(), server->defaultSinkName());
        for (const SoundDevice& d : server->sources()) lines << portLine(d);
        for (const SoundDevice& d : server->sinks()) lines << portLine(d);
    } else {
        lines << QStringLiteral("Sound cards:");
        const QStringList cards = PortAudioDevice::deviceLines();
        if (cards.isEmpty()) lines << QStringLiteral("  (none)");
        lines << cards;
    }
    lines << QStringLiteral(
        "Virtual device: virtual:sine=HZ,dbfs=DB | virtual:noise=DB | virtual:wav=FILE | "
        "virtual:silence | virtual:loopback");
    return lines;
}

}  // namespace platform
