#include "link/remotelog/screens/RemoteScreenParts.h"

#include <atomic>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/hub/SharedState.h"
#include "platform/ui/Appearance.h"
#include "platform/Localized.h"
#include "platform/ui/ViewController.h"

namespace remotescreen {

TopBar makeTopBar(QWidget* owner, const QString& title, const QString& rightTitle) {
    TopBar bar;
    bar.layout = new QHBoxLayout;
    bar.done = new QPushButton(platform::localized("Done"), owner);
    bar.title = new QLabel(title, owner);
    platform::setViewKind(bar.title, platform::ViewKind::NavigationBar);
    QFont f = bar.title->font();
    f.setBold(true);
    f.setPointSize(18);
    bar.title->setFont(f);
    bar.right = new QPushButton(rightTitle, owner);
    bar.layout->addWidget(bar.done);
    bar.layout->addStretch();
    bar.layout->addWidget(bar.title);
    bar.layout->addStretch();
    bar.layout->addWidget(bar.right);
    return bar;
}

void presentSheet(platform::ViewController* host, platform::ViewController* vc) {
    vc->setModalPresentationStyle(isIPad.load(std::memory_order_relaxed) ? platform::ModalPresentationStyle::FormSheet
                                                                         : platform::ModalPresentationStyle::FullScreen);
    host->presentViewController(vc, true);
}

}  // namespace remotescreen
