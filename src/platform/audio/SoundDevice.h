#pragma once
// What a sound server or a sound card says about one source or sink, and the route port it
// becomes: the name the maker gave a USB device (its product name), the description for any
// other device, and the port type from its bus, form factor and active port.
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/audio/AudioTypes.h"

namespace platform {

struct SoundDevice {
    enum class Direction { Input, Output };
    // Kind of the device's active port, where the server or card tells it.
    enum class PortKind { Unknown, Mic, InternalMic, Headset, Line, Speaker, Headphones };

    Direction direction = Direction::Input;
    QString uid;          // the server's (or card's) stable device name
    QString description;  // the name a desktop shows
    QString productName;  // the product string as the maker wrote it (USB)
    QString bus;          // "usb", "pci", "bluetooth", ...
    QString formFactor;   // "internal", "microphone", "headset", "webcam", ...
    PortKind activePortKind = PortKind::Unknown;
    bool isMonitor = false;  // a sink's monitor: not a microphone
    int channels = 0;
    double sampleRate = 0.0;
    float volume = -1.0f;  // 0..1 of the server's normal volume; < 0: none to set
    QList<AudioDataSourceDescription> dataSources;
    QStringList dataSourceKeys;  // the backend's names of dataSources, in the same order
    int selectedDataSource = -1;

    QString portName() const;
    QString portType() const;
    AudioPortDescription port() const;
};

}  // namespace platform
