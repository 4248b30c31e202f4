#pragma once
// The line-level meter's setup sheet: line range (automatic or fixed), display unit and the
// left input's mode. Its changes act at once; Done re-runs the level screen's appearance.
#include "platform/ui/ViewController.h"

class QComboBox;
class QLabel;

class LevelSetupVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit LevelSetupVC(QWidget* parent = nullptr);
    void viewDidLoad() override;

    void gainRangeControlChanged(int segment);
    void unitsSelectControlChanged(int segment);
    void inputeModeChanged(int segment);
    void doneButtonPressed();

    QComboBox* rangeControl() const { return rangeControl_; }
    QComboBox* unitsSelectControl() const { return unitsSelectControl_; }
    QComboBox* inputModeControl() const { return inputModeControl_; }

private:
    QComboBox *unitsSelectControl_ = nullptr, *rangeControl_ = nullptr, *inputModeControl_ = nullptr;
    QLabel *inputRangeControlLabel_ = nullptr, *inputModeLabel_ = nullptr;
};
