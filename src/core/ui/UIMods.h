#pragma once
// Helpers every view offers: its whole subview tree, the look's label colours, and the
// upside-down handling of phone screens.
#include <cstdint>

#include <QList>
#include <QString>

#include "platform/ui/DeviceOrientation.h"

class QAbstractSlider;
class QLabel;
class QWidget;

namespace UIMods {

// The view itself followed, depth first, by the allSubViews of each direct subview in order.
QList<QWidget*> allSubViews(QWidget* view);
// Labels and activity indicators of the tree in the look's colours (mode 0 dark, else light);
// controls (buttons, tables, fields ...) and what they hold are left alone.
void changeColorOfLabels(QWidget* view, int32_t mode);
bool skipView(QWidget* view);
// A label that shows its text as plain text (no guess at rich text from a "<" in a name).
QLabel* plainLabel(const QString& text, QWidget* parent);
// A screen's title in its own top bar, in the one title style of every screen (the navigation
// bars' title font); added to the bar with the bar's free width.
QLabel* screenTitle(const QString& text, QWidget* parent);

// Arrow keys move a slider by 1/200 of its range and Page Up/Down by 1/20 (call after setRange).
void setKeyboardSteps(QAbstractSlider* slider);

// Phone idiom only; observes the device-orientation notification until stopped.
void startMonitoringOrientation(QWidget* view);
void stopMonitoringOrientation(QWidget* view);
// Device orientations: 1 portrait, 2 upside down, 3 landscape left, 4 landscape right,
// 5 face up, 6 face down, 0 unknown.
void orientationChanged(QWidget* view, int64_t deviceOrientation);
void applyUpsideDownTransform(QWidget* view);

inline const char* const kDeviceOrientationDidChangeNotification = platform::kDeviceOrientationDidChangeNotification;

}  // namespace UIMods
