#pragma once
// Alerts shown as the window's dialogs: on the top screen, one at a time (the others wait in
// order), held while the window is minimised and shown when it comes back.
#include <memory>

#include "platform/Alert.h"

namespace platform {

class AlertDialogs : public AlertPresenter {
public:
    static AlertDialogs& shared();
    bool present(const std::shared_ptr<Alert>& alert) override;
    void forget(const Alert* alert) override;
};

}  // namespace platform
