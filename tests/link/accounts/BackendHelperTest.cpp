/*
 * Runs the account and mailing-list operations of BackendHelper against two recording REST servers
 * and checks what was sent, posted, logged and remembered. The fixture points the stored addresses
 * and secrets at those servers; a test then sets the answers, starts an operation and waits for
 * its log line or notification. Operations are queued and finish later, so most waits also ask for
 * isIdle before requests are counted or the current user is read. The helper's state is shared by
 * all tests, which is why it is reset before and after each.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "support/desktop/MemorySecretStore.h"
#include "support/peers/RecordingRestServer.h"
#include "support/files/TempDataDir.h"
#include "link/accounts/BackendHelper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/net/RequestGuard.h"
#include "support/WaitFor.h"

namespace {

// Joined by a colon and base64-encoded, these two make the Basic authorization value that the
// first test compares.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kSecret = "fedcba9876543210fedcba9876543210";

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, so that nothing remembered from the previous test meets the new addresses
        // and secrets.
        BackendHelper::resetForTesting();
        auto& d = platform::Defaults::standard();
        d.setString(BackendHelper::kMailingListAddressKey, list.endpoint());
        d.setString(BackendHelper::kMailingListIdKey, "12345678");
        d.setString(BackendHelper::kBackendAddressKey, backend.endpoint());
        secrets.writeSecret(BackendHelper::kListApiKeySecret, kKey);
        secrets.writeSecret(BackendHelper::kListSecretKeySecret, kSecret);
        secrets.writeSecret(BackendHelper::kAppIdSecret, "APP-ID");
        secrets.writeSecret(BackendHelper::kApiKeySecret, "API-KEY");
        for (const char* name : {BackendHelper::kLoggedSuccess, BackendHelper::kLogginFail,
                                 BackendHelper::kRegistrationFailed, BackendHelper::kRegistrationComplete})
            observers.add(name, [this](const platform::Notification& n) {
                // Kept as name, colon, message. Without a message the colon still stands, hence
                // the "UserLoggedSuccess:" that tests look for.
                posted << n.name + ":" + n.userInfo.value("message").toString();
            });
    }
    void TearDown() override {
        // Running operations still use the servers and the secret store, which are destroyed after
        // TearDown, so they finish first. Then the callbacks go, since they write to posted.
        BackendHelper::waitForIdle();
        observers.clear();
        BackendHelper::resetForTesting();
    }
    bool waitFor(std::function<bool()> done) { return ::waitFor(done, 15000); }
    // A failed log-in was posted (with whatever message).
    bool loginFailed() const {
        return std::any_of(posted.begin(), posted.end(),
                           [](const QString& p) { return p.startsWith("UserLogginFail:"); });
    }

    TempDataDir dir;
    MemorySecretStore secrets;
    RecordingRestServer list;
    RecordingRestServer backend;
    platform::ObserverSet observers;
    QStringList posted;
};

}  // namespace

TEST_F(Accounts, ContactStepSendsTheExactBodyAndKeys) {
    list.route("POST", "/v3/REST/contact", 201, "{\"Data\":[]}");
    list.route("POST", "/v3/REST/listrecipient", 200, "{\"Data\":[]}");
    platform::LogCapture log;
    BackendHelper::addToMailingListWithName(QString::fromUtf8("Zoë \"Z\" Ng"), "z@example.org");
    // Logged at the end of the second step, so both requests are recorded by now.
    ASSERT_TRUE(waitFor([&] { return log.contains("Success! Recipeint list updated."); }));
    const auto r = list.requests();
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].target, "/v3/REST/contact");
    EXPECT_EQ(r[0].body, QByteArray("{\"IsExcludedFromCampaigns\":\"false\",\"Name\":\"Zo\xc3\xab \\\"Z\\\" Ng\","
                                    "\"Email\":\"z@example.org\"}"));
    // Counted in bytes: ë takes two in UTF-8, and each inner quote brings a backslash. Counting
    // characters would give 81.
    EXPECT_EQ(r[0].headers.value("content-length"), "82");
    EXPECT_EQ(r[0].headers.value("authorization"),
              "Basic MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY6ZmVkY2JhOTg3NjU0MzIxMGZlZGNiYTk4NzY1NDMyMTA=");
    EXPECT_EQ(r[0].headers.value("apikey"), kKey);
    EXPECT_EQ(r[0].headers.value("secretkey"), kSecret);
    EXPECT_EQ(r[0].headers.value("accept"), "application/json");
    EXPECT_EQ(r[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(r[1].target, "/v3/REST/listrecipient");
    EXPECT_EQ(r[1].body, "{\"IsUnsubscribed\":\"false\",\"ContactAlt\":\"z@example.org\",\"ListID\":\"12345678\"}");

    // A name that tries to add a member stays one string.
    const QJsonObject o = QJsonDocument::fromJson(BackendHelper::contactBody("x\",\"ListID\":\"1", "e@x.org")).object();
    // The three are IsExcludedFromCampaigns, Name and Email; a quote that got through unescaped
    // would add ListID as a fourth.
    EXPECT_EQ(o.size(), 3);
    EXPECT_EQ(o.value("Name").toString(), "x\",\"ListID\":\"1");
}

TEST_F(Accounts, OnlyAJsonSuccessOfStepOneGoesOnToStepTwo) {
    struct Case {
        int status;
        const char* body;
        bool stepTwo;
        const char* logLine;
    };
    // Both 200 and 201 pass, and an array is as good as an object. The 400 row shows that a JSON
    // body does not make up for a bad status, the last row that a good status does not make up for
    // a body that is not JSON.
    const Case cases[] = {
        {200, "{\"ok\":1}", true, "Success! Recipeint list updated."},
        {201, "[]", true, "Success! Recipeint list updated."},
        {400, "{\"ErrorMessage\":\"known\"}", false, "addToMailingListWithName ERROR stat != 200"},
        {200, "<html>", false, "addToMailingListWithName ERROR no json data"},
    };
    list.route("POST", "/v3/REST/listrecipient", 200, "{}");
    int expected = 0;
    for (const Case& c : cases) {
        platform::LogCapture log;
        list.route("POST", "/v3/REST/contact", c.status, c.body);
        BackendHelper::addToMailingListWithName("A B", "a@b.org");
        // The server keeps its requests through the loop, so the expected total runs 2, 4, 5, 6.
        expected += c.stepTwo ? 2 : 1;
        // Idle as well as logged: a second step wrongly started after the failure line could
        // otherwise arrive after the count was taken.
        ASSERT_TRUE(waitFor([&] { return log.contains(c.logLine) && BackendHelper::isIdle(); })) << c.status << c.body;
        EXPECT_EQ(int(list.requests().size()), expected) << c.status << c.body;
    }
}

TEST_F(Accounts, MissingKeysSkipTheMailingListWithoutARequest) {
    // The other key stays in the store, so one missing key has to be enough to stop the operation.
    secrets.removeSecret(BackendHelper::kListSecretKeySecret);
    platform::LogCapture log;
    BackendHelper::addToMailingListWithName("A B", "a@b.org");
    BackendHelper::waitForIdle();
    EXPECT_EQ(int(list.requests().size()), 0);
    EXPECT_TRUE(log.contains("skipped: the mailing list is not configured"));
}

TEST_F(Accounts, RefusedRegistrationHasStillJoinedTheListAndPostsTheMessage) {
    list.route("POST", "/v3/REST/contact", 200, "{}");
    list.route("POST", "/v3/REST/listrecipient", 200, "{}");
    backend.route("POST", "/users/register", 409, "{\"message\":\"User already exists\"}");
    BackendHelper::registerUser("z@example.org", "pw-secret-1", "Zoe", "Ng");
    ASSERT_TRUE(waitFor([&] { return posted.contains("UserRegistrationFailed:User already exists"); }));
    // At least one, because the test does not wait for the second list request; the contact
    // request has to be in by the time the refusal is posted.
    ASSERT_GE(int(list.requests().size()), 1);
    EXPECT_TRUE(list.requests()[0].body.contains("\"Name\":\"Zoe Ng\""));
    const auto reg = backend.requests().back();
    EXPECT_EQ(reg.headers.value("application-id"), "APP-ID");
    const QJsonObject user = QJsonDocument::fromJson(reg.body).object();
    EXPECT_EQ(user.value("first").toString(), "Zoe");
    EXPECT_FALSE(user.value("device").toString().isEmpty());
}

TEST_F(Accounts, LogInsPostTheirOutcomeAndNeverLogThePassword) {
    platform::Defaults::standard().setString(BackendHelper::kEmailKey, "saved@example.org");
    secrets.writeSecret(BackendHelper::kPasswordSecret, "saved-pass-77");
    backend.route("POST", "/users/login", 200, "{\"objectId\":\"U-2\",\"email\":\"new@example.org\"}");
    platform::LogCapture log;
    // The first operation initialises (logging in the saved user) before the explicit log-in.
    BackendHelper::loginUser("new@example.org", "new-pass-88");
    // One success belongs to the saved user and one to the explicit log-in, in that order, as the
    // requests below confirm.
    ASSERT_TRUE(waitFor([&] { return posted.count("UserLoggedSuccess:") == 2 && BackendHelper::isIdle(); }));
    const auto reqs = backend.requests();
    ASSERT_EQ(reqs.size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(reqs[0].body).object().value("login").toString(), "saved@example.org");
    EXPECT_EQ(QJsonDocument::fromJson(reqs[1].body).object().value("password").toString(), "new-pass-88");
    ASSERT_TRUE(BackendHelper::currentUser());
    EXPECT_EQ(BackendHelper::currentUser()->objectId, "U-2");

    backend.route("POST", "/users/login", 401, "{\"message\":\"Invalid login or password\"}");
    BackendHelper::loginUser("new@example.org", "wrong-pass-99");
    ASSERT_TRUE(waitFor([&] { return loginFailed() && BackendHelper::isIdle(); }));
    // A failed log-in also drops the user who was logged in before it, here U-2.
    EXPECT_FALSE(BackendHelper::currentUser());
    EXPECT_TRUE(log.contains("Invalid login or password"));
    for (const char* pw : {"saved-pass-77", "new-pass-88", "wrong-pass-99"}) EXPECT_FALSE(log.contains(pw)) << pw;
}

TEST_F(Accounts, DeletingWhileLoggedOutIsRefusedAndBlankLogoutsDoNothing) {
    platform::LogCapture log;
    BackendHelper::deleteUser();
    // A name of spaces alone counts as blank, so no request is made for it.
    BackendHelper::logoutUser("   ");
    BackendHelper::waitForIdle();
    EXPECT_TRUE(log.contains("--deleteUser: can't delete user, not logged in"));
    EXPECT_EQ(int(backend.requests().size()), 0);
    EXPECT_TRUE(posted.isEmpty());
}

// A backend or list service that redirects elsewhere must not hand our keys and the
// password to that host; the request fails as any failed request does.
TEST_F(Accounts, RedirectsToAnotherHostSendNoSecretThere) {
    RecordingRestServer elsewhere;
    // Answers any request with a good log-in, so a redirect that was followed would show as a
    // current user as well as a recorded request.
    elsewhere.setFallback(200, "{\"objectId\":\"EVIL\",\"email\":\"x@x.org\"}");
    // A 307 makes a client repeat the POST with its body, password included. After a 302 clients
    // commonly change to GET, whose headers could still carry the keys.
    for (const int status : {307, 302}) {
        SCOPED_TRACE(status);
        backend.redirect("POST", "/users/login", status, elsewhere.endpoint().toLatin1() + "/users/login");
        list.redirect("POST", "/v3/REST/contact", status, elsewhere.endpoint().toLatin1() + "/v3/REST/contact");
        platform::LogCapture log;
        // The failure posted in the first round would otherwise satisfy the wait of the second.
        posted.clear();
        BackendHelper::loginUser("z@example.org", "pw-secret-1");
        BackendHelper::addToMailingListWithName("A B", "z@example.org");
        ASSERT_TRUE(waitFor([&] { return loginFailed() && BackendHelper::isIdle(); }));
        EXPECT_TRUE(log.contains("create contact error:redirect to another host refused"));
        EXPECT_TRUE(elsewhere.requests().empty());
        EXPECT_FALSE(BackendHelper::currentUser());
    }

    // Within the backend's own origin a redirect is still followed.
    backend.redirect("POST", "/users/login", 307, backend.endpoint().toLatin1() + "/v2/users/login");
    backend.route("POST", "/v2/users/login", 200, "{\"objectId\":\"U-7\",\"email\":\"z@example.org\"}");
    BackendHelper::loginUser("z@example.org", "pw-secret-1");
    ASSERT_TRUE(waitFor([&] { return posted.contains("UserLoggedSuccess:") && BackendHelper::isIdle(); }));
    EXPECT_EQ(QJsonDocument::fromJson(backend.requests().back().body).object().value("password").toString(),
              "pw-secret-1");
}

// A backend that keeps the log-in alive one byte at a time ends at the deadline, and the
// operations queued behind it run.
TEST_F(Accounts, ADrippingLogInEndsAtItsDeadlineAndTheQueueMovesOn) {
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(400));
    // Leading spaces are valid JSON whitespace, so this would be a good log-in if it ever came to
    // its end. Bytes keep arriving, so a limit on silence alone would not stop it; the limit has
    // to cover the whole request.
    RecordingRestServer::Answer drip{200, QByteArray(2000, ' ') + "{\"objectId\":\"U-1\"}", {}, 50};
    backend.route("POST", "/users/login", drip);
    list.route("POST", "/v3/REST/contact", 200, "{}");
    list.route("POST", "/v3/REST/listrecipient", 200, "{}");
    platform::LogCapture log;
    BackendHelper::loginUser("z@example.org", "pw-secret-1");
    BackendHelper::addToMailingListWithName("A B", "z@example.org");
    // The result is kept and the cap put back before asserting, since a failed ASSERT_TRUE leaves
    // the function and the 400 ms would stay in force for later tests.
    const bool done = waitFor([&] { return log.contains("Success! Recipeint list updated."); });
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(0));
    ASSERT_TRUE(done);
    EXPECT_TRUE(loginFailed());
    EXPECT_TRUE(log.contains("no answer within"));
}

// After a log-out or a deletion the next run must not log in by itself, least of all into the
// deleted account.
TEST_F(Accounts, LogOutAndDeleteForgetTheSavedUser) {
    auto& d = platform::Defaults::standard();
    backend.route("POST", "/users/login", 200, "{\"objectId\":\"U-3\",\"email\":\"z@example.org\"}");
    backend.route("POST", "/users/logout", 200, "{}");
    backend.route("DELETE", "/data/Users/U-3", 200, "{\"deletionTime\":1}");
    for (const bool deleting : {false, true}) {
        SCOPED_TRACE(deleting ? "delete" : "log out");
        // Written anew in each pass, because the first pass ends with both the email and the
        // password removed.
        d.setString(BackendHelper::kEmailKey, "z@example.org");
        secrets.writeSecret(BackendHelper::kPasswordSecret, "pw-secret-1");
        BackendHelper::loginSavedUser();
        ASSERT_TRUE(waitFor([&] { return BackendHelper::currentUser().has_value() && BackendHelper::isIdle(); }));
        if (deleting)
            BackendHelper::deleteUser();
        else
            BackendHelper::logoutUser("z@example.org");
        BackendHelper::waitForIdle();
        EXPECT_FALSE(BackendHelper::currentUser());
        EXPECT_TRUE(d.stringForKey(BackendHelper::kEmailKey).isEmpty());
        EXPECT_FALSE(secrets.readSecret(BackendHelper::kPasswordSecret));

        // The next run: nothing to log in with.
        BackendHelper::resetForTesting();
        // Drops the recorded requests, so that any found below belong to the new run. The routes
        // set before the loop have to survive this, as the second pass logs in through them.
        backend.clear();
        // The reset stands for a restart, in which saved settings outlive the state in memory. Had
        // the email and password remained, the log-in made on initialising would be among the
        // requests once waitForIdle returns.
        EXPECT_FALSE(BackendHelper::isLoggedIn());
        BackendHelper::waitForIdle();
        EXPECT_TRUE(backend.requests().empty());
    }
}
