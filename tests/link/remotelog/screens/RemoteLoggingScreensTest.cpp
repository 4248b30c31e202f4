// The account, list and form screens of remote logging against a recording peer: switching
// logging on, failed log-ins, the test batch, deletes by the swiped id, and the create and
// update requests with their exact bodies.
#include <QCheckBox>
#include <QLabel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include "../RemoteLogFixture.h"
#include "support/WaitFor.h"
#include "link/remotelog/screens/RemoteDeviceAddVC.h"
#include "link/remotelog/screens/RemoteDeviceVC.h"
#include "link/remotelog/screens/RemoteEventAddVC.h"
#include "link/remotelog/screens/RemoteLocationAddVC.h"
#include "link/remotelog/screens/RemoteLocationVC.h"
#include "support/desktop/MemorySecretStore.h"
#include "support/WaitFor.h"
#include "link/remotelog/screens/RemoteLoggingVC.h"
#include "platform/Localized.h"

namespace {

// Shows screens inside one host widget and drives them by clicking their widgets or calling their
// handlers, while the inherited client, server and alerts hold what comes of it. Where an action
// gives the client's worker something to do, the test calls settle() before it looks at requests,
// labels or stored ids, because the results reach the screen on the main thread.
class ScreensTest : public RemoteLogFixture {
protected:
    // Parents the screen to host, which then owns it, so tests create screens with new and do not
    // delete them. The appearance calls are made by hand, begin before end, so that the screen
    // goes through its opening without being presented by another one.
    template <typename VC>
    VC* show(VC* vc) {
        host.resize(1024, 768);
        vc->setParent(&host);
        host.show();
        vc->beginAppearance(true, false);
        vc->endAppearance(true, false);
        return vc;
    }
    // Waits until the worker has run everything and the main thread has taken the results
    // (which may give the worker more: then that too).
    void settle() {
        client->waitForIdle();
        // A failed ASSERT returns from this helper alone, and the calling test runs on after it.
        ASSERT_TRUE(drainMainQueue());
        client->waitForIdle();
        ASSERT_TRUE(drainMainQueue());
    }
    void loggedIn() {
        serveAccount();
        ASSERT_TRUE(client->loginToAccount());
        // Drops the log-in's own requests so that a test can count and index from its first
        // action. The routes stay: EventCreateBodyAndStoredId clears after setting its routes and
        // still gets id 77 from one of them.
        server.clear();
    }
    static bool hasKey(const RecordingRestServer::Request& r, const char* key) {
        return r.body.contains(QByteArray("\"") + key + "\"");
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
    // Declared before host, so it is destroyed after host and the screens that host owns.
    MemorySecretStore passwords;
    QWidget host;
};

// --- account screen ---

TEST_F(ScreensTest, SwitchingOnNeedsLocationAndEvent) {
    auto* vc = show(new RemoteLoggingVC(client));
    // Logged out: no location, so both alerts, and the switch goes off.
    vc->enableLoggingSwitch->setEnabled(true);
    // click() does nothing on a disabled button, so the switch is enabled by hand before it.
    vc->enableLoggingSwitch->click();
    ASSERT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(alerts.alerts[0]->title, "Location Required");
    EXPECT_EQ(alerts.alerts[1]->title, "Event Required");
    EXPECT_FALSE(vc->enableLoggingSwitch->isChecked());
    EXPECT_FALSE(client->loggingEnabled());

    // A location without events: only the event alert.
    serveAccount();
    defaults().setInteger("RemoteLoggingLocation", 4);
    ASSERT_TRUE(client->loginToAccount());
    alerts.alerts.clear();
    // Calls the handler directly, without touching the switch. The log-in has made location 4
    // current, so the location alert no longer comes.
    vc->enableChanged(true);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0]->title, "Event Required");

    // With an event it stays on.
    client->setCurLocForId(3);
    alerts.alerts.clear();
    vc->enableLoggingSwitch->setChecked(true);
    // setChecked() does not emit clicked, so the handler is run directly after the box is set.
    vc->enableChanged(true);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(client->loggingEnabled());
}

TEST_F(ScreensTest, WasEnabledComesBackOnlyWithAnEvent) {
    serveAccount();
    defaults().setInteger("RemoteLoggingLocation", 4);  // no events there
    ASSERT_TRUE(client->loginToAccount());
    // Logging is switched on in the client before the screen exists, so wasEnabled has something
    // to pick up when the screen opens.
    client->setLoggingEnabled(true);
    auto* vc = show(new RemoteLoggingVC(client));
    EXPECT_TRUE(vc->wasEnabled);
    // By the end of this call the missing event has turned off both the switch and the client's
    // own flag. The location and device titles are filled all the same, and the event button falls
    // back to its prompt.
    vc->setButtonTitles();
    EXPECT_FALSE(vc->enableLoggingSwitch->isChecked());
    EXPECT_FALSE(client->loggingEnabled());
    EXPECT_EQ(vc->locationButton->text(), "Yard");
    EXPECT_EQ(vc->eventButton->text(), "Select Event");
    EXPECT_EQ(vc->deviceButton->text(), "M1");
}

TEST_F(ScreensTest, LoginOnOpeningAndFailures) {
    serveAccount();
    defaults().setString("RemoteLoggingAccount", "ann@example.org");
    passwords.writeSecret("RemoteLoggingPassword", "pw-ok");
    passwords.mainThreadCalls = 0;  // the screens' own calls count from here
    {
        auto* vc = show(new RemoteLoggingVC(client));
        // The stored password is read off the main thread; the log-in starts when it is in.
        ASSERT_TRUE(waitFor([&] { return vc->loginRunning() || vc->nameLabel->text() == "Ann"; }));
        // The wait before this one accepts a running log-in or a finished one, since a quick
        // log-in can start and end between two polls. From there it is enough to wait until none
        // is running.
        ASSERT_TRUE(waitFor([&] { return !vc->loginRunning(); }));
        settle();
        EXPECT_EQ(vc->passwordField->text(), "pw-ok");
        EXPECT_EQ(vc->nameLabel->text(), "Ann");
        EXPECT_EQ(vc->accountType->text(), "Account Type: 0");
        EXPECT_EQ(vc->locationButton->text(), "Hall");
        EXPECT_EQ(vc->eventButton->text(), "Run 1");
        EXPECT_TRUE(vc->locationButton->isEnabled());
        EXPECT_EQ(vc->passwordField->echoMode(), QLineEdit::Password);
        vc->doneButtonPressed();
    }

    // No answer from the service: the stored e-mail stays.
    defaults().setString(RemoteLog::kServerKey, "http://127.0.0.1:1");
    alerts.alerts.clear();
    {
        auto* vc = show(new RemoteLoggingVC(client));
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Login Failed") == 1; }));
        settle();
        // A failure to reach the service says nothing about the account, so the stored e-mail is
        // kept. The reply with id 0 further down is a real answer, and there it is cleared.
        EXPECT_EQ(defaults().stringForKey("RemoteLoggingAccount"), "ann@example.org");
        EXPECT_FALSE(vc->deviceButton->isEnabled());
        vc->doneButtonPressed();
    }

    // An unknown account clears it, and the buttons are disabled at half opacity.
    defaults().setString(RemoteLog::kServerKey, server.endpoint());
    // An id of 0 stands for an unknown account. The @ of the e-mail goes out as %40 in the path,
    // so the route has to be written that way to match.
    server.route("GET", at("members/IdFromEmail/ann%40example.org"), 200, R"({"id":0})");
    alerts.alerts.clear();
    server.clear();
    {
        auto* vc = show(new RemoteLoggingVC(client));
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Login Failed") == 1; }));
        settle();
        EXPECT_EQ(alerts.last()->message, "Account email not found or password is incorrect.");
        EXPECT_EQ(defaults().stringForKey("RemoteLoggingAccount"), "");
        for (QPushButton* b : {vc->locationButton, vc->eventButton, vc->deviceButton}) {
            EXPECT_FALSE(b->isEnabled());
            EXPECT_DOUBLE_EQ(b->property("alpha").toDouble(), 0.5);
        }
        EXPECT_FALSE(vc->enableLoggingSwitch->isEnabled());
        // The log-in ends at the id request: with id 0 neither the password nor the lists are
        // asked for.
        EXPECT_EQ(server.requests().size(), 1u);
        vc->doneButtonPressed();
    }

    // A stored e-mail of 2 characters is not shown and starts nothing.
    defaults().setString("RemoteLoggingAccount", "ab");
    server.clear();
    auto* vc = show(new RemoteLoggingVC(client));
    // A log-in on opening starts once the stored password is in, so the test waits for that
    // moment. Checked earlier, the empty request list would prove nothing.
    ASSERT_TRUE(waitFor([&] { return vc->passwordField->text() == "pw-ok"; }));
    settle();
    EXPECT_EQ(vc->accountField->text(), "");
    EXPECT_TRUE(server.requests().empty());
    // Covers all four screens opened in this test. The count was set to 0 after the test's own
    // write, so a single read by a screen on the main thread would show here.
    EXPECT_EQ(passwords.mainThreadCalls.load(), 0);
}

TEST_F(ScreensTest, ReturnDuringALoginIsIgnored) {
    serveAccount();
    auto* vc = show(new RemoteLoggingVC(client));
    vc->accountField->setText("ann@example.org");
    vc->passwordField->setText("pw-ok");
    vc->textFieldShouldReturn(vc->accountField);
    vc->textFieldShouldReturn(vc->passwordField);
    // There is no settle() between the two presses, so the second arrives before the main thread
    // has taken the first log-in's results.
    vc->textFieldShouldReturn(vc->passwordField);
    settle();
    int idRequests = 0;
    // contains() gives a bool, which adds 1 for each id request and 0 for the others. A second
    // log-in would make the sum 2.
    for (const auto& r : server.requests()) idRequests += r.target.contains("IdFromEmail");
    EXPECT_EQ(idRequests, 1);
    // The screen stores the password off the main thread, so the pending write has to finish
    // before the test reads it back.
    platform::SecretStore::waitForPendingForTesting();
    EXPECT_EQ(passwords.readSecret("RemoteLoggingPassword").value_or(""), "pw-ok");
    // The password belongs in the secret store and must leave no copy in the plain defaults.
    EXPECT_FALSE(defaults().objectForKey("RemoteLoggingPassword").isValid());
    EXPECT_EQ(passwords.mainThreadCalls.load(), 1);  // only this test's own read above
}

// Without a secret service the typed password cannot be kept: the user is told, once a run,
// and the log-in still goes on with it.
TEST_F(ScreensTest, APasswordThatCannotBeKeptIsToldOnce) {
    serveAccount();
    passwords.failWrites = true;
    // The notice is given once a run, so an earlier test in the same process could have used it
    // up. Without the reset this test would depend on the order of the tests.
    platform::SecretStore::resetNoticeForTesting();
    auto* vc = show(new RemoteLoggingVC(client));
    platform::SecretStore::waitForPendingForTesting();  // the stored one (none) is in
    QCoreApplication::processEvents();
    vc->accountField->setText("ann@example.org");
    vc->textFieldShouldReturn(vc->accountField);
    settle();
    // Each Return brings a password that differs from the one before it, so there is something new
    // to keep three times, and yet one alert in all is expected.
    for (const char* typed : {"pw-ok", "pw-ok2", "pw-ok"}) {
        vc->passwordField->setText(typed);
        vc->textFieldShouldReturn(vc->passwordField);
        settle();
    }
    platform::SecretStore::waitForPendingForTesting();
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Password Not Saved") == 1; }));
    for (const auto& a : alerts.alerts)
        if (a->title == "Password Not Saved") { EXPECT_TRUE(a->message.contains("secret service")); }
    ASSERT_TRUE(waitFor([&] { return vc->nameLabel->text() == "Ann"; }));
    // Lets a second alert that is still queued for the main thread arrive, so that the final count
    // would catch it.
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts.countTitled("Password Not Saved"), 1);
}

TEST_F(ScreensTest, TestBatchesContinueInFloatSteps) {
    server.route("PUT", at("rest/events/update"), 200, "");
    auto* vc = show(new RemoteLoggingVC(client));
    vc->addSplButton->click();
    // The first batch has to be finished before the second press, so that the two requests come in
    // order and the second can go on from the first.
    settle();
    vc->addSplButton->click();
    settle();
    const auto puts = server.requestsFor("PUT");
    ASSERT_EQ(puts.size(), 2u);
    const QJsonArray first = QJsonDocument::fromJson(puts[0].body).object().value("splDatum").toArray();
    const QJsonArray second = QJsonDocument::fromJson(puts[1].body).object().value("splDatum").toArray();
    ASSERT_EQ(first.size(), 1000);
    // The closing brace is part of the match: the first level is written as 10 with no fraction,
    // and splValue is the last key of its object.
    EXPECT_TRUE(puts[0].body.contains(R"("splValue":10})"));
    EXPECT_DOUBLE_EQ(first[1].toObject().value("splValue").toDouble(), 10.004);
    float last = 10.0f;
    // Repeats the screen's arithmetic: each sum is made in double and narrowed to float, so the
    // rounding errors add up. After 1000 steps from 10 the level is about 13.9997 and not 14, and
    // the second batch starts there. A change to plain double, or to 10 + i * 0.004, would break
    // the comparison.
    for (int i = 0; i < 1000; ++i) last = float(double(last) + 0.004);
    // The body carries six significant digits, so the expected value is put through the same
    // rounding before the two are compared.
    EXPECT_DOUBLE_EQ(second[0].toObject().value("splValue").toDouble(),
                     QByteArray::number(double(last), 'g', 6).toDouble());
    EXPECT_NEAR(second[0].toObject().value("splValue").toDouble(), 13.9997, 1e-4);
    EXPECT_FALSE(vc->activityIndicator->isVisible());
    EXPECT_EQ(vc->testResultLabel->text(), "1000 test levels were sent.");
}

// Not logged in and the service refuses the batch: the screen says none went.
TEST_F(ScreensTest, ATestBatchThatIsNotTakenIsToldOnTheScreen) {
    server.route("PUT", at("rest/events/update"), 401, "");
    auto* vc = show(new RemoteLoggingVC(client));
    vc->addSplButton->click();
    settle();
    ASSERT_TRUE(waitFor([&] { return vc->testResultLabel->text().startsWith("No test levels were sent"); }))
        << vc->testResultLabel->text().toStdString();
    // Besides saying that nothing went, the text has to tell the user what to do about it.
    EXPECT_TRUE(vc->testResultLabel->text().contains("log in")) << vc->testResultLabel->text().toStdString();
}

// --- list screens ---

TEST_F(ScreensTest, DeletingTheCurrentLocation) {
    loggedIn();
    auto* vc = show(new RemoteLocationVC(client));
    ASSERT_EQ(vc->numberOfRows(), 2);
    EXPECT_EQ(vc->tableView->item(0, 0)->background().color(), QColor(Qt::yellow));
    // Set after the log-in, so the first list holds both locations and the fetch that follows the
    // delete returns location 4 alone.
    server.route("GET", at("locations/json/5"), 200, R"([{"id":4,"locationName":"Yard"}])");
    // This only opens the confirmation. The requests start when Delete is tapped.
    vc->commitDelete(0);
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Delete Location?");
    alerts.last()->tap("Delete");
    settle();
    const auto requests = server.requests();
    // The first three requests are fixed in their order, and more may follow them. The same DELETE
    // is expected twice before the list is fetched again, whereas a device in the next test is
    // deleted with one.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].target, at("locations/id/3"));
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].target, at("locations/id/3"));
    EXPECT_EQ(requests[2].target, at("locations/json/5"));
    EXPECT_EQ(client->currentLocation()->locationId, 4);
    // Location 3 was current and is gone, so the remaining one takes its place in the client, in
    // the defaults and in the yellow row.
    EXPECT_EQ(defaults().integerForKey("RemoteLoggingLocation"), 4);
    ASSERT_EQ(vc->numberOfRows(), 1);
    EXPECT_EQ(vc->tableView->item(0, 0)->background().color(), QColor(Qt::yellow));
    EXPECT_FALSE(vc->activityIndicator->isVisible());
}

TEST_F(ScreensTest, DeleteTakesTheSwipedIdAndCancelSendsNothing) {
    loggedIn();
    server.route("GET", at("devices/json"), 200, R"([{"id":7,"micName":"A"},{"id":8,"micName":"B"}])");
    client->getAllDevices();
    auto* vc = show(new RemoteDeviceVC(client));
    ASSERT_EQ(vc->rowAt(0).id, 7);
    vc->commitDelete(0);
    auto confirm = alerts.last();
    // A fetch during the confirmation reorders the rows.
    server.route("GET", at("devices/json"), 200, R"([{"id":8,"micName":"B"},{"id":7,"micName":"A"}])");
    client->getAllDevices();
    settle();
    EXPECT_EQ(vc->rowAt(0).id, 8);
    server.clear();
    // Row 0 held device 7 at the swipe and holds device 8 by now. The request must name 7, so the
    // id has to be taken when the confirmation opens and not looked up by row when it is answered.
    confirm->tap("Delete");
    settle();
    ASSERT_FALSE(server.requestsFor("DELETE").empty());
    EXPECT_EQ(server.requestsFor("DELETE")[0].target, at("devices/7"));
    EXPECT_EQ(server.requestsFor("DELETE").size(), 1u);

    server.clear();
    vc->commitDelete(1);
    alerts.last()->tap(platform::localized("Cancel"));
    settle();
    // The service still lists both devices, so the number of rows alone could not reveal a delete.
    // The empty request log does.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(vc->numberOfRows(), 2);

    // A tap makes a device current and stores it.
    vc->didSelectRow(1);
    EXPECT_EQ(defaults().integerForKey("RemoteLoggingDevice"), vc->rowAt(1).id);
    EXPECT_EQ(vc->tableView->item(1, 0)->background().color(), QColor(Qt::yellow));
}

// --- form screens ---

TEST_F(ScreensTest, EventCreateBodyAndStoredId) {
    loggedIn();
    // Both lists are fetched again after the log-in with these replies. Location 12 is then the
    // one available and becomes current, and with no devices the body below carries deviceId 0.
    server.route("GET", at("locations/json/5"), 200, R"([{"id":12,"locationName":"Pier"}])");
    server.route("GET", at("devices/json"), 200, "[]");
    client->getAllLocations();
    client->getAllDevices();
    server.route("PUT", at("events"), 200, R"({"id":77})");
    server.route("GET", at("events/location/header/json/12"), 200, R"([{"id":76},{"id":77}])");
    int created = 0;
    platform::NotificationCenter::defaultCenter().addObserver("RemoteLocationCreateComplete",
                                                              [&](const platform::Notification&) { ++created; });
    server.clear();
    auto* vc = show(new RemoteEventAddVC(client, nullptr));
    EXPECT_EQ(vc->locationLabel->text(), "Location: Pier");
    EXPECT_EQ(vc->navBar->text(), "Add Event");
    vc->nameField->setText("Run 1");
    vc->operatorField->setText("Ann");
    vc->createButton->click();
    settle();
    const auto puts = server.requestsFor("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].target, at("events"));
    // Compared as text, so the order of the keys counts as well as their values, and whole numbers
    // such as -5 are written without a fraction.
    EXPECT_EQ(
        puts[0].body,
        R"({"deviceId":0,"name":"Run 1","highCal":2,"locationId":12,"lowCal":-5,"operatorName":"Ann","splWeight":0})");
    // Event 76 comes first in the fetched list, so 77 can only have come from the reply to the
    // create request.
    EXPECT_EQ(defaults().integerForKey("RemoteLoggingEvent"), 77);
    // Creating an event is announced under this location name too, once for each create.
    EXPECT_EQ(created, 1);
}

TEST_F(ScreensTest, LocationCreateKeysInOrder) {
    loggedIn();
    server.route("PUT", at("locations"), 200, R"({"id":31})");
    server.route("GET", at("locations/json/5"), 200, R"([{"id":3},{"id":31}])");
    auto* vc = show(new RemoteLocationAddVC(client, nullptr));
    // Quotes, a backslash and a letter outside ASCII test the escaping. Quotes and backslashes
    // gain a backslash in the body, while the letter goes out as plain UTF-8.
    vc->nameField->setText(QString::fromUtf8("Zoë \"Z\""));
    vc->venueField->setText("Arena");
    vc->addressField->setText("1 Road");
    vc->descriptionField->setText("back\\slash");
    vc->createButton->click();
    settle();
    const auto puts = server.requestsFor("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // A pattern is used because the creation time differs on each run. The typed single backslash
    // is two in the JSON and therefore four in the pattern.
    const QRegularExpression shape(
        R"(^\{"accountNumber":5,"locationAddress":"1 Road","locationDescription":"back\\\\slash","latDeg":40.01,)"
        R"("lngDeg":-105.1,"locationName":"Zo\x{00eb} \\"Z\\"","locationTimeCreated":"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d:\d{3}",)"
        R"("locationVenue":"Arena"\}$)");
    EXPECT_TRUE(shape.match(QString::fromUtf8(puts[0].body)).hasMatch()) << puts[0].body.constData();
    // The length counts bytes, not characters: ë takes two bytes in UTF-8, so a count of
    // characters would be one short and cut off the closing brace.
    EXPECT_EQ(puts[0].headers.value("content-length").toInt(), puts[0].body.size());
    // Location 3 is listed first, so 31 shows that the created location becomes current and not
    // simply the first of the new list.
    EXPECT_EQ(defaults().integerForKey("RemoteLoggingLocation"), 31);
    EXPECT_EQ(client->currentLocation()->locationId, 31);
}

TEST_F(ScreensTest, DeviceCreateAndUpdate) {
    loggedIn();
    server.route("PUT", at("devices"), 500, R"({"error":"bad","code":500})");
    // Stored before the create so that the check after the refused request has a value that could
    // be overwritten.
    defaults().setInteger("RemoteLoggingDevice", 8);
    auto* vc = show(new RemoteDeviceAddVC(client, nullptr));
    vc->createButton->click();
    vc->createButton->click();  // a second press while the first runs sends nothing
    settle();
    const auto puts = server.requestsFor("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(
        puts[0].body,
        R"({"micName":"","micSerialNumber":"","audioInterfaceSerialNumber":"","deviceModelNumber":"","highCal":0,"lowCal":0})");
    EXPECT_EQ(defaults().integerForKey("RemoteLoggingDevice"), 8);  // a refused create stores nothing

    // Calibration values are read without the locale.
    struct Row {
        const char* text;
        // nullopt marks text that is refused, which is different from the 0 that an empty field
        // stands for.
        std::optional<double> value;
    } rows[] = {{"", 0.0},
                {" -5.25 ", -5.25},
                {"+2", 2.0},
                {"2,5", std::nullopt},
                {"abc", std::nullopt},
                {"inf", std::nullopt}};
    // Spaces around a number are ignored and a leading plus is accepted, but a decimal comma is
    // refused and not read as 2 or 25. JSON cannot express infinity, so inf is refused although it
    // can be parsed as a double.
    for (const Row& r : rows) EXPECT_EQ(RemoteDeviceAddVC::calValue(r.text), r.value) << r.text;

    // Edit mode: only the name and the calibration are sent; the other texts cannot change.
    server.clear();
    auto device = client->devices()->front();
    device->lowCal = -5;
    auto* edit = show(new RemoteDeviceAddVC(client, device));
    // The field shows two decimals, but the value is parsed again for the request, so the
    // untouched -5.00 is sent as -5.
    EXPECT_EQ(edit->lowCalField->text(), "-5.00");
    EXPECT_TRUE(edit->micSerialNumberField->isReadOnly());
    EXPECT_FALSE(edit->micNameField->isReadOnly());
    edit->micNameField->setText("M2");
    edit->highCalField->setText("1.5");
    edit->createButton->click();
    settle();
    const auto posts = server.requestsFor("POST");
    ASSERT_EQ(posts.size(), 1u);
    // A change goes by POST to the device's own id, whereas a new device goes by PUT to the bare
    // list path.
    EXPECT_EQ(posts[0].target, at("devices/8"));
    EXPECT_EQ(posts[0].body, R"({"micName":"M2","highCal":1.5,"lowCal":-5})");
}

TEST_F(ScreensTest, FormsRefuseWithoutLogInOrLocation) {
    auto* loc = show(new RemoteLocationAddVC(client, nullptr));
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Not Logged In");
    EXPECT_EQ(alerts.last()->message, "You must be logged in to add locations.");
    EXPECT_FALSE(loc->createButton->isEnabled());
    auto* ev = show(new RemoteEventAddVC(client, nullptr));
    EXPECT_EQ(alerts.last()->title, "No Location Set");
    // Dismissing the alert closes and destroys the screen. A QPointer turns null when that
    // happens, while the raw pointer would be left dangling.
    QPointer<RemoteEventAddVC> guard(ev);
    alerts.last()->tap(platform::localized("DismissKey"));
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }, 2000));
    // Covers both forms: neither of them may contact the service before it refuses.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
