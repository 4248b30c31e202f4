// The link's generator commands as the companion sends them, in pieces of any size: only
// plain file names, frequencies and levels in range reach the generator.
#include <cmath>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "link/wireless/RemoteGenCommand.h"

namespace {
struct Checking : StreamGenDelegate {
    void forceGenOnState(bool) override {}
    void setGenSignalType(int32_t) override {}
    void setGenOctaveMode(int32_t) override {}
    void loadFile(const QString& name, bool) override {
        FUZZ_CHECK(isPlainRemoteFileName(name.toUtf8()));
        FUZZ_CHECK(name.toUtf8().size() <= 4 * kRemoteFileNameMax);
    }
    void setGenFrequency(double hz, bool) override {
        FUZZ_CHECK(std::isfinite(hz) && hz >= 0 && hz <= kRemoteGenMaxHz);
    }
    void setGenLevel(double level) override { FUZZ_CHECK(std::isfinite(level) && level >= 0 && level <= 1); }
    void setGenOutputModeTo(int32_t) override {}
};
}  // namespace

static int fuzzLinkCommands(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    fuzz::dataFolder();
    Checking generator;
    RemoteGenCommandDecoder decoder;
    decoder.setDelegate(&generator);
    decoder.setGeneratorControlAllowed(size > 0 && (data[0] & 1));
    decoder.setLinkCommandHandler([](uint8_t, uint8_t) {});
    for (size_t at = 0, step = 1; at < size; at += step, step = step * 3 % 17 + 1)
        decoder.feed(data + at, std::min(step, size - at));
    return 0;
}

QUORVEX_FUZZ_ENTRY(linkCommands, fuzzLinkCommands)
