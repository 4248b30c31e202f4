#pragma once
// Media playback in place of the phone's URL asset, player item and player. An asset decodes a
// whole encoded file (AC-3, DTS, WAV, ... through libavformat and libavcodec) to stereo 16-bit
// frames at the output rate, folding surround channels down. This layer has one output stream,
// so a playing player is heard through it: the render callback of the screen that holds the
// unit pulls the playing player's frames with mixMediaPlayback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "platform/Dispatch.h"

namespace platform {

// Posted on the main thread when a player reaches the end of its item (object: the item).
inline constexpr const char* kMediaPlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";

class MediaAsset {
public:
    // None when the file cannot be opened or holds no decodable audio. sampleRate 0: the
    // current audio device's rate.
    // A decoding given cancel stops (answering none) once it is set.
    static std::shared_ptr<MediaAsset> assetWithURL(const QString& path, double sampleRate = 0.0,
                                                    const std::atomic<bool>* cancel = nullptr);
    double durationSeconds() const { return sampleRate_ > 0 ? double(frames_.size() / 2) / sampleRate_ : 0.0; }
    double sampleRate() const { return sampleRate_; }
    // Interleaved left/right.
    const std::vector<int16_t>& frames() const { return frames_; }

private:
    std::vector<int16_t> frames_;
    double sampleRate_ = 0.0;
};

class MediaPlayerItem {
public:
    // None without an asset or with an empty one.
    static std::shared_ptr<MediaPlayerItem> itemWithAsset(std::shared_ptr<MediaAsset> asset);
    const std::shared_ptr<MediaAsset>& asset() const { return asset_; }

private:
    std::shared_ptr<MediaAsset> asset_;
};

class MediaPlayer {
public:
    // None without an item.
    static std::shared_ptr<MediaPlayer> playerWithItem(std::shared_ptr<MediaPlayerItem> item);
    ~MediaPlayer();

    // One player is heard at a time: play() takes the output from any other.
    void play();
    void pause();
    void seekToZero();
    bool isPlaying() const { return playing_.load(); }
    const std::shared_ptr<MediaPlayerItem>& currentItem() const { return item_; }
    int64_t positionFrames() const { return position_.load(); }

    // Audio thread.
    void renderInto(int16_t* interleaved, uint32_t frames);

private:
    MediaPlayer() = default;
    void checkEnd();

    std::shared_ptr<MediaPlayerItem> item_;
    std::atomic<bool> playing_{false};
    std::atomic<int64_t> position_{0};
    std::atomic<bool> reachedEnd_{false};
    RepeatingTimer endWatch_;
};

// Audio thread: adds the playing player's next frames to n interleaved stereo frames
// (saturating). Allocates nothing, locks nothing, logs nothing.
void mixMediaPlayback(int16_t* interleaved, uint32_t frames);

}  // namespace platform
