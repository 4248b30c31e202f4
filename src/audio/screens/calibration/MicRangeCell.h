#pragma once
// A row of the input-source and profile list: the profile's name, the input port and the
// range control whose segments depend on the profile.
#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "audio/screens/calibration/RangeSegmentedControl.h"

class QLabel;
class QPushButton;

// One row of the list: name, input port and the range control.
class MicRangeCell : public QWidget {
public:
    explicit MicRangeCell(QWidget* parent = nullptr);
    void setCellLabel(const QString& text);
    void setCellDetailLabel(const QString& text);
    void setNoRangeControl() { cellSegementedControl->setNoRangeControl(); }
    // Microphone: low/high (gain-changeable current profile) or low/high/auto.
    void setMicRangeControl(int selected) { cellSegementedControl->setMicRangeControl(selected); }
    // Line: low/mid/high/auto.
    void setLineRangeControl(int selected) { cellSegementedControl->setLineRangeControl(selected); }
    int numberOfSegments() const { return cellSegementedControl->numberOfSegments(); }
    int selectedSegmentIndex() const { return cellSegementedControl->selectedSegmentIndex(); }
    QString segmentTitle(int i) const { return cellSegementedControl->segmentTitle(i); }
    // As a tap on a segment.
    void clickSegment(int i) { cellSegementedControl->clickSegment(i); }
    // The row's background: yellow for the current profile, white otherwise. The cell paints
    // it itself; a table's viewport does not fill a cell widget's palette background.
    void setBackgroundColor(const QColor& color);

    QLabel* theCellLabel = nullptr;
    QLabel* theCellDetailLabel = nullptr;
    RangeSegmentedControl* cellSegementedControl = nullptr;
    QPushButton* detailButton = nullptr;
    int tag = 0;
    std::function<void(MicRangeCell*)> onRangeChanged;  // user taps only
    std::function<void()> onDetail;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_ = Qt::white;
};
