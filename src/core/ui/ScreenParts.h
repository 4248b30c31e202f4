#pragma once
// Pieces many screens build the same way: the top bar and the busy indicator.
#include <QString>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace screenparts {

struct TopBar {
    QHBoxLayout* layout = nullptr;
    QPushButton* left = nullptr;
    QLabel* title = nullptr;
    QPushButton* right = nullptr;
};
// A button, the title centred between stretches, a button. The title label comes made, in the
// screen's own title style; a screen adds widgets of its own beside it with insertWidget.
TopBar makeTopBar(QWidget* owner, const QString& leftText, QLabel* title, const QString& rightText);

// An indeterminate bar without text, hidden until the screen shows it while it works.
QProgressBar* makeBusyIndicator(QWidget* parent);

}  // namespace screenparts
