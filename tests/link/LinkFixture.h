#pragma once
// A link object listening on the loopback discovery of a fresh folder, with incoming peers
// accepted (or held for the test to answer), and counts of the link's notices.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include <QTemporaryDir>
#include <QTest>

#include "support/peers/CompanionPeer.h"
#include "support/files/TempDataDir.h"
#include "link/StreamComm.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/net/ServiceDiscovery.h"

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(services.path()));
        platform::Defaults::standard().setBool("streamCommEnableRemoteGenerator", true);
        platform::Defaults::standard().setInteger("streamCommMinSamplesIndex", 1);
        StreamComm::setPeerApprover([this](const QHostAddress&, quint16, std::function<void(bool)> answer) {
            ++approvals;
            if (autoAccept)
                answer(true);
            else
                pendingAnswer = std::move(answer);
        });
        for (const char* name : {"streamCommConnected", "streamCommDisconnected", "qvwAudioSetupComplete"})
            observers.add(name, [this, name](const platform::Notification&) { ++posts[name]; });
        link = std::make_unique<StreamComm>();
        link->setup(nullptr, nullptr);
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
    void TearDown() override {
        observers.clear();
        link.reset();
        StreamComm::setPeerApprover(nullptr);
        platform::ServiceDiscovery::setShared(nullptr);
    }
    quint16 port() const { return quint16(link->server()->registeredPort()); }
    // Links the peer to the program's server.
    void linkPeer(CompanionPeer& peer) {
        ASSERT_TRUE(peer.connectTo(port()));
        ASSERT_TRUE(CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); }));
    }
    // The review's set-up: "Mic", 2 bytes per channel, 48 kHz, 123.4 dB, min index as given,
    // precision microphone on OS 16.
    static std::vector<uint32_t> setupParams(uint32_t bytesPerChannel = 2, uint32_t minIndex = 2,
                                             uint32_t source = 0x0810) {
        return {1, bytesPerChannel, 48000, 1234, 0, minIndex, 0, source};
    }

    TempDataDir data;
    QTemporaryDir services;
    std::unique_ptr<StreamComm> link;
    platform::ObserverSet observers;
    std::map<std::string, int> posts;
    bool autoAccept = true;
    int approvals = 0;
    std::function<void(bool)> pendingAnswer;
};
