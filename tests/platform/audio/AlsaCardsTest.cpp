// The sound cards of a machine without a sound server, read from a kernel tree of the test's
// own (/proc/asound/cards and /sys/class/sound), and PortAudio's ALSA device names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/audio/AlsaCards.h"

using namespace platform;

namespace {

// Creates the parent directories first, since opening a QFile does not. A failed ASSERT_TRUE
// returns from this helper alone (so it must return void): the test is marked failed, but makeTree
// carries on with the next entry.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// card0: the laptop's own card on PCI; card1: a USB microphone whose card name the driver cut
// short; card2: a USB card whose product string is not readable.
void makeTree(const QString& root) {
    // Each card takes two lines: index, padded id in brackets, driver and card name, then the long
    // name. The expected UIDs use the id without its padding, so "[Q1             ]" becomes
    // "alsa:Q1,0". Card 2 gets no directory under /sys/class/sound, which leaves this text as the
    // only source for its bus.
    write(root + "/proc/asound/cards",
          " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
          "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
          " 1 [Q1             ]: USB-Audio - Quillet USB Measuremen\n"
          "                      Quillet Labs Quillet at usb-0000:00:14.0-2, full speed\n"
          " 2 [Device         ]: USB-Audio - USB Audio Device\n"
          "                      C-Media USB Audio Device at usb-0000:00:14.0-3, full speed\n");
    QDir().mkpath(root + "/sys/bus/pci");
    QDir().mkpath(root + "/sys/bus/usb");
    QDir().mkpath(root + "/sys/devices/pci0/0000:00:1f.3");
    QDir().mkpath(root + "/sys/devices/usb1/1-2/1-2:1.0");
    QDir().mkpath(root + "/sys/class/sound/card0");
    QDir().mkpath(root + "/sys/class/sound/card1");
    // QFile::link takes the target first and the new link second. The targets carry the root as
    // well, so the links resolve inside the test's tree and not in the machine's real /sys.
    QFile::link(root + "/sys/bus/pci", root + "/sys/devices/pci0/0000:00:1f.3/subsystem");
    QFile::link(root + "/sys/bus/usb", root + "/sys/devices/usb1/1-2/1-2:1.0/subsystem");
    QFile::link(root + "/sys/devices/pci0/0000:00:1f.3", root + "/sys/class/sound/card0/device");
    QFile::link(root + "/sys/devices/usb1/1-2/1-2:1.0", root + "/sys/class/sound/card1/device");
    // The product string belongs to the USB device, one level above the interface directory that
    // card1/device points to, so a reader has to go up from the link's target. The test expects
    // "Quillet" without the newline written here.
    write(root + "/sys/devices/usb1/1-2/product", "Quillet\n");
}

TEST(AlsaCards, CardsBecomePortsByTheirBusAndProductString) {
    QTemporaryDir dir;
    makeTree(dir.path());
    const QList<AlsaCard> cards = AlsaCard::read(dir.path());
    // Fatal, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].bus, "pci");
    EXPECT_EQ(cards[1].bus, "usb");
    EXPECT_EQ(cards[1].usbProduct, "Quillet");
    EXPECT_EQ(cards[2].bus, "usb") << "told by the long name when sysfs has no link";

    // The first number is an index into the list, which here equals the kernel's card number. Both
    // directions of one PCM share a UID and differ in port type alone.
    const struct Row {
        int card, device;
        const char* pcm;
        SoundDevice::Direction direction;
        int channels;
        const char *uid, *name, *type;
    } rows[] = {
        {0, 0, "ALC892 Analog", SoundDevice::Direction::Input, 2, "alsa:PCH,0", "HDA Intel PCH: ALC892 Analog",
         "MicrophoneBuiltIn"},
        {0, 0, "ALC892 Analog", SoundDevice::Direction::Output, 2, "alsa:PCH,0", "HDA Intel PCH: ALC892 Analog",
         "Speaker"},
        {0, 3, "HDMI 0", SoundDevice::Direction::Output, 8, "alsa:PCH,3", "HDA Intel PCH: HDMI 0", "LineOut"},
        // The maker's product string, not the card name the driver shortened.
        {1, 0, "USB Audio", SoundDevice::Direction::Input, 1, "alsa:Q1,0", "Quillet", "USBAudio"},
        {2, 0, "USB Audio", SoundDevice::Direction::Input, 12, "alsa:Device,0", "USB Audio Device", "USBAudio"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.uid);
        const AudioPortDescription p = cards[r.card].soundDevice(r.device, r.pcm, r.direction, r.channels).port();
        EXPECT_EQ(p.UID, r.uid);
        EXPECT_EQ(p.portName, r.name);
        EXPECT_EQ(p.portType, r.type);
        // A port reports at most 8 channels: the 12-channel row must give 8, while the 8-channel
        // HDMI row stays as it is.
        EXPECT_EQ(p.channels, std::min(r.channels, 8));
    }
    // A root without any tree gives an empty list.
    EXPECT_TRUE(AlsaCard::read(dir.path() + "/nothing").isEmpty());
}

TEST(AlsaCards, PortAudioHardwareNames) {
    const struct Case {
        const char* name;
        bool hardware;
        int card, device;
        const char* pcm;
    } cases[] = {
        {"HDA Intel PCH: ALC892 Analog (hw:0,0)", true, 0, 0, "ALC892 Analog"},
        {"Quillet USB Measuremen: USB Audio (hw:1,0)", true, 1, 0, "USB Audio"},
        {"HDA Intel PCH: HDMI 0 (hw:0,3)", true, 0, 3, "HDMI 0"},
        {"default", false, 0, 0, ""},
        {"pulse", false, 0, 0, ""},
        {"sysdefault:CARD=PCH", false, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 keeps a parser that returns true without writing its results from
        // matching an expected 0.
        int card = -1, device = -1;
        QString pcm;
        ASSERT_EQ(parseAlsaHardwareName(c.name, &card, &device, &pcm), c.hardware);
        // The outputs are compared for hardware names alone; the zeros in the other rows are
        // fillers.
        if (!c.hardware) continue;
        EXPECT_EQ(card, c.card);
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(pcm, c.pcm);
    }
}

}  // namespace
