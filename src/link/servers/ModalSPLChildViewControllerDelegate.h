#pragma once
// The host that closes a sound-level screen shown as a child.
class ModalSPLChildViewControllerDelegate {
public:
    virtual ~ModalSPLChildViewControllerDelegate() = default;
    virtual void dismissSPLChildModalVC(int unused) = 0;
};
