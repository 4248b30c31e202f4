#pragma once
// The companion's side of the wireless link, for tests: it links to the program (or is linked
// to), sends calibration, set-up and audio packets, and records what comes back: two-byte
// commands, file commands and packets. Upload packets are acknowledged as the companion does.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "link/wireless/QvwPacket.h"
#include "link/wireless/QvwPacketReader.h"

class QTcpServer;
class QTcpSocket;
namespace platform {
class ServiceDiscovery;
class ServicePublication;
}  // namespace platform

class CompanionPeer : public QObject {
public:
    CompanionPeer();
    ~CompanionPeer() override;

    // Links to a listening program on 127.0.0.1.
    bool connectTo(quint16 port, int timeoutMs = 10000);
    // The same from another loopback address (127.0.0.2 and so on): another host to the program.
    bool connectFrom(const QString& loopbackAddress, quint16 port, int timeoutMs = 10000);
    // Listens on 127.0.0.1 and publishes the link's service under `name`; the port.
    quint16 listenAndPublish(platform::ServiceDiscovery& discovery, const QString& name);
    bool waitForLink(int timeoutMs = 10000);
    bool linked() const;
    // The program closed the connection (end of stream seen).
    bool closedByPeer() const { return closedByPeer_; }
    void close();

    void sendBytes(const QByteArray& bytes);
    void sendPacket(const QvwPacket& p);
    void sendCalibration(const QString& text);
    void sendSetup(const QString& calText, const QString& compFile, const std::vector<uint32_t>& params);
    // A sine of `hz` at `amplitude` (full scale 1.0) in packets of `perPacket` samples, 16-bit
    // or 32-bit (8.24), LZO-compressed or raw; the samples sent are appended to `sent`.
    void sendTone(bool bits32, bool compressed, double hz, double amplitude, int sampleRate, int samples, int perPacket,
                  std::vector<int32_t>* sent = nullptr);

    // What came back, in order: two-byte and file commands, and whole packets.
    const std::vector<QByteArray>& commands() const { return commands_; }
    const std::vector<QvwReceivedPacket>& packets() const { return packets_; }
    // Upload packets (200, 201) are acknowledged except the one at this index among them.
    int withholdAckAt = -1;
    // Answers the capability query as a peer that takes commands does ([0xF1, 0x01]).
    bool answerCapability = false;

    // Runs the event loop until pred holds or the time is up.
    static bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000);

private:
    void adopt(QTcpSocket* s);
    void parse();

    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<platform::ServicePublication> publication_;
    QTcpSocket* socket_ = nullptr;
    QByteArray in_;
    std::vector<QByteArray> commands_;
    std::vector<QvwReceivedPacket> packets_;
    int uploadPackets_ = 0;
    bool closedByPeer_ = false;
};
