#pragma once
// The one wireless-link object. Until the link is used nothing creates it; what the rest of
// the system reads of the peer's audio set-up lives here.
#include <cstdint>

#include <QString>

class StreamComm {
public:
    StreamComm() = default;

    // Peer's audio-setup packet (parameters 4, 6 and 7) and calibration string.
    uint32_t qvwCompEnabled() const { return compEnabled_; }
    uint32_t qvwGlobalMicType() const { return globalMicType_; }
    uint32_t qvwiOSMajorVersion() const { return iosMajorVersion_; }
    QString remoteMicName() const { return remoteMicName_; }
    bool audioHeaderLoaded() const { return audioHeaderLoaded_; }
    bool remoteAudioRunning() const { return remoteAudioRunning_; }
    bool commandWindowOpen() const { return commandWindowOpen_; }

    // Set by the receive path when a set-up packet arrives or the streams close.
    void setAudioSetup(uint32_t compEnabled, uint32_t globalMicType, uint32_t iosMajorVersion) {
        compEnabled_ = compEnabled;
        globalMicType_ = globalMicType;
        iosMajorVersion_ = iosMajorVersion;
        audioHeaderLoaded_ = true;
    }
    void clearAudioSetup() {
        audioHeaderLoaded_ = false;
        remoteAudioRunning_ = false;
    }
    void setRemoteAudioRunning(bool running) { remoteAudioRunning_ = running; }
    void setRemoteMicName(const QString& name) { remoteMicName_ = name; }
    void setCommandWindowOpen(bool open) { commandWindowOpen_ = open; }

private:
    uint32_t compEnabled_ = 0;
    uint32_t globalMicType_ = 0;
    uint32_t iosMajorVersion_ = 0;
    QString remoteMicName_;
    bool audioHeaderLoaded_ = false;
    bool remoteAudioRunning_ = false;
    bool commandWindowOpen_ = false;
};

// The one link object, none until the wireless link is first used.
inline StreamComm* streamCommInstance = nullptr;

// NO while the link's command-capability window is open or no link object exists; otherwise
// whether the peer's audio-setup packet has been received.
inline bool isRemoteAudioHeaderLoaded() {
    return streamCommInstance && !streamCommInstance->commandWindowOpen() &&
           streamCommInstance->audioHeaderLoaded();
}
