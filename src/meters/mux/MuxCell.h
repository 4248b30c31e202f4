#pragma once
// A row of the multiplexer's channel list: the channel's name and hint, its include switch, its
// trim (kept hidden: the trims are set in the calibration settings) and a range control of the
// same kinds as the input-source list's rows (the multiplexer screen shows none).
#include <functional>

#include <QString>
#include <QWidget>

#include "audio/screens/calibration/RangeSegmentedControl.h"

class QCheckBox;
class QLabel;
class QMouseEvent;
class QSpinBox;

class MuxCell : public QWidget {
public:
    explicit MuxCell(QWidget* parent = nullptr);

    // The channel's name and its hint.
    void setCellLabel(const QString& text);
    void setCellDetailLabel(const QString& text);
    // The trim (tenths of a dB) of channel chan into the hidden stepper (0 for channel 0);
    // the stepper's tag becomes the channel.
    void setMicTrimVal(float trim, int chan);  // setMicTrimVal:forChan:
    // The include switch on for a non-zero flag; its tag becomes the channel.
    void setMicIncludeTo(int flag, int chan);  // setMicIncludeTo:forChan:
    void setNoRangeControl() { cellSegementedControl->setNoRangeControl(); }
    void setMicRangeControl(int index) { cellSegementedControl->setMicRangeControl(index); }
    void setLineRangeControl(int index) { cellSegementedControl->setLineRangeControl(index); }
    // The controls' own actions: they only log.
    void trimChanged();
    void includeChanged();

    int stepperTag() const { return stepperTag_; }
    int switchTag() const { return switchTag_; }

    QLabel* theCellLabel = nullptr;
    QLabel* theCellDetailLabel = nullptr;  // the channel's name
    RangeSegmentedControl* cellSegementedControl = nullptr;
    QCheckBox* cellSwitch = nullptr;
    QSpinBox* cellStepper = nullptr;
    QLabel* detailLabel = nullptr;  // the hint
    QLabel* trimLabel = nullptr;
    QSpinBox* trimStepper = nullptr;  // the same stepper

    // User changes only, with the control's tag: the screen's includeControlChanged: and
    // trimValueChanged:.
    std::function<void(int channel, bool on)> onIncludeChanged;
    std::function<void(int channel, double value)> onTrimChanged;
    // A tap on the row outside its controls.
    std::function<void()> onTapped;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int stepperTag_ = 0;
    int switchTag_ = 0;
    bool configuring_ = false;
};
