#pragma once
// Pieces the remote-logging screens share: the top bar (Done, a bold title, one button on the
// right) and the presentation of a sub-screen (a form sheet on a tablet).
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace platform {
class ViewController;
}

namespace remotescreen {

struct TopBar {
    QHBoxLayout* layout = nullptr;
    QPushButton* done = nullptr;
    QLabel* title = nullptr;
    QPushButton* right = nullptr;
};
TopBar makeTopBar(QWidget* owner, const QString& title, const QString& rightTitle);
void presentSheet(platform::ViewController* host, platform::ViewController* vc);

}  // namespace remotescreen
