#pragma once
// Pieces many screens build the same way: the top bar, the busy indicator and the loading overlay.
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

// A grey veil over the whole screen with "Loading" and a busy indicator, hidden: shown (and
// raised, sized to the screen) while a file is read behind it, it takes the screen's clicks.
QWidget* makeLoadingOverlay(QWidget* screen);

}  // namespace screenparts
