// The multiplexer's file from any bytes: a model is decoded or the defaults are taken (the
// file moved aside), and a decoded model saved and read again is the same model.
#include <QFileInfo>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "meters/mux/Mux.h"

namespace {
bool same(const Mux& a, const Mux& b) {
    return a.name() == b.name() && a.enabled() == b.enabled() && a.secondsIndex() == b.secondsIndex() &&
           a.includes() == b.includes() && a.trims() == b.trims();
}
}  // namespace

static int fuzzMuxFile(const uint8_t* data, size_t size) {
    fuzz::emptyFolder(fuzz::dataFolder());
    const QString path = Mux::filepath(Mux::kFileName);
    if (!fuzz::writeInput(path, data, size)) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = Mux::initWithCoder(bytes);
    const auto mux = Mux::initFromFile();
    FUZZ_CHECK(mux != nullptr);
    // Unreadable: set aside, so the next save does not overwrite what the user may want back.
    FUZZ_CHECK(QFileInfo::exists(path) == (decoded != nullptr));
    if (!decoded) {
        FUZZ_CHECK(same(*mux, Mux()));
        return 0;
    }
    FUZZ_CHECK(same(*mux, *decoded));
    FUZZ_CHECK(mux->timePerMic() >= 1.0f);
    FUZZ_CHECK(mux->saveFile());
    const auto again = Mux::initFromFile();
    FUZZ_CHECK(again && same(*again, *mux));
    FUZZ_CHECK(QFileInfo::exists(path));
    return 0;
}

QUORVEX_FUZZ_ENTRY(muxFile, fuzzMuxFile)
