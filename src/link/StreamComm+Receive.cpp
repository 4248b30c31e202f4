// The link object's receive path: bytes from the socket, packets applied, the sample rings.
#include <QPointer>
#include <QTcpSocket>

#include <lzo/lzo1x.h>

#include "core/hub/GeneratorPanel.h"
#include "link/StreamComm.h"
#include "platform/files/DataFolder.h"
#include "platform/Log.h"

namespace {

// One read takes at most this many bytes onto the stack; readAvailable loops, so a larger backlog
// is taken in several chunks.
constexpr int kReadChunk = 2048;
// The room given to the decompressor for one packet. It bounds a compressed audio packet to 17452
// samples of two bytes or 8726 of four; a packet that expands beyond it is rejected.
constexpr size_t kDecompressBytes = 34904;

// A NUL-terminated text at `at`; false when it does not end within the payload.
bool readText(const std::vector<uint8_t>& p, size_t& at, QByteArray& out) {
    // On success `at` moves past the NUL, so calls can be chained to read consecutive texts. With
    // "ab" and its NUL at 0, `out` is "ab" and `at` becomes 3. A NUL right at `at` gives an empty
    // text, which is valid. On failure `at` and `out` are unchanged.
    for (size_t i = at; i < p.size(); ++i) {
        if (p[i] == 0) {
            out = QByteArray(reinterpret_cast<const char*>(p.data() + at), qsizetype(i - at));
            at = i + 1;
            return true;
        }
    }
    return false;
}

// Reads four bytes without checking the length, so the caller must first have made sure that `at`
// + 4 lies within the payload.
uint32_t word(const std::vector<uint8_t>& p, size_t at) { return QvwPacket::uInt32FromData(p.data() + at); }

}  // namespace

// Runs on the socket's readyRead and once from acceptHeldPeer, for bytes that were buffered while
// the peer was held. `socket_` is tested again on each round because handling a chunk can close
// the link and clear it.
void StreamComm::readAvailable() {
    // A chosen peer is read from its connect on (its set-up links it); a held one is not read.
    if (!socket_ || !peerAccepted_) return;
    uint8_t buf[kReadChunk];
    // Qt signals only new data: take everything buffered now.
    while (socket_ && socket_->bytesAvailable() > 0) {
        const qint64 n = socket_->read(reinterpret_cast<char*>(buf), kReadChunk);
        // An error returns -1, which would turn into a huge length in the casts below.
        if (n <= 0) break;
        // Asked again for each chunk, since the chunk before may have closed the window.
        if (commandWindowOpen())
            readInCommandWindow(buf, size_t(n));
        else
            receiveBytes(buf, size_t(n));
    }
}

namespace {

// Looks at every byte offset, because a packet may start anywhere in what arrived. Fewer than four
// bytes cannot hold the magic and give false.
bool containsMagic(const uint8_t* bytes, size_t len) {
    for (size_t i = 0; i + 4 <= len; ++i)
        if (QvwPacket::uInt32FromData(bytes + i) == kQvwMagic) return true;
    return false;
}

}  // namespace

// Decides whether the bytes that arrive after a capability query are commands or packets. Until
// the first bytes settle it they collect in `windowBytes_`; then they go either to `commands_` or,
// through closeCommandWindow, to the packet reader.
void StreamComm::readInCommandWindow(const uint8_t* bytes, size_t len) {
    platform::logLine(" ACK! qvwireless active!");
    if (peerSpeech_ == PeerSpeech::Commands) {
        if (!containsMagic(bytes, len)) {
            commands_.feed(bytes, len);
            return;
        }
        platform::logLine("the peer sends packets: its bytes are read as packets again");
        peerSpeech_ = PeerSpeech::Packets;
        // The window is closed before this chunk is passed on, so that running() no longer reports
        // false on its account while the packets are applied.
        closeCommandWindow();
        receiveBytes(bytes, len);
        return;
    }
    // Commands only from a peer whose first bytes answer the query.
    windowBytes_.insert(windowBytes_.end(), bytes, bytes + len);
    // readAvailable passes on no empty chunk, so there is a first byte to look at. A single
    // response byte is not enough, as a command has two; it stays held until more arrives or the
    // window's timer closes it.
    if (windowBytes_[0] == kCmdCapabilityResponse) {
        if (windowBytes_.size() < 2) return;
        if (!containsMagic(windowBytes_.data(), windowBytes_.size())) {
            peerSpeech_ = PeerSpeech::Commands;
            // Emptied before feeding, so that a later closeCommandWindow does not hand the same
            // bytes to the packet reader as well.
            const std::vector<uint8_t> held = std::exchange(windowBytes_, {});
            commands_.feed(held.data(), held.size());
            return;
        }
    }
    platform::logLine("the peer did not answer the capability query: its bytes are read as packets");
    // Reached when the first byte is no response or the magic was found among the held bytes.
    // Closing passes on everything held, this chunk included.
    closeCommandWindow();
}

// Ends the window for three callers: the timer, a peer found to send packets, and a new query made
// while the old window is still open.
void StreamComm::closeCommandWindow() {
    // Without the cancel, the timer of this window could close a later one too early.
    capabilityWindow_.cancel();
    if (capabilitySupported_ == 0)
        platform::logLine("No capability response \u2014 assuming receiver does not support WAV upload");
    setCommandWindowOpen(false);
    commands_.reset();
    // What the window held back goes where it belongs.
    const std::vector<uint8_t> held = std::exchange(windowBytes_, {});
    if (!held.empty()) receiveBytes(held.data(), held.size());
}

void StreamComm::receiveBytes(const uint8_t* bytes, size_t len) {
    // Appended before the check below, so bytes from a nested call are left in the reader for the
    // outer loop, which goes on until the reader has no further packet.
    reader_.append(bytes, len);
    if (isProcessingPacket_) {
        platform::logf("ERROR: already processing a packet %d", 1);
        return;
    }
    isProcessingPacket_ = true;
    // A refused set-up stops the loop at once, so packets queued behind it are not applied.
    while (setupRefusal_.isEmpty()) {
        auto p = reader_.next();
        if (!p) break;
        applyPacket(*p);
    }
    isProcessingPacket_ = false;
    // The link is closed after the loop, since closing resets the reader the loop takes packets
    // from. The exchange clears the refusal; left in place, it would keep the loop above from
    // running for the next peer.
    if (!setupRefusal_.isEmpty()) linkFailed(std::exchange(setupRefusal_, QString()));
}

void StreamComm::applyPacket(const QvwReceivedPacket& p) {
    // Any packet, even of an unknown type, marks the peer as one that streams packets.
    // checkCommandCapability then sends its query without opening a command window.
    peerSpeech_ = PeerSpeech::Packets;
    bool ok = true;
    switch (p.type()) {
    case kQvwPacketCalibration:
        ok = applyCalibration(p.payload);
        break;
    case kQvwPacketAudioSetup:
        ok = applyAudioSetup(p.payload);
        break;
    case kQvwPacketAudioData:
        ok = applyAudioData(p);
        break;
    case kQvwPacketAck:
        // The exchange lets one acknowledgement through per prepareForAck. A duplicate, or one
        // that comes after the timeout, finds the flag false and releases nothing.
        if (waitingForAck_.exchange(false)) ackSemaphore_.release();
        break;
    default:
        break;
    }
    // A rejected packet is logged and skipped; the link goes on unless the set-up left a refusal
    // in `setupRefusal_`.
    if (!ok) {
        platform::logf("error: packet of type %u rejected (%d payload bytes)", unsigned(p.typeWord),
                       int(p.payload.size()));
    }
}

bool StreamComm::applyCalibration(const std::vector<uint8_t>& payload) {
    size_t at = 0;
    QByteArray text;
    // The text must fill the payload exactly.
    if (!readText(payload, at, text) || at != payload.size()) return false;
    calString_ = QString::fromUtf8(text);
    // The text is a comma-separated list whose first field is the microphone's name.
    const QStringList fields = calString_.split(',');
    remoteMicName_ = fields.value(0);
    platform::logf("%d parms found", int(fields.size()));
    return true;
}

// The payload is two NUL-terminated texts, a count n and exactly n words of four bytes. The checks
// come first and the members are stored after them, so a rejected set-up leaves the previous
// values as they were.
bool StreamComm::applyAudioSetup(const std::vector<uint8_t>& payload) {
    size_t at = 0;
    QByteArray cal, compName;
    if (!readText(payload, at, cal) || !readText(payload, at, compName)) return false;
    if (payload.size() - at < 4) return false;
    const uint32_t n = word(payload, at);
    at += 4;
    // Dividing first keeps a huge n from overflowing the product. With 32 bytes left, n = 8
    // passes, n = 9 fails the first test and n = 7 the second, because four bytes would be left
    // over.
    if (n > (payload.size() - at) / 4 || at + size_t(n) * 4 != payload.size()) return false;
    uint32_t params[8] = {};
    bool have[8] = {};
    // Words after the eighth are accepted and ignored. `have` marks those that came; a missing one
    // keeps the value of the set-up before it.
    for (uint32_t i = 0; i < n && i < 8; ++i) {
        params[i] = word(payload, at + 4 * i);
        have[i] = true;
    }
    // Only audio the receivers can read. Any source code is taken (0 is the peer's built-in
    // microphone); the profile step acts only on the codes it knows.
    if (have[1] && params[1] != 2 && params[1] != 4) return false;
    if (!have[1] && bytesPerChannel_ != 2 && bytesPerChannel_ != 4) return false;
    // A rate or a channel count the audio path cannot play ends the link; a missing one keeps
    // the last set-up's, which must pass as well.
    const uint32_t rate = have[2] ? params[2] : sampleRate_;
    const uint32_t channels = have[0] ? params[0] : channels_;
    // The refusal is only recorded here, because receiveBytes is still in its packet loop; it
    // closes the link once that loop has ended. The wrong sample widths above reject the packet
    // without ending the link.
    if (rate < kMinPeerSampleRate || rate > kMaxPeerSampleRate) {
        setupRefusal_ = QString("its audio set-up's sample rate of %1 Hz is outside %2 to %3 Hz")
                            .arg(rate)
                            .arg(kMinPeerSampleRate)
                            .arg(kMaxPeerSampleRate);
    } else if (channels == 0 || channels > kMaxPeerChannels) {
        setupRefusal_ =
            QString("its audio set-up's channel count of %1 is outside 1 to %2").arg(channels).arg(kMaxPeerChannels);
    }
    if (!setupRefusal_.isEmpty()) {
        platform::logf("refusing the peer's audio set-up: %s", qPrintable(setupRefusal_));
        return false;
    }

    // A peer chosen in the picker is linked by its first valid set-up.
    if (outgoingPending_) completeOutgoingLink();
    calString_ = QString::fromUtf8(cal);
    remoteMicName_ = calString_.split(',').value(0);
    // The peer names a file in our documents folder: one plain component only.
    if (compName.isEmpty()) {
        compFilepath_.clear();
    } else if (isPlainRemoteFileName(compName)) {
        compFilepath_ = platform::documentsDir() + "/" + QString::fromUtf8(compName);
    } else {
        // Percent-encoding keeps control characters sent by the peer out of the log.
        platform::logf("refusing the compensation file name %s", compName.toPercentEncoding().constData());
        compFilepath_.clear();
    }
    if (have[0]) channels_ = params[0];
    if (have[1]) bytesPerChannel_ = params[1];
    if (have[2]) sampleRate_ = params[2];
    // The word counts tenths: 125 becomes 12.5.
    if (have[3]) remoteCalOffsetDb_.store(float(params[3]) / 10.0f);
    if (have[4]) compEnabled_ = params[4];
    if (have[5]) {
        minAudioSamplesIndex_ = int32_t(params[5]);
        setCurrentMinAudioSamples(minAudioSamplesIndex_);
    }
    if (have[6]) globalMicType_ = params[6];
    if (have[7]) iosMajorVersion_ = params[7];
    platform::logf("got basefile=%s, compFilepath:%s offset %f", compName.constData(), qPrintable(compFilepath_),
                   double(remoteCalOffsetDb_.load()));
    ring_.allocate();
    platform::logf("got chan=%ud, bytesPerCh=%ud, sample rate=%ud, offset=%f, compEnabled=%u, iOS=%d, platform=%d",
                   channels_, bytesPerChannel_, sampleRate_, double(remoteCalOffsetDb_.load()), compEnabled_,
                   int(iosMajorVersion_), int(globalMicType_));
    // Set after the rings exist, as applyAudioData writes to them once this is true. The release
    // order lets a thread that reads the flag with acquire also see what was stored before it.
    audioHeaderLoaded_.store(true, std::memory_order_release);
    applyRemoteMicType();
    // sendAtCmd needs `streamOpenCount_` to be 2, which completeOutgoingLink has seen to above for
    // a peer chosen in the picker.
    sendRemoteCompression(0);
    platform::NotificationCenter::defaultCenter().post("qvwAudioSetupComplete", this);
    return true;
}

bool StreamComm::applyAudioData(const QvwReceivedPacket& p) {
    const uint32_t w = bytesPerChannel_ == 2 ? 2 : 4;
    const uint8_t* samples = nullptr;
    uint32_t n = 0;
    // A compressed payload starts with two words, the sample count and the number of compressed
    // bytes, which must match what follows exactly: 1008 payload bytes need k = 1000.
    if (p.compressed()) {
        if (p.payload.size() < 8) return false;
        n = word(p.payload, 0);
        const uint32_t k = word(p.payload, 4);
        if (size_t(k) + 8 != p.payload.size()) return false;
        decompressed_.resize(kDecompressBytes);
        // Goes in as the room available and comes back as the bytes produced. A count that needs
        // more than was produced is rejected below, so no stale bytes of the buffer are played.
        lzo_uint out = kDecompressBytes;
        const int rc = lzo1x_decompress_safe(p.payload.data() + 8, k, decompressed_.data(), &out, nullptr);
        if (rc != LZO_E_OK || size_t(n) * w > out) return false;
        samples = decompressed_.data();
    } else {
        // A payload that ends within a sample is rejected: 1026 bytes at four per sample leave two
        // over.
        if (p.payload.size() % w) return false;
        n = uint32_t(p.payload.size() / w);
        samples = p.payload.data();
    }
    // The clean asked for earlier is done here, before the write, so that the samples of this
    // packet survive it.
    if (doCleanAudio_) {
        ring_.clean();
        doCleanAudio_ = false;
    }
    if (audioHeaderLoaded()) {
        if (w == 2)
            ring_.write16(samples, n);
        else
            ring_.write32(samples, n);
        // Playback starts, or resumes after the reader ran dry, once the minimum is buffered.
        // `awaitingAudio_` is set for accepted incoming peers, and audioArrived clears it, so the
        // announcement comes once per link.
        if (ring_.available() >= uint32_t(ring_.minSamples())) {
            setRemoteAudioRunning(true);
            ring_.setPaused(false);
            if (awaitingAudio_) audioArrived();
        }
    }
    // Counts what the packets carried, including samples that came before a set-up or did not fit
    // in the ring.
    samplesReceived_ += int32_t(n);
    return true;
}

void StreamComm::setCurrentMinAudioSamples(int32_t index) {
    // Index 0 is the short buffer, 2 the long one, and every other value the middle one. At 48000
    // samples a second they last about 0.17, 0.67 and 0.34 seconds.
    const int32_t n = index == 0 ? 8096 : index == 2 ? 32384 : 16192;
    ring_.setMinSamples(n);
    platform::logf("->Set minAudioSamples to %d", n);
}

void StreamComm::resetAudio() {
    setRemoteAudioRunning(false);
    audioHeaderLoaded_.store(false, std::memory_order_release);
    ring_.clean();
    // Has to follow the clean, which pauses the ring.
    ring_.setPaused(false);
    reader_.clearErrors();
}

void StreamComm::resetPackets() {
    reader_.reset();
    QvwPacket::resetPacketNumber();
    qvwPackets_.clear();
    nPacketsSent_ = 0;
}

void StreamComm::clearErrors() { reader_.clearErrors(); }

void StreamComm::cleanTheWirelessBuffer() {
    // Only raises a flag; the samples are dropped when the next audio packet arrives in
    // applyAudioData.
    if (streamCommInstance) streamCommInstance->doCleanAudio_ = true;
}

void StreamComm::scheduleBufferClean(float seconds) {
    QPointer<StreamComm> self(this);
    platform::afterDelay(seconds, [self] {
        if (self) self->cleanTheWirelessBuffer();
    });
}

QString StreamComm::currentQvwRemoteStats() {
    if (!streamIsActive()) {
        qvwRemoteStats_.clear();
        return qvwRemoteStats_;
    }
    const uint32_t avail = ring_.available();
    const int a = int(avail / 1024);
    // The count tells an empty ring from a full one where equal positions cannot.
    const uint32_t wr = ring_.writeIndex(), rd = ring_.readIndex();
    // Where the writer has wrapped round, the capacity is added: write 1000 and read 479000 give
    // 1000 + 480000 - 479000 = 2000.
    uint32_t backlog = wr > rd ? wr - rd : wr + RemoteSampleRing::kCapacity - rd;
    if (wr == rd) backlog = avail >= RemoteSampleRing::kCapacity ? RemoteSampleRing::kCapacity : 0;
    // The difference between the counted backlog and the one derived from the positions, in units
    // of 1024 samples; it is shown in brackets when it is not zero.
    const int d = a - int(backlog / 1024);
    qvwRemoteStats_ = d != 0 ? QString::asprintf("%dks (%d) %der", a, d, skips())
                             : QString::asprintf("%dks %derr", a, skips());
    return qvwRemoteStats_;
}

QString linkStatisticsText() { return streamCommInstance ? streamCommInstance->currentQvwRemoteStats() : QString(); }

void StreamComm::setAudioSetup(uint32_t compEnabled, uint32_t globalMicType, uint32_t iosMajorVersion) {
    compEnabled_ = compEnabled;
    globalMicType_ = globalMicType;
    iosMajorVersion_ = iosMajorVersion;
    audioHeaderLoaded_.store(true, std::memory_order_release);
}

void StreamComm::clearAudioSetup() {
    // Unlike resetAudio this leaves the buffered samples in the ring; it stops playback and the
    // storing of further packets.
    audioHeaderLoaded_.store(false, std::memory_order_release);
    setRemoteAudioRunning(false);
}

void StreamComm::handleLinkCommand(uint8_t code, uint8_t arg) {
    switch (code) {
    case kCmdBitDepth:
        // An argument of 1 means 24 bits, everything else 16. The change itself is left to whoever
        // observes the notification.
        platform::NotificationCenter::defaultCenter().post(arg == 1 ? "WirelessBitDepth24" : "WirelessBitDepth16");
        break;
    case kCmdCompression:
        if (arg == 1) {
            qvwCompressionFlag.store(kQvwCompressedBit);
            platform::logLine("--Compression ENABLED");
        } else {
            qvwCompressionFlag.store(0);
            platform::logLine("--Compression DISABLED");
        }
        break;
    case kCmdCapabilityResponse:
        // Bit 0 alone decides: 3 counts as support, 2 does not and leaves the value at 0.
        if (arg & 1) capabilitySupported_ = 1;
        break;
    default:
        break;
    }
}

// Asks the peer what it supports. The result is 0 until handleLinkCommand sees a positive answer,
// so a peer that stays silent counts as not supporting it.
void StreamComm::checkCommandCapability() {
    capabilitySupported_ = 0;
    const RemoteGenCommand c = remoteCapabilityQueryCommand();
    if (peerSpeech_ == PeerSpeech::Packets) {
        // A companion that streams packets: its audio stays audio and keeps reaching the meters.
        send(c.data(), 2);
        return;
    }
    // A window still open is closed first, which cancels its timer and passes its held bytes to
    // the packet reader.
    if (commandWindowOpen()) closeCommandWindow();
    setCommandWindowOpen(true);
    send(c.data(), 2);
    QPointer<StreamComm> self(this);
    capabilityWindow_ = platform::afterDelay(2.0, [self] {
        if (self && self->commandWindowOpen()) self->closeCommandWindow();
    });
}
