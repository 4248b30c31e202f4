#pragma once
// The microphone multiplexer's settings: on an input of up to eight channels, the included
// channels take turns as the measured microphone, each for an equal share of the cycle time;
// each channel also keeps a trim (stored and shown only). One process-wide model, sharedMux,
// made from its file the first time the input-source layer needs it (AvHelper's hooks), edited
// and saved by the multiplexer screen. The model publishes what the audio side reads of it
// (enabled, running, time per microphone, current channel) as the relaxed atomics of
// AudioState.h.
#include <array>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QString>

class Mux {
public:
    static constexpr int kSlots = 8;
    static constexpr qsizetype kMaxFileBytes = 64 * 1024;
    static constexpr const char* kFileName = "Mux";

    Mux();  // the defaults (setObjectInits)

    void setObjectInits();
    static float loopSecondsForIndex(int32_t index);
    static QString filepath(const QString& name);
    // Writes through a temporary file; a failed write is logged and returns false.
    bool saveToFile(const QString& name) const;
    bool saveFile() const { return saveToFile(kFileName); }
    // The model from the file; a missing file gives the defaults, and so does one that cannot
    // be decoded (it is moved aside first, so the next save writes a readable file).
    static std::unique_ptr<Mux> initWithFile(const QString& name);
    static std::unique_ptr<Mux> initFromFile() { return initWithFile(kFileName); }

    // Our archive of the five stored keys; decoding is strict (class "Mux", exactly these keys
    // with their types, eight entries per list, bounded size) and gives nothing otherwise.
    QByteArray encodeWithCoder() const;
    static std::unique_ptr<Mux> initWithCoder(const QByteArray& data);

    void setIncludeVal(int slot, int value);
    void setTrimVal(int slot, float value);
    float valForTrim(int slot) const;
    float dbForTrim(int slot) const;
    int nActiveMics() const;
    float timePerMic() const;
    int32_t nextChannel();

    QString name() const { return name_; }
    void setName(const QString& n) { name_ = n; }
    int32_t enabled() const { return enabled_; }
    void setEnabled(int32_t on);
    int32_t running() const { return running_; }
    void setRunning(int32_t on);
    int32_t secondsIndex() const { return secondsIndex_; }
    void setSecondsIndex(int32_t index);
    int32_t currentChannel() const { return currentChannel_; }
    void setCurrentChannel(int32_t channel);
    const std::array<int32_t, kSlots>& includes() const { return includes_; }
    const std::array<float, kSlots>& trims() const { return trims_; }

    // Publishes this model's state to the audio side (also after the unit builder cleared the
    // running flag there).
    void publish() const;

private:
    QString name_;
    int32_t enabled_ = 0;
    int32_t running_ = 0;
    int32_t secondsIndex_ = 1;
    int32_t currentChannel_ = 0;
    std::array<int32_t, kSlots> includes_{};
    std::array<float, kSlots> trims_{};
};

// The shared model (main thread only); absent until first made.
Mux* sharedMux();
void setSharedMux(std::unique_ptr<Mux> mux);
// Fills AvHelper's multiplexer hooks: creation from the file, and the cycle's step.
void attachMuxToAudio();
