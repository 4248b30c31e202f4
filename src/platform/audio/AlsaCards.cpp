/*
 * Turns the kernel's text and sysfs entries about sound cards into SoundDevice facts.
 * AlsaCard::read() collects the cards, parseAlsaHardwareName() extracts card and device numbers
 * from a PortAudio name, and soundDevice() combines a card with one of its PCM devices. Nothing is
 * cached apart from the compiled patterns, so each read() reflects the cards present at that
 * moment.
 */
#include "platform/audio/AlsaCards.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform {

namespace {

QString readLine(const QString& path) {
    QFile f(path);
    // A missing file and an empty one look the same to the caller, which is what the fallbacks for
    // the product string rely on.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readLine(256)).trimmed();
}

}  // namespace

QList<AlsaCard> AlsaCard::read(const QString& root) {
    QList<AlsaCard> cards;
    QFile f(root + QStringLiteral("/proc/asound/cards"));
    if (!f.open(QIODevice::ReadOnly)) return cards;
    // " 1 [Quillet        ]: USB-Audio - Quillet" then the long name on the next line.
    static const QRegularExpression head(QStringLiteral(R"(^\s*(\d+)\s+\[([^\]]*)\]:\s*\S+\s+-\s+(.*)$)"));
    const QStringList lines = QString::fromUtf8(f.read(1 << 16)).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const auto m = head.match(lines[i]);
        // Long-name lines do not match and are skipped here; they are picked up through i + 1
        // below. The sample line gives index 1, id "Quillet" without its padding, and name
        // "Quillet".
        if (!m.hasMatch()) continue;
        AlsaCard c;
        c.index = m.captured(1).toInt();
        c.id = m.captured(2).trimmed();
        c.name = m.captured(3).trimmed();
        if (i + 1 < lines.size()) c.longName = lines[i + 1].trimmed();
        const QString dev = root + QStringLiteral("/sys/class/sound/card%1/device").arg(c.index);
        // The subsystem link ends in the bus name, so a target ending in "/bus/usb" gives "usb".
        // Without the link the result is empty, and the long name is searched for a USB location
        // instead.
        c.bus = QFileInfo(QFileInfo(dev + QStringLiteral("/subsystem")).symLinkTarget()).fileName();
        if (c.bus.isEmpty() && c.longName.contains(QLatin1String(" at usb-"))) c.bus = QStringLiteral("usb");
        if (c.bus == QLatin1String("usb")) {
            // The card's device is the USB interface; its parent holds the product string.
            c.usbProduct = readLine(dev + QStringLiteral("/../product"));
            if (c.usbProduct.isEmpty()) c.usbProduct = readLine(dev + QStringLiteral("/product"));
        }
        cards << c;
    }
    return cards;
}

SoundDevice AlsaCard::soundDevice(int device, const QString& pcmName, SoundDevice::Direction direction,
                                  int channels) const {
    SoundDevice d;
    d.direction = direction;
    // Built from the id, not the index, so it survives renumbering: id "PCH" with device 0 gives
    // "alsa:PCH,0".
    d.uid = QStringLiteral("alsa:%1,%2").arg(id).arg(device);
    d.description = pcmName.isEmpty() || pcmName == name ? name : name + QStringLiteral(": ") + pcmName;
    // A USB card without a product string falls back to the driver's name; on other buses the
    // field stays empty.
    d.productName = usbProduct.isEmpty() && bus == QLatin1String("usb") ? name : usbProduct;
    d.bus = bus;
    // A card on the machine's own bus is its built-in microphone and speaker; its HDMI and
    // S/PDIF devices are line outputs.
    const bool digital = pcmName.contains(QLatin1String("HDMI"), Qt::CaseInsensitive) ||
                         pcmName.contains(QLatin1String("IEC958"), Qt::CaseInsensitive) ||
                         pcmName.contains(QLatin1String("S/PDIF"), Qt::CaseInsensitive);
    // A card whose bus could not be determined also counts as internal, unless its PCM name marks
    // it as digital.
    if (bus != QLatin1String("usb") && bus != QLatin1String("bluetooth") && !digital)
        d.formFactor = QStringLiteral("internal");
    d.channels = std::clamp(channels, 0, kAudioMaxChannels);
    return d;
}

// For "HDA Intel PCH: ALC892 Analog (hw:0,3)" this yields card 0, device 3 and "ALC892 Analog".
// Without a ": " the whole text before the parenthesis is kept. On false the outputs are left
// untouched.
bool parseAlsaHardwareName(const QString& name, int* card, int* device, QString* pcmName) {
    static const QRegularExpression hw(QStringLiteral(R"(^(.*)\(hw:(\d+),(\d+)\)\s*$)"));
    const auto m = hw.match(name);
    if (!m.hasMatch()) return false;
    *card = m.captured(2).toInt();
    *device = m.captured(3).toInt();
    QString pcm = m.captured(1).trimmed();
    // "HDA Intel PCH: ALC892 Analog" -> "ALC892 Analog"
    if (const int colon = pcm.indexOf(QStringLiteral(": ")); colon >= 0) pcm = pcm.mid(colon + 2).trimmed();
    *pcmName = pcm;
    return true;
}

}  // namespace platform
