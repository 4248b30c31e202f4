/*
 * Serves objects out of a folder over HTTP, one request to a connection, or fails in the way a
 * test has chosen. Bytes gather in a property of the socket until the head, and for a PUT the body
 * too, is whole. The request is then noted and either answered or handed to the failure in force.
 * That failure is looked up only at this point, so a test has to set it before the request is
 * complete. Everything runs in slots of one event loop, so no state is locked.
 */
#include "support/peers/LocalHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

namespace {
QByteArray reasonFor(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The advertised length is separate from the body so that ShortBody can promise more than it
// sends. disconnectFromHost lets the queued bytes go out before it closes, where abort would throw
// them away.
void respond(QTcpSocket* socket, int status, const QByteArray& contentType, const QByteArray& body,
             qint64 advertisedLength) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reasonFor(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(advertisedLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    socket->write(body);
    socket->disconnectFromHost();
}
}  // namespace

LocalHttpServer::LocalHttpServer(const QString& rootFolder, QObject* parent)
    : QObject(parent), root_(QDir(rootFolder).absolutePath()) {
    failureBody_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>";
    QDir().mkpath(root_);
    connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::onNewConnection);
    // Port 0 asks the system for a free port, so endpoint() has a usable port only after this
    // line.
    server_.listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::~LocalHttpServer() {
    // Nothing else ends a stalled connection from this side. An entry is null when its client gave
    // up first and the socket deleted itself.
    for (const QPointer<QTcpSocket>& s : stalled_)
        if (s) s->abort();
    server_.close();
}

QString LocalHttpServer::endpoint() const { return QString("http://127.0.0.1:%1").arg(port()); }

// The key is plain text, not percent-encoded, because answer() decodes the target before it looks
// for the file. A key with slashes gets its folders made: "a/b.bin" needs <root>/<bucket>/a.
void LocalHttpServer::putObject(const QString& bucket, const QString& key, const QByteArray& data) {
    const QString path = root_ + "/" + bucket + "/" + key;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(data);
}

// Only stores the values; they take effect once setFailure(Failure::Status) is in force.
void LocalHttpServer::setFailureStatus(int status, const QByteArray& body) {
    failureStatus_ = status;
    failureBody_ = body;
}

void LocalHttpServer::setShortBody(qint64 advertised, qint64 sent) {
    shortAdvertised_ = advertised;
    shortSent_ = sent;
}

void LocalHttpServer::onNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is still delivering its own signal here, so it must not be deleted directly.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// A request may arrive in any number of pieces, so each call adds to what came before and starts
// parsing again. Once "answered" is set, later bytes on the connection are ignored.
void LocalHttpServer::onReadyRead(QTcpSocket* socket) {
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool()) return;
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.size() >= 2 ? requestLine[1] : QByteArray("/");
    if (requestLine.value(0) == "PUT") {
        QByteArray contentType;
        qint64 length = 0;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        for (const QByteArray& line : buffer.left(end).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-length") length = line.mid(colon + 1).trimmed().toLongLong();
            if (name == "content-type") contentType = line.mid(colon + 1).trimmed();
        }
        // The whole body first, as the store takes it.
        if (buffer.size() - (end + 4) < length) return;
        // The body starts four bytes after end, past the blank line: with end at 120 and a length
        // of 10, the buffer must hold 134 bytes. The upload is kept whatever failure is set, so a
        // test can also see what a refused PUT carried.
        uploads_ << Upload{target, contentType, buffer.mid(end + 4, length)};
    }
    socket->setProperty("answered", true);
    paths_ << QString::fromLatin1(target);
    // An accepted PUT ends here and writes no file, so a later GET finds the object only if
    // putObject() stored it.
    if (requestLine.value(0) == "PUT" && failure_ == Failure::None) {
        respond(socket, 200, "application/xml", QByteArray(), 0);
        return;
    }
    answer(socket, target);
}

void LocalHttpServer::answer(QTcpSocket* socket, const QByteArray& target) {
    switch (failure_) {
    case Failure::Stall:
        stalled_ << socket;
        return;
    case Failure::Reset:
        socket->abort();
        return;
    case Failure::Status:
        respond(socket, failureStatus_, "application/xml", failureBody_, failureBody_.size());
        return;
    case Failure::ShortBody: {
        const QByteArray body(shortSent_, 'x');
        respond(socket, 200, "application/octet-stream", body, shortAdvertised_);
        return;
    }
    case Failure::None:
        break;
    }
    // Decoding comes before cleaning, so that an encoded ".." is folded like a plain one.
    const QString decoded = QUrl::fromPercentEncoding(target);
    const QString clean = QDir::cleanPath(root_ + "/" + decoded);
    QFile file(clean);
    // The slash after the root matters: with a root of /tmp/r, the target /../r2/f cleans to
    // /tmp/r2/f, which begins with "/tmp/r" but not with "/tmp/r/". Folders get the same 404 as
    // missing files.
    if (!clean.startsWith(root_ + "/") || !QFileInfo(clean).isFile() || !file.open(QIODevice::ReadOnly)) {
        const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>NoSuchKey</Code></Error>";
        respond(socket, 404, "application/xml", body, body.size());
        return;
    }
    const QByteArray data = file.readAll();
    respond(socket, 200, "application/octet-stream", data, data.size());
}
