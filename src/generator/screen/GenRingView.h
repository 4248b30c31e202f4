#pragma once
// The generator's portrait layout: the outer octave ring and the inner fine ring turned with
// the mouse, the frequency readout, the fader knob along the bottom and the ring layout's
// buttons, placed by fractions of the background height. Gestures go to the screen.
#include <QPointF>
#include <QRectF>
#include <QWidget>

class GenViewController;
class QLabel;
class QPushButton;

class GenRingView : public QWidget {
    Q_OBJECT
public:
    explicit GenRingView(GenViewController* owner, QWidget* parent = nullptr);

    // Background rectangle and the two ring frames in this view's coordinates.
    QRectF backgroundRect() const;
    QRectF innerRingFrame() const;
    QRectF outerRingFrame() const;
    QRectF faderKnobFrame() const;
    QPointF ringCentre() const;

    // Everything refreshed from the generator state.
    void refresh();

    QLabel* frequencyLabel = nullptr;
    QLabel* dbReadout = nullptr;
    QPushButton* modeButton = nullptr;
    QPushButton* playStopButton = nullptr;
    QPushButton* wobbleButton = nullptr;
    QPushButton* oneKButton = nullptr;
    QPushButton* tenKButton = nullptr;
    QPushButton* linkButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* panelButton = nullptr;
    QPushButton* outputButtons[4] = {};
    QPushButton* signalButtons[4] = {};

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void placeControls();
    GenViewController* owner_;
    QPointF lastPoint_;
    bool dragging_ = false;
};
