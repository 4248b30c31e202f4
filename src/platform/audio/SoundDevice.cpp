#include "platform/audio/SoundDevice.h"

namespace platform {

QString SoundDevice::portName() const {
    // The route's maker-microphone rules compare the product name exactly.
    if (bus.compare(QLatin1String("usb"), Qt::CaseInsensitive) == 0 && !productName.trimmed().isEmpty())
        return productName;
    if (!description.isEmpty()) return description;
    return !productName.isEmpty() ? productName : uid;
}

QString SoundDevice::portType() const {
    const QString b = bus.toLower();
    const QString f = formFactor.toLower();
    const bool input = direction == Direction::Input;
    if (b == QLatin1String("usb")) return kAudioPortUSBAudio;
    if (b == QLatin1String("bluetooth")) return input ? kAudioPortBluetoothHFP : kAudioPortBluetoothA2DP;
    if (input) {
        if (isMonitor) return kAudioPortLineIn;
        if (f == QLatin1String("internal")) return kAudioPortBuiltInMic;
        if (f == QLatin1String("headset") || f == QLatin1String("handset") || f == QLatin1String("microphone"))
            return kAudioPortHeadsetMic;
        if (f == QLatin1String("webcam")) return kAudioPortUSBAudio;
        switch (activePortKind) {
            case PortKind::InternalMic: return kAudioPortBuiltInMic;
            case PortKind::Mic:
            case PortKind::Headset: return kAudioPortHeadsetMic;
            default: return kAudioPortLineIn;
        }
    }
    if (f == QLatin1String("internal") || f == QLatin1String("speaker")) return kAudioPortBuiltInSpeaker;
    if (f == QLatin1String("headphone") || f == QLatin1String("headset") || f == QLatin1String("handset"))
        return kAudioPortHeadphones;
    switch (activePortKind) {
        case PortKind::Speaker: return kAudioPortBuiltInSpeaker;
        case PortKind::Headphones:
        case PortKind::Headset: return kAudioPortHeadphones;
        default: return kAudioPortLineOut;
    }
}

AudioPortDescription SoundDevice::port() const {
    AudioPortDescription p;
    p.portType = portType();
    p.portName = portName();
    p.UID = uid;
    p.channels = channels;
    p.dataSources = dataSources;
    p.selectedDataSource = selectedDataSource;
    return p;
}

}  // namespace platform
