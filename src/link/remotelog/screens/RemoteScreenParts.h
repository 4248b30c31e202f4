#pragma once
// Pieces the remote-logging screens share: the top bar (Done, a bold title, one button on the
// right), the busy indicator, and the presentation of a sub-screen (a form sheet on a tablet).
#include <QString>

class QHBoxLayout;
class QLabel;
class QProgressBar;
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
// Hidden until shown; an indeterminate bar.
QProgressBar* makeBusyIndicator(QWidget* owner);
void presentSheet(platform::ViewController* host, platform::ViewController* vc);

}  // namespace remotescreen
