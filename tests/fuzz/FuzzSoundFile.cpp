// Sound files for the virtual input: any bytes are refused with a message or loaded within
// the input's bounds.
#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "platform/audio/VirtualAudioDevice.h"

static int fuzzSoundFile(const uint8_t* data, size_t size) {
    const QString path = fuzz::dataFolder() + "/input.wav";
    if (!fuzz::writeInput(path, data, size)) return 0;
    platform::VirtualAudioDevice dev;
    QString error;
    if (!dev.setWavFile(path, &error)) FUZZ_CHECK(!error.isEmpty());
    return 0;
}

QUORVEX_FUZZ_ENTRY(soundFile, fuzzSoundFile)
