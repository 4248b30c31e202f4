/*
 * Encodes generator and link commands as bytes, and decodes such a byte stream back into calls.
 * Most commands are two bytes; the play-file ones are a command byte, a name and a NUL. The
 * decoder's feed() gathers bytes, keeping partial commands between calls, and hands pairs to
 * apply() and names to finishFile(). Generator calls are made only while allowed_ is set and a
 * delegate exists, whereas link commands reach linkHandler_ either way.
 */
#include "link/wireless/RemoteGenCommand.h"

#include <cmath>

#include "platform/Log.h"

RemoteGenCommand remoteGenOnStateCommand(int32_t on) { return {on ? kCmdGenOn : kCmdGenOff, 0}; }

// The high byte travels with its top bit flipped and fractions are dropped. 1000 Hz is 3 * 256 +
// 232, sent as 0x83 0xE8, and apply() gets 1000 back by masking the first byte with 0x7F.
RemoteGenCommand remoteGenFrequencyCommand(double hz) {
    int f = 0;
    if (hz >= kRemoteGenMaxHz)
        f = kRemoteGenMaxHz;
    else if (hz > 0)
        f = int(hz);  // NaN stays 0
    // This first byte would be decoded as a capability response, so the frequency moves to the
    // last value of the 256 Hz block below, as 0x1234 would become 0x11FF.
    if ((((f >> 8) ^ 0x80) & 0xFF) == kCmdCapabilityResponse) f = (f & ~0xFF) - 1;
    return {uint8_t(((f >> 8) ^ 0x80) & 0xFF), uint8_t(f & 0xFF)};
}

RemoteGenCommand remoteGenLevelCommand(double level) {
    // NaN fails both comparisons and becomes 0. A level of 0.5 gives 127.5, cut to 127.
    double l = level > 1.0 ? 1.0 : (level > 0.0 ? level : 0.0);
    return {kCmdLevel, uint8_t(int(l * 255.0) & 0xFF)};
}

// Only the low 8 bits of the mode are sent; the decoder ignores modes above 3.
RemoteGenCommand remoteGenOutputModeCommand(int32_t mode) { return {kCmdOutputMode, uint8_t(mode)}; }
RemoteGenCommand remoteGenSignalTypeCommand(int32_t type) { return {kCmdSignalType, uint8_t(type)}; }
RemoteGenCommand remoteGenOctaveModeCommand(int32_t mode) { return {kCmdOctaveMode, uint8_t(mode)}; }
RemoteGenCommand remoteBitDepthCommand(int32_t flag) { return {kCmdBitDepth, uint8_t(flag ? 1 : 0)}; }
RemoteGenCommand remoteCompressionCommand(int32_t flag) { return {kCmdCompression, uint8_t(flag ? 1 : 0)}; }
RemoteGenCommand remoteCapabilityQueryCommand() { return {kCmdCapabilityQuery, 0}; }

std::vector<uint8_t> remoteFileCommand(const QString& name, bool looping) {
    std::vector<uint8_t> out;
    // Two extra bytes, for the command and the closing NUL; the name has no length field, so the
    // NUL alone ends it.
    out.reserve(size_t(name.size()) + 2);
    out.push_back(looping ? kCmdPlayFileLooping : kCmdPlayFile);
    for (QChar c : name) out.push_back(uint8_t(c.unicode() & 0xFF));
    out.push_back(0);
    return out;
}

bool isPlainRemoteFileName(const QByteArray& utf8) {
    // Leaves only a single path component, so a name cannot lead into another directory.
    if (utf8.isEmpty() || utf8 == "." || utf8 == ".." || utf8.contains('/') || utf8.contains('\0')) return false;
    return QString::fromUtf8(utf8).toUtf8() == utf8;  // invalid sequences do not round-trip
}

void RemoteGenCommandDecoder::reset() {
    // -1 means no first byte is held; it lies outside the byte range, so 0 remains a usable
    // command byte.
    pending_ = -1;
    inFile_ = false;
    fileName_.clear();
}

// A pair or a name may be split at any point: a first byte ending one call waits in pending_ for
// the next.
void RemoteGenCommandDecoder::feed(const uint8_t* bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = bytes[i];
        if (inFile_) {
            // The whole name is consumed through its NUL; only the first bytes are kept.
            if (b == 0)
                finishFile();
            else if (fileName_.size() < kRemoteFileNameMax)
                fileName_.append(char(b));
            continue;
        }
        if (pending_ < 0) {
            if (b == kCmdPlayFile || b == kCmdPlayFileLooping) {
                inFile_ = true;
                fileLooping_ = b == kCmdPlayFileLooping;
                fileName_.clear();
                platform::logf("getting %d chars", -1);
            } else {
                pending_ = b;
            }
            continue;
        }
        const auto b0 = uint8_t(pending_);
        // Cleared before apply(), so a callback finds the decoder ready for a new command.
        pending_ = -1;
        apply(b0, b);
    }
}

void RemoteGenCommandDecoder::finishFile() {
    // Left before any of the early returns, so the byte after a refused name starts a new command.
    inFile_ = false;
    platform::logf("read filename %s, len=%d", fileName_.constData(), int(fileName_.size()));
    if (!allowed_ || !delegate_) return;
    if (!isPlainRemoteFileName(fileName_)) {
        platform::logLine("refused play file name from the peer");
        return;
    }
    delegate_->loadFile(QString::fromUtf8(fileName_), fileLooping_);
}

void RemoteGenCommandDecoder::apply(uint8_t b0, uint8_t b1) {
    platform::logf("processGenCommand: %02x:%02x", b0, b1);
    // A null gen stands for both no permission and no delegate; the command is still consumed,
    // which keeps the byte pairs aligned.
    StreamGenDelegate* gen = allowed_ ? delegate_ : nullptr;
    switch (b0) {
    case kCmdGenOn:
    case kCmdGenOff:
        if (gen) gen->forceGenOnState(b0 == kCmdGenOn);
        return;
    case kCmdOutputMode:
        platform::logf("New out mode type %d", b1);
        if (gen && b1 <= 3) gen->setGenOutputModeTo(b1);
        return;
    case kCmdSignalType:
        platform::logf("New signal type %d", b1);
        if (gen && b1 <= 3) gen->setGenSignalType(b1);
        platform::logf("New signal type %d", b1);
        return;
    case kCmdOctaveMode:
        platform::logf("New octave type %d", b1);
        if (gen) gen->setGenOctaveMode(b1);
        return;
    case kCmdDismiss:
        platform::logLine("dismiss");
        break;
    case kCmdBitDepth:
        platform::logf("Set bit depth to %d", b1);
        break;
    case kCmdCompression:
        break;
    case kCmdCapabilityResponse:
        platform::logf("-->Recveived kCmdCapabilityResponse %d", b1);
        break;
    default:
        // Reached only by bytes no case above claims, which is why a command value inside these
        // ranges needs its own case. A level byte of 127 gives about 0.498.
        if (b0 >= 0x40 && b0 <= 0x7F) {
            if (gen) gen->setGenLevel(b1 / 255.0);
        } else if (b0 >= 0x80) {
            if (gen) gen->setGenFrequency(double((b0 & 0x7F) * 256 + b1), true);
        }
        return;  // other first bytes are consumed and ignored
    }
    // Cases that break arrive here, those that return do not, so a new link command must end in
    // break.
    if (linkHandler_) linkHandler_(b0, b1);
}
