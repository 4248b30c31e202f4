#pragma once
// A session with one accessory for one protocol: an input and an output byte stream whose
// events arrive on the main run loop while the stream is scheduled there.
#include <memory>

#include <QByteArray>
#include <QString>

namespace platform {

class Accessory;
class AccessoryLink;
class AccessoryStream;

enum StreamEvent : int {
    StreamEventNone = 0,
    StreamEventOpenCompleted = 1,
    StreamEventHasBytesAvailable = 2,
    StreamEventHasSpaceAvailable = 4,
    StreamEventErrorOccurred = 8,
    StreamEventEndEncountered = 16,
};

class AccessoryStreamDelegate {
public:
    virtual ~AccessoryStreamDelegate() = default;
    virtual void stream(AccessoryStream* stream, StreamEvent event) = 0;
};

class AccessoryStream : public std::enable_shared_from_this<AccessoryStream> {
public:
    enum class Status { NotOpen, Open, AtEnd, Closed, Error };

    bool isInput() const { return input_; }
    Status status() const { return status_; }

    void setDelegate(AccessoryStreamDelegate* d) { delegate_ = d; }
    AccessoryStreamDelegate* delegate() const { return delegate_; }
    // Events are delivered (on the main run loop) only while scheduled.
    void scheduleInRunLoop();
    void removeFromRunLoop();
    void open();
    void close();

    // Input: bytes received and not read yet.
    bool hasBytesAvailable() const;
    // Reads up to maxLength bytes; 0 at the end of the stream, -1 when not open.
    qint64 read(char* buffer, qint64 maxLength);

    // Output: whether a write would be accepted now.
    bool hasSpaceAvailable() const;
    // The bytes the accessory accepted (may be fewer than length, or 0), -1 on an error.
    qint64 write(const char* data, qint64 length);

    // --- link side ---
    void receive(const QByteArray& bytes);
    void endOfStream();

    AccessoryStream(bool input, std::shared_ptr<AccessoryLink> link) : input_(input), link_(std::move(link)) {}

private:
    void post(StreamEvent event);
    bool input_;
    std::shared_ptr<AccessoryLink> link_;
    Status status_ = Status::NotOpen;
    AccessoryStreamDelegate* delegate_ = nullptr;
    bool scheduled_ = false;
    bool bytesEventPending_ = false;
    QByteArray pending_;
};

class AccessorySession {
public:
    // Opens a session for the accessory and one of its protocol strings; nullptr when the
    // accessory is gone, does not speak the protocol, or refuses the session.
    static std::shared_ptr<AccessorySession> open(const std::shared_ptr<Accessory>& accessory, const QString& protocol);
    ~AccessorySession();
    AccessorySession(const AccessorySession&) = delete;
    AccessorySession& operator=(const AccessorySession&) = delete;

    Accessory* accessory() const { return accessory_.get(); }
    QString protocolString() const { return protocol_; }
    AccessoryStream* inputStream() const { return input_.get(); }
    AccessoryStream* outputStream() const { return output_.get(); }

private:
    AccessorySession() = default;
    std::shared_ptr<Accessory> accessory_;
    QString protocol_;
    std::shared_ptr<AccessoryStream> input_;
    std::shared_ptr<AccessoryStream> output_;
};

}  // namespace platform
