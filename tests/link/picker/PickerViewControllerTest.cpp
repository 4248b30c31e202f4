// The peer picker and the service browser table against a scripted browser (bursts, one peer
// on several interfaces, late resolves) and the loopback discovery (own service hidden).
#include <optional>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "link/picker/BrowserViewController.h"
#include "link/picker/PickerViewController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/net/ServiceDiscovery.h"

using platform::ServiceInfo;

namespace {

// peer() and the searches started here share this type, so a scripted report looks like an answer
// to the search that was asked for.
const QString kType = "_generator._tcp.";

// A discovery whose browsers and resolvers report what the test tells them to.
class ScriptedDiscovery : public platform::ServiceDiscovery {
public:
    Backend backend() const override { return Backend::Loopback; }
    std::unique_ptr<platform::ServicePublication> publish(const QString&, const QString&, const QString&,
                                                          quint16) override {
        return nullptr;
    }
    // The caller owns the browser; the test keeps a guarded pointer to the latest one and emits
    // its signals by hand. The count shows whether a controller started a new search or kept the
    // old one.
    std::unique_ptr<platform::ServiceBrowser> browse(const QString&, const QString&) override {
        auto b = std::make_unique<platform::ServiceBrowser>();
        browser = b.get();
        ++browses;
        return b;
    }
    std::unique_ptr<platform::ServiceResolver> resolve(const ServiceInfo&) override {
        auto r = std::make_unique<platform::ServiceResolver>();
        resolver = r.get();
        return r;
    }
    // QPointer turns null when the controller destroys the object. A test can therefore check that
    // a browser or resolver exists before emitting on it, and that it is gone after a cancel.
    QPointer<platform::ServiceBrowser> browser;
    QPointer<platform::ServiceResolver> resolver;
    int browses = 0;
};

// The same name with another index stands for one peer seen through a second network interface:
// peer("beta") and peer("beta", 3) are two reports of one service.
ServiceInfo peer(const QString& name, int interfaceIndex = 2) { return {name, kType, "local.", interfaceIndex, 0}; }

// Reads the texts from the widget, top to bottom, so a comparison covers what the user sees,
// including its order.
QStringList rows(QListWidget* t) {
    QStringList out;
    for (int i = 0; i < t->count(); ++i) out << t->item(i)->text();
    return out;
}

// Keeps the connect requests by name and counts the withdrawals, which tells the two cancel
// buttons of the picker apart.
struct DelegateLog : LinkPickerDelegate {
    void pickerConnectToService(LinkPicker*, const ServiceInfo& s) override { connects << s.name; }
    void pickerDidCancelConnect(LinkPicker*) override { ++cancels; }
    QStringList connects;
    int cancels = 0;
};

class PickerTest : public ::testing::Test {
protected:
    // The shared slot takes ownership of the discovery. The raw pointer kept here stays usable
    // until TearDown empties the slot. This has to happen before a controller starts browsing, or
    // it would not meet the scripted discovery.
    void SetUp() override {
        platform::setLogEcho(false);
        auto d = std::make_unique<ScriptedDiscovery>();
        discovery = d.get();
        platform::ServiceDiscovery::setShared(std::move(d));
    }
    // The notification center and the shared discovery outlast a single test, so both are emptied
    // here. Controllers made in a test body are locals and are already destroyed at this point.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeAll();
        platform::ServiceDiscovery::setShared(nullptr);
    }
    // The view is loaded here because the tests read its labels, table and buttons straight away.
    // The picker gets the address of a fixture member, which outlives the picker held by the test
    // body.
    std::unique_ptr<PickerViewController> makePicker(int wifiType = 0) {
        auto p = std::make_unique<PickerViewController>(kType, &delegate);
        p->setWifiType(wifiType);
        p->resize(800, 600);
        p->loadViewIfNeeded();
        p->show();
        return p;
    }
    TempDataDir data;
    ScriptedDiscovery* discovery = nullptr;
    DelegateLog delegate;
};

}  // namespace

TEST_F(PickerTest, ABurstSortsOnceAndAPeerOnTwoInterfacesIsOneRow) {
    auto p = makePicker();
    EXPECT_EQ(p->orConnectLabel->text(), "Link to Quorvex Wireless running on:");
    EXPECT_EQ(p->localServiceNameLabel->text(), "registering…");
    EXPECT_TRUE(p->localServiceNameLabel->font().italic());
    p->start();
    ASSERT_TRUE(discovery->browser);
    // Taken after start(), so a reload caused by starting is not counted as part of the burst.
    const int before = p->reloadCount();
    // Five reports arrive without a turn of the event loop between them. They hold three names:
    // beta comes on interfaces 2 and 3, Alpha twice on interface 2. The reload is deferred to the
    // event loop, so the single processEvents() call below yields one reload with three rows.
    for (const ServiceInfo& s : {peer("beta"), peer("Alpha"), peer("gamma"), peer("beta", 3), peer("Alpha", 2)})
        emit discovery->browser->found(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(p->reloadCount(), before + 1);
    EXPECT_EQ(rows(p->table).join(","), "Alpha,beta,gamma");
    // Gone from one interface: still there; from the other as well: gone.
    emit discovery->browser->removed(peer("beta", 3));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(p->table).join(","), "Alpha,beta,gamma");
    // Interface 2 held the last remaining report of beta. A row lives as long as one of its
    // interfaces still reports the peer, so a removal has to be matched by interface as well as by
    // name.
    emit discovery->browser->removed(peer("beta", 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(p->table).join(","), "Alpha,gamma");
    // The view is already loaded, so the heading has to follow the change at once and not just
    // when the view is built.
    p->setWifiType(1);
    EXPECT_EQ(p->orConnectLabel->text(), "Link to Generator App (not Quorvex) on:");
}

TEST_F(PickerTest, TheOwnServiceStaysHiddenAlsoWhenFoundFirst) {
    auto p = makePicker();
    p->start();
    // The picker does not know its own name yet, so it lists this peer like another one. That can
    // happen when the browser answers before the registration is done.
    emit discovery->browser->found(peer("This Desk"));
    emit discovery->browser->found(peer("Companion"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(p->table).join(","), "Companion,This Desk");
    p->setLocalService(peer("This Desk"));  // browsing starts over without it
    EXPECT_EQ(discovery->browses, 2);
    EXPECT_EQ(p->localServiceNameLabel->text(), "This Desk");
    EXPECT_FALSE(p->localServiceNameLabel->font().italic());
    // The restart replaced the browser, and the guarded pointer now refers to the second one.
    // Reports have to be emitted again, since the new search begins with an empty list.
    emit discovery->browser->found(peer("This Desk"));
    emit discovery->browser->found(peer("Companion"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(p->table).join(","), "Companion");
    // The removal of a service that was filtered out has no row to take away and must leave the
    // visible rows as they are.
    emit discovery->browser->removed(peer("This Desk"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(p->table).join(","), "Companion");
}

// The peer name holds sequences that QString::arg and printf treat as placeholders. If the name
// were used as a format, or passed through one a second time, the label would differ from the
// name.
TEST_F(PickerTest, TappingShowsTheNameAsTextAndTheCancelsReachTheirListeners) {
    auto p = makePicker();
    p->start();
    emit discovery->browser->found(peer("%1 %s %n"));
    QCoreApplication::processEvents();
    // Selecting a row shows the connect view and disables the table, so the user cannot pick a
    // second peer while the first request is open. The delegate hears of the choice in the same
    // call.
    p->didSelectRow(0);
    EXPECT_TRUE(p->connectViewShown());
    EXPECT_EQ(p->connectLabel->text(), "Connecting to %1 %s %n…");
    EXPECT_FALSE(p->table->isEnabled());
    EXPECT_EQ(delegate.connects, QStringList{"%1 %s %n"});
    // This button withdraws the request: the delegate is told, and the table can be used again.
    p->connectCancelButton->click();
    EXPECT_FALSE(p->connectViewShown());
    EXPECT_TRUE(p->table->isEnabled());
    EXPECT_EQ(delegate.cancels, 1);

    int cancelPosts = 0;
    platform::ObserverSet observers;
    // The observer name has to match the posted one letter for letter, including its odd spelling.
    // The counter is declared before the observer set, so it outlives the callback that refers to
    // it.
    observers.add("cancelQserverPicker", [&](const platform::Notification&) { ++cancelPosts; });
    // A second connect is opened so that the picker's own Cancel is pressed while a request is
    // pending. It must close the connect view and post its notification once.
    p->didSelectRow(0);
    p->cancelButton->click();
    EXPECT_EQ(cancelPosts, 1);
    EXPECT_FALSE(p->connectViewShown());
    EXPECT_EQ(delegate.cancels, 1);  // the picker's Cancel does not withdraw through the delegate
    // The peer was not reported as removed; stopping clears the list by itself, so no row of an
    // ended search can still be picked.
    p->stop();
    EXPECT_EQ(p->table->count(), 0);
    EXPECT_FALSE(p->browsing());
}

TEST_F(PickerTest, AFailedBrowseSaysSoAndKeepsThePickerUsable) {
    auto p = makePicker();
    p->start();
    // No event loop turn follows, so the failure has to be handled directly in the signal. The
    // daemon's message must reach the waiting label, where the user can read why nothing is
    // listed.
    emit discovery->browser->failed(-1, "the daemon is not running");
    EXPECT_FALSE(p->browsing());
    EXPECT_TRUE(p->waitingLabel->text().contains("the daemon is not running"));
}

// Adds a clock that the test moves by hand, so delays of a second cost no real time, and a record
// of what the table reports to its delegate.
class BrowserTableTest : public PickerTest {
protected:
    struct Results : BrowserViewControllerDelegate {
        void browserViewControllerDidResolveInstance(BrowserViewController*,
                                                     const std::optional<ResolvedInstance>& i) override {
            calls.push_back(i);
        }
        // An empty optional is stored as an entry of its own. This tells a cancel, which makes one
        // call without a value, from no call at all.
        std::vector<std::optional<ResolvedInstance>> calls;
    };
    // As a fixture member the clock exists before a test builds its controller and is destroyed
    // after it, so timers do not outlive their queue.
    FakeTimerQueue clock;
    Results results;
};

TEST_F(BrowserTableTest, TheSearchingRowAppearsAfterOneSecond) {
    BrowserViewController b("Peers", true, true);
    b.setDelegate(&results);
    b.setSearchingForServicesString("Searching…");
    ASSERT_TRUE(b.searchForServicesOfType(kType, "local."));
    clock.advance(0.9);
    EXPECT_EQ(b.numberOfRows(), 0);
    EXPECT_EQ(b.table->count(), 0);
    // 0.9 and 0.1 add up to exactly one second, so the delay counts as over when it is reached.
    // The placeholder then counts as a row although no service was found, and it is not selectable
    // because there is nothing behind it to resolve.
    clock.advance(0.1);
    EXPECT_EQ(b.numberOfRows(), 1);
    ASSERT_EQ(b.table->count(), 1);
    EXPECT_EQ(b.table->item(0)->text(), "Searching…");
    EXPECT_FALSE(b.table->item(0)->flags() & Qt::ItemIsSelectable);
}

TEST_F(BrowserTableTest, CancelStopsTheResolveSoALateResultMakesNoSecondCall) {
    BrowserViewController b("Peers", false, true);
    b.setDelegate(&results);
    b.searchForServicesOfType(kType, "local.");
    emit discovery->browser->found(peer("Companion"));
    QCoreApplication::processEvents();
    b.didSelectRow(0);
    // A copy of the guarded pointer follows this one resolver. It turns null when the controller
    // lets go of it, which is checked after the cancel.
    QPointer<platform::ServiceResolver> r = discovery->resolver;
    ASSERT_TRUE(r);
    b.cancelButton->click();
    ASSERT_EQ(results.calls.size(), 1u);
    EXPECT_FALSE(results.calls[0].has_value());
    EXPECT_FALSE(r);  // dropped: a late answer has nowhere to go
    EXPECT_FALSE(b.resolving());
}

TEST_F(BrowserTableTest, SpinnerOnlyForASlowResolveAndTheResolvedServiceGoesToTheDelegate) {
    BrowserViewController b("Peers", false, false);
    b.setDelegate(&results);
    b.searchForServicesOfType(kType, "local.");
    emit discovery->browser->found(peer("Slow"));
    emit discovery->browser->found(peer("Quick"));
    QCoreApplication::processEvents();
    // Rows are sorted by name, so Quick is row 0 although Slow was reported first.
    b.didSelectRow(0);  // Quick
    // The answer comes after 0.5 seconds, before the spinner is due at 1.0. The further second
    // below passes that moment and shows that the pending spinner was called off with the resolve.
    clock.advance(0.5);
    platform::ResolvedService answer;
    answer.port = 4242;
    emit discovery->resolver->resolved(answer);
    clock.advance(1.0);
    EXPECT_FALSE(b.needsActivityIndicator());
    ASSERT_EQ(results.calls.size(), 1u);
    // The result pairs the service that was picked with the resolved data, so the delegate needs
    // no lookup of its own.
    EXPECT_EQ(results.calls[0]->service.name, "Quick");
    EXPECT_EQ(results.calls[0]->resolved.port, 4242);

    b.didSelectRow(1);  // Slow
    // No answer within the full second, so the spinner is due and sits as a widget in the row
    // being resolved.
    clock.advance(1.0);
    EXPECT_TRUE(b.needsActivityIndicator());
    EXPECT_TRUE(b.table->itemWidget(b.table->item(1)));
    // The service being resolved goes away: its resolve stops.
    emit discovery->browser->removed(peer("Slow"));
    EXPECT_FALSE(b.resolving());
    EXPECT_FALSE(b.needsActivityIndicator());
}

TEST_F(BrowserTableTest, TheOwnNameIsHiddenAndARenamePutsItBack) {
    BrowserViewController b("Peers", false, false);
    b.setOwnName("Desk");
    b.searchForServicesOfType(kType, "local.");
    emit discovery->browser->found(peer("Desk"));
    emit discovery->browser->found(peer("Companion"));
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(b.table).join(","), "Companion");
    // Desk returns without a new report, so a hidden entry is kept aside and not thrown away. The
    // same call takes Companion out, and the table is up to date without an event loop turn.
    b.setOwnName("Companion");
    EXPECT_EQ(rows(b.table).join(","), "Desk");
}

TEST_F(BrowserTableTest, AnOwnServiceOnTwoInterfacesIsHiddenAndShownAsOneEntry) {
    // Runs both orders: with the name known first, the reports are filtered as they arrive; with
    // the name set later, an entry already listed has to be taken out. The outcome must be the
    // same.
    for (const bool nameFirst : {true, false}) {
        SCOPED_TRACE(nameFirst ? "own name set before the reports" : "own name set after the reports");
        BrowserViewController b("Peers", false, false);
        if (nameFirst) b.setOwnName("Desk");
        b.searchForServicesOfType(kType, "local.");
        for (const ServiceInfo& s : {peer("Desk", 2), peer("Desk", 3), peer("Companion")})
            emit discovery->browser->found(s);
        QCoreApplication::processEvents();
        if (!nameFirst) b.setOwnName("Desk");
        EXPECT_EQ(rows(b.table).join(","), "Companion");
        // Two reports of Desk are merged into one hidden entry, which has to remember both
        // interfaces for the removals that follow.
        ASSERT_TRUE(b.ownEntry());
        // Gone from one interface: still the own service, still hidden.
        emit discovery->browser->removed(peer("Desk", 2));
        QCoreApplication::processEvents();
        EXPECT_EQ(rows(b.table).join(","), "Companion");
        EXPECT_TRUE(b.ownEntry());
        // Renamed: the entry comes back with the report it still has, and goes with it.
        b.setOwnName("Elsewhere");
        EXPECT_FALSE(b.ownEntry());
        // The restored entry now rests on interface 3 alone, since the removal for interface 2 was
        // applied while it was hidden. The next removal therefore takes the row away.
        EXPECT_EQ(rows(b.table).join(","), "Companion,Desk");
        emit discovery->browser->removed(peer("Desk", 3));
        QCoreApplication::processEvents();
        EXPECT_EQ(rows(b.table).join(","), "Companion");
    }
}
