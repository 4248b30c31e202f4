#pragma once
// The host that closes a speaker-test screen shown as a modal child.
class ModalSpeakersChildViewControllerDelegate {
public:
    virtual ~ModalSpeakersChildViewControllerDelegate() = default;
    virtual void dismissSpeakersChildModalVC(bool animated) = 0;
};
