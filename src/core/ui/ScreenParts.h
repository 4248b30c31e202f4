#pragma once
// Pieces many screens build the same way: the busy indicator.
class QProgressBar;
class QWidget;

namespace screenparts {

// An indeterminate bar without text, hidden until the screen shows it while it works.
QProgressBar* makeBusyIndicator(QWidget* parent);

}  // namespace screenparts
