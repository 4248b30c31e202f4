#pragma once
// The host that closes a utilities screen (the generator) shown as a modal child.
class ModalUtilitiesChildViewControllerDelegate {
public:
    virtual ~ModalUtilitiesChildViewControllerDelegate() = default;
    virtual void dismissUtilitiesChildModalVC(bool animated) = 0;
};
