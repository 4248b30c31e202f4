/*
 * Runs account and mailing-list requests one at a time on a worker thread and keeps the logged-in
 * user they yield. An operation is wrapped in a closure and queued; unless it can do without the
 * backend, the worker first makes sure the saved user's log-in has been tried, then sends the
 * request, updates the current user and posts or logs the outcome. The current user and the
 * initialised flag are shared between threads under stateMutex, while the queue has a lock of its
 * own. Service addresses and keys are read when an operation runs, not when it is queued.
 */
#include "link/accounts/BackendHelper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include <QDateTime>
#include <QJsonDocument>
#include <QThread>
#include <QUrl>

#include "core/hub/GeneratorPanel.h"
#include "link/accounts/AccountHttp.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/desktop/SecretStore.h"
#include "storage/formats/OrderedJson.h"

using platform::logf;

namespace {

// Guards the two variables below, which callers read while the worker changes them. It is not
// recursive, so it must not be held while calling setCurrent, currentUser or ensureInit.
std::mutex stateMutex;
bool initialized = false;                    // backendInitialized
std::optional<BackendHelper::User> current;  // backendCurrentUser

// One serial worker: operations run in call order, each after the initialisation.
class Worker {
public:
    static Worker& shared() {
        static Worker* w = new Worker;  // lives until the process ends
        return *w;
    }
    void post(std::function<void()> fn) {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(std::move(fn));
        // The worker and the threads in waitForIdle sleep on the same condition variable. Waking
        // just one could pick a waiter whose condition is still false and leave the worker asleep.
        cv_.notify_all();
    }
    bool idle() {
        std::lock_guard<std::mutex> lock(m_);
        return queue_.empty() && !busy_;
    }
    // Blocks until the queue is empty and no operation is running. Called from inside a queued
    // operation it would never return, because busy_ stays true until that operation ends.
    void waitForIdle() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    Worker() {
        thread_ = QThread::create([this] { run(); });
        thread_->setObjectName(QStringLiteral("accountThread"));
        thread_->start();
    }
    void run() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [this] { return !queue_.empty(); });
                fn = std::move(queue_.front());
                queue_.pop_front();
                // Set under the same lock as the removal from the queue, so idle cannot see an
                // empty queue and a free worker while an operation has been taken but not yet run.
                busy_ = true;
            }
            // Runs without the lock, so other threads can go on queuing while a request waits for
            // its reply.
            fn();
            std::lock_guard<std::mutex> lock(m_);
            busy_ = false;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    QThread* thread_ = nullptr;
};

platform::Defaults& store() { return platform::Defaults::standard(); }
// An absent secret reads as an empty string, which callers test for in the same way as an empty
// setting.
QString secret(const char* name) {
    return platform::SecretStore::standard().readSecret(QString::fromLatin1(name)).value_or(QString());
}

void post(const char* name, const QVariantMap& info = {}) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), nullptr, info);
}

// Trimmed, so a setting of blanks counts as no saved user.
QString savedEmail() { return store().stringForKey(BackendHelper::kEmailKey).trimmed(); }

// --- the backend's wire ---

struct BackendReply {
    bool ok = false;
    QJsonObject object;
    QJsonValue value;
    QString message;  // the error text
};

// Sends one request and sorts the result: any status from 200 to 299 is a success, and everything
// else leaves ok false with a text in message. With the address, the application id or the API key
// missing, it returns kNotConfigured without touching the network. It blocks, so it belongs on the
// worker.
BackendReply backend(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
    BackendReply out;
    const QString base = store().stringForKey(BackendHelper::kBackendAddressKey).trimmed();
    const QString appId = secret(BackendHelper::kAppIdSecret), apiKey = secret(BackendHelper::kApiKeySecret);
    if (base.isEmpty() || appId.isEmpty() || apiKey.isEmpty()) {
        out.message = QString::fromLatin1(BackendHelper::kNotConfigured);
        return out;
    }
    const QUrl url(base + (base.endsWith('/') ? "" : "/") + path);
    const QByteArray data = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    AccountHttp::Headers headers{{"Accept", "application/json"},
                                 {"Content-Type", "application/json"},
                                 {"application-id", appId.toUtf8()},
                                 {"api-key", apiKey.toUtf8()}};
    // A log-in gets the shorter total deadline, 8 seconds against 30 for the other requests.
    const bool login = path == QLatin1String("users/login");
    const AccountHttp::Reply r = AccountHttp::send(method, url, headers, data,
                                                   login ? AccountHttp::kLoginDeadline : AccountHttp::kDeadline);
    // A body that is not JSON gives a null document, whose object() is empty. The lookups below
    // then find nothing instead of failing.
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    if (r.status >= 200 && r.status <= 299) {
        out.ok = true;
        out.object = doc.object();
        out.value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
        if (!doc.isObject() && !r.body.trimmed().isEmpty()) out.value = QJsonValue(QString::fromUtf8(r.body.trimmed()));
        return out;
    }
    out.message = doc.object().value("message").toString();
    // The backend's own message wins, then the transport error, then the bare status: a 503 with
    // an empty body and no transport error gives "status 503".
    if (out.message.isEmpty()) out.message = !r.error.isEmpty() ? r.error : QStringLiteral("status %1").arg(r.status);
    return out;
}

// A record counts as a user only with a non-empty textual objectId, since later requests build
// their path from it. The whole object is kept as the record, which updateUserRecord sends back.
std::optional<BackendHelper::User> userFrom(const QJsonObject& o) {
    const QString id = o.value("objectId").toString();
    if (id.isEmpty()) return std::nullopt;
    return BackendHelper::User{o.value("email").toString(), id, o};
}

void setCurrent(std::optional<BackendHelper::User> u) {
    std::lock_guard<std::mutex> lock(stateMutex);
    current = std::move(u);
}

// --- operations, on the worker ---

void doLogin(const QString& email, const QString& password) {
    BackendHelper::doBackendLog("login user");
    const BackendReply r = backend("POST", "users/login", QJsonObject{{"login", email}, {"password", password}});
    const auto user = r.ok ? userFrom(r.object) : std::nullopt;
    if (user) {
        // The user is stored before the notification goes out, so an observer that asks
        // currentUser finds the new one.
        setCurrent(user);
        logf("*******************----> User %s has been logged in", qPrintable(email));
        post(BackendHelper::kLoggedSuccess);
    } else {
        logf("login failed for %s: %s", qPrintable(email),
             qPrintable(r.ok ? QStringLiteral("no user in the reply") : r.message));
        // A failed log-in also drops a user who was logged in before. The posted message is empty
        // when the backend answered with success but sent no usable user.
        setCurrent(std::nullopt);
        post(BackendHelper::kLogginFail, {{"message", r.ok ? QString() : r.message}});
    }
}

// Does nothing when a user is already logged in or no e-mail is saved. When loginSavedUser is the
// first operation, ensureInit has already made one attempt: if it succeeded this returns at once,
// and if it failed this tries a second time.
void doLoginSavedUser() {
    if (BackendHelper::currentUser()) return;
    logf("login saved user");
    const QString email = savedEmail();
    if (email.isEmpty()) return;
    doLogin(email, secret(BackendHelper::kPasswordSecret));
}

void ensureInit() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (initialized) return;
        // Set before the log-in is tried, so a failed attempt is not repeated by each later
        // operation. The lock is released before doLoginSavedUser, which takes stateMutex itself
        // through currentUser and setCurrent.
        initialized = true;
    }
    logf("init...");
    doLoginSavedUser();
    logf("complete init");
}

// After a log-out or a deletion the next run must not log the user in by itself (into a
// deleted account, even).
void forgetSavedUser() {
    // Removing the e-mail is enough to stop an automatic log-in, because doLoginSavedUser returns
    // when it is empty. A password that cannot be removed is therefore logged and does not stop
    // the caller.
    store().removeObjectForKey(BackendHelper::kEmailKey);
    if (!platform::SecretStore::standard().removeSecret(QString::fromLatin1(BackendHelper::kPasswordSecret)))
        logf("the saved password could not be removed from the secret store");
}

// Runs fn on the worker once the backend is initialised.
void queue(std::function<void()> fn, bool needsBackend = true) {
    // The initialisation runs inside the queued closure, so its blocking log-in happens on the
    // worker and not on the calling thread. With needsBackend false the closure runs alone and the
    // saved user stays untried.
    Worker::shared().post([fn = std::move(fn), needsBackend] {
        if (needsBackend) ensureInit();
        fn();
    });
}

// --- mailing list ---

struct ListKeys {
    QString address, key, secretKey;
};
// All or nothing: one missing key or a blank address counts as not configured, and the callers
// then skip the request.
std::optional<ListKeys> listKeys() {
    ListKeys k{store().stringForKey(BackendHelper::kMailingListAddressKey).trimmed(),
               secret(BackendHelper::kListApiKeySecret), secret(BackendHelper::kListSecretKeySecret)};
    if (k.address.isEmpty() || k.key.isEmpty() || k.secretKey.isEmpty()) return std::nullopt;
    return k;
}

AccountHttp::Reply listPost(const ListKeys& k, const char* path, const QByteArray& body) {
    // Basic authentication joins key and secret with a colon before encoding: "ab" and "cd" become
    // "ab:cd" and then "YWI6Y2Q=". The same two values also travel in headers of their own below.
    const QByteArray basic = (k.key + ":" + k.secretKey).toLatin1().toBase64();
    AccountHttp::Headers headers{{"Accept", "application/json"},
                                 {"Content-Type", "application/json"},
                                 {"Content-Length", QByteArray::number(body.size())},
                                 {"Authorization", "Basic " + basic},
                                 {"apiKey", k.key.toLatin1()},
                                 {"secretKey", k.secretKey.toLatin1()}};
    // Trailing slashes are cut because the paths passed in begin with one.
    QString base = k.address;
    while (base.endsWith('/')) base.chop(1);
    return AccountHttp::send("POST", QUrl(base + QLatin1String(path)), headers, body);
}

// Tests only that the body parses; what the reply says is not looked at.
bool isJson(const QByteArray& body) {
    QJsonParseError err{};
    QJsonDocument::fromJson(body, &err);
    return err.error == QJsonParseError::NoError;
}

// Puts an existing contact on the configured list, naming it by e-mail. The outcome is only
// logged, with no notification. Success is narrower here than in backend: just 200 and 201 pass,
// so a 204 is logged as an error.
void doListRecipient(const QString& email) {
    logf("-->>>listRecipientWithEmail %s", qPrintable(email));
    const auto k = listKeys();
    if (!k) {
        logf(" ------ listRecipientWithEmail skipped: the mailing list is not configured");
        return;
    }
    const QString listId = store().stringForKey(BackendHelper::kMailingListIdKey).trimmed();
    const AccountHttp::Reply r = listPost(*k, "/v3/REST/listrecipient",
                                          BackendHelper::listRecipientBody(email, listId));
    if (r.status == 0)
        logf("--------------------------  list contact error:%s", qPrintable(r.error));
    else if (r.status != 200 && r.status != 201)
        logf(" ------ listRecipientWithEmail ERROR stat != 200, =  %d %s", r.status, r.body.left(512).constData());
    else if (r.body.isEmpty())
        logf(" ------ listRecipientWithEmail ERROR no POSTreply");
    else if (!isJson(r.body))
        logf(" ------ listRecipientWithEmail ERROR no json data");
    else
        logf(" ------ Success! Recipeint list updated.");
}

void doAddToMailingList(const QString& name, const QString& email) {
    logf("-->>>addToMailingListWithName %s %s", qPrintable(name), qPrintable(email));
    const auto k = listKeys();
    if (!k) {
        logf(" ------ addToMailingListWithName skipped: the mailing list is not configured");
        return;
    }
    const AccountHttp::Reply r = listPost(*k, "/v3/REST/contact", BackendHelper::contactBody(name, email));
    if (r.status == 0)
        logf("--------------------------  create contact error:%s", qPrintable(r.error));
    else if (r.status != 200 && r.status != 201)
        logf(" ------ addToMailingListWithName ERROR stat != 200, =  %d %s", r.status, r.body.left(512).constData());
    else if (r.body.isEmpty())
        logf(" ------ addToMailingListWithName ERROR no POSTreply");
    else if (!isJson(r.body))
        logf(" ------ addToMailingListWithName ERROR no json data");
    else {
        logf(" ------ Success! Contact addeed. Updating in list now.");
        // Called directly and not queued, so both requests form one operation and nothing else can
        // run between them. It comes only after the contact was accepted, because the list entry
        // refers to that contact by its e-mail.
        doListRecipient(email);
    }
}

// Replaces the current user with the record freshly fetched from the backend. If the request fails
// or brings no user, the current one is left as it was.
void findById(const QString& objectId) {
    // Percent-encoding keeps the id within one path segment: "a/b" is sent as "a%2Fb".
    const BackendReply r = backend("GET", "data/Users/" + QString::fromLatin1(QUrl::toPercentEncoding(objectId)));
    const auto user = r.ok ? userFrom(r.object) : std::nullopt;
    if (user) {
        logf("Found user by id: %s", qPrintable(user->objectId));
        setCurrent(user);
    } else {
        logf("Error finding user: %s", qPrintable(r.message));
    }
}

}  // namespace

// The flag is passed as the text "false", not as a bool; listRecipientBody does the same.
QByteArray BackendHelper::contactBody(const QString& name, const QString& email) {
    OrderedJsonObject o;
    o.add("IsExcludedFromCampaigns", "false").add("Name", name).add("Email", email);
    return o.toJson();
}

QByteArray BackendHelper::listRecipientBody(const QString& email, const QString& listId) {
    OrderedJsonObject o;
    o.add("IsUnsubscribed", "false").add("ContactAlt", email).add("ListID", listId);
    return o.toJson();
}

void BackendHelper::doBackendLog(const QString& text) {
    logf("** Backend Log %s %s", qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)), qPrintable(text));
}

// Hands out a copy made under the lock, so the caller can go on using it while the worker replaces
// the original.
std::optional<BackendHelper::User> BackendHelper::currentUser() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return current;
}

// Turns true when the initialisation starts, not when it ends, so the saved user's log-in may
// still be under way.
bool BackendHelper::backendInitialized() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return initialized;
}

bool BackendHelper::isLoggedIn() {
    // The empty operation exists only to make the worker run ensureInit. The answer does not wait
    // for it, so an early call can return false and a later one true. Repeated calls may queue
    // several, but only the first finds work to do.
    if (!backendInitialized()) queue([] {});
    return currentUser().has_value();
}

void BackendHelper::loginSavedUser() {
    queue([] { doLoginSavedUser(); });
}

// As the first operation of a run, this comes after the saved user's automatic log-in, so
// observers may get that outcome before this one. The e-mail and password given here are not
// saved.
void BackendHelper::loginUser(const QString& email, const QString& password) {
    queue([email, password] { doLogin(email, password); });
}

// A blank e-mail makes the call do nothing; otherwise the e-mail is used only in the log. The
// request takes no user argument.
void BackendHelper::logoutUser(const QString& email) {
    if (email.trimmed().isEmpty()) return;
    queue([email] {
        doBackendLog("logout");
        // The user asked to be logged out: whatever the backend says, not again by itself.
        forgetSavedUser();
        // If the backend refuses, the current user stays set for this run, although the saved
        // credentials are already gone.
        const BackendReply r = backend("POST", "users/logout");
        if (r.ok) {
            logf("Logged %s out OK", qPrintable(email));
            setCurrent(std::nullopt);
            post(kLogoutSuccess);
        } else {
            logf("Logout Error: for %s: %s", qPrintable(email), qPrintable(r.message));
            post(kLogoutFailed, {{"message", r.message}});
        }
    });
}

void BackendHelper::registerUser(const QString& email, const QString& password, const QString& first,
                                 const QString& last) {
    doBackendLog("register");
    // The mailing list first, whatever the registration's outcome.
    addToMailingListWithName(QStringLiteral("%1 %2").arg(first, last), email);
    // Success only posts a notification: the current user is not changed, so logging the new user
    // in is a separate call.
    queue([email, password, first, last] {
        QJsonObject user{{"email", email},
                         {"password", password},
                         {"first", first},
                         {"last", last},
                         {"device", GeneratorPanel::platform()},
                         {"app", platform::Bundle::displayName()}};
        const BackendReply r = backend("POST", "users/register", user);
        if (r.ok) {
            logf("User registration completed");
            post(kRegistrationComplete);
        } else {
            logf("Error: %s", qPrintable(r.message));
            post(kRegistrationFailed, {{"message", r.message}});
        }
    });
}

void BackendHelper::resetPassword() {
    queue([] {
        doBackendLog("reset pwd");
        // The saved e-mail is read here, on the worker, and encoded so that a "+" in it travels as
        // "%2B". Success is posted, while a failure is only logged.
        const BackendReply r = backend("GET", "users/restorepassword/" +
                                                  QString::fromLatin1(QUrl::toPercentEncoding(savedEmail())));
        if (r.ok) {
            logf("Please check your email inbox to reset your password");
            post(kPasswordReset);
        } else {
            logf("Error: %s", qPrintable(r.message));
        }
    });
}

// Brings the current user up to date by one of two routes. With a user logged in it fetches the
// record by id; without one it logs in with the saved credentials and then fetches the record.
void BackendHelper::refreshCurrentUser() {
    if (savedEmail().isEmpty()) return;
    queue([] {
        doBackendLog("refresh");
        if (const auto user = currentUser()) {
            logf("$$ checkCurrentUser foundObject:%s", qPrintable(user->objectId));
            findById(user->objectId);
            return;
        }
        // Uses backend directly and not doLogin, so a refresh posts no log-in notification, and a
        // failed one leaves the current user alone.
        const BackendReply r = backend("POST", "users/login",
                                       QJsonObject{{"login", savedEmail()}, {"password", secret(kPasswordSecret)}});
        const auto user = r.ok ? userFrom(r.object) : std::nullopt;
        if (!user) {
            logf("checkCurrentUser Error: %s", qPrintable(r.ok ? QStringLiteral("no user in the reply") : r.message));
            return;
        }
        setCurrent(user);
        logf("User has been logged in");
        logf("$$ checkCurrentUser foundObject:%s", qPrintable(user->objectId));
        findById(user->objectId);
    });
}

void BackendHelper::savePassword(const QString& password) {
    // Queued without the initialisation: if this is the first operation, the new password is
    // stored before the next one triggers the automatic log-in, which would otherwise read the old
    // password.
    queue(
        [password] {
            if (!platform::SecretStore::standard().writeSecret(QString::fromLatin1(kPasswordSecret), password))
                platform::runOnMain([] { platform::SecretStore::tellPasswordNotKept(); });
        },
        false);
}

// Takes effect at once on the calling thread, ahead of anything queued, so a log-in still waiting
// or running can set a user again afterwards. The saved credentials are kept.
void BackendHelper::clearCurrentUser() { setCurrent(std::nullopt); }

void BackendHelper::updateUserRecord() {
    queue([] {
        doBackendLog("update");
        const auto user = currentUser();
        if (!user) {
            logf("Error: not logged in");
            return;
        }
        // Sends the whole record held for the current user. The reply is used only for the log, so
        // the local copy is not replaced by what the backend returns.
        const BackendReply r =
            backend("PUT", "data/Users/" + QString::fromLatin1(QUrl::toPercentEncoding(user->objectId)), user->record);
        if (r.ok)
            logf("User has been updated");
        else
            logf("Error: %s", qPrintable(r.message));
    });
}

void BackendHelper::deleteUser() {
    queue([] {
        const auto user = currentUser();
        if (!user) {
            logf("--deleteUser: can't delete user, not logged in");
            return;
        }
        doBackendLog("delete");
        logf("--deleteuser: logged in = %s", qPrintable(user->email));
        const BackendReply r = backend("DELETE",
                                       "data/Users/" + QString::fromLatin1(QUrl::toPercentEncoding(user->objectId)));
        if (r.ok) {
            logf("user %lld has been deleted", qlonglong(r.object.value("deletionTime").toInteger()));
            // Unlike a log-out, a deletion forgets the saved credentials only once the backend has
            // confirmed it, so a failed one leaves both them and the current user in place.
            // Observers are told through the log-out notification.
            forgetSavedUser();
            setCurrent(std::nullopt);
            post(kLogoutSuccess);
        } else {
            logf("Error: %s", qPrintable(r.message));
        }
    });
}

void BackendHelper::addToMailingListWithName(const QString& name, const QString& email) {
    // Needs only the mailing list's own keys, so it works without the account backend and does not
    // trigger the saved user's log-in.
    queue([name, email] { doAddToMailingList(name, email); }, false);
}

void BackendHelper::listRecipientWithEmail(const QString& email) {
    queue([email] { doListRecipient(email); }, false);
}

void BackendHelper::waitForIdle() { Worker::shared().waitForIdle(); }
bool BackendHelper::isIdle() { return Worker::shared().idle(); }

void BackendHelper::resetForTesting() {
    // Waits before taking stateMutex: the running operations need that lock, and holding it here
    // would stop them from ever finishing.
    waitForIdle();
    std::lock_guard<std::mutex> lock(stateMutex);
    initialized = false;
    current.reset();
}
