#pragma once
// Plain types shared by the audio session, the input/output unit and the device backends.
#include <cstdint>

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

// Status codes of the unit (0 is success). The names are what the status logger prints.
enum : int32_t {
    kAudioNoErr = 0,
    kAudioUnitErrInvalidProperty = -10879,
    kAudioUnitErrInvalidParameter = -10878,
    kAudioUnitErrInvalidElement = -10877,
    kAudioUnitErrNoConnection = -10876,
    kAudioUnitErrFailedInitialization = -10875,
    kAudioUnitErrTooManyFramesToProcess = -10874,
    kAudioUnitErrInvalidFile = -10871,
    kAudioUnitErrUnknownFileType = -10870,
    kAudioUnitErrFileNotSpecified = -10869,
    kAudioUnitErrFormatNotSupported = -10868,
    kAudioUnitErrUninitialized = -10867,
    kAudioUnitErrInvalidScope = -10866,
    kAudioUnitErrPropertyNotWritable = -10865,
    kAudioUnitErrCannotDoInCurrentContext = -10863,
    kAudioUnitErrInvalidPropertyValue = -10851,
    kAudioUnitErrPropertyNotInUse = -10850,
    kAudioUnitErrInitialized = -10849,
    kAudioUnitErrInvalidOfflineRender = -10848,
    kAudioUnitErrUnauthorized = -10847,
};

// Linear-PCM format flags.
enum : uint32_t {
    kAudioFormatFlagIsFloat = 0x1,
    kAudioFormatFlagIsBigEndian = 0x2,
    kAudioFormatFlagIsSignedInteger = 0x4,
    kAudioFormatFlagIsPacked = 0x8,
    kAudioFormatFlagIsNonInterleaved = 0x20,
    kLinearPCMFormatFlagsSampleFractionShift = 7,
    kLinearPCMFormatFlagsSampleFractionMask = 0x3F << 7,
};
// 16-bit signed packed (0xC) and 8.24 fixed point, non-interleaved (0xC2C).
inline constexpr uint32_t kAudioFormatFlagsCanonical16 = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
inline constexpr uint32_t kAudioFormatFlagsFixed824 = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked |
                                                      kAudioFormatFlagIsNonInterleaved |
                                                      (24u << kLinearPCMFormatFlagsSampleFractionShift);

inline constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'

struct AudioStreamBasicDescription {
    double sampleRate = 0.0;
    uint32_t formatID = kAudioFormatLinearPCM;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
};

// One block of samples; for a non-interleaved format each buffer holds one channel.
struct AudioBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

inline constexpr int kAudioMaxChannels = 8;

struct AudioBufferList {
    uint32_t numberBuffers = 0;
    AudioBuffer buffers[kAudioMaxChannels];
};

struct AudioTimeStamp {
    double sampleTime = 0.0;
};

using AudioUnitRenderActionFlags = uint32_t;

// A render or input callback: a plain function and the screen's context pointer. It runs on the
// real-time thread. ioData is null for an input callback (the callback renders input itself).
using AURenderCallback = int32_t (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                                     AudioBufferList* ioData);
struct AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

// Port types of the route, as the route detection compares them.
inline const QString kAudioPortBuiltInMic = QStringLiteral("MicrophoneBuiltIn");
inline const QString kAudioPortHeadsetMic = QStringLiteral("MicrophoneWired");
inline const QString kAudioPortLineIn = QStringLiteral("LineIn");
inline const QString kAudioPortUSBAudio = QStringLiteral("USBAudio");
inline const QString kAudioPortBluetoothHFP = QStringLiteral("BluetoothHFP");
inline const QString kAudioPortBluetoothA2DP = QStringLiteral("BluetoothA2DPOutput");
inline const QString kAudioPortBuiltInSpeaker = QStringLiteral("Speaker");
inline const QString kAudioPortBuiltInReceiver = QStringLiteral("Receiver");
inline const QString kAudioPortHeadphones = QStringLiteral("Headphones");
inline const QString kAudioPortLineOut = QStringLiteral("LineOut");

// A data source of a port (the built-in microphone's "Bottom", "Front", ...).
struct AudioDataSourceDescription {
    int dataSourceID = 0;
    QString dataSourceName;
    QString location;     // "Lower", "Upper", ...
    QString orientation;  // "Bottom", "Front", ...
    QStringList supportedPolarPatterns;
    QString selectedPolarPattern;
    QString preferredPolarPattern;
    bool operator==(const AudioDataSourceDescription&) const = default;
};

struct AudioPortDescription {
    QString portType;
    QString portName;
    QString UID;
    int channels = 0;
    QList<AudioDataSourceDescription> dataSources;
    int selectedDataSource = -1;   // index into dataSources, -1 for none
    int preferredDataSource = -1;  // index into dataSources, -1 for none

    const AudioDataSourceDescription* selectedSource() const {
        return selectedDataSource >= 0 && selectedDataSource < dataSources.size() ? &dataSources[selectedDataSource]
                                                                                  : nullptr;
    }
    bool operator==(const AudioPortDescription&) const = default;
    // What tells one input from another: the device and the data source (the server's port)
    // it has active, so that a switch of jack or port on one device is a new input.
    QString identity() const;
};

struct AudioRouteDescription {
    QList<AudioPortDescription> inputs;
    QList<AudioPortDescription> outputs;
    // A short text of the route, for log lines.
    QString description() const;
};

}  // namespace platform
