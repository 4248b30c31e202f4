// The link keeps one connection: the first peer links once accepted, others are refused; a
// close is reported at once and again 4 s later unless the peer is back; the picker's cancel,
// also posted on a bit-mode change, leaves a link alone.
#include "LinkFixture.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>

#include "support/desktop/FakeTimerQueue.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/engine/RemoteAudio.h"
#include "link/picker/PickerViewController.h"
#include "platform/Alert.h"
#include "platform/ui/ViewController.h"
#include "support/WaitFor.h"

TEST_F(LinkFixture, FirstPeerLinksAndASecondOneIsClosed) {
    CompanionPeer first, second;
    linkPeer(first);
    EXPECT_EQ(posts["streamCommConnected"], 1);
    EXPECT_TRUE(link->server()->isDeregistered());  // no longer advertised while linked
    ASSERT_TRUE(second.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return second.closedByPeer(); }));
    EXPECT_EQ(link->server()->connectionSequenceNumber(), 2u);
    EXPECT_TRUE(StreamComm::streamIsActive());
    EXPECT_FALSE(first.closedByPeer());
    EXPECT_EQ(approvals, 1);
}

TEST_F(LinkFixture, IncomingPeerIsHeldUntilTheUserAccepts) {
    autoAccept = false;
    CompanionPeer peer;
    ASSERT_TRUE(peer.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return bool(pendingAnswer); }));
    peer.sendSetup("Mic", "", setupParams());
    // Nobody else may link meanwhile: a second peer is closed. That round trip comes after the
    // set-up's bytes reached the program.
    CompanionPeer other;
    ASSERT_TRUE(other.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return other.closedByPeer(); }));
    EXPECT_EQ(approvals, 1);
    // Nothing of the held peer is applied.
    EXPECT_FALSE(StreamComm::streamIsActive());
    EXPECT_FALSE(link->audioHeaderLoaded());
    EXPECT_EQ(posts["streamCommConnected"], 0);
    pendingAnswer(true);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    EXPECT_TRUE(StreamComm::streamIsActive());
    EXPECT_EQ(link->remoteMicName(), "Mic");
}

TEST_F(LinkFixture, RefusedPeerIsClosedAndTheServiceAdvertisedAgain) {
    autoAccept = false;
    CompanionPeer peer;
    ASSERT_TRUE(peer.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return bool(pendingAnswer); }));
    peer.sendSetup("Mic", "", setupParams());
    pendingAnswer(false);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.closedByPeer(); }));
    EXPECT_FALSE(link->audioHeaderLoaded());
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link->server()->registeredName().isEmpty(); }));
    // A late answer for the gone peer changes nothing.
    pendingAnswer(true);
    EXPECT_FALSE(StreamComm::streamIsActive());
}

TEST_F(LinkFixture, PeerCloseIsReportedAtOnceAndAfterFourSecondsUnlessRelinked) {
    FakeTimerQueue clock;
    for (const bool relink : {false, true}) {
        SCOPED_TRACE(relink ? "relinked at +3 s" : "stays closed");
        posts.clear();
        auto peer = std::make_unique<CompanionPeer>();
        linkPeer(*peer);
        peer.reset();  // the companion goes away
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return posts["streamCommDisconnected"] == 1; }));
        EXPECT_FALSE(StreamComm::streamIsActive());
        // Advertised again for the peer to come back without any action here.
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link->server()->registeredName().isEmpty(); }));
        clock.advance(3.0);
        CompanionPeer again;
        if (relink) linkPeer(again);
        clock.advance(1.0);
        EXPECT_EQ(posts["streamCommDisconnected"], relink ? 1 : 2);
        if (relink) {
            again.close();
            ASSERT_TRUE(CompanionPeer::waitFor([&] { return !StreamComm::streamIsActive(); }));
        }
        clock.advance(5.0);
    }
}

TEST_F(LinkFixture, PickerCancelOnABitModeChangeKeepsTheLink) {
    CompanionPeer peer;
    linkPeer(peer);
    platform::NotificationCenter::defaultCenter().post("cancelQserverPicker");
    // The program has taken the notice, and the link still carries what it sends after it.
    ASSERT_TRUE(drainMainQueue());
    const size_t before = peer.commands().size();
    link->checkCommandCapability();
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.commands().size() > before; }));
    EXPECT_TRUE(StreamComm::streamIsActive());
    EXPECT_FALSE(peer.closedByPeer());
}

TEST_F(LinkFixture, ShutdownClosesTheLinkAndReleasesTheServer) {
    CompanionPeer peer;
    linkPeer(peer);
    qvwCompressionFlag.store(kQvwCompressedBit);
    link->shutdownAll();
    EXPECT_EQ(link->server(), nullptr);
    EXPECT_EQ(qvwCompressionFlag.load(), 0u);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.closedByPeer(); }));
    // Linking again starts a new server.
    link->setup(nullptr, nullptr);
    ASSERT_TRUE(CompanionPeer::waitFor([this] {
        return link->server() && !link->server()->registeredName().isEmpty();
    }));
}

namespace {

// A picker that records what the link asks of it.
class RecordingPicker : public QObject, public LinkPicker {
public:
    QObject* pickerObject() override { return this; }
    void cancelConnect() override { ++cancels; }
    void setOwnService(const platform::ServiceInfo& own) override { this->own = own; }
    void setWifiType(int) override {}
    void startBrowsing() override { browsing = true; }
    void stopBrowsing() override { browsing = false; }
    void present(platform::ViewController*, bool) override { presented = true; }
    void dismiss(bool) override {
        presented = false;
        deleteLater();
    }
    platform::ServiceInfo own;
    int cancels = 0;
    bool browsing = false, presented = false;
};

}  // namespace

TEST_F(LinkFixture, ChosenPeerIsResolvedAndLinkedAndThePickerDismissed) {
    RecordingPicker* picker = nullptr;
    setLinkPickerFactory([&](const QString&, LinkPickerDelegate*, int) { return picker = new RecordingPicker; });
    link->setup(nullptr, nullptr);
    ASSERT_NE(picker, nullptr);
    QPointer<RecordingPicker> alive(picker);
    EXPECT_TRUE(picker->presented);
    EXPECT_TRUE(picker->browsing);
    EXPECT_EQ(picker->own.name, link->server()->registeredName());  // its own service is hidden
    CompanionPeer companion;
    companion.listenAndPublish(platform::ServiceDiscovery::shared(), "Companion");
    link->pickerConnectToService(picker, {"Companion", kLinkServiceType, kLinkServiceDomain});
    ASSERT_TRUE(companion.waitForLink());
    // Connected is not linked: the companion's side may still be asking its user.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_TRUE(link->connecting());
    EXPECT_FALSE(StreamComm::streamIsActive());
    EXPECT_EQ(posts["streamCommConnected"], 0);
    EXPECT_TRUE(alive && picker->presented);
    companion.sendCalibration("Companion Mic");
    companion.sendSetup("Companion Mic", "", setupParams());
    companion.sendTone(false, false, 1000.0, 0.5, 48000, 100, 100);
    ASSERT_TRUE(CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); }));
    EXPECT_EQ(posts["streamCommConnected"], 1);
    EXPECT_EQ(link->sericeName(), "Companion");
    EXPECT_EQ(approvals, 0);  // the user chose this peer
    // What came with the set-up is kept.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == 100; }));
    EXPECT_TRUE(link->audioHeaderLoaded());
    EXPECT_EQ(link->remoteMicName(), "Companion Mic");
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !alive; }));
    EXPECT_EQ(link->picker(), nullptr);
    // Generator commands reach the chosen peer.
    sendRemoteGenOnState(5);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !companion.commands().empty(); }));
    EXPECT_EQ(companion.commands().back(), QByteArray::fromHex("0100"));
    setLinkPickerFactory(nullptr);
}

namespace {

// The link with its real picker, presented from a host screen.
class LinkPickerTest : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        host.resize(800, 600);
        host.loadViewIfNeeded();
        host.show();
        PickerViewController::installAsLinkPicker();
        link->setup(&host, &host);
        picker = dynamic_cast<PickerViewController*>(link->picker());
        ASSERT_NE(picker, nullptr);
        picker->loadViewIfNeeded();
        picker->show();
    }
    void TearDown() override {
        setLinkPickerFactory(nullptr);
        LinkFixture::TearDown();
    }
    // Taps the row of `name` once the picker lists it.
    void tap(const QString& name) {
        int row = -1;
        ASSERT_TRUE(CompanionPeer::waitFor([&] {
            for (size_t i = 0; i < picker->services().size(); ++i)
                if (picker->services()[i].name == name) row = int(i);
            return row >= 0;
        }));
        picker->didSelectRow(row);
        ASSERT_TRUE(picker->connectViewShown());
    }
    platform::ViewController host;
    PickerViewController* picker = nullptr;
};

}  // namespace

TEST_F(LinkPickerTest, RefusedOrSilentPeerResetsThePickerWithAMessage) {
    FakeTimerQueue clock;
    // Nobody listens on the port a service names: the connect is refused.
    quint16 closedPort = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost, 0));
        closedPort = s.serverPort();
    }
    auto gone = platform::ServiceDiscovery::shared().publish("Gone", kLinkServiceType, kLinkServiceDomain, closedPort);
    tap("Gone");
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !picker->connectViewShown(); }));
    EXPECT_TRUE(picker->waitingLabel->text().startsWith("Could not link to Gone: "))
        << picker->waitingLabel->text().toStdString();
    EXPECT_EQ(link->picker(), picker);  // the same list, usable again
    EXPECT_FALSE(link->hasStreams());
    // A peer that takes the connection but never sends its set-up is given up after the limit.
    CompanionPeer silent;
    silent.listenAndPublish(platform::ServiceDiscovery::shared(), "Silent");
    tap("Silent");
    EXPECT_TRUE(picker->waitingLabel->text().isEmpty());
    ASSERT_TRUE(silent.waitForLink());
    clock.advance(StreamComm::kConnectTimeLimitSeconds - 1.0);
    EXPECT_TRUE(picker->connectViewShown());
    clock.advance(1.5);
    EXPECT_FALSE(picker->connectViewShown());
    EXPECT_EQ(picker->waitingLabel->text(), "Could not link to Silent: it did not answer in time.");
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return silent.closedByPeer(); }));
    EXPECT_FALSE(StreamComm::streamIsActive());
    EXPECT_EQ(posts["streamCommConnected"], 0);
}

TEST_F(LinkPickerTest, AChosenPeerWhoseSetupCannotBePlayedIsNotLinkedAndThePickerSaysWhy) {
    CompanionPeer companion;
    companion.listenAndPublish(platform::ServiceDiscovery::shared(), "Companion");
    tap("Companion");
    ASSERT_TRUE(companion.waitForLink());
    companion.sendSetup("Companion Mic", "", {1, 2, 4000000000u, 0, 0, 0, 0, 0});
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !picker->connectViewShown(); }));
    EXPECT_EQ(picker->waitingLabel->text(),
              "Could not link to Companion: its audio set-up's sample rate of 4000000000 Hz is outside 8000 to "
              "768000 Hz.");
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return companion.closedByPeer(); }));
    EXPECT_FALSE(StreamComm::streamIsActive());
    EXPECT_FALSE(link->audioHeaderLoaded());
    EXPECT_EQ(posts["streamCommConnected"], 0);
}

TEST_F(LinkFixture, HeldPeerIsAskedAboutOnceAndTheQuestionGoesWithIt) {
    platform::RecordingAlertSink alerts;
    StreamComm::setPeerApprover(nullptr);  // the real question
    FakeTimerQueue clock;
    auto peer = std::make_unique<CompanionPeer>();
    ASSERT_TRUE(peer->connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == 1; }));
    const auto first = alerts.last();
    // Advertising goes on while the user decides; a second peer meanwhile is closed, unasked.
    EXPECT_FALSE(link->server()->isDeregistered());
    CompanionPeer other;
    ASSERT_TRUE(other.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return other.closedByPeer(); }));
    EXPECT_EQ(alerts.countTitled("Wireless Link"), 1);
    // The peer goes: so does its question, and the next peer is asked about.
    peer.reset();
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return first->dismissed; }));
    EXPECT_FALSE(link->hasHeldPeer());
    CompanionPeer next;
    ASSERT_TRUE(next.connectTo(port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == 2; }));
    const auto second = alerts.last();
    // Not answered in time: refused, the question closed.
    clock.advance(StreamComm::kHeldPeerTimeLimitSeconds - 1.0);
    EXPECT_TRUE(link->hasHeldPeer());
    clock.advance(1.5);
    EXPECT_FALSE(link->hasHeldPeer());
    EXPECT_TRUE(second->dismissed);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return next.closedByPeer(); }));
    // A late tap on the closed question links nothing.
    second->tap("Link");
    EXPECT_FALSE(StreamComm::streamIsActive());
}

// The input-source list that linked, on the side that accepted the peer: "active" only once
// the peer's audio plays, and said again when it stops.
TEST_F(LinkFixture, TheAcceptingListSaysActiveOnlyOnceAudioArrivesAndSaysWhenItStops) {
    platform::RecordingAlertSink alerts;
    PickerViewController::installAsLinkPicker();
    MicSelectorVC list(false);
    list.loadViewIfNeeded();
    list.resize(800, 600);
    list.show();
    list.linkWifi();
    ASSERT_NE(link->picker(), nullptr);
    CompanionPeer peer;
    linkPeer(peer);
    peer.sendCalibration("Phone Mic");
    peer.sendSetup("Phone Mic", "", setupParams(2, 0));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(alerts.countTitled("Remote Link Active"), 0) << "no audio yet";
    EXPECT_NE(link->picker(), nullptr);
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 8096, 8096);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Remote Link Active") == 1; }));
    EXPECT_EQ(alerts.last()->message, "Quorvex Wireless input now active");
    EXPECT_TRUE(isRemoteAudioRunning());
    EXPECT_EQ(link->picker(), nullptr);
    peer.close();
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Remote Link Deactivated") == 1; }));
    EXPECT_EQ(alerts.countTitled("Remote Link Active"), 1);
    // Back with no picker up: the link says it itself, again only once the audio plays.
    ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    CompanionPeer again;
    linkPeer(again);
    again.sendSetup("Phone Mic", "", setupParams(2, 0));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(alerts.countTitled("Remote Link Active"), 1);
    again.sendTone(false, false, 1000.0, 0.5, 48000, 8096, 8096);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Remote Link Active") == 2; }));
    setLinkPickerFactory(nullptr);
}

// The user refused a host, or left its question unanswered: it reconnects again and again and
// is refused unasked, until the quiet time is over.
TEST_F(LinkFixture, ARefusedAddressReconnectingTenTimesRaisesOneQuestion) {
    platform::RecordingAlertSink alerts;
    StreamComm::setPeerApprover(nullptr);  // the real question
    FakeTimerQueue clock;
    for (const bool tapped : {true, false}) {
        SCOPED_TRACE(tapped ? "refused by a tap" : "not answered in time");
        const QString from = tapped ? "127.0.0.2" : "127.0.0.3";
        const int asked = alerts.countTitled("Wireless Link");
        CompanionPeer first;
        ASSERT_TRUE(first.connectFrom(from, port()));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == asked + 1; }));
        if (tapped)
            ASSERT_TRUE(alerts.last()->tap("Refuse"));
        else
            clock.advance(StreamComm::kHeldPeerTimeLimitSeconds + 0.5);
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return first.closedByPeer(); }));
        for (int i = 0; i < 10; ++i) {
            CompanionPeer again;
            ASSERT_TRUE(again.connectFrom(from, port()));
            ASSERT_TRUE(CompanionPeer::waitFor([&] { return again.closedByPeer(); }));
        }
        ASSERT_TRUE(drainMainQueue());
        EXPECT_EQ(alerts.countTitled("Wireless Link"), asked + 1);
        EXPECT_FALSE(link->hasHeldPeer());
        // Another host is asked about meanwhile; after the quiet time so is this one.
        CompanionPeer other;
        ASSERT_TRUE(other.connectFrom("127.0.0.4", port()));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == asked + 2; }));
        ASSERT_TRUE(alerts.last()->tap("Refuse"));
        clock.advance(StreamComm::kRefusedQuietSeconds);
        CompanionPeer later;
        ASSERT_TRUE(later.connectFrom(from, port()));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == asked + 3; }));
        ASSERT_TRUE(alerts.last()->tap("Refuse"));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return later.closedByPeer(); }));
    }
}

// A stranger's question holds no one else back for good, and closes no linked companion.
TEST_F(LinkFixture, AStrangerNeverDisplacesTheCompanion) {
    platform::RecordingAlertSink alerts;
    StreamComm::setPeerApprover(nullptr);
    CompanionPeer stranger, companion;
    ASSERT_TRUE(stranger.connectFrom("127.0.0.5", port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == 1; }));
    // The companion connects while the stranger's question is up: it waits, unasked.
    ASSERT_TRUE(companion.connectFrom("127.0.0.6", port()));
    // A storm from the stranger's host adds neither a question nor a waiting place.
    std::vector<std::unique_ptr<CompanionPeer>> storm;
    for (int i = 0; i < 20; ++i) {
        storm.push_back(std::make_unique<CompanionPeer>());
        ASSERT_TRUE(storm.back()->connectFrom("127.0.0.5", port()));
    }
    ASSERT_TRUE(CompanionPeer::waitFor([&] {
        return std::all_of(storm.begin(), storm.end(), [](const auto& p) { return p->closedByPeer(); });
    }));
    EXPECT_EQ(alerts.countTitled("Wireless Link"), 1);
    EXPECT_FALSE(companion.closedByPeer());
    // Refused: the companion is asked about next, and linked.
    ASSERT_TRUE(alerts.last()->tap("Refuse"));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return alerts.countTitled("Wireless Link") == 2; }));
    EXPECT_TRUE(alerts.last()->message.contains("127.0.0.6")) << alerts.last()->message.toStdString();
    ASSERT_TRUE(alerts.last()->tap("Link"));
    ASSERT_TRUE(CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); }));
    companion.sendSetup("Mic", "", setupParams());
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    // A stranger connecting now is closed, unasked, and the link stays up.
    CompanionPeer late;
    ASSERT_TRUE(late.connectFrom("127.0.0.7", port()));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return late.closedByPeer(); }));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(alerts.countTitled("Wireless Link"), 2);
    EXPECT_TRUE(StreamComm::streamIsActive());
    EXPECT_TRUE(link->audioHeaderLoaded());
    EXPECT_FALSE(companion.closedByPeer());
}
