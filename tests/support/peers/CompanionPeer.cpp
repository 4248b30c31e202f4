/*
 * Plays the far end of the link over a TCP socket that it either opens itself or accepts from its
 * own server. Both ways end in adopt(), which routes arriving bytes into in_ and has parse() split
 * them into commands and packets. The sending methods all funnel into sendBytes(). Reading depends
 * on the Qt event loop, so a test has to run it, for instance through waitFor(), before looking at
 * what came back.
 */
#include "support/peers/CompanionPeer.h"

#include <cmath>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "link/StreamComm.h"
#include "platform/net/ServiceDiscovery.h"
#include "support/WaitFor.h"

CompanionPeer::CompanionPeer() = default;

CompanionPeer::~CompanionPeer() { close(); }

bool CompanionPeer::waitFor(const std::function<bool()>& pred, int timeoutMs) { return ::waitFor(pred, timeoutMs); }

// Called before connecting, so no early signal is missed. The peer is the context of both
// connections, which lets close() cut them together.
void CompanionPeer::adopt(QTcpSocket* s) {
    socket_ = s;
    connect(s, &QTcpSocket::readyRead, this, [this] {
        in_ += socket_->readAll();
        parse();
    });
    connect(s, &QTcpSocket::disconnected, this, [this] { closedByPeer_ = true; });
}

bool CompanionPeer::connectTo(quint16 port, int timeoutMs) {
    auto* s = new QTcpSocket(this);
    adopt(s);
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    // A refused connection is not told apart from a slow one: both give false once the time is up.
    return waitFor([s] { return s->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

bool CompanionPeer::connectFrom(const QString& loopbackAddress, quint16 port, int timeoutMs) {
    auto* s = new QTcpSocket(this);
    adopt(s);
    // Binding before connecting fixes the source address the program will see; port 0 leaves the
    // port to the system.
    if (!s->bind(QHostAddress(loopbackAddress), 0)) return false;
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return waitFor([s] { return s->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
}

quint16 CompanionPeer::listenAndPublish(platform::ServiceDiscovery& discovery, const QString& name) {
    server_ = std::make_unique<QTcpServer>();
    // Port 0 lets the system pick a free port. Listening comes before publishing because the
    // service has to announce the port actually obtained.
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_.get(), &QTcpServer::newConnection, this, [this] {
        QTcpSocket* s = server_->nextPendingConnection();
        // One link at a time: a further connection is aborted while a socket is held.
        if (socket_) {
            s->abort();
            s->deleteLater();
            return;
        }
        // The server owns the sockets it accepts; taking this one over keeps it from being deleted
        // along with the server.
        s->setParent(this);
        adopt(s);
    });
    publication_ = discovery.publish(name, kLinkServiceType, kLinkServiceDomain, server_->serverPort());
    return server_->serverPort();
}

bool CompanionPeer::waitForLink(int timeoutMs) {
    return waitFor([this] { return linked(); }, timeoutMs);
}

bool CompanionPeer::linked() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void CompanionPeer::close() {
    if (socket_) {
        // The handlers are cut first, so closing from this side does not set closedByPeer_ and no
        // handler runs after socket_ becomes null. A second call finds nothing left to do.
        socket_->disconnect(this);
        socket_->disconnectFromHost();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    publication_.reset();
    server_.reset();
}

// Without a socket the bytes are dropped silently. The flush hands them to the system without
// waiting for the event loop.
void CompanionPeer::sendBytes(const QByteArray& bytes) {
    if (socket_) {
        socket_->write(bytes);
        socket_->flush();
    }
}

void CompanionPeer::sendPacket(const QvwPacket& p) {
    sendBytes(QByteArray(reinterpret_cast<const char*>(p.data()), qsizetype(p.dataLength())));
}

void CompanionPeer::sendCalibration(const QString& text) {
    // The terminating zero is part of the payload and counted in its size: "abc" goes out as 4
    // bytes.
    const QByteArray t = text.toUtf8() + QByteArray(1, '\0');
    QvwPacket p;
    p.build(kQvwPacketCalibration, QvwPacket::incrementPacketNumber(), reinterpret_cast<const uint8_t*>(t.constData()),
            size_t(t.size()));
    sendPacket(p);
}

void CompanionPeer::sendSetup(const QString& calText, const QString& compFile, const std::vector<uint32_t>& params) {
    QvwPacket p;
    p.buildAudioSetup(calText, compFile, params);
    sendPacket(p);
}

void CompanionPeer::sendTone(bool bits32, bool compressed, double hz, double amplitude, int sampleRate, int samples,
                             int perPacket, std::vector<int32_t>* sent) {
    // The flag is global, so its former value is kept here and put back after the last packet.
    const uint32_t before = qvwCompressionFlag.load();
    qvwCompressionFlag.store(compressed ? kQvwCompressedBit : 0);
    // Counts samples across calls, and across all peers, so a tone sent in several calls with the
    // same pitch and rate goes on without a jump.
    static int phase = 0;
    for (int done = 0; done < samples; done += perPacket) {
        // The last packet takes the remainder: 1000 samples at 480 per packet go as 480, 480 and
        // 40. perPacket must be above zero or the loop would not advance.
        const int n = std::min(perPacket, samples - done);
        QvwPacket p;
        if (bits32) {
            // An amplitude of 0.5 peaks at 8388608, half of full scale.
            std::vector<int32_t> s(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                // 8.24: full scale is 1 << 24.
                s[size_t(i)] = int32_t(std::lround(amplitude * 16777216.0 *
                                                   std::sin(2 * M_PI * hz * double(phase + i) / sampleRate)));
            p.buildAudio24PacketLen(n, s.data());
            if (sent) sent->insert(sent->end(), s.begin(), s.end());
        } else {
            // Two interleaved values per sample, of which only the first carries the tone and is
            // recorded in sent. An amplitude above 1.0 would not fit in 16 bits.
            std::vector<int16_t> frames(static_cast<size_t>(2 * n));
            for (int i = 0; i < n; ++i) {
                frames[size_t(2 * i)] = int16_t(std::lround(amplitude * 32767.0 *
                                                            std::sin(2 * M_PI * hz * double(phase + i) / sampleRate)));
                frames[size_t(2 * i + 1)] = 0x5A5A;  // the second channel is not sent
                if (sent) sent->push_back(frames[size_t(2 * i)]);
            }
            p.buildAudio16PacketLen(n, frames.data());
        }
        phase += n;
        sendPacket(p);
    }
    qvwCompressionFlag.store(before);
}

// Each round takes one item off the front of in_: a packet, a zero-terminated file command or a
// two-byte command. When the item is incomplete it returns and leaves the bytes for the next
// arrival, so the split of the stream into reads does not matter.
void CompanionPeer::parse() {
    for (;;) {
        if (in_.size() >= 8 &&
            QvwPacket::uInt32FromData(reinterpret_cast<const uint8_t*>(in_.constData())) == kQvwMagic) {
            const uint32_t len = QvwPacket::uInt32FromData(reinterpret_cast<const uint8_t*>(in_.constData()) + 4);
            // The length covers the whole packet, its first 8 bytes included. With an impossible
            // one, such as 12, only those 8 bytes are dropped and the search goes on behind them.
            if (len < 20 || len > kQvwMaxPacketBytes) {
                in_.remove(0, 8);
                continue;
            }
            if (uint32_t(in_.size()) < len) return;
            // A new reader for each packet, so one that yields nothing leaves no state behind; its
            // bytes are already removed by then.
            QvwPacketReader one;
            one.append(reinterpret_cast<const uint8_t*>(in_.constData()), len);
            in_.remove(0, qsizetype(len));
            auto p = one.next();
            if (!p) continue;
            const uint8_t type = p->type();
            packets_.push_back(*p);
            if (type == kQvwPacketUploadStart || type == kQvwPacketUploadChunk) {
                // The index counts upload packets from zero, acknowledged or not. With
                // withholdAckAt at 2 the third gets no answer, and the default of -1 matches none.
                if (uploadPackets_++ != withholdAckAt) {
                    QvwPacket ack;
                    ack.build(kQvwPacketAck, QvwPacket::incrementPacketNumber(), nullptr, 0);
                    sendPacket(ack);
                }
            }
            continue;
        }
        // The magic word is there but the length is not, so 4 to 7 bytes wait for more.
        if (in_.size() >= 4 && in_.startsWith(QByteArray::fromHex("4523AA55"))) return;  // a packet's start
        if (in_.isEmpty()) return;
        const uint8_t b0 = uint8_t(in_[0]);
        if (b0 == 0x20 || b0 == 0x21) {
            // The search skips the command byte. The stored command keeps its zero: 0x20, 'a',
            // 'b', 0 is recorded as 4 bytes.
            const qsizetype nul = in_.indexOf('\0', 1);
            if (nul < 0) return;
            commands_.push_back(in_.left(nul + 1));
            in_.remove(0, nul + 1);
            continue;
        }
        // A start of 0x45 0x23 is held back as a possible magic word, whereas 0x45 0x01 is taken
        // at once as a command.
        if (in_.size() < 2) return;
        // A magic word may start here only if its bytes have not all arrived yet.
        if (b0 == 0x45 && in_.size() < 4 && QByteArray::fromHex("4523AA55").startsWith(in_)) return;
        commands_.push_back(in_.left(2));
        in_.remove(0, 2);
        if (answerCapability && b0 == 0xF0) sendBytes(QByteArray::fromHex("F101"));
    }
}
