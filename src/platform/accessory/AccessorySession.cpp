/*
 * Carries bytes between an application and one accessory through a pair of streams. Device bytes
 * enter through receive(), wait in pending_ and leave by read(), while write() passes host bytes
 * straight on to the link. Arrivals, errors and the end of a stream go through post(), which
 * defers the delegate call and drops the event if the stream is unscheduled or has no delegate, so
 * set up both before open().
 */
#include "platform/accessory/AccessorySession.h"

#include <algorithm>
#include <cstring>

#include "platform/accessory/AccessoryManager.h"
#include "platform/Dispatch.h"

namespace platform {

void AccessoryStream::scheduleInRunLoop() {
    // Bytes that arrived while unscheduled raised no event, so they are announced here. An
    // open-completed event missed that way is not repeated.
    scheduled_ = true;
    if (input_ && !pending_.isEmpty()) post(StreamEventHasBytesAvailable);
}

void AccessoryStream::removeFromRunLoop() { scheduled_ = false; }

void AccessoryStream::open() {
    if (status_ != Status::NotOpen) return;
    status_ = Status::Open;
    post(StreamEventOpenCompleted);
    if (input_ && !pending_.isEmpty()) post(StreamEventHasBytesAvailable);
    if (!input_) post(StreamEventHasSpaceAvailable);
}

void AccessoryStream::close() {
    if (status_ == Status::Closed) return;
    status_ = Status::Closed;
    pending_.clear();
}

bool AccessoryStream::hasBytesAvailable() const {
    return input_ && (status_ == Status::Open || status_ == Status::AtEnd) && !pending_.isEmpty();
}

qint64 AccessoryStream::read(char* buffer, qint64 maxLength) {
    // AtEnd still allows reading, so bytes buffered before the end can be drained; after that the
    // result is 0.
    if (!input_ || (status_ != Status::Open && status_ != Status::AtEnd) || maxLength < 0) return -1;
    const qint64 n = std::min<qint64>(maxLength, pending_.size());
    if (n > 0) {
        std::memcpy(buffer, pending_.constData(), size_t(n));
        pending_.remove(0, n);
    }
    return n;
}

bool AccessoryStream::hasSpaceAvailable() const {
    return !input_ && status_ == Status::Open && link_ && link_->hasSpaceAvailable();
}

qint64 AccessoryStream::write(const char* data, qint64 length) {
    if (input_ || status_ != Status::Open || !link_ || length < 0) return -1;
    if (length == 0) return 0;
    const qint64 n = link_->write(data, length);
    if (n < 0) {
        post(StreamEventErrorOccurred);
        return -1;
    }
    return std::min(n, length);
}

void AccessoryStream::receive(const QByteArray& bytes) {
    if (!input_ || bytes.isEmpty() || status_ == Status::Closed || status_ == Status::AtEnd) return;
    pending_.append(bytes);
    // Bytes received before open() are kept without an event, and open() announces them.
    if (status_ == Status::Open) post(StreamEventHasBytesAvailable);
}

void AccessoryStream::endOfStream() {
    if (status_ == Status::Closed || status_ == Status::AtEnd) return;
    // pending_ stays readable on an input stream. An output stream leaves Open here, so later
    // writes return -1.
    status_ = Status::AtEnd;
    post(StreamEventEndEncountered);
}

void AccessoryStream::post(StreamEvent event) {
    if (!scheduled_ || !delegate_) return;
    if (event == StreamEventHasBytesAvailable) {
        if (bytesEventPending_) return;  // one event covers every byte that arrived before it
        bytesEventPending_ = true;
    }
    std::weak_ptr<AccessoryStream> weak = weak_from_this();
    afterDelay(0.0, [weak, event] {
        auto self = weak.lock();
        if (!self) return;
        if (event == StreamEventHasBytesAvailable) {
            // Cleared before the delegate runs, so bytes arriving during its call can queue a new
            // event. If a read has emptied the buffer in the meantime, this event is dropped.
            self->bytesEventPending_ = false;
            if (!self->hasBytesAvailable()) return;
        }
        if (self->scheduled_ && self->delegate_ && self->status_ != Status::Closed)
            self->delegate_->stream(self.get(), event);
    });
}

std::shared_ptr<AccessorySession> AccessorySession::open(const std::shared_ptr<Accessory>& accessory,
                                                         const QString& protocol) {
    if (!accessory || !accessory->isConnected() || !accessory->link()) return nullptr;
    if (!accessory->protocolStrings().contains(protocol)) return nullptr;
    AccessoryLink* link = accessory->link();
    // One session per accessory at a time, as on the phone.
    if (link->hostInput_.lock() || link->hostOutput_.lock()) return nullptr;
    // Asked after the other checks, so a call refused by them leaves no channel open on the
    // device.
    if (!link->openChannel(protocol)) return nullptr;
    std::shared_ptr<AccessorySession> s(new AccessorySession);
    s->accessory_ = accessory;
    s->protocol_ = protocol;
    s->input_ = std::make_shared<AccessoryStream>(true, accessory->link_);
    s->output_ = std::make_shared<AccessoryStream>(false, accessory->link_);
    link->hostInput_ = s->input_;
    link->hostOutput_ = s->output_;
    return s;
}

AccessorySession::~AccessorySession() {
    input_->close();
    output_->close();
    if (AccessoryLink* link = accessory_->link()) {
        // Reset explicitly, because a stream still held elsewhere would keep the weak pointers
        // alive and make the next open() see the accessory as busy.
        link->hostInput_.reset();
        link->hostOutput_.reset();
        link->closeChannel();
    }
}

}  // namespace platform
