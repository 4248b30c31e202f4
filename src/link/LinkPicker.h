#pragma once
// What the wireless link needs of its peer picker: a screen that browses for peers of the
// link's service type, hides the link's own service, and reports the peer the user chose. The
// link makes its picker through the installed factory; without one it only listens and
// advertises, and peers link to it.
#include <functional>

#include <QObject>
#include <QString>

#include "platform/net/ServiceDiscovery.h"

namespace platform {
class ViewController;
}

class LinkPicker;

class LinkPickerDelegate {
public:
    virtual ~LinkPickerDelegate() = default;
    // The user chose a peer: the link connects to it.
    virtual void pickerConnectToService(LinkPicker* picker, const platform::ServiceInfo& service) = 0;
    // The user cancelled a connection in progress.
    virtual void pickerDidCancelConnect(LinkPicker* picker) = 0;
};

class LinkPicker {
public:
    virtual ~LinkPicker() = default;
    // The screen (a ViewController); the link watches it so that a picker closed by other means
    // is forgotten.
    virtual QObject* pickerObject() = 0;
    // Ends a connection in progress and shows the list again.
    virtual void cancelConnect() = 0;
    // The chosen peer could not be linked: the list again, with the reason.
    virtual void connectFailed(const QString& message) {
        (void)message;
        cancelConnect();
    }
    // The link's own service, hidden from the list.
    virtual void setOwnService(const platform::ServiceInfo& own) = 0;
    // 0: the peer is the companion wireless-microphone application; else a generator
    // application (chooses the caption).
    virtual void setWifiType(int wifiType) = 0;
    virtual void startBrowsing() = 0;
    virtual void stopBrowsing() = 0;
    // Presents itself full screen from `from`, and dismisses itself (then deletes itself later).
    virtual void present(platform::ViewController* from, bool animated) = 0;
    virtual void dismiss(bool animated) = 0;
};

using LinkPickerFactory =
    std::function<LinkPicker*(const QString& serviceType, LinkPickerDelegate* delegate, int wifiType)>;
// Installs the factory the link makes its pickers with (nullptr: no picker).
void setLinkPickerFactory(LinkPickerFactory factory);
LinkPickerFactory linkPickerFactory();
