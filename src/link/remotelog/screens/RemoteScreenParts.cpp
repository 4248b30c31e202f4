#include "link/remotelog/screens/RemoteScreenParts.h"

#include <atomic>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/hub/SharedState.h"
#include "platform/ui/Appearance.h"
#include "platform/Localized.h"
#include "platform/ui/ViewController.h"
#include "core/ui/ScreenParts.h"

namespace remotescreen {

TopBar makeTopBar(QWidget* owner, const QString& title, const QString& rightTitle) {
    auto* heading = new QLabel(title, owner);
    platform::setViewKind(heading, platform::ViewKind::NavigationBar);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(18);
    heading->setFont(f);
    const auto parts = screenparts::makeTopBar(owner, platform::localized("Done"), heading, rightTitle);
    TopBar bar;
    bar.layout = parts.layout;
    bar.done = parts.left;
    bar.title = parts.title;
    bar.right = parts.right;
    return bar;
}

void presentSheet(platform::ViewController* host, platform::ViewController* vc) {
    vc->setModalPresentationStyle(isIPad.load(std::memory_order_relaxed) ? platform::ModalPresentationStyle::FormSheet
                                                                         : platform::ModalPresentationStyle::FullScreen);
    host->presentViewController(vc, true);
}

}  // namespace remotescreen
