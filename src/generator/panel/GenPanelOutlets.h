/*
 * Groups plain pointers to the panel's widgets with one guarded pointer to the view that contains
 * them. QPointer turns null when the view is destroyed but the plain pointers do not, so access
 * goes through genPanelOutlets(), which empties the struct once the view is gone.
 */
#pragma once
// The pop-up generator panel's view and controls, held by the hub's panel part
// (GeneratorPanelPopUp fills them in).
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QWidget;

struct GenPanelOutlets {
    QPointer<QWidget> genPanelView;
    QButtonGroup* signalSelector = nullptr;
    QButtonGroup* surroundSelector = nullptr;
    QSlider* frequencySlider = nullptr;
    QPushButton* sweepButton = nullptr;
    QLineEdit* frequencyText = nullptr;
    QCheckBox* genPanelSwitch = nullptr;
    QLabel* balMonoLabel = nullptr;
    QLabel* balMonoTitle = nullptr;
    QLabel* label5Hz = nullptr;
    QLabel* label20kHz = nullptr;
    QLabel* surroundLabel = nullptr;
    QPushButton* genPanelXButton = nullptr;
    QDoubleSpinBox* levelStepper = nullptr;
    QLineEdit* levelField = nullptr;
    // Holds a disabled push button.
    QWidget* mpVolumeView = nullptr;
    QWidget* surroundRow = nullptr;
    QWidget* frequencyRow = nullptr;
};
