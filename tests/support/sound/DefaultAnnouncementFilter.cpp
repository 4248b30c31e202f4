/*
 * Relays bytes between each client and a server connection opened for it, leaving out one kind of
 * server frame. What the client sends passes as it was read, but what the server sends is first
 * cut into whole frames, since a frame can only be judged and dropped as a unit. One thread polls
 * the wake pipe, the listening socket and both ends of each pair. The pairs are local to that
 * thread, so they need no lock. The destructor ends the loop through the pipe.
 */
#include "support/sound/DefaultAnnouncementFilter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The protocol's frame: length, channel, offset (two words) and flags, big-endian, then the
// payload. Commands travel on channel 0xffffffff as a tag list: 'L' and a word per number.
constexpr size_t kFrameHeader = 20;
constexpr uint32_t kCommandChannel = 0xffffffffu;
constexpr uint32_t kCommandSubscribeEvent = 66;
// Only the low four bits of the event word are compared, so 0x17 counts as the server facility
// just as 0x07 does.
constexpr uint32_t kFacilityMask = 0x0f;
constexpr uint32_t kFacilityServer = 0x07;
constexpr uint8_t kTagU32 = 'L';

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Copies the bytes because a number in a tag list follows a one-byte tag and may not be aligned.
uint32_t word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return ntohl(v);
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into a
// failed call; otherwise the signal could end the whole test process.
bool writeAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A subscription event of the server facility: "the server changed", how a new default is told.
bool isServerAnnouncement(const uint8_t* frame, uint32_t length) {
    // Three numbers of five bytes each, a tag and a word, make the 15 bytes: the command at 0, one
    // that is not looked at from 5, and the event at 10. The length is checked before any of them
    // is read.
    if (word(frame + 4) != kCommandChannel || length < 15) return false;
    const uint8_t* t = frame + kFrameHeader;
    return t[0] == kTagU32 && word(t + 1) == kCommandSubscribeEvent && t[10] == kTagU32 &&
           (word(t + 11) & kFacilityMask) == kFacilityServer;
}

// Holds bare descriptors, so erasing a pair does not close them; run() does that first.
struct Pair {
    int client;
    int server;
    std::vector<uint8_t> fromServer;  // frames not yet whole
};

}  // namespace

// A failed step returns with listenFd_ still -1 and no thread started, which is what listening()
// reports.
DefaultAnnouncementFilter::DefaultAnnouncementFilter(int serverPort) : serverPort_(serverPort) {
    if (::pipe(wake_) != 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the system choose, and getsockname then writes the chosen port into
    // a.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return;
    }
    // Set before the thread starts, because run() reads it without a lock.
    listenFd_ = fd;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

DefaultAnnouncementFilter::~DefaultAnnouncementFilter() {
    if (thread_.joinable()) {
        // The poll has no timeout, so this byte is what wakes it. The descriptors are closed only
        // after the join, as the loop uses them until then.
        const char stop = 1;
        [[maybe_unused]] const ssize_t w = ::write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {listenFd_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

QString DefaultAnnouncementFilter::server() const { return QStringLiteral("tcp:127.0.0.1:%1").arg(port_); }

void DefaultAnnouncementFilter::run() {
    std::vector<Pair> pairs;
    auto closePair = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
    };
    for (;;) {
        // Built anew each round because pairs come and go. Pair i sits at 2 + 2i and 3 + 2i, so
        // pair 1 has slots 4 and 5.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        // A poll interrupted by a signal is tried again.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) break;
        // Only the pairs polled: one accepted below joins the next round.
        const size_t polled = pairs.size();
        std::vector<size_t> gone;
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const pollfd& c = fds[2 + 2 * i];
            const pollfd& s = fds[3 + 2 * i];
            uint8_t buf[65536];
            bool ok = true;
            // Tests for any event, not just POLLIN, so that a hang-up or error also reaches recv,
            // whose result of zero or less ends the pair.
            if (c.revents) {
                const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
                ok = n > 0 && writeAll(p.server, buf, size_t(n));
            }
            if (ok && s.revents) {
                const ssize_t n = ::recv(p.server, buf, sizeof buf, 0);
                ok = n > 0;
                if (ok) p.fromServer.insert(p.fromServer.end(), buf, buf + n);
                size_t at = 0;
                // Passes on each whole frame and leaves the rest for the next read. With 50 bytes
                // held and a first length of 10, that frame takes 30; if the next header gives a
                // length of 8, its 20 bytes wait until 28 are there.
                while (ok && p.fromServer.size() - at >= kFrameHeader) {
                    const uint8_t* frame = p.fromServer.data() + at;
                    const uint32_t length = word(frame);
                    if (p.fromServer.size() - at < kFrameHeader + length) break;
                    if (isServerAnnouncement(frame, length))
                        dropped_.fetch_add(1);
                    else
                        ok = writeAll(p.client, frame, kFrameHeader + length);
                    at += kFrameHeader + length;
                }
                // Erased once after the loop, since frame points into this buffer while it runs.
                p.fromServer.erase(p.fromServer.begin(), p.fromServer.begin() + at);
            }
            if (!ok) gone.push_back(i);
        }
        // From the highest index down, so that an erase does not shift the pairs still to be
        // removed.
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
            closePair(pairs[*it]);
            pairs.erase(pairs.begin() + *it);
        }
        // Takes one client a round; others stay queued and wake the next poll. If the server can't
        // be reached, the client is closed as well.
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a = loopback(uint16_t(serverPort_));
            if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                pairs.push_back({client, server, {}});
            } else {
                if (client >= 0) ::close(client);
                if (server >= 0) ::close(server);
            }
        }
    }
    for (Pair& p : pairs) closePair(p);
}
