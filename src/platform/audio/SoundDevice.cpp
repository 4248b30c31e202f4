#include "platform/audio/SoundDevice.h"

namespace platform {

QString SoundDevice::portName() const {
    // The route's maker-microphone rules compare the product name exactly.
    if (bus.compare(QLatin1String("usb"), Qt::CaseInsensitive) == 0 && !productName.trimmed().isEmpty())
        return productName;
    // A device with jacks and an internal microphone names the one it has active, as the
    // port's own name ("Headset Microphone", "Internal Microphone").
    if (direction == Direction::Input && dataSources.size() > 1 && selectedDataSource >= 0 &&
        selectedDataSource < dataSources.size() && !dataSources[selectedDataSource].dataSourceName.isEmpty())
        return dataSources[selectedDataSource].dataSourceName;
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
        // The active port tells more than the device's form factor: an onboard device whose
        // server switched it to the headset jack is a headset microphone.
        switch (activePortKind) {
        case PortKind::InternalMic:
            return kAudioPortBuiltInMic;
        case PortKind::Mic:
        case PortKind::Headset:
            return kAudioPortHeadsetMic;
        case PortKind::Line:
            return kAudioPortLineIn;
        default:
            break;
        }
        if (f == QLatin1String("internal")) return kAudioPortBuiltInMic;
        if (f == QLatin1String("headset") || f == QLatin1String("handset") || f == QLatin1String("microphone"))
            return kAudioPortHeadsetMic;
        if (f == QLatin1String("webcam")) return kAudioPortUSBAudio;
        return kAudioPortLineIn;
    }
    if (f == QLatin1String("internal") || f == QLatin1String("speaker")) return kAudioPortBuiltInSpeaker;
    if (f == QLatin1String("headphone") || f == QLatin1String("headset") || f == QLatin1String("handset"))
        return kAudioPortHeadphones;
    switch (activePortKind) {
    case PortKind::Speaker:
        return kAudioPortBuiltInSpeaker;
    case PortKind::Headphones:
    case PortKind::Headset:
        return kAudioPortHeadphones;
    default:
        return kAudioPortLineOut;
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
