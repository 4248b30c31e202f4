// Replies of the account backend and the mailing list, any status and body, through the real
// client against a local server: a log-in counts only for a 2xx reply that is a JSON object
// with an object id, and nothing else a reply holds can crash or stall the worker.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "link/accounts/BackendHelper.h"
#include "platform/Defaults.h"
#include "platform/desktop/SecretStore.h"

namespace {

struct Secrets : platform::SecretStore {
    std::mutex m;
    std::map<QString, QString> values;
    std::optional<QString> readSecret(const QString& key) override {
        std::lock_guard<std::mutex> l(m);
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    bool writeSecret(const QString& key, const QString& value) override {
        std::lock_guard<std::mutex> l(m);
        values[key] = value;
        return true;
    }
    bool removeSecret(const QString& key) override {
        std::lock_guard<std::mutex> l(m);
        values.erase(key);
        return true;
    }
};

// Answers every request with the reply of the current input, then closes.
class ReplyServer {
public:
    ReplyServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            std::abort();
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach();
    }
    quint16 port() const { return port_; }
    void setReply(const QByteArray& reply) {
        std::lock_guard<std::mutex> l(m_);
        reply_ = reply;
    }

private:
    void serve() {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            // The request: its head and the body its length announces.
            QByteArray in;
            char buf[4096];
            qsizetype want = -1;
            while (want < 0 || in.size() < want) {
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0) break;
                in.append(buf, qsizetype(n));
                const qsizetype end = in.indexOf("\r\n\r\n");
                if (want < 0 && end >= 0) {
                    const QByteArray head = in.left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    const qsizetype body = at < 0 ? 0 : head.mid(at + 15).split('\r').value(0).trimmed().toLongLong();
                    want = end + 4 + body;
                }
            }
            QByteArray out;
            {
                std::lock_guard<std::mutex> l(m_);
                out = reply_;
            }
            for (qsizetype at = 0; at < out.size();) {
                const ssize_t n = ::send(c, out.constData() + at, size_t(out.size() - at), MSG_NOSIGNAL);
                if (n <= 0) break;
                at += n;
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    quint16 port_ = 0;
    std::mutex m_;
    QByteArray reply_;
};

const int kStatuses[] = {200, 201, 204, 299, 301, 307, 400, 401, 404, 500, 503, 100};

ReplyServer& server() {
    static ReplyServer* s = [] {
        fuzz::dataFolder();
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "fuzz";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
        static Secrets secrets;
        secrets.values = {{BackendHelper::kAppIdSecret, "app"},
                          {BackendHelper::kApiKeySecret, "key"},
                          {BackendHelper::kListApiKeySecret, "list-key"},
                          {BackendHelper::kListSecretKeySecret, "list-secret"}};
        platform::SecretStore::setStandard(&secrets);
        auto* s = new ReplyServer;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(s->port());
        auto& d = platform::Defaults::standard();
        d.setString(BackendHelper::kBackendAddressKey, base + "/api");
        d.setString(BackendHelper::kMailingListAddressKey, base);
        d.setString(BackendHelper::kMailingListIdKey, "list-1");
        return s;
    }();
    return *s;
}

}  // namespace

static int fuzzAccountReplies(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    ReplyServer& s = server();
    const int status = kStatuses[data[0] % (sizeof kStatuses / sizeof kStatuses[0])];
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    s.setReply("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    platform::Defaults::standard().setString(BackendHelper::kEmailKey, "user@example.com");
    BackendHelper::clearCurrentUser();
    BackendHelper::loginUser("user@example.com", "password");
    BackendHelper::addToMailingListWithName("A User", "user@example.com");
    BackendHelper::waitForIdle();
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A 204 reply has no body whatever follows its head (HTTP drops it), so it is never a user.
    const bool isUser = status >= 200 && status <= 299 && status != 204 && doc.isObject() &&
                        !doc.object().value("objectId").toString().isEmpty();
    const auto user = BackendHelper::currentUser();
    FUZZ_CHECK(user.has_value() == isUser);
    if (user) FUZZ_CHECK(user->objectId == doc.object().value("objectId").toString());
    // The same reply to a refresh (a look-up by id, or a log-in of the saved user).
    BackendHelper::refreshCurrentUser();
    BackendHelper::waitForIdle();
    FUZZ_CHECK(BackendHelper::currentUser().has_value() == isUser);
    // And to a deletion: a 2xx reply ends the account.
    BackendHelper::deleteUser();
    BackendHelper::waitForIdle();
    FUZZ_CHECK(!BackendHelper::currentUser());
    QCoreApplication::processEvents();  // the posted outcomes
    return 0;
}

QUORVEX_FUZZ_ENTRY(accountReplies, fuzzAccountReplies)
