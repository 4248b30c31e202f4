/*
 * Answers HTTP requests from a table of routes and keeps a copy of each for the test to read. Impl
 * owns the sockets and lives on the worker thread, while the outer object holds the routes, the
 * fallback and the recorded requests, which both threads reach only under mutex_. A complete
 * request is matched to an answer, recorded, and then answered at once or byte by byte. The
 * constructor and destructor wait for the worker, so the port is known from the start and no
 * socket outlives the object.
 */
#include "support/peers/RecordingRestServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>

class RecordingRestServer::Impl : public QObject {
public:
    // The server is a child of Impl, so moveToThread takes it along.
    explicit Impl(RecordingRestServer* owner) : owner_(owner), server_(new QTcpServer(this)) {
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_->nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    // Has to run on the worker thread, since that thread's event loop watches the listening
    // socket.
    quint16 listen() {
        server_->listen(QHostAddress::LocalHost, 0);
        return server_->serverPort();
    }
    void stop() { server_->close(); }

private:
    void onRead(QTcpSocket* s) {
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        s->setProperty("buf", buf);
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0 || s->property("answered").toBool()) return;
        Request r;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        // value() gives an empty array for a missing part, so a malformed first line is still
        // recorded and, unless a route matches it, gets the fallback.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // Without a Content-Length the request counts as having no body and is answered as soon as
        // its head is whole.
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        if (buf.size() - (end + 4) < length) return;  // the body is still coming
        r.body = buf.mid(end + 4, length);
        s->setProperty("answered", true);
        const Answer a = owner_->answerFor(r);
        // Recording comes before the first byte is written, so a client that has its answer can
        // rely on finding the request in requests(). The answer is looked up first because r is
        // moved away here.
        owner_->record(std::move(r));
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
        // The length is that of the whole body even when it drips, so the client knows to keep
        // waiting. A route's own headers are added to these and don't replace them.
        head += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                "\r\nConnection: close\r\n";
        for (const auto& [name, value] : a.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (a.dripMs <= 0) {
            s->write(head + a.body);
            s->disconnectFromHost();
            return;
        }
        s->write(head);
        drip(s, a.body, a.dripMs);
    }

    // One byte, then the rest later; stops when the peer has gone.
    void drip(QTcpSocket* s, QByteArray rest, int ms) {
        // The empty rest is what closes the connection: three bytes at 100 ms go out at about 0,
        // 100 and 200 ms, and the close follows at 300.
        if (rest.isEmpty()) {
            s->disconnectFromHost();
            return;
        }
        s->write(rest.left(1));
        // The socket deletes itself on disconnect, which can happen between two bytes, so the
        // timer must not hold a bare pointer.
        QPointer<QTcpSocket> alive(s);
        QTimer::singleShot(ms, this, [this, alive, rest = rest.mid(1), ms] {
            if (alive && alive->state() == QAbstractSocket::ConnectedState) drip(alive, rest, ms);
        });
    }

    RecordingRestServer* owner_;
    QTcpServer* server_;
};

// The order matters: a blocking call needs a running event loop on another thread, so the thread
// is started and impl_ moved there first. Waiting for the call means port_ is set before anyone
// can read it.
RecordingRestServer::RecordingRestServer() {
    thread_.start();
    impl_ = new Impl(this);
    impl_->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        impl_, [this] { port_ = impl_->listen(); }, Qt::BlockingQueuedConnection);
}

// Impl is deleted on its own thread, where its sockets and timers live, while the event loop still
// runs. Only then may the loop quit, and the thread must have ended before thread_ is destroyed.
RecordingRestServer::~RecordingRestServer() {
    QMetaObject::invokeMethod(
        impl_,
        [this] {
            impl_->stop();
            delete impl_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QString RecordingRestServer::endpoint() const { return QString("http://127.0.0.1:%1").arg(port_); }

void RecordingRestServer::route(const QByteArray& method, const QByteArray& target, int status,
                                const QByteArray& body) {
    std::lock_guard lock(mutex_);
    routes_[{method, target}] = Answer{status, body, {}, 0};
}

void RecordingRestServer::route(const QByteArray& method, const QByteArray& target, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[{method, target}] = std::move(answer);
}

// Takes no lock itself, because route() does and the mutex is not recursive.
void RecordingRestServer::redirect(const QByteArray& method, const QByteArray& target, int status,
                                   const QByteArray& location) {
    route(method, target, Answer{status, {}, {{"Location", location}}});
}

void RecordingRestServer::setFallback(int status, const QByteArray& body) {
    std::lock_guard lock(mutex_);
    fallback_ = Answer{status, body, {}, 0};
}

std::vector<RecordingRestServer::Request> RecordingRestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordingRestServer::Request> RecordingRestServer::requestsFor(const QByteArray& method) const {
    std::lock_guard lock(mutex_);
    std::vector<Request> out;
    for (const auto& r : requests_)
        if (method.isEmpty() || r.method == method) out.push_back(r);
    return out;
}

// Forgets the requests only; the routes and the fallback stay.
void RecordingRestServer::clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Runs on the worker thread and returns a copy, so a test may change a route while its earlier
// answer is still dripping. The target is compared with its query: "/a?x=1" does not match a route
// for "/a".
RecordingRestServer::Answer RecordingRestServer::answerFor(const Request& r) {
    std::lock_guard lock(mutex_);
    const auto it = routes_.find({r.method, r.target});
    return it != routes_.end() ? it->second : fallback_;
}

void RecordingRestServer::record(Request r) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
}
