#include "platform/audio/AudioDevice.h"

#include "platform/Log.h"
#include "platform/ProgramOptions.h"
#include "platform/audio/PortAudioDevice.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace platform {

namespace {
std::shared_ptr<AudioDevice>& slot() {
    static std::shared_ptr<AudioDevice> device;
    return device;
}
}  // namespace

std::shared_ptr<AudioDevice> currentAudioDeviceShared() {
    auto& d = slot();
    if (!d) d = std::make_shared<VirtualAudioDevice>();
    return d;
}

AudioDevice& currentAudioDevice() { return *currentAudioDeviceShared(); }

void setCurrentAudioDevice(std::shared_ptr<AudioDevice> device) { slot() = std::move(device); }

bool selectAudioDevice(const QString& option) {
    const QString value = option.trimmed();
    if (value.compare(QLatin1String("virtual"), Qt::CaseInsensitive) == 0 ||
        value.startsWith(QLatin1String("virtual:"), Qt::CaseInsensitive)) {
        QString error;
        auto dev = VirtualAudioDevice::fromSpec(value.mid(8), &error);
        if (!dev) {
            logf("audio: %s; using the silent virtual device", qPrintable(error));
            setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
            return false;
        }
        setCurrentAudioDevice(dev);
        return true;
    }
    const bool byName = !value.isEmpty() && value.compare(QLatin1String("default"), Qt::CaseInsensitive) != 0;
    QString error;
    auto dev = PortAudioDevice::create(byName ? value : QString(), &error);
    if (!dev) {
        logf("audio: %s; using the virtual device", qPrintable(error));
        setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
        return !byName;
    }
    setCurrentAudioDevice(dev);
    return true;
}

void selectAudioDeviceFromOptions() { selectAudioDevice(ProgramOptions::current().audio); }

}  // namespace platform
