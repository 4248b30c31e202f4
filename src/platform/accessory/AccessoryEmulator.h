#pragma once
// A stand-in for the maker's accessories: it speaks their 3-byte command protocol from the
// accessory's side for every model the driver knows. It decodes every command code and
// keeps the state the hardware would (ranges, gains, routes, phantom power, digital output,
// registers, stand-alone defaults), answers the factor request of the microphone types with
// its stored factors and the battery request of the second-generation interface with its
// level. For tests it can deliver its replies late, split or merged, refuse or trickle the
// host's writes, inject a stray byte and be unplugged.
//
// Command 8 (save state) is the accessory's own business; this emulator gives it this
// meaning: a non-zero value makes the live settings the power-on defaults (on the first
// generation the value itself is the state byte kept), and 0 leaves the defaults as they are.
//
// The gain the emulated ranges apply reaches the audio input through
// emulatedAccessoryInputGain (see below).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/accessory/AccessoryManager.h"

namespace platform {

// Linear gain the attached in-process emulator applies ahead of each input channel (0 left
// or mono, 1 right); 1.0 while none is attached. The virtual audio device multiplies its
// input samples by it, so that a range switch changes the measured level as the hardware
// would. Written on the main thread, read on the audio thread (relaxed).
inline std::atomic<float> emulatedAccessoryInputGain[2] = {1.0f, 1.0f};
inline float accessoryInputGain(int channel) {
    return emulatedAccessoryInputGain[channel == 1 ? 1 : 0].load(std::memory_order_relaxed);
}

class AccessoryEmulator : public AccessoryLink, public std::enable_shared_from_this<AccessoryEmulator> {
public:
    enum class Kind { Interface1, Interface2, TestMic, Precision, Preamp, Unknown };
    using Frame = std::array<uint8_t, 3>;

    struct ModelRow {
        const char* model;
        const char* name;
        Kind kind;
        uint8_t factorTag;  // first byte of its factor reply
    };
    // Every model the driver knows, in the driver's order.
    static const std::vector<ModelRow>& models();
    // The protocol string the accessories announce.
    static constexpr const char* kProtocol = "com.merrowind.ploverbox";
    static Kind kindForModel(const QString& model);
    // The interface and microphone gains of this emulator, in dB (documented in the .cpp).
    static double lineRangeGainDb(int range);

    // An emulator with the identity of that model row (an unknown model gets a generic
    // identity with the protocol string), or with any identity.
    static std::shared_ptr<AccessoryEmulator> create(const QString& model);
    static std::shared_ptr<AccessoryEmulator> create(const AccessoryInfo& info);

    const AccessoryInfo& info() const { return info_; }
    Kind kind() const { return kind_; }

    // --- in-process attachment ---
    void plugIn();
    // Reported: the platform tells the driver. Not reported: it just vanishes.
    void unplug(bool reported = true);
    bool isPluggedIn() const;
    std::shared_ptr<Accessory> accessory() const { return accessory_; }

    // --- served by another process: replies go to this sink instead ---
    void setHostSink(std::function<void(const QByteArray&)> sink) { hostSink_ = std::move(sink); }
    // Bytes from the host, whatever carried them.
    void receiveFromHost(const QByteArray& bytes);

    // --- AccessoryLink ---
    bool openChannel(const QString& protocol) override;
    void closeChannel() override;
    qint64 write(const char* data, qint64 length) override;
    bool hasSpaceAvailable() const override;

    // --- faults ---
    void setReplyDelay(double seconds) { replyDelay_ = seconds; }
    // Replies go out in pieces of chunkBytes, gapSeconds apart (0: whole).
    void setReplySplit(int chunkBytes, double gapSeconds = 0.0) {
        splitBytes_ = chunkBytes;
        splitGap_ = gapSeconds;
    }
    // Replies are held and go out together at flushReplies().
    void setMergeReplies(bool on) { merge_ = on; }
    void flushReplies();
    void setWritesRefused(bool on) { writesRefused_ = on; }
    void setBytesPerWrite(int n) { bytesPerWrite_ = n; }  // 0: no limit
    void setWriteError(bool on) { writeError_ = on; }
    void setOpenRefused(bool on) { openRefused_ = on; }
    void injectStrayByte(uint8_t byte) { toHost(QByteArray(1, char(byte))); }
    // Sends raw bytes as if the accessory had sent them.
    void sendRaw(const QByteArray& bytes) { toHost(bytes); }

    // --- what the accessory keeps ---
    struct Settings {
        int micGain = 0;         // command 1 value
        int lineRange = 1;       // command 2
        int outputBalanced = 0;  // command 3
        int inputRoute = 0;      // command 4
        int volumeControl = 1;   // command 6 on/off
        bool analogMuted = false;
        int levelControl = 0;         // command 6, second generation 0..2
        int leftInputLine = 0;        // command 7: 1 line (stereo), 0 microphone
        int stateByte = 0;            // command 9
        int micConfig = 0;            // command 16
        int phantom = 0;              // command 17 / bit 2 of command 16
        int digitalOut = 0;           // command 18
        int keepAudioOn = 0;          // command 20
        std::array<int, 32> codec{};  // codec registers (0x80 + 2 x register)
        std::array<int, 64> dit{};    // digital-transmitter registers (0xC0 + register)
        std::map<int, int> custom;    // commands 23/24
    };
    struct State {
        Settings live;
        Settings standalone;  // power-on defaults (command 8)
        bool standaloneSaved = false;
        int lastSaveValue = -1;
        int saveCount = 0;
        int8_t storedLow = 0;  // factors in tenths of a dB (0x40 / 0x60)
        int8_t storedHigh = 0;
        int batteryLevel = 200;
        int factorRequests = 0;
        int batteryRequests = 0;
        int customRegister = 0;
        int unknownCommands = 0;
        int strayBytesFromHost = 0;
        int channelOpens = 0;
    };
    const State& state() const { return state_; }
    void setBatteryLevel(int level) { state_.batteryLevel = level; }
    void setStoredFactors(int8_t lowTenths, int8_t highTenths) {
        state_.storedLow = lowTenths;
        state_.storedHigh = highTenths;
    }

    // Every command frame received, in order (the host's bytes, aligned on 0x0A).
    const std::vector<Frame>& frames() const { return frames_; }
    void clearFrames() { frames_.clear(); }
    QByteArray bytesReceived() const { return bytesReceived_; }

    // The linear gain ahead of an input channel (0 left or mono, 1 right).
    float inputGain(int channel) const;

    ~AccessoryEmulator() override;

private:
    AccessoryEmulator(AccessoryInfo info, Kind kind, uint8_t tag);
    void decode(uint8_t code, uint8_t value);
    void applyStateByte(Settings& s, int v) const;
    void toHost(const QByteArray& bytes);
    void emitToHost(const QByteArray& bytes, unsigned generation);
    void publishGain();
    bool isSecondGeneration() const { return kind_ == Kind::Interface2; }
    bool isInterface() const { return kind_ == Kind::Interface1 || kind_ == Kind::Interface2; }
    bool isMicType() const { return kind_ == Kind::TestMic || kind_ == Kind::Precision || kind_ == Kind::Preamp; }

    AccessoryInfo info_;
    Kind kind_;
    uint8_t factorTag_;
    State state_;
    std::vector<Frame> frames_;
    QByteArray bytesReceived_;
    QByteArray inBuffer_;
    QByteArray mergeBuffer_;
    std::shared_ptr<Accessory> accessory_;
    std::function<void(const QByteArray&)> hostSink_;
    unsigned generation_ = 0;  // bumps at every plug-in and unplug, so late bytes of an old connection are dropped
    double replyDelay_ = 0.0;
    int splitBytes_ = 0;
    double splitGap_ = 0.0;
    bool merge_ = false;
    bool writesRefused_ = false;
    int bytesPerWrite_ = 0;
    bool writeError_ = false;
    bool openRefused_ = false;
};

}  // namespace platform
