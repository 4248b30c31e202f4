#pragma once
// The wireless link as the screens meet it: the shared link object listening on the loopback
// discovery of a fresh folder, with a companion linked to it and accepted.
#include <memory>

#include <QTemporaryDir>

#include "support/peers/CompanionPeer.h"
#include "link/StreamComm.h"
#include "platform/net/ServiceDiscovery.h"

class LinkedCompanion {
public:
    LinkedCompanion() {
        platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(services_.path()));
        StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) {
            answer(true);
        });
        link = std::make_unique<StreamComm>();
        link->setup(nullptr, nullptr);
        linked_ = CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }) &&
                  peer.connectTo(quint16(link->server()->registeredPort())) &&
                  CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); });
    }
    ~LinkedCompanion() {
        peer.close();
        link.reset();
        StreamComm::setPeerApprover(nullptr);
        platform::ServiceDiscovery::setShared(nullptr);
    }
    bool linked() const { return linked_; }

    QTemporaryDir services_;
    std::unique_ptr<StreamComm> link;
    CompanionPeer peer;

private:
    bool linked_ = false;
};
