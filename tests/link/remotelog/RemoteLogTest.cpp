// The remote-logging client against a recording peer: addresses, ids from replies, the
// log-in with its lists and current choices, and the upload of levels.
#include <clocale>
#include <cstdlib>
#include <ctime>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

#include <QTest>

#include "RemoteLogFixture.h"
#include "platform/Log.h"
#include "platform/net/RequestGuard.h"
#include "support/WaitFor.h"

namespace {

using Fixture = RemoteLogFixture;

TEST(RemoteLogAddress, PathsAndAcceptedBases) {
    RemoteLog c;
    ASSERT_TRUE(c.setRlURLStr("https://h/spl-logger/rest"));
    // The argument must stay one path segment. Unencoded, its slash would start a new segment and
    // its question mark a query, so they become %2F and %3F.
    EXPECT_EQ(c.remoteLogURL("members/IdFromEmail", "a/b?c@x.org").toEncoded(),
              "https://h/spl-logger/rest/members/IdFromEmail/a%2Fb%3Fc%40x.org");
    // The path is appended to the base as it stands. The doubled rest in the result is expected,
    // because both the base and this path contain one.
    EXPECT_EQ(c.remoteLogURL("rest/events/update").toEncoded(), "https://h/spl-logger/rest/rest/events/update");
    EXPECT_EQ(c.remoteLogURLWithInt("rest/events/header/update", 9).toEncoded(),
              "https://h/spl-logger/rest/rest/events/header/update/9");
    EXPECT_EQ(c.remoteLogURLWithInt("locations/id", 3).toEncoded(), "https://h/spl-logger/rest/locations/id/3");

    // Plain http is accepted for the local machine and refused for another host. Other schemes,
    // embedded credentials, a query, a missing scheme and a missing host are refused as well,
    // since paths are appended to this base.
    struct Row {
        const char* url;
        bool accepted;
    } rows[] = {
        {"https://h/spl-logger/rest", true},
        {"https://h:8443", true},
        {"http://h/spl-logger/rest", false},
        {"http://127.0.0.1:9000", true},
        {"http://localhost", true},
        {"ftp://h", false},
        {"https://user:pw@h", false},
        {"https://h?x=1", false},
        {"h/spl-logger", false},
        {"https://", false},
    };
    for (const Row& r : rows) EXPECT_EQ(RemoteLog::isAcceptedBaseUrl(r.url), r.accepted) << r.url;
    EXPECT_FALSE(c.setRlURLStr("http://h/spl-logger/rest"));
    EXPECT_EQ(c.rlURLStr(), "https://h/spl-logger/rest");  // a refused address keeps the old one

    // Without a custom base and without a configured server there is no address at all.
    RemoteLog bare;
    // The defaults are shared by the process, so a server address left there would give this
    // client a base after all.
    platform::Defaults::standard().removeObjectForKey(RemoteLog::kServerKey);
    EXPECT_FALSE(bare.remoteLogURL("devices/json").isValid());
}

TEST(RemoteLogReply, IdFromShortReply) {
    // The number is taken from a complete object whose id is a plain integer. A bare 42, an
    // unclosed object, the text "17" and 99999999999, which exceeds 32 bits, all give 0. The row
    // with +7 gives 7 although strict JSON has no plus sign, so a strict parser in its place would
    // change the result.
    struct Row {
        const char* reply;
        int32_t id;
    } rows[] = {
        {R"({"id": 42})", 42},        {R"({"a":1,"id":-3})", -3}, {"42", 0}, {R"({"id":42)", 0}, {R"({"id":"17"})", 0},
        {R"({"id":99999999999})", 0}, {R"({"id": +7 })", 7},      {"", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(RemoteLog::getOneReplyParm(r.reply), r.id) << r.reply;
    EXPECT_EQ(RemoteLog::idFromReply(RemoteLog::Reply{500, R"({"error":"bad","code":500})"}), 0);
    // A created reply (201) yields its id too. With no reply at all the result is 0, the same
    // value as for a reply without an id, so callers cannot tell those cases apart by the id.
    EXPECT_EQ(RemoteLog::idFromReply(RemoteLog::Reply{201, R"({"id":77})"}), 77);
    EXPECT_EQ(RemoteLog::idFromReply(std::nullopt), 0);
}

TEST(RemoteLogPassword, SaltedHashTest) {
    const QByteArray good = RemoteLogFixture::hashFor("pw-ok");
    EXPECT_TRUE(RemoteLog::passwordMatches("pw-ok", good));
    EXPECT_FALSE(RemoteLog::passwordMatches("pw-OK", good));
    EXPECT_FALSE(RemoteLog::passwordMatches("pw-ok", ""));
    // The iteration count comes from the stored text and decides how long the check runs, so a
    // huge count is refused and not computed.
    EXPECT_FALSE(RemoteLog::passwordMatches("pw-ok", "pbkdf2_sha256$99999999$NaCl$AAAA"));  // unbounded work
    // The key is the valid one from above, but scheme and count are not those it was made with, so
    // an equal key alone is not enough.
    EXPECT_FALSE(RemoteLog::passwordMatches("pw-ok", "md5$1$NaCl$" + good.split('$').last()));
}

TEST_F(Fixture, LoginFetchesListsAndRestoresChoices) {
    serveAccount();
    platform::Defaults::standard().setInteger("RemoteLoggingLocation", 3);
    // Event 71 is the second in its list. Finding it current after the log-in shows that the
    // stored id was used and not simply the first entry.
    platform::Defaults::standard().setInteger("RemoteLoggingEvent", 71);
    platform::LogCapture log;
    EXPECT_TRUE(client->loginToAccount());
    EXPECT_EQ(client->lastLoginResult(), RemoteLog::LoginResult::LoggedIn);
    EXPECT_EQ(client->accountNumber(), 5);
    EXPECT_EQ(client->accountName(), "Ann");
    EXPECT_EQ(client->accountCompany(), "Acme");
    ASSERT_EQ(client->locations()->size(), 2u);
    ASSERT_TRUE(client->currentLocation());
    EXPECT_EQ(client->currentLocation()->locationId, 3);
    ASSERT_TRUE(client->currentLocation()->currentEventMrw());
    EXPECT_EQ(client->currentLocation()->currentEventMrw()->eventId, 71);
    // This test stored no device beforehand, so the first one from the service becomes current and
    // its id 8 is written to the defaults.
    ASSERT_TRUE(client->currentDevice());
    EXPECT_EQ(client->currentDevice()->micName, "M1");
    EXPECT_EQ(platform::Defaults::standard().integerForKey("RemoteLoggingDevice"), 8);
    // Requests without a body carry no JSON headers.
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_FALSE(r.headers.contains("content-type")) << r.target.constData();
    }
    // The captured log covers the whole log-in, which handles both the password and its stored
    // hash. Neither may show up in the text.
    EXPECT_FALSE(log.contains("pw-ok"));
    EXPECT_FALSE(log.contains("pbkdf2"));
}

TEST_F(Fixture, LoginFailures) {
    // The request count shows where the log-in stopped: 1 at the id, 2 at the account record. An
    // id of 0 in a good reply means an unknown account, while a refused request counts as no
    // reply. The 12-character record is valid JSON but still counts as no reply; the next one is
    // longer and fails in parsing. A record without a hash is treated like a wrong password.
    struct Row {
        const char* name;
        int idStatus;
        QByteArray idReply;
        QByteArray record;
        RemoteLog::LoginResult result;
        int requests;
    } rows[] = {
        {"unknown e-mail", 200, R"({"id":0})", {}, RemoteLog::LoginResult::UnknownAccount, 1},
        {"refused id request", 500, R"({"error":"bad","code":500})", {}, RemoteLog::LoginResult::NoReply, 1},
        {"record of 12 characters", 200, R"({"id":5})", R"([{"a":"bc"}])", RemoteLog::LoginResult::NoReply, 2},
        {"record that does not parse", 200, R"({"id":5})", "[{\"email\": nope nope nope}]",
         RemoteLog::LoginResult::NoReply, 2},
        {"no hash", 200, R"({"id":5})", R"([{"email":"ann@example.org","name":"Ann"}])",
         RemoteLog::LoginResult::WrongPassword, 2},
        {"wrong password", 200, R"({"id":5})",
         "[{\"email\":\"ann@example.org\",\"hashedSaltedPassword\":\"" + hashFor("other") + "\"}]",
         RemoteLog::LoginResult::WrongPassword, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The recorded requests of the previous row must be gone, since the count below is
        // compared exactly.
        server.clear();
        // A new client for each row keeps the account state of one case out of the next. It uses
        // the same server through the address in the defaults.
        auto c = std::make_shared<RemoteLog>();
        c->setAccountEmail("ann@example.org");
        c->setAccountPassword("pw-ok");
        server.route("GET", at("members/IdFromEmail/ann%40example.org"), r.idStatus, r.idReply);
        server.route("GET", at("members/json/5"), 200, r.record);
        EXPECT_FALSE(c->loginToAccount());
        EXPECT_EQ(c->lastLoginResult(), r.result);
        EXPECT_EQ(int(server.requests().size()), r.requests);
        // A failed log-in must leave no trace of the account, even in the rows where the id 5 had
        // already arrived.
        EXPECT_EQ(c->accountNumber(), 0);
        EXPECT_TRUE(c->locations()->empty());
    }
}

TEST_F(Fixture, LoginOfflineKeepsStateAndSendsNothing) {
    serveAccount();
    ASSERT_TRUE(client->loginToAccount());
    // Drops the requests of the successful log-in, so the check below sees just those made while
    // offline.
    server.clear();
    setOnline(false);
    EXPECT_TRUE(client->loginToAccount());  // the login ends at the gate: loggedIn keeps its value
    EXPECT_EQ(client->lastLoginResult(), RemoteLog::LoginResult::Offline);
    // Only the events of the current location go out: that request has no gate.
    for (const auto& r : server.requests()) EXPECT_TRUE(r.target.startsWith(at("events/location/header/json/")));
    EXPECT_EQ(alerts.countTitled("Internet Not Available"), 3);  // log-in, locations, devices
}

TEST_F(Fixture, CurrentChoicesFromStoredIds) {
    serveAccount();
    platform::Defaults& d = platform::Defaults::standard();
    // An id that is not in the fetched list falls back to the first location, 3, and the stored
    // value is corrected to match.
    d.setInteger("RemoteLoggingLocation", 99);  // gone from the service
    d.setInteger("RemoteLoggingEvent", 70);
    ASSERT_TRUE(client->loginToAccount());
    EXPECT_EQ(client->currentLocation()->locationId, 3);
    EXPECT_EQ(d.integerForKey("RemoteLoggingLocation"), 3);

    // A failed events request keeps the stored event.
    server.route("GET", at("events/location/header/json/4"), 500, "oops");
    // The events of the new location are fetched within this call, so the result can be checked
    // right after it. A failure tells nothing about which events exist, hence the stored 70 must
    // survive.
    client->setCurLocForId(4);
    EXPECT_EQ(client->currentLocation()->locationId, 4);
    EXPECT_EQ(d.integerForKey("RemoteLoggingEvent"), 70);
    // A location without events stores 0.
    server.route("GET", at("events/location/header/json/4"), 200, "[]");
    client->setCurLocForId(4);
    EXPECT_FALSE(client->currentLocation()->currentEventMrw());
    EXPECT_EQ(d.integerForKey("RemoteLoggingEvent"), 0);

    // An empty location list stores 0; no devices leaves the stored device alone.
    server.route("GET", at("locations/json/5"), 200, "[]");
    server.route("GET", at("devices/json"), 200, "[]");
    int devicePosts = 0;
    platform::NotificationCenter::defaultCenter().addObserver("setCurDevForIdComplete",
                                                              [&](const platform::Notification&) { ++devicePosts; });
    client->getAllLocations();
    client->getAllDevices();
    EXPECT_FALSE(client->currentLocation());
    EXPECT_EQ(d.integerForKey("RemoteLoggingLocation"), 0);
    // The 8 was stored by the log-in. Locations and devices differ here on purpose of the test: an
    // empty location list resets the stored id, an empty device list does not and announces no new
    // choice.
    EXPECT_EQ(d.integerForKey("RemoteLoggingDevice"), 8);
    EXPECT_EQ(devicePosts, 0);
}

TEST_F(Fixture, FetchWithBadReplyKeepsListAndPostsNothing) {
    serveAccount();
    ASSERT_TRUE(client->loginToAccount());
    int posts = 0;
    // Registered after the log-in, whose own fetch of the locations would otherwise be counted.
    platform::NotificationCenter::defaultCenter().addObserver("RemoteLocationGetAllComplete",
                                                              [&](const platform::Notification&) { ++posts; });
    // An object where a list is expected, a list of numbers instead of objects, and a list that
    // breaks off. None of them may replace the two locations already held.
    for (const QByteArray& reply : {QByteArray(R"({"a":1})"), QByteArray("[1,2]"), QByteArray("[{")}) {
        server.route("GET", at("locations/json/5"), 200, reply);
        client->getAllLocations();
    }
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(client->locations()->size(), 2u);
}

// A service that redirects elsewhere gets no request through to there: the log-in and an
// upload fail as when no reply came.
TEST_F(Fixture, RedirectsToAnotherHostAreNotFollowed) {
    RecordingRestServer elsewhere;
    // The second server would answer whatever it is asked with a plausible id. A request that got
    // through would therefore be recorded there and not simply fail unnoticed.
    elsewhere.setFallback(200, R"({"id":5})");
    const QDateTime start(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    const float one = 50.0f;
    // Both kinds matter: 307 asks the client to repeat the method and body at the new address,
    // which for the upload would carry the levels along, while 302 is often followed with a GET.
    for (const int status : {307, 302}) {
        SCOPED_TRACE(status);
        // Restores the normal replies in each round before two of them are replaced by redirects,
        // and gives the client its credentials again.
        serveAccount();
        server.redirect("GET", at("members/json/5"), status, elsewhere.endpoint().toLatin1() + at("members/json/5"));
        server.redirect("PUT", at("rest/events/update"), status,
                        elsewhere.endpoint().toLatin1() + at("rest/events/update"));
        EXPECT_FALSE(client->loginToAccount());
        EXPECT_EQ(client->lastLoginResult(), RemoteLog::LoginResult::NoReply);
        EXPECT_EQ(client->addSplRecordsAt(start, &one, 1, 1), 0);
        EXPECT_TRUE(elsewhere.requests().empty());
    }
    // On the service's own origin a moved resource is still found.
    server.redirect("GET", at("members/json/5"), 307, server.endpoint().toLatin1() + at("members/json/v2/5"));
    server.route("GET", at("members/json/v2/5"), 200,
                 "[{\"email\":\"ann@example.org\",\"hashedSaltedPassword\":\"" + hashFor("pw-ok") + "\"}]");
    EXPECT_TRUE(client->loginToAccount());
}

// A service that drips its reply ends the request at the deadline; the worker goes on to the
// next request.
TEST_F(Fixture, ADrippingReplyEndsAtTheDeadlineAndTheWorkerMovesOn) {
    serveAccount();
    // Caps the request deadline at 400 milliseconds so that the test need not wait for the regular
    // one. The cap applies to the process and not to this client alone.
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(400));
    server.route("GET", at("members/json/5"), RecordingRestServer::Answer{200, QByteArray(4000, ' '), {}, 50});
    std::atomic<bool> nextDone{false};
    // Both jobs go to the client's worker, which runs them in order. The second can begin only
    // when the log-in has given up on the slow reply.
    client->perform([this] { client->loginToAccount(); });
    client->perform([this, &nextDone] {
        // The flag turns true only if this request got a reply, so waiting for it proves that the
        // worker is usable and not merely that it ran the job.
        nextDone = client->send("GET", client->remoteLogURL("devices/json")).has_value();
    });
    const bool done = waitFor([&] { return nextDone.load(); }, 15000);
    // The cap is lifted before the assertion, because a failed assertion leaves the test at once
    // and the short deadline would stay in force for later tests.
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(done);
    // The flag was set by the job after the log-in, so the log-in is over and its result is final
    // when it is read here.
    EXPECT_EQ(client->lastLoginResult(), RemoteLog::LoginResult::NoReply);
}

// Prepares surroundings in which number and time formatting could go wrong, and keeps what the
// client announces after an upload.
class UploadTest : public RemoteLogFixture {
protected:
    void SetUp() override {
        RemoteLogFixture::SetUp();
        // The start times are given in local time. With the zone fixed to UTC, the seconds since
        // 1970 in the expected body do not depend on the machine; tzset makes the C library take
        // over the new value.
        qputenv("TZ", "UTC");
        tzset();
        // German writes the decimal separator as a comma. A body formatted by the C library under
        // this locale would contain 10,004, which is not a JSON number.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        platform::NotificationCenter::defaultCenter().addObserver("RemoteSplCreateComplete",
                                                                  [this](const platform::Notification& n) {
                                                                      info = n.userInfo;
                                                                      object = n.object;
                                                                  });
    }
    void TearDown() override {
        // The locale belongs to the process, so it is set back before other tests format numbers.
        std::setlocale(LC_NUMERIC, "C");
        RemoteLogFixture::TearDown();
    }
    QVariantMap info;
    // Kept for comparing addresses, to see which client sent the notification; it is not
    // dereferenced.
    const void* object = nullptr;
};

TEST_F(UploadTest, BodyTimesAndOutOfRangeLevels) {
    const QDateTime start(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    // 150 and -40 are the limits and still pass. 150.5 and -40.5 lie just outside and are sent as
    // -999.9, so the entry keeps its place and its time in the list.
    const float levels[] = {150.0f, 150.5f, -40.0f, -40.5f, 10.004f};
    server.route("PUT", at("rest/events/update"), 200, "");
    EXPECT_EQ(client->addSplRecordsAt(start, levels, 5, 1), 5);
    const auto puts = server.requestsFor("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The body is compared byte for byte. The event id is 0 because nobody is logged in. The
    // points are one second apart, from 1704164645 to 1704164649, and the seconds are padded with
    // blanks to 20 characters, which JSON allows before a value.
    const QByteArray expected =
        R"({"eventId":0,"splDatum":[)"
        R"({"dateTime":"2024/01/02 03:04:05:000","secsSince1970":       1704164645.00,"splValue":150},)"
        R"({"dateTime":"2024/01/02 03:04:06:000","secsSince1970":       1704164646.00,"splValue":-999.9},)"
        R"({"dateTime":"2024/01/02 03:04:07:000","secsSince1970":       1704164647.00,"splValue":-40},)"
        R"({"dateTime":"2024/01/02 03:04:08:000","secsSince1970":       1704164648.00,"splValue":-999.9},)"
        R"({"dateTime":"2024/01/02 03:04:09:000","secsSince1970":       1704164649.00,"splValue":10.004}]})";
    EXPECT_EQ(puts[0].body, expected);
    EXPECT_EQ(puts[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(puts[0].headers.value("accept"), "application/json");
    EXPECT_EQ(puts[0].headers.value("content-length"), QByteArray::number(expected.size()));
    EXPECT_FALSE(QJsonDocument::fromJson(puts[0].body).isNull());
    EXPECT_EQ(info.value("numSent").toInt(), 5);
    // Five points at a step of one second end four seconds after the start, so this is the time of
    // the last point and not of the next one due.
    EXPECT_EQ(info.value("lastDate").toDateTime(), start.addSecs(4));
    EXPECT_EQ(object, client.get());
}

TEST_F(UploadTest, RefusedOrOfflineSendsNothingConfirmed) {
    const QDateTime start(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    const float one = 50.0f;
    // Even 201, a success by HTTP rules, does not confirm the upload. In both cases the
    // notification is posted with a count of 0 and without a last date, and the client keeps no
    // date of its own.
    for (int status : {201, 404}) {
        server.route("PUT", at("rest/events/update"), status, "");
        info.clear();
        EXPECT_EQ(client->addSplRecordsAt(start, &one, 1, 1), 0) << status;
        EXPECT_EQ(info.value("numSent").toInt(), 0);
        EXPECT_FALSE(info.contains("lastDate"));
        EXPECT_FALSE(client->addDate().isValid());
    }
    // A count of 0 still sends an empty list.
    server.route("PUT", at("rest/events/update"), 200, "");
    // With a count of 0 the levels are not needed, so null is passed. The return value 0 looks
    // like a failure, but the last date is present and equals the start, which tells a confirmed
    // empty upload from a refused one.
    EXPECT_EQ(client->addSplRecordsAt(start, nullptr, 0, 1), 0);
    EXPECT_EQ(server.requestsFor("PUT").back().body, R"({"eventId":0,"splDatum":[]})");
    EXPECT_EQ(info.value("lastDate").toDateTime(), start);

    server.clear();
    setOnline(false);
    // Emptied so that a numSent found afterwards must come from the offline attempt. It shows that
    // listeners are told of the result even when nothing was sent.
    info.clear();
    EXPECT_EQ(client->addSplRecordsAt(start, &one, 1, 1), 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(info.contains("numSent"));
    EXPECT_EQ(alerts.countTitled("Internet Not Available"), 1);
}

TEST_F(UploadTest, CurrentEventIdAndThousandPoints) {
    serveAccount();
    // Event 71 is not the first of location 3, so finding it in the body shows that the upload
    // uses the current event of the log-in and not a default.
    platform::Defaults::standard().setInteger("RemoteLoggingEvent", 71);
    ASSERT_TRUE(client->loginToAccount());
    std::vector<float> levels(1000, 60.0f);
    const QDateTime start(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    server.route("PUT", at("rest/events/update"), 200, "");
    EXPECT_EQ(client->addSplRecordsAt(start, levels.data(), 1000, 1), 1000);
    // A thousand points at a step of one second span 999 seconds, because the first one lies on
    // the start itself.
    EXPECT_EQ(info.value("lastDate").toDateTime(), start.addSecs(999));
    const QJsonObject body = QJsonDocument::fromJson(server.requestsFor("PUT").back().body).object();
    EXPECT_EQ(body.value("eventId").toInt(), 71);
    // The whole thousand has to be in the last request, so a batch of this size is not split over
    // several uploads.
    EXPECT_EQ(body.value("splDatum").toArray().size(), 1000);
}

}  // namespace
