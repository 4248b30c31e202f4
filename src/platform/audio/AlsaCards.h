#pragma once
// The sound cards of a machine without a sound server, as the kernel describes them: the
// card's own name and id (/proc/asound/cards), its bus and a USB card's product string (sysfs).
// PortAudio's ALSA hardware devices ("NAME: PCM (hw:C,D)") become route ports through these facts.
#include <QList>
#include <QString>

#include "platform/audio/SoundDevice.h"

namespace platform {

struct AlsaCard {
    int index = -1;
    QString id;    // "PCH", "Quillet": stable across plugging, unlike the index
    QString name;  // the driver's short name of the card
    QString longName;
    QString bus;         // "usb", "pci", "platform", ...
    QString usbProduct;  // the USB product string, as the maker wrote it

    // The cards there are; root replaces "/" for /proc and /sys (tests).
    static QList<AlsaCard> read(const QString& root = QStringLiteral("/"));

    // One PCM device of the card as a route port's facts: UID "alsa:ID,DEVICE".
    SoundDevice soundDevice(int device, const QString& pcmName, SoundDevice::Direction direction, int channels) const;
};

// Splits a PortAudio ALSA device name "CARD: PCM (hw:C,D)"; false for plug-in devices
// ("default", "pulse", "dmix", ...).
bool parseAlsaHardwareName(const QString& name, int* card, int* device, QString* pcmName);

}  // namespace platform
