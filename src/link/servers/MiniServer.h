#pragma once
// A small HTTP/1.0 server that lets a browser on the local network list, download and upload
// the documents: GET answers a file or an HTML index of a folder with an upload form, POST
// stores a multipart form upload into the folder named by the path. One request per
// connection. A thread of its own accepts; a fixed pool of connection threads serves, so a
// silent or slow browser holds only its own thread, and connections beyond the pool wait in
// a short queue and then in the listen backlog. State and status lines go to an observer on
// the main thread.
//
// No peer stalls the rest: one address has at most kActivePerAddress connections served at a
// time (more wait their turn, and past kOpenPerAddress they are closed at once), addresses that
// already have one served take no more than all threads but kFreeThreads (those stay for an
// address not being served, which is served first), a connection must start its request within
// a short idle time, and a reader that does not take a response at a floor rate is dropped; one
// that takes nothing for kBusyIdleSeconds is dropped while other connections wait. Its request
// log is throttled (ServerLog).
//
// It listens only between start() and stop(). Each start makes a random access token: a
// request must carry it (in the URL as "?token=...", after which the server keeps it as a
// cookie), must name this machine as its Host, and a POST must not come from a foreign
// Origin. Every path it touches resolves inside the document root; it never overwrites or
// deletes a document of the user.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "link/servers/ServerLog.h"

class HttpMessage;

// Optional callbacks; both arrive on the main thread.
class MiniServerObserver {
public:
    virtual ~MiniServerObserver() = default;
    virtual void miniServerStateChanged(int state) { (void)state; }
    virtual void miniServerStatusUpdated(const QString& status) { (void)status; }
};

class MiniServer {
public:
    static constexpr quint16 kDefaultPort = 9900;
    static constexpr int kStateStopped = 0;
    static constexpr int kStateRunning = 1;
    static constexpr int kFileChunk = 8192;
    static constexpr int kConnectionThreads = 16;
    static constexpr int kQueuedConnections = 64;  // accepted, waiting for a connection thread
    static constexpr int kActivePerAddress = 6;    // a browser's connections to one host
    static constexpr int kOpenPerAddress = 24;     // served and waiting together
    static constexpr int kFreeThreads = 2;         // kept for an address not being served
    static constexpr double kBusyIdleSeconds = 1.0;
    static constexpr double kSendIdleSeconds = 10.0;
    static constexpr double kSendFloorBytesPerSecond = 32 * 1024;
    // The longest piece of a file handed to one sendfile call.
    static constexpr int64_t kSendPiece = int64_t(8) << 20;
    static constexpr double kNoteDelaySeconds = 0.02;  // status lines gathered for the observer
    static constexpr const char* kFileUploadedNotification = "FileUploadedByMiniServer";
    static constexpr const char* kTokenCookie = "qvtoken";

    // 9900, or QUORVEX_FILE_SERVER_PORT when that holds a port number (parallel test runs).
    static quint16 defaultPort();

    explicit MiniServer(MiniServerObserver* observer = nullptr);
    ~MiniServer();  // stops
    MiniServer(const MiniServer&) = delete;
    MiniServer& operator=(const MiniServer&) = delete;

    // Starts the server thread and returns at once; nothing while it runs.
    void start();
    // Ends the accept loop and every request in progress or waiting, joins all the server's
    // threads, closes the socket. Any thread but the server's own.
    void stop();
    bool isRunning() const { return threadRunning_.load(); }
    int state() const { return state_.load(); }

    // Main thread; before start (the port: 0 takes a free one).
    void setObserver(MiniServerObserver* o) { observer_ = o; }
    void setDocRoot(const QString& path) { docRoot_ = path; }
    QString getDocRoot() const { return docRoot_; }
    void setPort(quint16 port) { requestedPort_ = port; }
    // Uploads announcing more bytes are refused before any file is made.
    void setMaxUploadBytes(uint64_t bytes) { maxUploadBytes_ = bytes; }
    uint64_t maxUploadBytes() const { return maxUploadBytes_.load(); }
    // How long a write may make no progress (tests shorten it).
    void setSendIdleSeconds(double seconds) { sendIdleSeconds_ = seconds > 0 ? seconds : kSendIdleSeconds; }
    // Replaces the address choice (tests on machines without a network).
    void setAddressProvider(std::function<QString()> f) { addressProvider_ = std::move(f); }

    // Connections being served now.
    int activeConnections();

    // Valid once the server reported state 1.
    quint16 port() const { return boundPort_.load(); }
    QString getHostnameURL() const;
    QString getIPAddressURL() const;
    // The address with the access token, as the user opens it in a browser.
    QString shareURL() const;
    QString accessToken() const;

    // Entry names of a folder, case-insensitively sorted, hidden ones included; an unreadable
    // folder gives an empty list and a log line.
    // firstNames, when given, is handed the first `count` names of the order before the rest.
    static QStringList getDocumentsInDirectory(const QString& path, qsizetype count = 0,
                                               const std::function<void(QStringList)>& firstNames = nullptr);
    static QString computeContentType(const QString& path);

    // Whether some Wi-Fi interface carries an address the server can be reached on.
    static bool isWiFiAvailable();
    static bool isReachableByWiFi(const QString& dottedAddress);

private:
    // One connection being answered: the socket and what this response carries.
    struct Exchange {
        int client;
        bool setCookie = false;  // hands the token over as a cookie
    };
    // An accepted connection and the peer's address.
    struct Connection {
        int fd;
        QByteArray peer;
    };
    // Under connectionsMutex_: the first waiting connection whose peer may have one more served.
    std::deque<Connection>::iterator nextServable();

    void runInBackground();
    void serveConnections();
    bool initializeServerSocket(QString* error);
    void processRequest(Exchange& x);
    bool allowed(const HttpMessage& m, bool tokenInQuery) const;
    void processGet(HttpMessage& m, const QByteArray& path, const Exchange& x);
    void processPost(HttpMessage& m, const QByteArray& path);
    // The decoded request path joined to the root and resolved; empty when refused or missing.
    QString computeValidFullPath(const QByteArray& path, QString* decoded) const;
    void sendFile(const QString& path, const QString& contentType, const Exchange& x);
    void sendDirectoryIndex(const QString& folder, const QString& decodedPath, const Exchange& x);
    void sendRedirect(const QByteArray& location, const Exchange& x);
    void sendError(int code, const char* phrase, int client);
    // flags: more for send() (MSG_MORE: the next write follows at once).
    bool sendAll(int client, const QByteArray& bytes, int flags = 0);
    // After a write timed out: whether the reader has taken nothing for too long (a shorter
    // time while other connections wait).
    bool stalled(std::chrono::steady_clock::time_point lastProgress) const;
    // State changes and status lines reach the observer in order; under load one call on the
    // main thread takes all that were queued meanwhile.
    struct Note {
        int state;  // < 0: a status line
        QString status;
    };
    void notifyStateChanged(int state);
    void notifyStatusUpdated(const QString& status);
    void notify(Note note);
    void deliverNotes();
    QByteArray cookieHeader(const Exchange& x) const;

    struct Life {};
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    MiniServerObserver* observer_;
    QString docRoot_;
    QString canonicalRoot_;
    quint16 requestedPort_;
    std::atomic<uint64_t> maxUploadBytes_{2ull * 1024 * 1024 * 1024};
    std::atomic<double> sendIdleSeconds_{kSendIdleSeconds};
    std::function<QString()> addressProvider_;

    std::thread thread_;
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> state_{kStateStopped};
    std::atomic<int> serverSocket_{-2};

    // The accepted connections: waiting for a thread, and being served (stop shuts them).
    std::mutex connectionsMutex_;
    std::condition_variable connectionWaiting_;  // a connection queued, or stopping
    std::condition_variable queueRoom_;          // the queue has room, or stopping
    std::deque<Connection> queued_;
    std::vector<int> active_;
    std::map<QByteArray, int> activeByPeer_;
    std::map<QByteArray, int> openByPeer_;    // active and queued
    std::atomic<bool> othersWaiting_{false};  // queued_ is not empty
    std::atomic<quint16> boundPort_{0};

    ServerLog log_;

    std::mutex notesMutex_;
    std::vector<Note> notes_;

    mutable std::mutex addressMutex_;
    QString hostname_;
    QString urlIPAddress_;
    QString urlHost_;
    QString token_;
    QByteArray tokenBytes_;  // token_ as sent; set in start, read by the connection threads
};
