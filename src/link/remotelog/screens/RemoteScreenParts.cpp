/*
 * Holds what the remote-logging screens share: the heading bar, the presentation of child screens
 * and the requests that create, change or delete a record. The send functions do their work in the
 * calling thread, while createTask and updateTask wrap it in a function for later that ends by
 * posting a notice. Replies are logged, and an outcome is not passed on to the caller.
 */
#include "link/remotelog/screens/RemoteScreenParts.h"

#include <atomic>

#include <QLabel>

#include "core/hub/SharedState.h"
#include "link/remotelog/RemoteLog.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Appearance.h"
#include "platform/Localized.h"
#include "platform/ui/ViewController.h"
#include "core/ui/ScreenParts.h"

namespace remotescreen {

screenparts::TopBar makeTopBar(QWidget* owner, const QString& title, const QString& rightTitle) {
    auto* heading = new QLabel(title, owner);
    platform::setViewKind(heading, platform::ViewKind::NavigationBar);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(18);
    heading->setFont(f);
    return screenparts::makeTopBar(owner, platform::localized("Done"), heading, rightTitle);
}

// The size class is chosen anew at each presentation: a form sheet on an iPad, the full screen
// otherwise.
void presentSheet(platform::ViewController* host, platform::ViewController* vc) {
    vc->setModalPresentationStyle(isIPad.load(std::memory_order_relaxed)
                                      ? platform::ModalPresentationStyle::FormSheet
                                      : platform::ModalPresentationStyle::FullScreen);
    host->presentViewController(vc, true);
}

namespace {

void logReply(const char* label, const std::optional<RemoteLog::Reply>& reply) {
    platform::logf("%s: %s", label, reply ? reply->body.constData() : "(none)");
}

}  // namespace

// Returns true once the request was attempted, even if the service refused it or did not reply.
// The id is stored only on success, so a failed create leaves the earlier one in place.
bool sendCreate(RemoteLog& client, const QString& path, const QByteArray& body, const char* idKey, const char* label) {
    if (!client.isInternetAvailable()) return false;
    const auto reply = client.send("PUT", client.remoteLogURL(path), body);
    logReply(label, reply);
    if (reply && reply->isSuccess()) platform::Defaults::standard().setInteger(idKey, RemoteLog::idFromReply(reply));
    return true;
}

// False means offline and nothing sent. True says only that the requests were tried.
bool sendDelete(RemoteLog& client, const QString& path, int32_t id, int times) {
    if (!client.isInternetAvailable()) return false;
    for (int i = 0; i < times; ++i)
        logReply("DELETE Reply", client.send("DELETE", client.remoteLogURLWithInt(path, id)));
    return true;
}

std::function<void()> createTask(std::shared_ptr<RemoteLog> client, const QString& path, const QByteArray& body,
                                 const char* idKey, const char* label, const QString& done) {
    // idKey and label are kept as bare pointers, so they must outlive the task, as string literals
    // do. The path and body are copied.
    return [client = std::move(client), path, body, idKey, label, done] {
        sendCreate(*client, path, body, idKey, label);
        platform::NotificationCenter::defaultCenter().post(done);
    };
}

std::function<void()> updateTask(std::shared_ptr<RemoteLog> client, const QString& path, int32_t id,
                                 const QByteArray& body, const char* label, const QString& done) {
    return [client = std::move(client), path, id, body, label, done] {
        if (client->isInternetAvailable())
            logReply(label, client->send("POST", client->remoteLogURLWithInt(path, id), body));
        // Posted offline and after a failure too, so whoever waits for the notice is not left
        // waiting.
        platform::NotificationCenter::defaultCenter().post(done);
    };
}

}  // namespace remotescreen
