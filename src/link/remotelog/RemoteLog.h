#pragma once
// The client of the remote sound-level logging service: one account's credentials and
// details, the fetched location and device lists, the current location, device and event
// (their ids kept in the settings store), and the upload of sound levels.
//
// Every exchange is one blocking request on the calling thread. Callers hand their work to
// perform(), which runs it on the client's one serial worker, so log-ins, fetches, uploads and
// deletes never overlap. Lists are published whole: a reader holds either the old or the new
// list. The service has no server-side log-in: the password is checked here against the hash
// the account record carries (compared in constant time, never logged).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include "link/remotelog/RemoteDevice.h"
#include "link/remotelog/RemoteLocation.h"
#include "storage/formats/OrderedJson.h"

class QThreadPool;

class RemoteLog {
public:
    using LocationPtr = std::shared_ptr<RemoteLocation>;
    using DevicePtr = std::shared_ptr<RemoteDevice>;
    using LocationList = std::shared_ptr<const std::vector<LocationPtr>>;
    using DeviceList = std::shared_ptr<const std::vector<DevicePtr>>;

    // Where the service is: "https://host[:port]" (http only to this machine); no default.
    static constexpr const char* kServerKey = "remoteLoggingServer";
    static constexpr const char* kServicePath = "/spl-logger/rest";
    static constexpr int kTimeoutMs = 60000;
    // Total deadlines: any request, and each step of a log-in.
    static constexpr std::chrono::milliseconds kDeadline{60000};
    static constexpr std::chrono::milliseconds kLoginDeadline{8000};
    static constexpr qint64 kMaxReplyBytes = 8 * 1024 * 1024;
    static constexpr const char* kTimeFormat = "yyyy/MM/dd HH:mm:ss:zzz";
    // A request body: the service reads its numbers in printf's "%g" form.
    static OrderedJsonObject requestBody() { return OrderedJsonObject(OrderedJson::Numbers::Printf); }

    // How the last log-in ended; only the last two mean the account or password is wrong.
    enum class LoginResult { LoggedIn, Offline, NoReply, UnknownAccount, WrongPassword };

    struct Reply {
        int status = 0;
        QByteArray body;
        bool isSuccess() const { return status >= 200 && status <= 299; }
    };

    RemoteLog();
    ~RemoteLog();
    RemoteLog(const RemoteLog&) = delete;
    RemoteLog& operator=(const RemoteLog&) = delete;

    // --- operations (blocking; run them through perform()) ---
    bool loginToAccount();
    void tryLoginForAccount();
    void logOut();
    void getAllLocations();
    void getAllDevices();
    void validateCurrentLocation();
    void validateCurrentDevice();
    void validateCurrentEvent();
    void setCurLocForId(int32_t id);
    void setCurDevForId(int32_t id);
    void setCurEvForId(int32_t id);
    // Uploads n levels (dB) to the current event, one every secondsPerPt seconds from start.
    // Returns the number of points the service took (0 offline or on any failure).
    int32_t addSplRecordsAt(const QDateTime& start, const float* splPtr, int32_t number, int32_t secondsPerPt);
    int32_t getAllEventSplRecords();
    int32_t getAllNewEventSplRecords();
    // The network gate: false (with the "Internet Not Available" alert) when offline.
    bool isInternetAvailable();

    // --- requests ---
    // Base, path text, and (percent-encoded, one segment) str2. Invalid without a usable base.
    QUrl remoteLogURL(const QString& path, const QString& str2 = QString()) const;
    QUrl remoteLogURLWithInt(const QString& path, int32_t intVal) const;
    // One request; none when no reply came (refused address, connection failure, time-out or
    // deadline, a redirect to another origin, a reply over the size cap).
    std::optional<Reply> send(const QByteArray& method, const QUrl& url,
                              const std::optional<QByteArray>& jsonBody = std::nullopt,
                              std::chrono::milliseconds deadline = kDeadline) const;
    // The id in a short reply such as {"id": 42}: the integer after the last colon, up to the
    // first closing brace; 0 when there is none.
    static int32_t getOneReplyParm(const QByteArray& reply);
    // The id of a create's reply: 0 unless the reply is a 2xx.
    static int32_t idFromReply(const std::optional<Reply>& reply);
    // https with a host, or http to this machine.
    static bool isAcceptedBaseUrl(const QString& url);

    // Runs fn on the client's serial worker.
    void perform(std::function<void()> fn);
    // Waits until the worker has nothing left (tests); on the main thread it keeps the event
    // loop turning meanwhile.
    void waitForIdle();

    // --- fields ---
    int32_t accountNumber() const;
    void setAccountNumber(int32_t v);
    int32_t accountType() const;
    QString accountName() const;
    QString accountCompany() const;
    QString accountAddress() const;
    QString accountEmail() const;
    void setAccountEmail(const QString& v);
    QString accountPhone() const;
    // Held in memory only.
    QString accountPassword() const;
    void setAccountPassword(const QString& v);
    LocationList locations() const;
    LocationPtr currentLocation() const;
    DeviceList devices() const;
    DevicePtr currentDevice() const;
    bool loggedIn() const { return loggedIn_.load(); }
    bool loggingEnabled() const { return loggingEnabled_.load(); }
    void setLoggingEnabled(bool on) { loggingEnabled_.store(on); }
    int32_t recordDisplayMode() const { return recordDisplayMode_.load(); }
    void setRecordDisplayMode(int32_t m) { recordDisplayMode_.store(m); }
    // Kept for the levels of an event; nothing fills or reads it yet.
    QVariantList splEvents() const;
    void setSplEvents(const QVariantList& events);
    LoginResult lastLoginResult() const { return lastLoginResult_.load(); }
    // After an upload: the last point's time, or none.
    QDateTime addDate() const;
    QString rlURLStr() const;
    // Refused (logged, kept as it was) unless isAcceptedBaseUrl; an empty text clears it.
    bool setRlURLStr(const QString& url);

    // Whether `hashed` is the service's hash of `password`:
    // "pbkdf2_sha256$<iterations>$<salt>$<base64 key>". Anything else never matches.
    static bool passwordMatches(const QString& password, const QString& hashed);

private:
    QString baseUrl() const;
    void setLocations(std::vector<LocationPtr> list);
    void setDevices(std::vector<DevicePtr> list);

    mutable std::mutex mutex_;
    int32_t accountNumber_ = 0;
    int32_t accountType_ = 0;
    QString accountName_, accountCompany_, accountAddress_, accountEmail_, accountPhone_, accountPassword_;
    LocationList locations_;
    LocationPtr currentLocation_;
    DeviceList devices_;
    DevicePtr currentDevice_;
    QDateTime addDate_;
    QString rlURLStr_;
    QVariantList splEvents_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> loggingEnabled_{false};
    std::atomic<int32_t> recordDisplayMode_{0};
    std::atomic<LoginResult> lastLoginResult_{LoginResult::NoReply};
    std::unique_ptr<QThreadPool> worker_;
};

// The one client of the program, made on first use.
std::shared_ptr<RemoteLog> sharedRemoteLog();
