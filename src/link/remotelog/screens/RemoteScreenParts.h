#pragma once
// Pieces the remote-logging screens share: the top bar (Done, a bold title, one button on the
// right), the presentation of a sub-screen (a form sheet on a tablet) and the record requests
// the screens hand to the client's worker.
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "core/ui/ScreenParts.h"

class QWidget;
class RemoteLog;

namespace platform {
class ViewController;
}

namespace remotescreen {

// Done is the bar's left button.
screenparts::TopBar makeTopBar(QWidget* owner, const QString& title, const QString& rightTitle);
void presentSheet(platform::ViewController* host, platform::ViewController* vc);

// On the worker. Each sends only when the service can be reached (false when it cannot) and
// logs the reply after label.
// A new record: PUT of body to path; an accepted reply's id is stored under idKey.
bool sendCreate(RemoteLog& client, const QString& path, const QByteArray& body, const char* idKey, const char* label);
// The form screens' requests: sendCreate, or a POST of body to path/id, and then done posted
// whether or not anything was sent.
std::function<void()> createTask(std::shared_ptr<RemoteLog> client, const QString& path, const QByteArray& body,
                                 const char* idKey, const char* label, const QString& done);
std::function<void()> updateTask(std::shared_ptr<RemoteLog> client, const QString& path, int32_t id,
                                 const QByteArray& body, const char* label, const QString& done);
// DELETE of path/id, times over.
bool sendDelete(RemoteLog& client, const QString& path, int32_t id, int times = 1);

}  // namespace remotescreen
