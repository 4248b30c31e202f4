#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (random port) for object-store tests: GET /<bucket>/<key>
// answers the file <root>/<bucket>/<key>, 404 when it is missing, or fails as told; a PUT is
// kept in memory (uploads()) and answered 200, or fails as told once its body has arrived. It
// runs on the thread that made it, so tests wait with an event loop (QTest::qWaitFor).
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

class LocalHttpServer : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        Status,     // answers failureStatus with failureBody (default 403 with an XML error)
        ShortBody,  // a 200 whose Content-Length is larger than the body sent, then closes
        Reset,      // aborts the connection once the request has arrived
        Stall,      // reads the request and never answers
    };

    explicit LocalHttpServer(const QString& rootFolder, QObject* parent = nullptr);
    ~LocalHttpServer() override;

    bool isListening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:<port>"
    QString endpoint() const;

    // Writes an object into the served folder.
    void putObject(const QString& bucket, const QString& key, const QByteArray& data);

    void setFailure(Failure failure) { failure_ = failure; }
    void setFailureStatus(int status, const QByteArray& body);
    // For ShortBody: the advertised length and the bytes actually sent.
    void setShortBody(qint64 advertised, qint64 sent);

    // The request targets as they arrived (still percent-encoded).
    QStringList requestedPaths() const { return paths_; }
    struct Upload {
        QByteArray target;  // still percent-encoded
        QByteArray contentType;
        QByteArray body;
    };
    QList<Upload> uploads() const { return uploads_; }
    int requestCount() const { return int(paths_.size()); }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& target);

    QTcpServer server_;
    QString root_;
    Failure failure_ = Failure::None;
    int failureStatus_ = 403;
    QByteArray failureBody_;
    qint64 shortAdvertised_ = 1000;
    qint64 shortSent_ = 500;
    QStringList paths_;
    QList<Upload> uploads_;
    QList<QPointer<QTcpSocket>> stalled_;
};
