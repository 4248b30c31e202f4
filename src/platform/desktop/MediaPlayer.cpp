/*
 * Decodes an audio file fully into memory and mixes the playing player's frames into the output
 * buffer. An asset is wrapped in an item and the item in a player; play() publishes the player in
 * one atomic pointer, which the audio thread reads in mixMediaPlayback. The audio thread only
 * advances the position and raises an end flag; a timer picks the flag up, pauses the player and
 * posts the notification. Before a player goes away it must be withdrawn from the pointer and
 * running render calls waited out.
 */
#include "platform/desktop/MediaPlayer.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioDevice.h"

namespace platform {
namespace {

// An hour of stereo frames at 48 kHz: far beyond any test file, a bound on memory.
constexpr int64_t kMaxFrames = int64_t(48000) * 3600;

// The player heard now, and how many render calls are inside it (so a player is never
// destroyed while a callback reads it).
std::atomic<MediaPlayer*> heard{nullptr};
std::atomic<int> inRender{0};
// The audio thread loads this pointer, so an atomic built on a hidden lock would not do.
static_assert(std::atomic<MediaPlayer*>::is_always_lock_free);

// Clears the pointer only if it still names p, so pausing one player does not silence another that
// took over. The order matters: after the pointer is cleared, a render call that starts later
// cannot find p, and the wait covers those already inside. Calling this from within a render call
// would wait forever.
void release(MediaPlayer* p) {
    MediaPlayer* expected = p;
    heard.compare_exchange_strong(expected, nullptr);
    while (inRender.load() != 0) std::this_thread::yield();
}

struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Runs on the early returns of assetWithURL too, which is why they need no cleanup; the FFmpeg
    // free functions accept members that are still null.
    ~Decoder() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

// Grows out by the resampler's upper estimate, then trims it to what was written. With 2000 values
// present, room 1100 and 1024 frames produced, the size goes to 4200 and back to 4048. A null
// frame drains what the resampler still holds. False means a conversion error or more than
// kMaxFrames, which at 96 kHz is half an hour.
bool appendConverted(Decoder& d, const AVFrame* frame, int rate, std::vector<int16_t>& out) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(d.swr, inSamples);
    if (room <= 0) return true;
    const size_t at = out.size();
    out.resize(at + size_t(room) * 2);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
    const int got = swr_convert(d.swr, dst, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                inSamples);
    out.resize(at + size_t(std::max(got, 0)) * 2);
    return got >= 0 && int64_t(out.size() / 2) <= kMaxFrames;
}

}  // namespace

std::shared_ptr<MediaAsset> MediaAsset::assetWithURL(const QString& path, double sampleRate,
                                                     const std::atomic<bool>* cancel) {
    if (sampleRate <= 0) sampleRate = currentAudioDevice().hardwareSampleRate();
    if (sampleRate <= 0) sampleRate = 48000.0;
    const int rate = int(sampleRate);
    Decoder d;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_open_input(&d.format, file.constData(), nullptr, nullptr) < 0) return nullptr;
    if (avformat_find_stream_info(d.format, nullptr) < 0) return nullptr;
    const int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return nullptr;
    const AVCodecParameters* par = d.format->streams[stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    d.codec = avcodec_alloc_context3(codec);
    if (!d.codec || avcodec_parameters_to_context(d.codec, par) < 0 || avcodec_open2(d.codec, codec, nullptr) < 0)
        return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout in = d.codec->ch_layout;
    // Some streams give only a channel count; the resampler needs an actual layout to fold down
    // from, so the default one for that count is used.
    if (in.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&in, d.codec->ch_layout.nb_channels);
    if (swr_alloc_set_opts2(&d.swr, &stereo, AV_SAMPLE_FMT_S16, rate, &in, d.codec->sample_fmt, d.codec->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(d.swr) < 0)
        return nullptr;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame) return nullptr;
    auto asset = std::shared_ptr<MediaAsset>(new MediaAsset);
    asset->sampleRate_ = sampleRate;
    auto& out = asset->frames_;
    bool ok = true;
    auto drain = [&] {
        // One packet may yield no frame or several, so frames are taken until the decoder has none
        // ready.
        while (ok && avcodec_receive_frame(d.codec, d.frame) == 0) {
            ok = appendConverted(d, d.frame, rate, out);
            av_frame_unref(d.frame);
        }
    };
    while (ok && !(cancel && cancel->load(std::memory_order_relaxed)) && av_read_frame(d.format, d.packet) >= 0) {
        // A packet the decoder refuses is skipped and decoding goes on with the next.
        if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) == 0) drain();
        av_packet_unref(d.packet);
    }
    // The null packet makes the decoder give up its delayed frames. They must pass through the
    // resampler before it is drained in turn, or the end of the sound would be lost.
    avcodec_send_packet(d.codec, nullptr);
    drain();
    if (ok) appendConverted(d, nullptr, rate, out);
    // The read loop ends the same way on cancel as at the end of the file, so cancel is tested
    // again to discard a partial result.
    if (!ok || out.empty() || (cancel && cancel->load())) return nullptr;
    return asset;
}

// Refusing an empty asset here lets play and renderInto use the item's asset without checks.
std::shared_ptr<MediaPlayerItem> MediaPlayerItem::itemWithAsset(std::shared_ptr<MediaAsset> asset) {
    if (!asset || asset->frames().empty()) return nullptr;
    auto item = std::shared_ptr<MediaPlayerItem>(new MediaPlayerItem);
    item->asset_ = std::move(asset);
    return item;
}

std::shared_ptr<MediaPlayer> MediaPlayer::playerWithItem(std::shared_ptr<MediaPlayerItem> item) {
    if (!item) return nullptr;
    auto player = std::shared_ptr<MediaPlayer>(new MediaPlayer);
    player->item_ = std::move(item);
    return player;
}

MediaPlayer::~MediaPlayer() {
    // The timer's callback captures this, so it is stopped before the members go.
    endWatch_.stop();
    release(this);
}

void MediaPlayer::play() {
    if (position_.load() >= int64_t(item_->asset()->frames().size() / 2)) return;  // at the end
    // Set before the player is published, since renderInto returns at once while it is false.
    playing_.store(true);
    heard.store(this);
    endWatch_.start(0.05, [this] { checkEnd(); });
}

void MediaPlayer::pause() {
    playing_.store(false);
    release(this);
    endWatch_.stop();
}

void MediaPlayer::seekToZero() {
    position_.store(0);
    // Drops an end that was flagged but not yet noticed, so no notification follows the rewind.
    reachedEnd_.store(false);
}

void MediaPlayer::checkEnd() {
    // The exchange consumes the flag, so one end gives one notification. pause() comes before the
    // post, so an observer may rewind and play again without being paused afterwards.
    if (!reachedEnd_.exchange(false)) return;
    pause();
    // The item's end action is none: the player stays at the end until told otherwise.
    NotificationCenter::defaultCenter().post(kMediaPlayerItemDidPlayToEndTimeNotification, item_.get());
}

void MediaPlayer::renderInto(int16_t* out, uint32_t n) {
    if (!playing_.load(std::memory_order_relaxed)) return;
    const std::vector<int16_t>& f = item_->asset()->frames();
    const int64_t total = int64_t(f.size() / 2);
    int64_t pos = position_.load(std::memory_order_relaxed);
    // Near the end only the remaining frames are mixed: at position 900 of 1000 with n 256, 100
    // frames are added, the other 156 stay as they were, and the end is flagged.
    for (uint32_t i = 0; i < n && pos < total; ++i, ++pos) {
        for (int c = 0; c < 2; ++c) {
            // Summed as int so the clamp sees the true value: 30000 + 10000 is 40000 and becomes
            // 32767 instead of wrapping.
            const int v = out[2 * i + c] + f[size_t(pos) * 2 + c];
            out[2 * i + c] = int16_t(std::clamp(v, -32768, 32767));
        }
    }
    position_.store(pos, std::memory_order_relaxed);
    if (pos >= total) reachedEnd_.store(true);
}

void mixMediaPlayback(int16_t* interleaved, uint32_t frames) {
    // Counted before the pointer is read; the other way round, release could see zero while this
    // call already holds the player.
    inRender.fetch_add(1);
    if (MediaPlayer* p = heard.load()) p->renderInto(interleaved, frames);
    inRender.fetch_sub(1);
}

}  // namespace platform
