/*
 * Runs one account's session: checks the log-in, fetches locations and devices, keeps the current
 * choices and uploads levels. A log-in leads into the fetches; a fetched list is published first
 * and validated next, and validating the location loads its events and chooses one of them. Chosen
 * ids go to the settings store, where the next validation looks them up again. The plain fields
 * share one mutex, held for short copies and swaps but not across a request or a notification, so
 * observers may call the getters.
 */
#include "link/remotelog/RemoteLog.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QThreadPool>
#include <QVariantMap>

#include "core/hub/GeneratorPanel.h"
#include "link/remotelog/RemoteJson.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "link/LinkSettingKeys.h"

namespace {

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

long long stored(const char* key) { return platform::Defaults::standard().integerForKey(key); }

// The item with that id, else the first; the list is not empty.
template <typename Ptr, typename IdOf>
Ptr withIdOrFirst(const std::vector<Ptr>& list, long long id, IdOf idOf) {
    // Ids are compared as long long, so a stored value beyond int32 matches nothing instead of
    // being cut down to some other id.
    for (const Ptr& p : list)
        if (idOf(*p) == id) return p;
    return list.front();
}

// The id a validate step chooses again: the stored one when the list has it, else the first
// item's (with the log line), else 0.
template <typename Ptr, typename IdOf>
int32_t revalidatedId(const std::vector<Ptr>* list, long long storedId, IdOf idOf, const char* notFoundLine) {
    // A null list is allowed: validateCurrentEvent passes one when there is no current location.
    if (!list || list->empty()) return 0;
    const Ptr chosen = withIdOrFirst(*list, storedId, idOf);
    // The line serves as the format string. It may print the chosen id with %d; a line without a
    // placeholder ignores the argument.
    if (idOf(*chosen) != storedId) platform::logf(notFoundLine, int(idOf(*chosen)));
    return idOf(*chosen);
}

}  // namespace

RemoteLog::RemoteLog()
    : locations_(std::make_shared<const std::vector<LocationPtr>>()),
      devices_(std::make_shared<const std::vector<DevicePtr>>()),
      worker_(std::make_unique<QThreadPool>()) {
    // With a single thread, tasks run one after another, which is what keeps exchanges handed to
    // perform() from overlapping.
    worker_->setMaxThreadCount(1);
    // A negative expiry time keeps the thread alive between tasks.
    worker_->setExpiryTimeout(-1);
}

// Waits for queued work, since a task may still use this object's members.
RemoteLog::~RemoteLog() { worker_->waitForDone(); }

void RemoteLog::perform(std::function<void()> fn) { worker_->start(std::move(fn)); }

void RemoteLog::waitForIdle() {
    // The worker may be waiting for the main thread (the offline alert): keep it turning.
    if (platform::isMainThread()) {
        while (!worker_->waitForDone(5)) QCoreApplication::processEvents();
    } else {
        worker_->waitForDone();
    }
}

// --- fields ---

#define REMOTE_LOG_GET(type, name)    \
    type RemoteLog::name() const {    \
        std::lock_guard lock(mutex_); \
        return name##_;               \
    }
// The getters return copies made under the lock. For a list that is a shared pointer, so the
// snapshot stays valid after a newer list is published. Two getters called in a row may still see
// different states.
REMOTE_LOG_GET(int32_t, accountNumber)
REMOTE_LOG_GET(int32_t, accountType)
REMOTE_LOG_GET(QString, accountName)
REMOTE_LOG_GET(QString, accountCompany)
REMOTE_LOG_GET(QString, accountAddress)
REMOTE_LOG_GET(QString, accountEmail)
REMOTE_LOG_GET(QString, accountPhone)
REMOTE_LOG_GET(QString, accountPassword)
REMOTE_LOG_GET(RemoteLog::LocationList, locations)
REMOTE_LOG_GET(RemoteLog::LocationPtr, currentLocation)
REMOTE_LOG_GET(RemoteLog::DeviceList, devices)
REMOTE_LOG_GET(RemoteLog::DevicePtr, currentDevice)
REMOTE_LOG_GET(QDateTime, addDate)
REMOTE_LOG_GET(QString, rlURLStr)
REMOTE_LOG_GET(QVariantList, splEvents)
#undef REMOTE_LOG_GET

void RemoteLog::setSplEvents(const QVariantList& events) {
    std::lock_guard lock(mutex_);
    splEvents_ = events;
}

void RemoteLog::setAccountNumber(int32_t v) {
    std::lock_guard lock(mutex_);
    accountNumber_ = v;
}

void RemoteLog::setAccountEmail(const QString& v) {
    std::lock_guard lock(mutex_);
    accountEmail_ = v;
}

void RemoteLog::setAccountPassword(const QString& v) {
    std::lock_guard lock(mutex_);
    accountPassword_ = v;
}

bool RemoteLog::setRlURLStr(const QString& url) {
    QString value = url.trimmed();
    while (value.endsWith('/')) value.chop(1);
    // An empty text skips the test, which is how the address is cleared and the settings apply
    // again.
    if (!value.isEmpty() && !isAcceptedBaseUrl(value)) {
        // The address is left out of the line, as a refused one may contain a user name and
        // password.
        platform::logf("remote logging: refused service address (https, or http to this machine only)");
        return false;
    }
    std::lock_guard lock(mutex_);
    rlURLStr_ = value;
    return true;
}

void RemoteLog::setLocations(std::vector<LocationPtr> list) {
    // The list is allocated before locking, and readers that hold the old one keep it.
    auto published = std::make_shared<const std::vector<LocationPtr>>(std::move(list));
    std::lock_guard lock(mutex_);
    locations_ = std::move(published);
}

void RemoteLog::setDevices(std::vector<DevicePtr> list) {
    auto published = std::make_shared<const std::vector<DevicePtr>>(std::move(list));
    std::lock_guard lock(mutex_);
    devices_ = std::move(published);
}

// --- the network gate ---

bool RemoteLog::isInternetAvailable() {
    // Call this without holding mutex_. Offline, a worker blocks until the main thread has run the
    // alert, and a getter waiting there for the mutex would stop both.
    if (GeneratorPanel::connectedToNetwork()) return true;
    // Shown directly when called on the main thread; a worker waits until it is up.
    platform::runOnMainAndWait([] {
        auto alert = platform::Alert::make(
            "Internet Not Available",
            "Please connect via WiFi or cellular data and try again. Data can be synced to server at a later time.");
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
    });
    return false;
}

// --- log-in ---

bool RemoteLog::loginToAccount() {
    tryLoginForAccount();
    // Can also be true after an offline attempt, because that keeps an earlier log-in.
    if (loggedIn()) {
        getAllLocations();
        getAllDevices();
    }
    if (!locations()->empty()) {
        // After a successful fetch this selects the same location again, since validation has
        // already stored its id. It matters when the fetch failed and an older list is still in
        // place.
        setCurLocForId(int32_t(stored(linkkeys::kRemoteLoggingLocation)));
    } else {
        // Clears the choice directly, because setCurLocForId would write 0 over the stored id when
        // the list is empty. After a failed log-in the stored id thus survives for the next one.
        std::lock_guard lock(mutex_);
        currentLocation_.reset();
    }
    setCurDevForId(int32_t(stored(linkkeys::kRemoteLoggingDevice)));
    return loggedIn();
}

void RemoteLog::tryLoginForAccount() {
    if (!isInternetAvailable()) {
        // Returns before loggedIn_ is reset, so losing the connection does not end an existing
        // log-in or empty the lists.
        lastLoginResult_.store(LoginResult::Offline);
        return;
    }
    loggedIn_.store(false);
    // Each early return below that sets no other result reports NoReply, which covers failed
    // requests and unreadable records. Only a missing id or a failed password check blames the
    // account.
    LoginResult result = LoginResult::NoReply;
    // The steps run in a lambda so that a return from any of them still reaches the code below,
    // which stores the result and logs out.
    [&] {
        const auto idReply = send("GET", remoteLogURL("members/IdFromEmail", accountEmail()), std::nullopt,
                                  kLoginDeadline);
        if (!idReply || !idReply->isSuccess()) return;
        const int32_t id = getOneReplyParm(idReply->body);
        setAccountNumber(id);
        if (id <= 0) {
            result = LoginResult::UnknownAccount;
            return;
        }
        auto record = send("GET", remoteLogURLWithInt("members/json", id), std::nullopt, kLoginDeadline);
        if (!record || !record->isSuccess()) return;
        // The service wraps the account object in one more pair of brackets.
        QByteArray inner = record->body.size() >= 2 ? record->body.mid(1, record->body.size() - 2) : QByteArray();
        // The record carries the password hash, so the raw bytes are zeroed after use. The inner
        // text is a copy of its own and is not affected by this.
        std::memset(record->body.data(), 0, size_t(record->body.size()));
        // A reply of "[{}]" leaves the two bytes "{}", too short for an account, and ends as
        // NoReply.
        if (inner.size() <= 10) return;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(inner, &error);
        // The parsed document holds its own data, so the text can be zeroed before the document is
        // read.
        std::memset(inner.data(), 0, size_t(inner.size()));
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            platform::logf("jsonParsingError is %s",
                           error.error != QJsonParseError::NoError ? qPrintable(error.errorString()) : "not an object");
            return;
        }
        const QJsonObject o = doc.object();
        {
            // Filled in before the password is checked. On a mismatch logOut() clears them again,
            // except for the e-mail, which keeps the record's value and is what the next log-in
            // sends.
            std::lock_guard lock(mutex_);
            accountEmail_ = remotejson::text(o, "email");
            accountName_ = remotejson::text(o, "name");
            accountCompany_ = remotejson::text(o, "company");
            accountAddress_ = remotejson::text(o, "address");
            accountPhone_ = remotejson::text(o, "phone");
        }
        QString hash = remotejson::text(o, "hashedSaltedPassword");
        const bool match = passwordMatches(accountPassword(), hash);
        hash.fill(QChar(0));
        if (match) {
            loggedIn_.store(true);
            result = LoginResult::LoggedIn;
        } else {
            result = LoginResult::WrongPassword;
        }
    }();
    // Stored before logOut(), which leaves it alone, so the reason for a failure can still be read
    // afterwards.
    lastLoginResult_.store(result);
    if (!loggedIn()) logOut();
}

void RemoteLog::logOut() {
    {
        // The e-mail, the password and the device list are kept, so another log-in can run without
        // the first two being entered again. The ids in the settings store are not touched either.
        std::lock_guard lock(mutex_);
        locations_ = std::make_shared<const std::vector<LocationPtr>>();
        currentLocation_.reset();
        accountName_.clear();
        accountAddress_.clear();
        accountCompany_.clear();
        accountPhone_.clear();
        accountNumber_ = 0;
        accountType_ = 0;
    }
    loggedIn_.store(false);
}

// --- lists ---

void RemoteLog::getAllLocations() {
    if (!isInternetAvailable()) return;
    const auto reply = send("GET", remoteLogURLWithInt("locations/json", accountNumber()));
    // A failure up to the parse returns with the old list in place and without a notification.
    if (!reply || !reply->isSuccess()) return;
    const auto objects = remotejson::arrayOfObjects(reply->body);
    if (!objects) return;
    std::vector<LocationPtr> list;
    for (const QJsonObject& o : *objects) list.push_back(RemoteLocation::fromJson(o));
    setLocations(std::move(list));
    // Has to follow setLocations, because it chooses from the published list. It also sends the
    // request for the chosen location's events, so the notification below comes after that
    // exchange.
    validateCurrentLocation();
    post("RemoteLocationGetAllComplete");
}

void RemoteLog::getAllDevices() {
    if (!isInternetAvailable()) return;
    // Unlike the locations request, this address carries no account number.
    const auto reply = send("GET", remoteLogURL("devices/json"));
    if (!reply || !reply->isSuccess()) return;
    const auto objects = remotejson::arrayOfObjects(reply->body);
    if (!objects) return;
    std::vector<DevicePtr> list;
    for (const QJsonObject& o : *objects) list.push_back(std::make_shared<RemoteDevice>(RemoteDevice::fromJson(o)));
    setDevices(std::move(list));
    validateCurrentDevice();
    post("RemoteDeviceGetAllComplete");
}

// --- current choices ---

void RemoteLog::validateCurrentLocation() {
    // The temporary list pointer lives until the end of the whole statement, so the raw pointer
    // taken from it stays valid. With 7 stored and locations 3 and 5 in the list, the line is
    // logged and 3 is selected and stored.
    setCurLocForId(revalidatedId(
        locations().get(), stored(linkkeys::kRemoteLoggingLocation),
        [](const RemoteLocation& l) { return l.locationId; }, "Not found, setting currentLocation=obj %d"));
}

void RemoteLog::setCurLocForId(int32_t id) {
    const auto list = locations();
    platform::Defaults& d = platform::Defaults::standard();
    if (!list->empty()) {
        const LocationPtr chosen = withIdOrFirst(*list, id, [](const RemoteLocation& l) { return l.locationId; });
        {
            // Set before the events are loaded, because validateCurrentEvent reads the current
            // location back through its getter.
            std::lock_guard lock(mutex_);
            currentLocation_ = chosen;
        }
        d.setInteger(linkkeys::kRemoteLoggingLocation, chosen->locationId);
        // A failed fetch keeps the location's events, and with them the stored event.
        if (chosen->loadEvents(*this)) validateCurrentEvent();
    } else {
        {
            std::lock_guard lock(mutex_);
            currentLocation_.reset();
        }
        d.setInteger(linkkeys::kRemoteLoggingLocation, 0);
    }
    post("setCurLocForIdComplete");
}

void RemoteLog::validateCurrentDevice() {
    setCurDevForId(revalidatedId(
        devices().get(), stored(linkkeys::kRemoteLoggingDevice), [](const RemoteDevice& d) { return d.deviceId; },
        "Not found, setting currentDevice=obj 0"));
}

void RemoteLog::setCurDevForId(int32_t id) {
    const auto list = devices();
    // Unlike the location case, an empty list leaves the stored id as it is and posts nothing, so
    // the choice can be found again once devices arrive.
    if (list->empty()) {
        std::lock_guard lock(mutex_);
        currentDevice_.reset();
        return;
    }
    const DevicePtr chosen = withIdOrFirst(*list, id, [](const RemoteDevice& d) { return d.deviceId; });
    {
        std::lock_guard lock(mutex_);
        currentDevice_ = chosen;
    }
    platform::Defaults::standard().setInteger(linkkeys::kRemoteLoggingDevice, chosen->deviceId);
    post("setCurDevForIdComplete");
}

void RemoteLog::validateCurrentEvent() {
    const auto location = currentLocation();
    // Without a location this is a null pointer, not an empty list, and revalidatedId turns it
    // into id 0.
    const auto list = location ? location->events() : RemoteLocation::EventList();
    setCurEvForId(revalidatedId(
        list.get(), stored(linkkeys::kRemoteLoggingEvent), [](const RemoteEvent& e) { return e.eventId; },
        "Not found, setting currentEventMrw=obj 0"));
}

void RemoteLog::setCurEvForId(int32_t id) {
    const auto location = currentLocation();
    const auto list = location ? location->events() : RemoteLocation::EventList();
    platform::Defaults& d = platform::Defaults::standard();
    if (list && !list->empty()) {
        const auto chosen = withIdOrFirst(*list, id, [](const RemoteEvent& e) { return e.eventId; });
        // Each fetch makes new event objects, so the pointer has to be replaced even when the id
        // stays the same. Otherwise the location would keep an event that is no longer in its
        // list.
        location->setCurrentEventMrw(chosen);
        d.setInteger(linkkeys::kRemoteLoggingEvent, chosen->eventId);
    } else {
        // Clears an event left over from an earlier list. An upload made in this state goes out
        // with event id 0.
        if (location) location->setCurrentEventMrw(nullptr);
        d.setInteger(linkkeys::kRemoteLoggingEvent, 0);
    }
    post("setCurEvForIdComplete");
}

// --- levels ---

int32_t RemoteLog::addSplRecordsAt(const QDateTime& start, const float* splPtr, int32_t number, int32_t secondsPerPt) {
    auto& center = platform::NotificationCenter::defaultCenter();
    if (!isInternetAvailable()) {
        // Observers are told of an attempt that sent nothing, too. The time of the last upload is
        // left as it was here, while a failed request clears it.
        center.post("RemoteSplCreateComplete", this, QVariantMap{{"numSent", 0}});
        return 0;
    }
    const auto location = currentLocation();
    const auto event = location ? location->currentEventMrw() : nullptr;
    // A negative count is treated as 0. The request is still sent then, with an empty array of
    // points.
    const int32_t n = std::max<int32_t>(number, 0);
    OrderedJsonArray points;
    QDateTime last = start;
    for (int32_t i = 0; i < n; ++i) {
        // The index is widened before the multiplication, so a long series cannot overflow 32
        // bits. From 12:00:00 with 60 seconds per point, index 2 falls on 12:02:00.
        const QDateTime t = start.addSecs(qint64(i) * secondsPerPt);
        const float level = splPtr[i];
        // Out of the service's range, and anything that is not a number, goes as -999.9.
        const double value = (level >= -40.0f && level <= 150.0f) ? double(level) : -999.9;
        // Each point carries its time twice: as local clock text and as seconds since 1970, where
        // 1500 ms becomes 1.5 and no time zone is involved.
        points.append(requestBody()
                          .add("dateTime", t.toLocalTime().toString(kTimeFormat))
                          .addRaw("secsSince1970", OrderedJson::fixed(double(t.toMSecsSinceEpoch()) / 1000.0, 2, 20))
                          .add("splValue", value));
        last = t;
    }
    const QByteArray body = requestBody().add("eventId", event ? event->eventId : 0).add("splDatum", points).toJson();
    const QUrl url = remoteLogURL("rest/events/update");
    const auto reply = send("PUT", url, body);
    QVariantMap info;
    int32_t sent = 0;
    // Stricter than isSuccess(): a 204 counts as a failure here. The reply's body is not read, so
    // a 200 reports all n points as sent.
    if (reply && reply->status == 200) {
        sent = n;
        // Present only after a success, so observers must not rely on the key. For an empty series
        // it is the start time.
        info.insert("lastDate", last);
        // The lock ends with this branch, before the notification, so an observer may call
        // addDate() without blocking on it.
        std::lock_guard lock(mutex_);
        addDate_ = last;
    } else {
        platform::logf("RESPONSE HEADER CODE:%d", reply ? reply->status : 0);
        platform::logf("request PUT %s, %d points", qPrintable(url.toString()), int(n));
        std::lock_guard lock(mutex_);
        addDate_ = QDateTime();
    }
    info.insert("numSent", sent);
    center.post("RemoteSplCreateComplete", this, info);
    return sent;
}

int32_t RemoteLog::getAllEventSplRecords() {
    if (!isInternetAvailable())
        platform::NotificationCenter::defaultCenter().post("RemoteSplCreateComplete", this,
                                                           QVariantMap{{"numSent", 0}});
    return 0;
}

int32_t RemoteLog::getAllNewEventSplRecords() { return getAllEventSplRecords(); }

// A local static is initialised once even when several threads make the first call together, so
// they all get the same client.
std::shared_ptr<RemoteLog> sharedRemoteLog() {
    // Never destroyed: a request still running at exit just ends with the process.
    static auto* client = new std::shared_ptr<RemoteLog>(std::make_shared<RemoteLog>());
    return *client;
}
