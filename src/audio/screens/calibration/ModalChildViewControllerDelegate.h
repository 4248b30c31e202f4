#pragma once
// The presenter that closes a modal child screen (the microphone selector's Done).
namespace platform {
class ViewController;
}

class ModalChildViewControllerDelegate {
public:
    virtual ~ModalChildViewControllerDelegate() = default;
    virtual void dismissChildModalVC(platform::ViewController* vc) = 0;
};
