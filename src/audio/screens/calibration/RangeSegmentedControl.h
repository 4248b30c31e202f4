#pragma once
// The range control of an input's row (the input-source list's and the multiplexer's): its
// segments depend on what the input offers, microphone or line, and on whether the store's
// current profile lets the gain be changed.
#include <functional>
#include <vector>

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QPushButton;

class RangeSegmentedControl : public QWidget {
public:
    explicit RangeSegmentedControl(QWidget* parent = nullptr);

    // Hidden, no segments.
    void setNoRangeControl();
    // Microphone: "Low Range"/high when the current profile allows gain changes, else
    // low/high/auto; shown, with `selected` chosen.
    void setMicRangeControl(int selected);
    // Line: low/mid/high/auto; shown, with `selected` chosen.
    void setLineRangeControl(int selected);

    int numberOfSegments() const { return int(segments_.size()); }
    // -1 when none is chosen.
    int selectedSegmentIndex() const;
    QString segmentTitle(int i) const;
    // As a tap on a segment.
    void clickSegment(int i);

    // Taps only: a segment chosen while the row is configured is not the user's change.
    std::function<void()> onUserChange;

private:
    void setSegments(const QStringList& titles, int selected);
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
};
