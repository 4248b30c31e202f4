#pragma once
// A REST peer on 127.0.0.1 (random port) that records every request (method, target, headers,
// body) and answers from routes the test sets, on a thread of its own, so a test may make
// blocking requests from its own thread.
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QThread>

class RecordingRestServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                     // as sent, still percent-encoded
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;  // added to the answer's head
        int dripMs = 0;                                // > 0: the body goes out one byte at a time, this far apart
    };

    RecordingRestServer();
    ~RecordingRestServer();

    quint16 port() const { return port_; }
    // "http://127.0.0.1:<port>"
    QString endpoint() const;

    // The answer to method + target (exact); unrouted requests get the fallback.
    void route(const QByteArray& method, const QByteArray& target, int status, const QByteArray& body);
    void route(const QByteArray& method, const QByteArray& target, Answer answer);
    // Answers with `status` and a Location header.
    void redirect(const QByteArray& method, const QByteArray& target, int status, const QByteArray& location);
    void setFallback(int status, const QByteArray& body);

    std::vector<Request> requests() const;
    // Requests whose method is `method` (all when empty).
    std::vector<Request> requestsFor(const QByteArray& method) const;
    void clear();

private:
    class Impl;
    friend class Impl;
    Answer answerFor(const Request& r);
    void record(Request r);

    mutable std::mutex mutex_;
    std::map<std::pair<QByteArray, QByteArray>, Answer> routes_;
    Answer fallback_{404, "{}", {}, 0};
    std::vector<Request> requests_;
    QThread thread_;
    Impl* impl_ = nullptr;
    quint16 port_ = 0;
};
