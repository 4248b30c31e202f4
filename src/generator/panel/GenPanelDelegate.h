#pragma once
// What the pop-up generator panel asks of the screen that hosts it: running the sweep it
// starts, and the surround signals of its fifth segment.
class QButtonGroup;

class GenPanelDelegate {
public:
    virtual ~GenPanelDelegate() = default;
    virtual void changeSweepState(bool running) = 0;
    // Fills the surround selector's segments (once, when the panel is built).
    virtual void setupSurroundControl(QButtonGroup* selector, bool withStereo, bool withAll) = 0;
    virtual void adjustSurroundChannel(int channel) = 0;
    virtual void setSurroundState(bool on) = 0;
    virtual void selectSurroundSignal(int channel) = 0;
    // 0 for a 5.1 layout, non-zero for 6.1.
    virtual int surroundSglType() = 0;
    // The panel changed the generator (or closed): a host that shows the generator shows it.
    virtual void genPanelChanged() {}
};
