/*
 * Plays the accessory's end of the link, either attached in process or answering into a host sink.
 * Host bytes enter through write() or receiveFromHost(), are cut into three-byte frames, and
 * decode() applies each frame to the live settings, republishes the input gain and may produce a
 * reply. Replies pass through toHost(), which can hold, delay or split them, and then
 * emitToHost(), which drops those queued before the last plug-in or unplug. An emulator must be
 * held by a shared_ptr, as create() returns it, because plugging in and delayed replies take
 * shared and weak pointers to it.
 */
#include "platform/accessory/AccessoryEmulator.h"

#include <algorithm>
#include <cmath>

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace platform {

namespace {
// The emulator whose gain feeds the audio input (the last one plugged in).
AccessoryEmulator* gainOwner = nullptr;

constexpr uint8_t kFrameStart = 0x0A;
constexpr uint8_t kBatteryReplyCode = 0x13;

// Gain model of the emulated hardware, in dB. The microphone input of the first generation,
// the test microphones and the preamp: command-1 bit 0 selects the high range, 20 dB less
// gain. The second generation: a coarse gain from the command-1 value and a fine one from
// codec register 14, so that gain steps 0..8 give 0, -4, -7, -10, -14, -17, -20, -24 and
// -30 dB. Line input: low 0, mid -26, high -58 dB (the spans of the three ranges).
double coarseDb(int cmd1Value) {
    // Values without a case of their own, the initial 0 among them, count as the lowest gain.
    switch (cmd1Value) {
    case 7:
        return 0.0;
    case 2:
        return -10.0;
    case 4:
        return -20.0;
    default:
        return -30.0;
    }
}

// The divisor is 20 because the factor multiplies sample amplitudes, not power: -20 dB gives 0.1.
float fromDb(double db) { return float(std::pow(10.0, db / 20.0)); }

// Inverse of the driver's (command-1 value >> 1) & 3.
int cmd1FromConfigBits(int bits) {
    // The driver's shift turns 0, 2, 4 and 7 into 0, 1, 2 and 3, so bits 3 lead back to 7.
    static const int values[4] = {0, 2, 4, 7};
    return values[bits & 3];
}

// Letters are kept along with digits and only punctuation goes: RX-6200i becomes EMRX6200i0001.
// The same model gets the same serial each time.
QString serialFor(const QString& model) {
    QString digits;
    for (QChar c : model)
        if (c.isLetterOrNumber()) digits += c;
    return "EM" + digits + "0001";
}
}  // namespace

const std::vector<AccessoryEmulator::ModelRow>& AccessoryEmulator::models() {
    static const std::vector<ModelRow> rows = {
        {"MW5802", "Ploverbox", Kind::Interface1, 0},
        {"MW5806", "Ploverbox2", Kind::Interface2, 0},
        {"RX7700", "K4T7 Interface", Kind::Interface2, 0},
        {"MW5814", "Corvale Test Microphone", Kind::TestMic, 0xB4},
        {"MW5816", "Corvale Test Microphone", Kind::TestMic, 0xB5},
        {"MW5818", "Corvale Test Microphone", Kind::TestMic, 0xB6},
        {"MW5820", "Corvale Test Microphone", Kind::TestMic, 0xB7},
        {"MW5822", "Corvale Test Microphone", Kind::TestMic, 0xB4},
        {"MW5840", "Corvale2 Test Microphone", Kind::TestMic, 0xB5},
        {"RX-6200i", "RX-6200i Analyser", Kind::TestMic, 0xA0},
        {"RX6240i-SPL", "RX6240i-SPL Meter", Kind::TestMic, 0xA1},
        {"MW5824", "Precision Microphone", Kind::Precision, 0xA2},
        {"MW5828", "Brevane Microphone Preamp", Kind::Preamp, 0xA3},
    };
    return rows;
}

// The match is exact, including case and hyphens. An unlisted model becomes Unknown, which applies
// unity gain and leaves factor and battery requests unanswered.
AccessoryEmulator::Kind AccessoryEmulator::kindForModel(const QString& model) {
    for (const auto& r : models())
        if (model == QLatin1String(r.model)) return r.kind;
    return Kind::Unknown;
}

// Command 2 stores its value unchecked, so anything other than 0 or 1 is read as the high range.
double AccessoryEmulator::lineRangeGainDb(int range) {
    if (range == 0) return 0.0;
    if (range == 1) return -26.0;
    return -58.0;
}

std::shared_ptr<AccessoryEmulator> AccessoryEmulator::create(const QString& model) {
    AccessoryInfo info;
    info.manufacturer = "Merrowind";
    info.modelNumber = model;
    info.serialNumber = serialFor(model);
    info.firmwareRevision = "2.1.0";
    info.hardwareRevision = "1.0";
    info.protocolStrings = {kProtocol};
    info.name = "Accessory " + model;
    for (const auto& r : models())
        if (model == QLatin1String(r.model)) info.name = r.name;
    return create(info);
}

std::shared_ptr<AccessoryEmulator> AccessoryEmulator::create(const AccessoryInfo& info) {
    Kind kind = kindForModel(info.modelNumber);
    // This default never reaches the host: a model without a row is of kind Unknown, and only the
    // microphone types send their tag.
    uint8_t tag = 0xB4;
    for (const auto& r : models())
        if (info.modelNumber == QLatin1String(r.model)) tag = r.factorTag;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<AccessoryEmulator>(new AccessoryEmulator(info, kind, tag));
}

AccessoryEmulator::AccessoryEmulator(AccessoryInfo info, Kind kind, uint8_t tag)
    : info_(std::move(info)), kind_(kind), factorTag_(tag) {
    state_.standalone = state_.live;
}

// Puts the channels back to unity, or the audio input would stay attenuated by an emulator that no
// longer exists.
AccessoryEmulator::~AccessoryEmulator() {
    if (gainOwner == this) {
        gainOwner = nullptr;
        emulatedAccessoryInputGain[0] = 1.0f;
        emulatedAccessoryInputGain[1] = 1.0f;
    }
}

void AccessoryEmulator::plugIn() {
    if (isPluggedIn()) return;
    ++generation_;
    // A fresh power-up: the accessory starts from its stored defaults.
    state_.live = state_.standalone;
    inBuffer_.clear();
    mergeBuffer_.clear();
    gainOwner = this;
    accessory_ = AccessoryManager::shared().connect(info_, shared_from_this());
    // connect() can notify observers before accessory_ is assigned, and publishGain() does nothing
    // while it is empty, so the gain goes out here.
    publishGain();
}

void AccessoryEmulator::unplug(bool reported) {
    if (!accessory_) return;
    ++generation_;
    auto a = accessory_;
    // Cleared before the manager is told, so isPluggedIn() is already false in any callback; the
    // local copy keeps the accessory alive meanwhile.
    accessory_.reset();
    if (gainOwner == this) {
        gainOwner = nullptr;
        emulatedAccessoryInputGain[0] = 1.0f;
        emulatedAccessoryInputGain[1] = 1.0f;
    }
    AccessoryManager::shared().disconnect(a, reported);
}

bool AccessoryEmulator::isPluggedIn() const { return accessory_ && accessory_->isConnected(); }

bool AccessoryEmulator::openChannel(const QString& protocol) {
    if (openRefused_ || !info_.protocolStrings.contains(protocol)) return false;
    ++state_.channelOpens;
    // Drops a partial frame left by an earlier session, whose bytes would otherwise be joined to
    // the new session's first command.
    inBuffer_.clear();
    return true;
}

void AccessoryEmulator::closeChannel() { inBuffer_.clear(); }

bool AccessoryEmulator::hasSpaceAvailable() const { return !writesRefused_; }

// Returns -1 on a set error, 0 when nothing is taken, and otherwise the number of bytes taken,
// which may be less than length; the caller has to send the rest again. The bytes taken are
// decoded before this returns.
qint64 AccessoryEmulator::write(const char* data, qint64 length) {
    if (writeError_) return -1;
    if (writesRefused_ || length <= 0) return 0;
    const qint64 n = bytesPerWrite_ > 0 ? std::min<qint64>(length, bytesPerWrite_) : length;
    receiveFromHost(QByteArray(data, int(n)));
    return n;
}

// Carries incomplete frames over to the next call, so the host may split its writes anywhere. The
// bytes 05 0A 02 01 count one stray byte and then set the line range to 1. Frames are removed
// three bytes at a time, so a 0x0A used as a code or value does not start a new one.
void AccessoryEmulator::receiveFromHost(const QByteArray& bytes) {
    bytesReceived_.append(bytes);
    inBuffer_.append(bytes);
    while (!inBuffer_.isEmpty()) {
        if (uint8_t(inBuffer_[0]) != kFrameStart) {
            // The hardware waits for the next frame start.
            ++state_.strayBytesFromHost;
            inBuffer_.remove(0, 1);
            continue;
        }
        if (inBuffer_.size() < 3) break;
        const Frame f{uint8_t(inBuffer_[0]), uint8_t(inBuffer_[1]), uint8_t(inBuffer_[2])};
        inBuffer_.remove(0, 3);
        frames_.push_back(f);
        decode(f[1], f[2]);
    }
}

// Unpacks the switches held in one byte; bits 0 and 6 are inverted, and bit 1 wins over bit 2. For
// example 0x2A gives line range 2, balanced output, volume control on and a line-level left input,
// and on the first generation microphone gain 1.
void AccessoryEmulator::applyStateByte(Settings& s, int v) const {
    s.stateByte = v;
    if (kind_ == Kind::Interface1) s.micGain = (v & 0x01) ? 0 : 1;
    s.lineRange = (v & 0x02) ? 2 : (v & 0x04) ? 0 : 1;
    s.outputBalanced = (v & 0x08) ? 1 : 0;
    s.inputRoute = (v & 0x10) ? 1 : 0;
    s.volumeControl = (v & 0x20) ? 1 : 0;
    s.leftInputLine = (v & 0x40) ? 0 : 1;
}

void AccessoryEmulator::decode(uint8_t code, uint8_t value) {
    Settings& s = state_.live;
    const int v = value;
    // The top of the code space addresses registers directly: 0xC0 to 0xFF map to dit 0 to 63, and
    // even codes from 0x80 to 0xBE to codec 0 to 31, so 0x9C writes codec register 14. Both arrays
    // are exactly as large as these ranges.
    if (code >= 0xC0) {
        s.dit[code - 0xC0] = v;
    } else if (code >= 0x80) {
        if ((code & 1) == 0)
            s.codec[(code - 0x80) / 2] = v;
        else
            ++state_.unknownCommands;
    } else {
        switch (code) {
        case 1:
            s.micGain = v;
            break;
        case 2:
            s.lineRange = v;
            break;
        case 3:
            s.outputBalanced = v;
            break;
        case 4:
            s.inputRoute = v;
            break;
        // One code carries several settings, told apart by value and generation. The second
        // generation uses 17 and 32 for volume control on and off, because 0 to 2 select its level
        // control.
        case 6:
            if (v == 64)
                s.analogMuted = true;
            else if (isSecondGeneration() && (v == 17 || v == 32))
                s.volumeControl = v == 17 ? 1 : 0;
            else if (isSecondGeneration() && v <= 2)
                s.levelControl = v;
            else if (!isSecondGeneration() && v <= 1)
                s.volumeControl = v;
            else
                ++state_.unknownCommands;
            break;
        case 7:
            s.leftInputLine = v;
            break;
        case 8:
            ++state_.saveCount;
            state_.lastSaveValue = v;
            if (v != 0) {
                // The live settings are copied first and the byte then overrides only the switches
                // it encodes; phantom power, for instance, keeps its live value. The live settings
                // themselves do not change.
                state_.standalone = s;
                // The first generation receives its stand-alone byte only here.
                if (kind_ == Kind::Interface1) applyStateByte(state_.standalone, v);
                state_.standaloneSaved = true;
            }
            break;
        case 9:
            applyStateByte(s, v);
            break;
        case 16:
            s.micConfig = v;
            // Packs coarse gain, phantom power and fine gain into one value. 177 has low bits 1,
            // bit 2 clear and 22 above them: command-1 value 2, phantom off and codec register 14
            // at 220, which inputGain() turns into -7 dB.
            s.micGain = cmd1FromConfigBits(v & 3);
            s.phantom = (v >> 2) & 1;
            s.codec[14] = (v >> 3) * 10;
            break;
        case 17:
            s.phantom = v ? 1 : 0;
            break;
        case 18:
            s.digitalOut = v ? 1 : 0;
            break;
        case 19:
            if (isSecondGeneration()) {
                ++state_.batteryRequests;
                // The level goes out as a single byte, so the initial 200 is sent as 0xC8.
                const char reply[3] = {0x00, char(kBatteryReplyCode), char(uint8_t(state_.batteryLevel))};
                toHost(QByteArray(reply, 3));
            }
            break;
        case 20:
            s.keepAudioOn = v;
            break;
        // Selects the register that command 24 writes. The selection lasts until the next command
        // 23, also across a plug-in, and starts at 0.
        case 23:
            state_.customRegister = v;
            break;
        case 24:
            s.custom[state_.customRegister] = v;
            break;
        case 0x40:
            // The byte is read as signed: 0xF6 is stored as -10, which is -1.0 dB. The factors lie
            // outside Settings, so plugging in again does not reset them.
            state_.storedLow = int8_t(value);
            break;
        case 0x60:
            state_.storedHigh = int8_t(value);
            break;
        case 0x70:
            // Other kinds ignore the request without an answer and without counting it as unknown.
            if (isMicType()) {
                ++state_.factorRequests;
                const char reply[3] = {char(factorTag_), char(state_.storedLow), char(state_.storedHigh)};
                toHost(QByteArray(reply, 3));
            }
            break;
        default:
            ++state_.unknownCommands;
            break;
        }
    }
    // Runs after each frame whatever its code, so a command that affects the gain needs no call of
    // its own.
    publishGain();
}

float AccessoryEmulator::inputGain(int channel) const {
    const Settings& s = state_.live;
    switch (kind_) {
    case Kind::Interface1:
    case Kind::Interface2: {
        const float line = fromDb(lineRangeGainDb(s.lineRange));
        // On an interface the right channel is line input at all times; only the left one can be
        // switched to the microphone.
        if (channel == 1 || s.leftInputLine) return line;
        if (kind_ == Kind::Interface1) return fromDb((s.micGain & 1) ? -20.0 : 0.0);
        // Register 14 adds 3 dB for each 10 above 210; a value outside 210 to 230, such as the
        // initial 0, adds nothing. Coarse value 4 with register 230 gives -20 + 6 = -14 dB.
        const int reg = s.codec[14] >= 210 && s.codec[14] <= 230 ? s.codec[14] : 210;
        return fromDb(coarseDb(s.micGain) + (reg - 210) / 10.0 * 3.0);
    }
    case Kind::TestMic:
    case Kind::Precision:
    case Kind::Preamp:
        return fromDb((s.micGain & 1) ? -20.0 : 0.0);
    case Kind::Unknown:
        break;
    }
    return 1.0f;
}

void AccessoryEmulator::publishGain() {
    // Several emulators can be plugged in at once, but the two gain slots are shared, so only the
    // owner may write them.
    if (gainOwner != this || !accessory_) return;
    emulatedAccessoryInputGain[0] = inputGain(0);
    emulatedAccessoryInputGain[1] = inputGain(1);
}

void AccessoryEmulator::toHost(const QByteArray& bytes) {
    if (merge_) {
        mergeBuffer_.append(bytes);
        return;
    }
    // Taken now rather than when the timer fires, so that a plug-in or unplug in between makes the
    // reply stale.
    const unsigned gen = generation_;
    if (splitBytes_ <= 0) {
        // A weak pointer, so that a pending reply does not keep a discarded emulator alive.
        std::weak_ptr<AccessoryEmulator> weak = weak_from_this();
        afterDelay(replyDelay_, [weak, bytes, gen] {
            if (auto self = weak.lock()) self->emitToHost(bytes, gen);
        });
        return;
    }
    // With a delay of 0.1 s, pieces of 2 bytes and a gap of 0.05 s, a 3-byte reply leaves as 2
    // bytes at 0.1 s and 1 byte at 0.15 s.
    double at = replyDelay_;
    for (int i = 0; i < bytes.size(); i += splitBytes_) {
        const QByteArray piece = bytes.mid(i, splitBytes_);
        std::weak_ptr<AccessoryEmulator> weak = weak_from_this();
        afterDelay(at, [weak, piece, gen] {
            if (auto self = weak.lock()) self->emitToHost(piece, gen);
        });
        at += splitGap_;
    }
}

void AccessoryEmulator::flushReplies() {
    const QByteArray all = mergeBuffer_;
    mergeBuffer_.clear();
    const bool wasMerging = merge_;
    // Merging has to be off for this call, or toHost() would put the bytes straight back into the
    // buffer. Delay and splitting still apply to the merged block.
    merge_ = false;
    if (!all.isEmpty()) toHost(all);
    merge_ = wasMerging;
}

void AccessoryEmulator::emitToHost(const QByteArray& bytes, unsigned generation) {
    if (generation != generation_) return;
    // An in-process attachment takes precedence; the sink gets bytes only while no accessory is
    // held.
    if (accessory_) {
        if (accessory_->isConnected()) deliverToHost(bytes);
    } else if (hostSink_) {
        hostSink_(bytes);
    }
}

}  // namespace platform
