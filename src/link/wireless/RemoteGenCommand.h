#pragma once
// The two-byte generator commands sent to and received from the companion, unframed on the
// link. Encoding is plain functions; RemoteGenCommandDecoder parses a received byte stream in
// pieces of any size (a command split between reads is completed by the next one) and applies
// each command to a StreamGenDelegate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <QString>

enum RemoteGenCommandCode : uint8_t {
    kCmdGenOn = 0x01,
    kCmdGenOff = 0x02,
    kCmdOutputMode = 0x03,
    kCmdSignalType = 0x04,
    kCmdDismiss = 0x05,
    kCmdBitDepth = 0x06,
    kCmdCompression = 0x07,
    kCmdOctaveMode = 0x10,
    kCmdPlayFile = 0x20,
    kCmdPlayFileLooping = 0x21,
    kCmdLevel = 0x40,
    kCmdCapabilityQuery = 0xF0,
    kCmdCapabilityResponse = 0xF1,
};

using RemoteGenCommand = std::array<uint8_t, 2>;

// The highest frequency the 15-bit command carries.
inline constexpr int kRemoteGenMaxHz = 32767;
// Name bytes a received file command delivers at most.
inline constexpr int kRemoteFileNameMax = 99;

RemoteGenCommand remoteGenOnStateCommand(int32_t on);
// Whole Hz, clamped to 0..32767; 28,928-29,183 Hz would read as a capability reply and go out
// as 28,927 Hz.
RemoteGenCommand remoteGenFrequencyCommand(double hz);
// level x 255 truncated, the level clamped to 0..1.
RemoteGenCommand remoteGenLevelCommand(double level);
RemoteGenCommand remoteGenOutputModeCommand(int32_t mode);
RemoteGenCommand remoteGenSignalTypeCommand(int32_t type);
RemoteGenCommand remoteGenOctaveModeCommand(int32_t mode);
RemoteGenCommand remoteBitDepthCommand(int32_t flag);
RemoteGenCommand remoteCompressionCommand(int32_t flag);
RemoteGenCommand remoteCapabilityQueryCommand();
// 0x20 or 0x21, the name's UTF-16 code units cut to 8 bits, then a NUL.
std::vector<uint8_t> remoteFileCommand(const QString& name, bool looping);

// Whether a file name from the peer is one plain component: not empty, no "/", not "." or
// "..", no NUL, valid UTF-8.
bool isPlainRemoteFileName(const QByteArray& utf8);

// What received commands do to the generator.
class StreamGenDelegate {
public:
    virtual ~StreamGenDelegate() = default;
    virtual void forceGenOnState(bool on) = 0;
    virtual void setGenSignalType(int32_t type) = 0;
    virtual void setGenOctaveMode(int32_t mode) = 0;
    virtual void loadFile(const QString& name, bool looping) = 0;
    virtual void setGenFrequency(double hz, bool updateUI) = 0;
    virtual void setGenLevel(double level) = 0;
    virtual void setGenOutputModeTo(int32_t mode) = 0;
};

class RemoteGenCommandDecoder {
public:
    // The link's own commands (bit depth, compression, dismiss, capability reply): code and
    // argument; they act whether or not generator control is allowed.
    using LinkCommandHandler = std::function<void(uint8_t code, uint8_t arg)>;

    void setDelegate(StreamGenDelegate* d) { delegate_ = d; }
    // Generator commands reach the delegate only while this is set (the user's setting and an
    // accepted peer); otherwise they are consumed and logged.
    void setGeneratorControlAllowed(bool allowed) { allowed_ = allowed; }
    void setLinkCommandHandler(LinkCommandHandler h) { linkHandler_ = std::move(h); }

    // Parses received bytes; an unfinished command is kept for the next call.
    void feed(const uint8_t* bytes, size_t len);
    // Forgets a half-received command.
    void reset();

private:
    void apply(uint8_t b0, uint8_t b1);
    void finishFile();

    StreamGenDelegate* delegate_ = nullptr;
    bool allowed_ = false;
    LinkCommandHandler linkHandler_;
    // A first byte waiting for its argument, or a file command waiting for its NUL.
    int pending_ = -1;
    bool inFile_ = false;
    bool fileLooping_ = false;
    QByteArray fileName_;
};
