#pragma once
// The generator library's part of the hub: the pop-up generator panel (from the generator's
// Panel button) that the shared instance shows over a host screen, and the frequency-slider
// mapping the line-level meter's slider shares.
#include <memory>

#include <QPointer>
#include <QString>

#include "link/news/GeneratorPanelNews.h"

class QSlider;
class GenPanelDelegate;
struct GenPanelOutlets;

class GeneratorPanelPopUp : public GeneratorPanelNews {
public:
    GeneratorPanelPopUp();
    ~GeneratorPanelPopUp() override;
    // The shared instance as this part; null when there is none or it was made without this part.
    static GeneratorPanelPopUp* shared();

    // Slider position 0..1 to Hz: 5 x 2^(12 p) in single precision, 5..20000.
    static double getFrequencyFromSliderPosition(double position);
    // Hz to slider position, piecewise linear per octave, 0.001..0.99 (not the exact inverse).
    static double sliderPositionForFrequency(double hz);
    // Sets a 0..kPanelSliderScale slider to the position for hz, without running its action.
    static void setSliderFromFrequency(double hz, QSlider* slider);
    static constexpr int kPanelSliderScale = 1000000;
    // Both generators' level from dBFS (0..-100); non-numbers refused.
    static void setGenLevelFromdB(float db);
    static void setLevelFactorFromVal(float position);
    static float sliderValueForLevelFactor();
    // Panel state; the host is kept weakly and a destroyed host's panel is rebuilt.
    void toggleGenerator(platform::ViewController* host);
    void showGenPanel(platform::ViewController* host);
    void dismissGenPanel();
    void createGeneratorPanel(platform::ViewController* host);
    void setupGenPanelControls();
    // The shown panel's controls from the generator state, as a host changed it.
    void refreshGenPanelControls();
    void updateGenPanel();
    void clearGenPanel();
    void genPanelRemoveX();
    void setGenSwitchTo(bool on);
    void stopSweep();
    void updateSweepFreq();
    void updateFrequencyField();
    void updateLevelField();
    QString surroundStr();
    QString surroundExtForSeg(int segment);
    void genPanelSwitchChanged(bool on);
    void selectSignal(int segment);
    void surroundChannelChanged(int segment);
    void frequencySliderMoved(double position);
    void genLevelStepperChanged(double db);
    void sweepStateChanged();
    // The two fields' return key; both answer YES.
    bool frequencyTextShouldReturn(const QString& text);
    bool levelTextShouldReturn(const QString& text);
    void setGenPanelDelegate(GenPanelDelegate* delegate, QObject* owner);
    GenPanelDelegate* genPanelDelegate() const;
    GenPanelOutlets& genPanelOutlets();
    bool generatorIsShowing = false;
    bool sweepIsRunning = false;
    float currSweepFreq = 0.0f;
    float genPanelFullHt = 0.0f;
    QString str;

private:
    std::unique_ptr<GenPanelOutlets> panelOutlets_;
    QPointer<QObject> panelHost_;
    GenPanelDelegate* panelDelegate_ = nullptr;
    QPointer<QObject> panelDelegateOwner_;
};
