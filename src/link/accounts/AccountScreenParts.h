#pragma once
// The top the support screens share (support, consulting, account sign-up): the status bar
// hidden, and a bar with Done on its left heading the screen's layout.
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
namespace platform {
class ViewController;
}

namespace accountscreens {

// Sets the screen's layout in `outer` and its Done button in `done`; answers the bar, which
// takes a title after Done.
QHBoxLayout* makeTop(platform::ViewController* screen, QVBoxLayout*& outer, QPushButton*& done);

}  // namespace accountscreens
