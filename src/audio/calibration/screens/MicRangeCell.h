#pragma once
// A row of the input-source and profile list: the profile's name, the input port and the
// range control whose segments depend on the profile.
#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

// One row of the list: name, input port and the range control.
class MicRangeCell : public QWidget {
public:
    explicit MicRangeCell(QWidget* parent = nullptr);
    void setCellLabel(const QString& text);
    void setCellDetailLabel(const QString& text);
    void setNoRangeControl();
    // Microphone: low/high (gain-changeable current profile) or low/high/auto.
    void setMicRangeControl(int selected);
    // Line: low/mid/high/auto.
    void setLineRangeControl(int selected);
    int numberOfSegments() const { return int(segments_.size()); }
    int selectedSegmentIndex() const;
    QString segmentTitle(int i) const;
    // As a tap on a segment.
    void clickSegment(int i);

    QLabel* theCellLabel = nullptr;
    QLabel* theCellDetailLabel = nullptr;
    QWidget* cellSegementedControl = nullptr;
    QPushButton* detailButton = nullptr;
    int tag = 0;
    std::function<void(MicRangeCell*)> onRangeChanged;  // user taps only
    std::function<void()> onDetail;

private:
    void setSegments(const QStringList& titles, int selected);
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
};
