#pragma once
// Sound cards of a machine without a sound server, through PortAudio: its ALSA hardware devices
// (plug-in devices only where there is no hardware device), named and typed from the card's
// own facts (AlsaCards), with the card mixer's capture volume as the input gain; one
// full-duplex stream of float samples. A card that arrives or goes is posted as a route change
// at once, also while a stream runs (PortAudio reads its list again once the stream closes).
#include <atomic>
#include <memory>

#include <QString>
#include <QStringList>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/SoundDevice.h"

class QFileSystemWatcher;

namespace platform {

class PortAudioDevice final : public AudioDevice {
public:
    // name: a PortAudio device name (exact, else the first containing it), empty for the
    // system's defaults. Null with error when PortAudio has no such device (or none at all).
    static std::shared_ptr<PortAudioDevice> create(const QString& name, QString* error);
    ~PortAudioDevice() override;
    // The devices PortAudio sees, one line each ("  input  \"NAME\" (TYPE, N ch) UID").
    static QStringList deviceLines();

    QString name() const override;
    AudioRouteDescription currentRoute() const override;
    QList<AudioPortDescription> availableInputs() const override;
    bool setPreferredInput(const QString& uid, QString* error) override;
    QString preferredInputUID() const override { return preferredUID_; }
    bool setPreferredDataSource(const QString& portUID, int dataSourceID, QString* error) override;
    bool setPreferredPolarPattern(const QString& portUID, int dataSourceID, const QString& pattern,
                                  QString* error) override;
    bool overrideOutputToSpeaker(bool speaker, QString* error) override;
    double hardwareSampleRate() const override { return rate_; }
    double applyPreferredSampleRate(double preferred) override;
    bool isInputAvailable() const override;
    // A card's capture volume is the user's mixer setting: the gain is fixed here.
    bool isInputGainSettable() const override { return false; }
    float inputGain() const override;
    bool setInputGain(float gain, QString* error) override;
    bool openStream(const AudioStreamRequest& request, AudioDeviceClient* client, QString* error) override;
    bool startStream(QString* error) override;
    void stopStream() override;
    void closeStream() override;
    bool isStreamOpen() const override { return stream_ != nullptr; }

    // The callback PortAudio runs (its real-time thread).
    int process(const void* input, void* output, unsigned long frames);

private:
    PortAudioDevice() = default;
    struct DeviceInfo {
        int index = -1;
        QString name;
        QString hostApi;
        int maxIn = 0;
        int maxOut = 0;
        double defaultRate = 0.0;
        bool hardware = false;  // an ALSA hw:C,D device
        int card = -1;
        SoundDevice facts;
    };
    QList<DeviceInfo> enumerate() const;
    const DeviceInfo* findByUID(const QList<DeviceInfo>& list, const QString& uid) const;
    static QString uidOf(const DeviceInfo& d);
    AudioPortDescription inputPort(const DeviceInfo& d) const;
    AudioPortDescription outputPort(const DeviceInfo& d) const;
    bool resolve(QString* error);  // fills inputDevice_/outputDevice_ from the names
    bool rateSupported(double rate) const;
    void deviceListMayHaveChanged();

    QString requestedName_;
    QString preferredUID_;
    bool speakerOverride_ = false;
    DeviceInfo input_;
    DeviceInfo output_;
    QString defaultInputUID_;
    double rate_ = 48000.0;
    QList<QString> knownUIDs_;
    QStringList knownCards_;  // card ids, read without PortAudio
    bool listChangePending_ = false;
    std::unique_ptr<QFileSystemWatcher> watcher_;

    void* stream_ = nullptr;
    AudioDeviceClient* client_ = nullptr;
    int inChannels_ = 0;
    int outChannels_ = 0;
    double sampleTime_ = 0.0;
    float silence_[4096] = {};
    const float* silentInputs_[kAudioMaxChannels] = {};
};

}  // namespace platform
