// The link object's sending side: two-byte commands, packets, the send queue and the WAV upload.
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <zlib.h>

#include "link/StreamComm.h"
#include "platform/Log.h"

namespace {

// A file of 2500 bytes goes out as chunks of 1024, 1024 and 452 bytes, each waiting for its own
// acknowledgement.
constexpr size_t kUploadChunk = 1024;
constexpr double kAckSeconds = 2.0;

// The socket belongs to the main thread; a sender called elsewhere hands the command over.
void sendCommand(const RemoteGenCommand& c) {
    if (!streamCommInstance) return;
    if (platform::isMainThread()) {
        streamCommInstance->send(c.data(), 2);
        return;
    }
    // The command is captured by value because the caller's may be gone when this runs; the link
    // object is looked up again for the same reason.
    platform::runOnMain([c] {
        if (streamCommInstance) streamCommInstance->send(c.data(), 2);
    });
}

void postUpload(const char* name, const QVariantMap& info = {}) {
    platform::NotificationCenter::defaultCenter().post(name, nullptr, info);
}

}  // namespace

// True means that the socket accepted all the bytes into its buffer, not that the peer has
// received them.
bool StreamComm::writeAll(const uint8_t* bytes, qint64 len) {
    if (!socket_) return false;
    // The socket buffers what the peer has not taken yet, so nothing is dropped for want of room.
    const qint64 n = socket_->write(reinterpret_cast<const char*>(bytes), len);
    return n == len;
}

bool StreamComm::send(const uint8_t* bytes, int count) {
    // Logs the first two bytes at most, with 00 standing in for one that is not there.
    platform::logf("send %d bytes: %02x %02x", count, count > 0 ? bytes[0] : 0, count > 1 ? bytes[1] : 0);
    return sendAtCmd(bytes, count);
}

// The gate for commands and packets: nothing goes out before both halves of the link count as
// open. A chosen peer reaches that with its first valid set-up, an accepted one in acceptHeldPeer.
bool StreamComm::sendAtCmd(const uint8_t* bytes, int count) {
    if (streamOpenCount_ != 2) {
        platform::logf(" **streeamOpenCount=%d", streamOpenCount_);
        return false;
    }
    if (!writeAll(bytes, count)) {
        // A failed write ends the link and presents the picker again, so after a false result a
        // caller must not count on the socket still being there.
        setupForNewGame();
        return false;
    }
    return true;
}

// These wrappers can be called from another thread, since sendCommand hands over to the main
// thread. Without a link object they do nothing, and without an open link sendAtCmd drops the
// command.
void sendRemoteGenOnState(int32_t on) { sendCommand(remoteGenOnStateCommand(on)); }
void sendRemoteGenFrequency(double hz) { sendCommand(remoteGenFrequencyCommand(hz)); }
void sendRemoteGenLevel(double level) { sendCommand(remoteGenLevelCommand(level)); }
void sendRemoteGenOutputMode(int32_t mode) { sendCommand(remoteGenOutputModeCommand(mode)); }
void sendRemoteGenSignalType(int32_t type) { sendCommand(remoteGenSignalTypeCommand(type)); }
void sendRemoteGenOctaveMode(int32_t mode) { sendCommand(remoteGenOctaveModeCommand(mode)); }
void sendRemoteBitDepth(int32_t flag) { sendCommand(remoteBitDepthCommand(flag)); }
void sendRemoteCompression(int32_t flag) { sendCommand(remoteCompressionCommand(flag)); }

void loadRemotePlayFile(const QString& name) {
    // An active stream implies that the link object exists. The command's length varies with the
    // name, so it bypasses sendCommand and its hand-over; call this on the main thread.
    if (!StreamComm::streamIsActive()) return;
    const std::vector<uint8_t> c = remoteFileCommand(name, false);
    streamCommInstance->send(c.data(), int(c.size()));
}

void loadRemoteLoopingFile(const QString& name) {
    if (!StreamComm::streamIsActive()) return;
    const std::vector<uint8_t> c = remoteFileCommand(name, true);
    streamCommInstance->send(c.data(), int(c.size()));
}

// ---------------------------------------------------------------------------------------
// Packets

bool StreamComm::sendPacketWithType(uint32_t typeWord, const uint8_t* data, size_t len) {
    if (len > kQvwMaxPayloadBytes) {
        platform::logf("Packet of type %u refused: %d bytes of payload", unsigned(typeWord), int(len));
        return false;
    }
    QvwPacket packet;
    if (!packet.build(typeWord, 0, data, len)) return false;
    return sendStructuredPacketToReceiver(packet);
}

bool StreamComm::sendStructuredPacketToReceiver(const QvwPacket& packet) {
    if (QThread::currentThread() != thread()) {
        // An upload thread hands the whole packet over; the socket belongs to this thread.
        QByteArray bytes(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.dataLength()));
        QPointer<StreamComm> self(this);
        platform::runOnMain([self, bytes] {
            if (self) self->sendAtCmd(reinterpret_cast<const uint8_t*>(bytes.constData()), int(bytes.size()));
        });
        // The outcome of the write is not known yet; an upload learns of a loss by the missing
        // acknowledgement.
        return true;
    }
    return sendAtCmd(packet.data(), int(packet.dataLength()));
}

void StreamComm::queueQvwPacket(const QvwPacket& packet) {
    if (streamOpenCount_ != 2) return;
    if (qvwPackets_.capacity() == 0) qvwPackets_.reserve(100);
    // The queue keeps its own copy, so the caller may drop the packet as soon as this returns.
    qvwPackets_.push_back(QvwPacket::initAsCopyOf(packet));
    sendPendingPackets();
}

void StreamComm::sendPendingPackets() {
    while (!qvwPackets_.empty() && socket_) {
        const QvwPacket& p = *qvwPackets_.front();
        if (!writeAll(p.data(), qint64(p.dataLength()))) platform::logLine("ERROR: packet transmit not complete");
        // The payload size, without the header. The erase comes last, because `p` refers to the
        // packet at the front of the queue.
        curPacketSize_ = int32_t(p.dataLength()) - kQvwHeaderBytes;
        ++nPacketsSent_;
        qvwPackets_.erase(qvwPackets_.begin());
    }
}

// Writes at once, past the queue. Unlike sendAtCmd, a short write is only logged and reported, and
// the link stays up.
bool StreamComm::sendPacket(const QvwPacket* packet) {
    if (!packet || streamOpenCount_ != 2 || !socket_) {
        platform::logLine("Stream not ready or packet is nil");
        return false;
    }
    const qint64 n = socket_->write(reinterpret_cast<const char*>(packet->data()), qint64(packet->dataLength()));
    if (n == qint64(packet->dataLength())) {
        platform::logf("Packet of type %u sent, %d bytes", unsigned(packet->packetType()), int(packet->dataLength()));
        return true;
    }
    platform::logf("Incomplete packet sent: %ld of %d bytes", long(n), int(packet->dataLength()));
    return false;
}

// ---------------------------------------------------------------------------------------
// WAV upload

uint32_t StreamComm::crc32ForData(const QByteArray& data) {
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

void StreamComm::prepareForAck() {
    // Permits left over from an earlier acknowledgement are used up first, so they cannot pass for
    // the next one. Call this before sending: an answer that arrives before the flag is set is
    // ignored.
    while (ackSemaphore_.tryAcquire()) {}
    waitingForAck_.store(true);
}

bool StreamComm::waitForAckWithTimeout(double seconds) {
    if (ackSemaphore_.tryAcquire(1, int(seconds * 1000))) return true;
    platform::logLine("[Uploader] Timeout waiting for ACK");
    // Disarmed, so that an acknowledgement arriving after the timeout releases nothing.
    waitingForAck_.store(false);
    return false;
}

// Sends start, chunks and end, waiting up to two seconds for the peer after the start and each
// chunk. It must not run on the main thread, which applies the acknowledgements and would be
// blocked by the wait.
bool StreamComm::sendWavFileAtPath(const QString& path, int32_t slot) {
    platform::logf("Preparing to send WAV file: %s", qPrintable(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        platform::logLine("Failed to load WAV file.");
        return false;
    }
    const QByteArray file = f.readAll();
    const uint32_t crc = crc32ForData(file);
    bool ok = true;
    prepareForAck();
    // The low byte is what is sent: slot 258 goes out as 2.
    const uint8_t slotByte = uint8_t(slot & 0xFF);
    sendPacketWithType(kQvwPacketUploadStart, &slotByte, 1);
    postUpload("kWavUploadStartedNotification");
    if (!waitForAckWithTimeout(kAckSeconds)) {
        platform::logLine("->Timeout at start command");
        ok = false;
    }
    // The offset moves on only after an acknowledgement, and the first timeout ends the loop
    // without a retry. An empty file sends no chunk, just the start and the end.
    for (size_t offset = 0; ok && offset < size_t(file.size());) {
        const size_t len = std::min(kUploadChunk, size_t(file.size()) - offset);
        prepareForAck();
        sendPacketWithType(kQvwPacketUploadChunk, reinterpret_cast<const uint8_t*>(file.constData()) + offset, len);
        if (!waitForAckWithTimeout(kAckSeconds)) {
            platform::logf("->Timeout at packet offset %lu", static_cast<unsigned long>(offset));
            ok = false;
            break;
        }
        offset += len;
        // A fraction from 0 to 1: after the first 1024 bytes of 2500 it is about 0.41.
        postUpload("kWavUploadProgressNotification", {{"progress", float(double(offset) / double(file.size()))}});
    }
    // The peer always sees an end, with the checksum of the whole file.
    uint8_t end[4];
    QvwPacket::addUint32(crc, end);
    sendPacketWithType(kQvwPacketUploadEnd, end, 4);
    // Success means that the start and every chunk were acknowledged; the end packet is not waited
    // for.
    postUpload("kWavUploadFinishedNotification", {{"success", ok}});
    if (ok)
        platform::logf("WAV file sent with CRC32: %08X", crc);
    else
        platform::logLine("WAV file upload failed");
    return ok;
}
