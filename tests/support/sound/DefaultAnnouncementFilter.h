#pragma once
// A TCP relay to a sound server's PulseAudio protocol that keeps the server's announcements of a
// changed server (a new default source or sink) from its clients and passes everything else on:
// a server whose connections are never told of a new default, as PipeWire's front now and then
// leaves one. The relay runs on a thread of its own until the object goes.
#include <atomic>
#include <thread>

#include <QString>

class DefaultAnnouncementFilter {
public:
    // Relays 127.0.0.1:port() to the server listening on 127.0.0.1:serverPort.
    explicit DefaultAnnouncementFilter(int serverPort);
    ~DefaultAnnouncementFilter();
    DefaultAnnouncementFilter(const DefaultAnnouncementFilter&) = delete;
    DefaultAnnouncementFilter& operator=(const DefaultAnnouncementFilter&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    QString server() const;  // "tcp:127.0.0.1:PORT", for libpulse
    // The announcements kept back so far.
    int dropped() const { return dropped_.load(); }

private:
    void run();

    int serverPort_;
    int listenFd_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<int> dropped_{0};
    std::thread thread_;
};
