// The loopback service discovery: what one program publishes another finds and resolves;
// names that clash are renamed; a publication that goes, or whose process died, disappears.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "platform/net/ServiceDiscovery.h"
#include "support/WaitFor.h"

using platform::ServiceDiscovery;
using platform::ServiceInfo;

namespace {

const QString kType = "_generator._tcp.";
const QString kDomain = "local.";

// The handlers capture this object's address, so a Found must stay where it was built and still
// exist whenever the browser emits. It connects after browse() has returned, so it records only
// what is reported from then on.
struct Found {
    std::vector<ServiceInfo> found, removed;
    explicit Found(platform::ServiceBrowser* b) {
        QObject::connect(b, &platform::ServiceBrowser::found, [this](const ServiceInfo& s) { found.push_back(s); });
        QObject::connect(b, &platform::ServiceBrowser::removed, [this](const ServiceInfo& s) { removed.push_back(s); });
    }
};

}  // namespace

TEST(LoopbackDiscoveryTest, PublishedServiceIsFoundResolvedAndGoesWithItsPublication) {
    QTemporaryDir dir;
    auto a = ServiceDiscovery::makeLoopback(dir.path());
    // The two instances are given nothing in common but the folder path, so whatever b learns of
    // a's services has to pass through that folder.
    auto b = ServiceDiscovery::makeLoopback(dir.path());  // another program on the same folder
    auto browser = b->browse(kType, kDomain);
    Found seen(browser.get());
    // Same domain, different type: if the browser did not filter by type, this one could appear
    // beside Bench and break the count of one below.
    auto other = a->publish("Other", "_http._tcp.", kDomain, 80);
    auto pub = a->publish("Bench", kType, kDomain, 4321);
    // The spy is attached after publish() has returned, so the test also needs the signal to come
    // later, from the event loop; one emitted inside publish() would be missed and the wait would
    // time out.
    QSignalSpy published(pub.get(), &platform::ServicePublication::published);
    ASSERT_TRUE(published.wait(5000));
    EXPECT_EQ(pub->registeredName(), "Bench");
    ASSERT_TRUE(waitFor([&] { return !seen.found.empty(); }, 5000));
    ASSERT_EQ(seen.found.size(), 1u);  // only the type browsed for
    EXPECT_EQ(seen.found[0].name, "Bench");
    EXPECT_EQ(seen.found[0].domain, kDomain);

    auto resolver = b->resolve(seen.found[0]);
    QSignalSpy resolved(resolver.get(), &platform::ServiceResolver::resolved);
    ASSERT_TRUE(resolved.wait(5000));
    const auto r = resolved.at(0).at(0).value<platform::ResolvedService>();
    EXPECT_EQ(r.port, 4321);
    ASSERT_EQ(r.addresses.size(), 1);
    EXPECT_TRUE(r.addresses[0].isLoopback());

    // Destroying the publication object is what withdraws the service; there is no separate call
    // to stop it.
    pub.reset();
    ASSERT_TRUE(waitFor([&] { return !seen.removed.empty(); }, 5000));
    EXPECT_EQ(seen.removed[0].name, "Bench");
    // The ServiceInfo kept from the earlier sighting is now out of date. Resolving it still has to
    // return an object, and the failure arrives afterwards as a signal.
    auto gone = b->resolve(seen.found[0]);
    QSignalSpy failed(gone.get(), &platform::ServiceResolver::failed);
    EXPECT_TRUE(failed.wait(5000));
}

TEST(LoopbackDiscoveryTest, ClashingNameIsRenamedAndEmptyNameIsTheHostName) {
    QTemporaryDir dir;
    auto d = ServiceDiscovery::makeLoopback(dir.path());
    // The order of these calls decides the suffixes: 1000 keeps the plain name, 1001 becomes #2
    // and 1002 becomes #3.
    auto first = d->publish("Bench", kType, kDomain, 1000);
    auto second = d->publish("Bench", kType, kDomain, 1001);
    auto third = d->publish("Bench", kType, kDomain, 1002);
    auto hosted = d->publish("", kType, kDomain, 1003);
    ASSERT_TRUE(waitFor([&] { return !third->registeredName().isEmpty() && !hosted->registeredName().isEmpty(); },
                        5000));
    EXPECT_EQ(first->registeredName(), "Bench");
    EXPECT_EQ(second->registeredName(), "Bench #2");
    EXPECT_EQ(third->registeredName(), "Bench #3");
    EXPECT_EQ(hosted->registeredName(), platform::defaultServiceName());
    // The existing number is counted up as a whole: #9 gives #10, not a second suffix after the
    // first.
    EXPECT_EQ(platform::alternativeServiceName("Bench #9"), "Bench #10");
}

TEST(LoopbackDiscoveryTest, AnnouncementOfADeadProcessIsIgnored) {
    QTemporaryDir dir;
    auto d = ServiceDiscovery::makeLoopback(dir.path());
    // A program that was killed leaves its file behind.
    QFile f(dir.path() + "/stale.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Type and domain match what is browsed for, leaving the pid as the reason to reject the
    // entry. 0x7ffffff0 is 2147483632, which fits a signed 32-bit pid but lies far above the pids
    // Linux hands out.
    f.write(QJsonDocument(
                QJsonObject{{"name", "Bench"}, {"type", kType}, {"domain", kDomain}, {"port", 9}, {"pid", 0x7ffffff0}})
                .toJson());
    // Closing flushes the JSON to disk before the browser starts reading the folder.
    f.close();
    auto browser = d->browse(kType, kDomain);
    Found seen(browser.get());
    // An absence cannot be waited for, so a live service gives the test an event to wait on.
    auto pub = d->publish("Live", kType, kDomain, 10);
    // Every pass reads every announcement: the one that found the live service judged the stale one too.
    ASSERT_TRUE(waitFor([&] { return !seen.found.empty(); }, 5000));
    ASSERT_EQ(seen.found.size(), 1u);
    EXPECT_EQ(seen.found[0].name, "Live");
}

TEST(ServiceDiscoveryChoice, AvahiAskedForButAbsentFailsInsteadOfGoingLocal) {
    if (platform::ServiceDiscovery::makeAvahi()) GTEST_SKIP() << "an Avahi daemon answers here";
    qputenv("QUORVEX_DISCOVERY", "avahi");
    // Drops any shared instance left by an earlier test, with the variable already set when
    // shared() is next called.
    platform::ServiceDiscovery::setShared(nullptr);
    auto& discovery = platform::ServiceDiscovery::shared();
    EXPECT_EQ(discovery.backend(), platform::ServiceDiscovery::Backend::Avahi);
    auto publication = discovery.publish("Quorvex", "_quorvex._tcp", "local.", 5555);
    QSignalSpy failed(publication.get(), &platform::ServicePublication::failed);
    QSignalSpy published(publication.get(), &platform::ServicePublication::published);
    EXPECT_TRUE(failed.wait(2000));
    EXPECT_EQ(published.count(), 0);
    auto browser = discovery.browse("_quorvex._tcp", "local.");
    QSignalSpy browseFailed(browser.get(), &platform::ServiceBrowser::failed);
    EXPECT_TRUE(browseFailed.wait(2000));
    // The variable and the shared instance would outlast this test, so both are cleared for later
    // ones. The checks above are EXPECTs, which do not return early, so a failed one still reaches
    // this point.
    qunsetenv("QUORVEX_DISCOVERY");
    platform::ServiceDiscovery::setShared(nullptr);
}
