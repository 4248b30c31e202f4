// The accessory command layer: 3-byte commands queued on the main thread and written one
// per 70 ms tick, the setting operations that build them, and the accessory's replies.
#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/ReplyFrames.h"
#include "audio/engine/GeneratorSignalState.h"
#include "platform/Log.h"

using platform::logf;

namespace {

// Each command is three bytes: this start byte, the code, then the value. Queueing code 1 with
// value 1 gives 0A 01 01.
constexpr uint8_t kFrameStart = 0x0A;
constexpr int kCodeMicGain = 1, kCodeLineRange = 2, kCodeOutputStereo = 3, kCodeInputRoute = 4, kCodeVolume = 6,
              kCodeLeftInput = 7, kCodeSaveState = 8, kCodeStateByte = 9, kCodeMicConfig = 16, kCodePhantom = 17,
              kCodeDigitalOut = 18, kCodeBattery = 19, kCodeKeepAudioOn = 20, kCodeCustomRegister = 23,
              kCodeCustomValue = 24, kCodeLowFactor = 0x40, kCodeHighFactor = 0x60, kCodeRequestFactors = 0x70,
              kCodeCodecBase = 0x80, kCodeDitBase = 0xC0;
constexpr int kBatteryReply = 19;

// Second-generation hardware gain table, indexed by gain step.
constexpr std::array<int, 9> kCodecRegister14 = {210, 230, 220, 210, 230, 220, 210, 230, 210};
// Command 1 sends these values unchanged, while micConfigValue packs just their bits 1 and 2, so
// step 0 counts as 7 in one and 3 in the other.
constexpr std::array<int, 9> kCommand1Value = {7, 2, 2, 2, 4, 4, 4, 0, 0};

// Main thread only: every command is queued there and the tick runs there.
std::deque<std::array<char, 3>> accessoryCommandQueue;
// Bytes already taken from the queue but not yet accepted by the stream. After a partial write it
// can begin in the middle of a command, so new commands may only be appended at the end.
QByteArray accessoryWriteBuffer;
// Counts accepted commands, so those dropped for a full queue or a missing accessory are left out.
// commandsSent rises when a command moves to the write buffer, which can be before the stream
// takes its bytes. clearWriteData resets neither.
int commandsQueued = 0;
int commandsSent = 0;
int bytesRead = 0;
int repliesConsumed = 0;
int bytesSkipped = 0;
// Set when a factor request is queued; the first whole factor reply after it clears it.
bool factorRequestPending = false;

bool micType() { return testMicAccessoryPresent != 0; }
// With no accessory both this and micType() are false, so the setting operations take their
// first-generation branches, still update the shared settings, and leave it to createCommand to
// discard the command.
bool secondGeneration() { return interface2Present != 0; }

// Value of command 16 for a valid gain step.
int micConfigValue(int step, bool phantom) {
    // Bits 0 and 1 come from the command 1 value, bit 2 is phantom power and the bits from 3 up
    // hold register 14 divided by ten. Step 0 gives 3 + (21 << 3) = 171, or 175 with phantom. The
    // largest result is 191, so it fits the value byte. The step indexes both tables unchecked;
    // callers must test it first.
    return ((kCommand1Value[step] >> 1) & 3) | (phantom ? 4 : 0) | ((kCodecRegister14[step] / 10) << 3);
}

// These are bits 1 and 2 of the state byte. They use a different coding from command 2, which
// sends 0, 1 or 2 for the same three cases.
int lineRangeBits(int range) {
    if (range == 0) return 0x04;
    if (range == 1) return 0;
    return 0x02;  // every other range counts as high
}

// round(dB x 10) clamped to -125..125, clamped before the conversion; false for NaN.
bool factorTenths(double db, int* out) {
    // NaN passes through std::clamp unchanged, and converting it to int would be undefined.
    if (std::isnan(db)) return false;
    // The limit keeps the result within a signed byte, which is how applyReply reads factors back.
    // For example 13.0 dB becomes 130 and is cut to 125, while -1.25 dB becomes -12.5 and rounds
    // to -13.
    const double t = std::clamp(db * 10.0, -125.0, 125.0);
    *out = int(std::round(t));  // half away from zero
    return true;
}

}  // namespace

int Ploverbox::codecValueForGainStep(int32_t step) { return gainStepIsValid(step) ? kCodecRegister14[step] : -1; }
// The failure value is -1 because 0 is a real table entry, for steps 7 and 8.
int Ploverbox::commandValueForGainStep(int32_t step) { return gainStepIsValid(step) ? kCommand1Value[step] : -1; }

// ---------------------------------------------------------------------------------------
// Queue and transport

void Ploverbox::createCommand(int32_t code, int32_t value) {
    if (ignoreAccessoryHardware || !(interfaceAccessoryPresent || testMicAccessoryPresent)) return;
    // When the queue is full the new command is lost and the older ones keep their order. Nothing
    // is returned to the caller, so one that must know compares the queue size before and after,
    // as doRequestCorvaleCal does.
    if (int(accessoryCommandQueue.size()) >= kMaxQueuedCommands) {
        logf("Accessory command queue full, command %d dropped", int(code));
        return;
    }
    // Masking keeps the low eight bits, so a negative value travels in two's complement: -12 goes
    // out as 0xF4.
    accessoryCommandQueue.push_back({char(kFrameStart), char(code & 0xFF), char(value & 0xFF)});
    ++commandsQueued;
}

void Ploverbox::setupAccessoryTimer() {
    // A repeated call leaves the running tick alone, so the spacing between commands is not
    // restarted.
    if (accTimer.isRunning()) return;
    accTimer.start(kCommandInterval, [this] { sendAccCmds(); });
}

void Ploverbox::sendAccCmds() {
    if (interfaceAccessoryPresent || testMicAccessoryPresent) sendNextCmd();
}

void Ploverbox::sendNextCmd() {
    if (!accessoryCommandQueue.empty()) {
        // This is a reference into the queue, so the bytes must be copied to the write buffer
        // before pop_front destroys the element.
        const auto& cmd = accessoryCommandQueue.front();
        accessoryWriteBuffer.append(cmd.data(), 3);
        accessoryCommandQueue.pop_front();
        ++commandsSent;
    }
    // Bytes the stream did not take go out on a later tick even when nothing new is queued.
    if (!accessoryWriteBuffer.isEmpty() && accessoryDriver) accessoryDriver->_writeData();
}

// Stream events for free space are not handled in stream(), so whatever is left here waits for the
// next tick to call again.
void Ploverbox::_writeData() {
    platform::AccessoryStream* out = session ? session->outputStream() : nullptr;
    if (!out) return;
    while (out->hasSpaceAvailable()) {
        if (accessoryWriteBuffer.isEmpty()) break;
        const qint64 n = out->write(accessoryWriteBuffer.constData(), accessoryWriteBuffer.size());
        if (n < 0) {
            logf("write error");
            break;
        }
        // A write may take just part of the buffer. Only the accepted bytes are removed, and the
        // loop goes on with the rest while the stream has space.
        accessoryWriteBuffer.remove(0, int(n));
        // A stream that reports space but accepts nothing would otherwise keep this loop spinning
        // on the main thread.
        if (n == 0) break;
    }
}

void Ploverbox::_readData() {
    platform::AccessoryStream* in = session ? session->inputStream() : nullptr;
    if (!in) return;
    // A peer that floods the stream is read a bounded amount per main-loop turn; what stays
    // in the stream is taken on the next turn, so the window keeps running.
    char chunk[128];
    // The limit is tested before each chunk, so the buffer can end up to 127 bytes above it.
    while (in->hasBytesAvailable() && _readDataBuffer.size() < kMaxBufferedReplyBytes) {
        const qint64 n = in->read(chunk, sizeof chunk);
        if (n <= 0) break;
        _readDataBuffer.append(chunk, int(n));
        bytesRead += int(n);
    }
    consumeReplies();
}

void Ploverbox::consumeReplies() {
    const ReplyScan scan = scanReplies(reinterpret_cast<const uint8_t*>(_readDataBuffer.constData()),
                                       int(_readDataBuffer.size()), testMicAccessoryPresent != 0,
                                       kMaxReplyStepsPerTurn);
    // The scanned bytes leave the buffer before any reply is applied, because applying one can run
    // observers that shut the session down and clear this buffer.
    _readDataBuffer.remove(0, scan.consumed);
    repliesConsumed += scan.frames;
    bytesSkipped += scan.skipped;
    for (const ReplyFrame& f : scan.others) {
        applyReply(f.b0, f.b1, f.b2);
        if (!session) return;  // a reply's observer may have ended the session
    }
    platform::AccessoryStream* in = session ? session->inputStream() : nullptr;
    // The scan stops after a bounded number of steps, so three or more bytes may still hold a
    // whole reply. This is worked out after the other replies have been applied, and session is
    // tested again, since they can change both.
    const bool more = _readDataBuffer.size() >= 3 || (in && in->hasBytesAvailable());
    bool haveFactor = scan.haveFactor;
    // Bytes left over that make no whole reply: the frame before them may be a shifted one.
    if (haveFactor && !more && !_readDataBuffer.isEmpty()) {
        // The request stays pending when a reply is ignored here, so a later whole one is still
        // accepted.
        haveFactor = false;
        if (replyLog_.allow())
            logf("Accessory factor reply not whole (%d bytes over), ignored", int(_readDataBuffer.size()));
    }
    if (haveFactor) applyReply(scan.factor.b0, scan.factor.b1, scan.factor.b2);
    // The pending check keeps a single follow-up read scheduled, however many times this runs
    // before it fires.
    if (more && session && !readMore_.pending())
        readMore_ = later(0.0, [](Ploverbox* p) {
            if (p->session) p->_readData();
        });
}

// The byte layout depends on the accessory. Microphone types carry a tag in b0 and two signed
// factors in b1 and b2; the interface carries the command code in b1 and its value in b2, and b0
// is not looked at.
void Ploverbox::applyReply(uint8_t b0, uint8_t b1, uint8_t b2) {
    if (testMicAccessoryPresent) {
        if (!isFactorReplyTag(b0)) return;
        // Only the answer to our own request: a peer cannot rewrite the trims unasked.
        if (!factorRequestPending) {
            int64_t held = 0;
            if (replyLog_.allow(&held))
                logf("Accessory factor reply without a request, ignored (%lld more not logged)", qlonglong(held));
            return;
        }
        // Cleared before the notification goes out, so an observer that asks for the factors again
        // does not have its new request wiped.
        factorRequestPending = false;
        // The bytes are signed tenths: 0xF4 reads as -12 and gives -1.2.
        const int low = int8_t(b1), high = int8_t(b2);
        extMicCalibration = low / 10.0;
        extMicHighCalibration = high / 10.0;
        // Only a microphone-type session of ours sets a profile, and only one that exists.
        if (session && sessionIsMicType_ && calibrationsStore) {
            if (auto cal = calibrationsStore->currentCalibration()) {
                cal->lowCal = float(low / 10.0);
                cal->highCal = float(high / 10.0);
                calibrationsStore->activateCurrentCalibration();
            }
        }
        platform::NotificationCenter::defaultCenter().post("GainFactorsReceived", this);
        return;
    }
    if (b1 == kBatteryReply) accessoryBatteryLevel = b2;
}

QByteArray Ploverbox::readData(int length) {
    // It is all or nothing: with fewer bytes than asked for, the result is empty and the buffer
    // keeps what it has.
    if (length < 0 || _readDataBuffer.size() < length) return QByteArray();
    const QByteArray out = _readDataBuffer.left(length);
    _readDataBuffer.remove(0, length);
    return out;
}

void Ploverbox::clearWriteData() {
    accessoryCommandQueue.clear();
    accessoryWriteBuffer.clear();
    // A request that was dropped with the queue can get no answer, so a factor reply that arrives
    // later must count as unasked.
    factorRequestPending = false;
}

int Ploverbox::cmdsSent() { return commandsSent; }
int Ploverbox::qSize() { return int(accessoryCommandQueue.size()); }
int Ploverbox::wDataLen() { return int(accessoryWriteBuffer.size()); }

// ---------------------------------------------------------------------------------------
// Setting operations

void Ploverbox::setMicGain(int32_t range) {
    // The range reaches the hardware in three ways: as a gain step on the second generation, as
    // power bits plus a range bit on the preamp, and as a plain 0 or 1 on the others.
    if (secondGeneration()) {
        if (range == InputRangeHigh) {
            logf("Set Pbx2 mic gain range high");
            setMicHardwareGain(interfaceMicGainHigh);
        } else {
            logf("Set Pbx2 mic gain range low:%d", int(interfaceMicGainLow));
            setMicHardwareGain(interfaceMicGainLow);
        }
    } else if (precisionAccessoryPresent && accessoryTypeCode == AccessoryTypePreamp) {
        setBrevanePowerTo(interfaceMicGainLow, range);
    } else {
        createCommand(kCodeMicGain, range == InputRangeHigh ? 1 : 0);
    }
}

int32_t Ploverbox::setMicHardwareGain(int32_t step) {
    if (!gainStepIsValid(step)) {
        logf("Mic hardware gain step %d is outside 0..8, not sent", int(step));
        return -1;
    }
    // In stereo line mode register 14 holds the line gain set by correctLeftChannelGain, and a
    // microphone step would overwrite it. The step's value is still returned although nothing is
    // sent.
    if (stereoLineInputMode) return kCommand1Value[step];
    sendCodecCommand(kCodecRegister14[step], 14);
    createCommand(kCodeMicGain, kCommand1Value[step]);
    return kCommand1Value[step];
}

int32_t Ploverbox::setBrevanePowerTo(int32_t power, int32_t range) {
    if (accessoryDriver) accessoryDriver->brevanePowerLevel = power;
    // Bit 0 is the range and bits 1 and 2 the power, so power 2 in the high range gives 5. Just
    // the low two bits of power are sent, while brevanePowerLevel keeps the full number.
    const int32_t value = ((power & 3) << 1) | (range == InputRangeHigh ? 1 : 0);
    createCommand(kCodeMicGain, value);
    return value;
}

void Ploverbox::setLineInputGain(int32_t range) {
    if (micType()) return;
    // Stored before the correction below, which picks the register 14 value from it.
    currentLineRange = range;
    logf("setLineInputGain:%d", int(range));
    createCommand(kCodeLineRange, range == 0 ? 0 : range == 1 ? 1 : 2);
    correctLeftChannelGain();
}

void Ploverbox::correctLeftChannelGain() {
    if (secondGeneration() && stereoLineInputMode) sendCodecCommand(currentLineRange == 0 ? 255 : 210, 14);
}

void Ploverbox::configureLeftInput(bool lineInput) {
    if (micType()) return;
    if (lineInput) {
        // The flag has to change before the gain call in either branch: correctLeftChannelGain
        // does nothing until it is set, and setMicHardwareGain sends nothing until it is cleared.
        stereoLineInputMode = 1;
        if (secondGeneration()) correctLeftChannelGain();
        createCommand(kCodeLeftInput, 1);
    } else {
        stereoLineInputMode = 0;
        if (secondGeneration()) setMicGain(currentMicRange);
        createCommand(kCodeLeftInput, 0);
    }
}

void Ploverbox::setOutputStereoMode(int32_t mode) {
    if (micType()) return;
    genOutputMode = mode;
    createCommand(kCodeOutputStereo, mode == OutputModeBalanced ? 1 : 0);
}

void Ploverbox::setInputRoute(int32_t route) {
    if (micType()) return;
    interfaceInputRoute = route;
    createCommand(kCodeInputRoute, route != 0 ? 1 : 0);
}

void Ploverbox::enableVolumeControl(bool on) {
    if (micType()) return;
    volumeControlOn = on ? 1 : 0;
    // Code 6 is shared with muteAnalogOutputs and configurePbx2LevelControl; only the value tells
    // them apart.
    createCommand(kCodeVolume, secondGeneration() ? (on ? 17 : 32) : (on ? 1 : 0));
}

void Ploverbox::muteAnalogOutputs() {
    if (micType()) return;
    createCommand(kCodeVolume, 64);
}

void Ploverbox::configurePbx2LevelControl(int32_t value) {
    if (!secondGeneration()) return;
    if (value < 0 || value > 2) {
        logf("Level control %d is outside 0..2, not sent", int(value));
        return;
    }
    createCommand(kCodeVolume, value);
}

void Ploverbox::setPhantomState(bool on, int32_t channel) {
    if (channel != 0 || micType()) return;
    phantomPowerOn = on ? 1 : 0;
    createCommand(kCodePhantom, on ? 1 : 0);
}

void Ploverbox::setDigitalOutEnable(bool on) {
    if (secondGeneration()) createCommand(kCodeDigitalOut, on ? 1 : 0);
}

void Ploverbox::setKeepAudioOnMode(bool on) {
    if (secondGeneration() || micType()) createCommand(kCodeKeepAudioOn, on ? 1 : 0);
}

void Ploverbox::doKeepAudioOn() { setKeepAudioOnMode(true); }

void Ploverbox::savePloverboxState(int32_t value) {
    logf("saved state");
    createCommand(kCodeSaveState, value);
}

void Ploverbox::forceSaveState() { createCommand(kCodeSaveState, 0); }

// Register codes go up in twos, so register 14 is 0x80 + 28 = 0x9C. Registers up to 31 stay below
// 0xC0, where the codes of sendDitCommand begin.
void Ploverbox::sendCodecCommand(int32_t value, int32_t reg) { createCommand(kCodeCodecBase + 2 * reg, value); }

void Ploverbox::sendDitCommand(int32_t value, int32_t reg) { createCommand(kCodeDitBase + reg, value); }

void Ploverbox::sendCustomCommandRegister(int32_t reg, int32_t value) {
    // The register number must go first. The queue keeps order, so the value follows it on the
    // next free tick.
    createCommand(kCodeCustomRegister, reg);
    createCommand(kCodeCustomValue, value);
}

void Ploverbox::setCurrentPloverboxState() {
    if (micType()) return;
    int32_t step = 0;
    if (secondGeneration()) {
        logf(" :setCurrentPloverboxState micrange%d", int(currentMicRange));
        step = currentMicRange == InputRangeHigh ? interfaceMicGainHigh.load() : interfaceMicGainLow.load();
    }
    int state = 0;
    // On the second generation bit 0 means gain step 0, on the first it means the low range.
    // First-generation example: low microphone range, line range 0, balanced output, volume
    // control on and no stereo input give 0x01 + 0x04 + 0x08 + 0x20 + 0x40 = 0x6D.
    if (secondGeneration() ? step == 0 : currentMicRange == InputRangeLow) state |= 0x01;
    state |= lineRangeBits(currentLineRange);
    if (genOutputMode == OutputModeBalanced) state |= 0x08;
    if (interfaceInputRoute == 1) state |= 0x10;
    if (volumeControlOn) state |= 0x20;
    if (!stereoLineInputMode) state |= 0x40;
    createCommand(kCodeStateByte, state);
    if (!secondGeneration()) return;
    // The step would index the gain tables, so a bad one stops here. The state byte is already
    // queued by then, as it only needs to know whether the step is 0.
    if (!gainStepIsValid(step)) {
        logf("Mic hardware gain step %d is outside 0..8, configuration not sent", int(step));
        return;
    }
    createCommand(kCodeMicConfig, micConfigValue(step, phantomPowerOn != 0));
}

void Ploverbox::setupCorvale() {
    setMicGain(currentMicRange);
    setKeepAudioOnMode(true);
}

void Ploverbox::initializeInterface() {
    if (micType()) {
        setupCorvale();
        return;
    }
    if (!interfaceAccessoryPresent) return;
    // The settings are put in place first because setCurrentPloverboxState builds its byte from
    // them.
    genLevelL = 1.0;
    genLevelR = 1.0;
    volumeControlOn = 1;
    stereoLineInputMode = 0;
    interfaceInputRoute = 0;
    setCurrentPloverboxState();
    if (secondGeneration()) setDigitalOutEnable(true);
}

void Ploverbox::closeInterface() {
    // Audio may stop again.
    setKeepAudioOnMode(false);
    // Only the interface accessory has a configuration to keep.
    if (!interfaceAccessoryPresent || micType()) return;
    // What follows is only queued and leaves at one command per tick; with stereo input on the
    // second generation that is six commands, about 420 ms. shutdownSession stops the tick and
    // empties the queue, so the session has to stay open that long.
    logf("Close interface");
    // Digital output and gain step of the second generation.
    int32_t step = 0;
    if (secondGeneration()) {
        setDigitalOutEnable(standaloneDigitalOut != 0);
        step = standaloneMicHardwareGain;
    }
    // The first segment of the configuration screen's output control (stored 1) is the
    // balanced output; 3, the balanced output mode, is taken as balanced too.
    int state = 0;
    if (secondGeneration() ? step == 0 : standaloneMicRange == 0) state |= 0x01;
    state |= lineRangeBits(standaloneLineRange);
    if (standaloneOutputMode == 1 || standaloneOutputMode == OutputModeBalanced) state |= 0x08;
    if (standaloneInputRoute == 1) state |= 0x10;
    if (standaloneVolumeSwitch) state |= 0x20;
    if (!standaloneStereoInput) state |= 0x40;
    int last = state;
    // The second generation gets the state byte, then the microphone configuration.
    if (secondGeneration()) {
        createCommand(kCodeStateByte, state);
        if (!gainStepIsValid(step)) {
            logf("Stand-alone mic gain step %d is outside 0..8, configuration not sent or saved", int(step));
            correctLeftChannelGain();
            return;
        }
        // The saved value is the microphone configuration on the second generation and the state
        // byte on the first. Phantom power is left out when the stand-alone setup uses stereo line
        // input.
        last = micConfigValue(step, standalonePhantom && !standaloneStereoInput);
        createCommand(kCodeMicConfig, last);
    }
    // The left channel's gain put right, and the state saved in the accessory.
    correctLeftChannelGain();
    savePloverboxState(last);
}

void Ploverbox::requestCorvaleCal(bool) {
    if (!micType()) return;
    logf(" --Requesting Cvl cal...");
    // The wait covers the queueing alone. The command leaves on a later tick and its answer comes
    // in through _readData, so the factors are not yet known when this returns.
    platform::runOnMainAndWait([] { doRequestCorvaleCal(); });
    platform::runOnMainAndWait([] { Calibrations::checkInstallFennawayFile(); });
}

void Ploverbox::doRequestCorvaleCal() {
    const size_t before = accessoryCommandQueue.size();
    createCommand(kCodeRequestFactors, 0);
    // Marked as pending only if the queue grew. A command that was dropped must not open the way
    // for an unasked reply.
    if (accessoryCommandQueue.size() > before) factorRequestPending = true;
}

void Ploverbox::setCorvaleCalFactorsWithLow(double lowDb, double highDb) {
    int low = 0, high = 0;
    // The two factors are checked separately, so one that is not a number does not hold back the
    // other.
    if (factorTenths(lowDb, &low))
        createCommand(kCodeLowFactor, low);
    else
        logf("Low-range factor is not a number, not sent");
    if (factorTenths(highDb, &high))
        createCommand(kCodeHighFactor, high);
    else
        logf("High-range factor is not a number, not sent");
}

void Ploverbox::sendCvlCmds() {
    // The queue has no lock, so the command is built on the main thread even when the caller runs
    // on another one.
    platform::runOnMainAndWait([] { createCommand(kCodeMicGain, currentMicRange == InputRangeHigh ? 1 : 0); });
}

void Ploverbox::threadSetGain() { sendCvlCmds(); }

void Ploverbox::getBatteryLevel() {
    // The answer comes back with 19 in its second byte, and applyReply then stores the level,
    // replacing the -2 set when the session opened.
    if (secondGeneration()) createCommand(kCodeBattery, 0);
}
