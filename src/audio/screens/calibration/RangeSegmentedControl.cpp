/*
 * Shows a row of mutually exclusive push buttons and rebuilds it whenever the input's range
 * choices change. The three range setters choose the titles and hand them to one shared builder,
 * which numbers the buttons from 0. Because the group's ids equal the positions in the segment
 * list, the checked id serves directly as the selected index.
 */
#include "audio/screens/calibration/RangeSegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "audio/calibration/Calibration.h"
#include "audio/calibration/Calibrations.h"
#include "audio/calibration/CalibrationState.h"
#include "platform/Localized.h"
#include "platform/ui/Appearance.h"

using platform::localized;

RangeSegmentedControl::RangeSegmentedControl(QWidget* parent) : QWidget(parent) {
    platform::setViewKind(this, platform::ViewKind::SegmentedControl);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // idClicked fires for clicks but not for setChecked, so selecting a segment during a rebuild
    // doesn't reach onUserChange.
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int) {
        if (onUserChange) onUserChange();
    });
}

void RangeSegmentedControl::setSegments(const QStringList& titles, int selected) {
    for (QPushButton* b : segments_) {
        group_->removeButton(b);
        delete b;
    }
    segments_.clear();
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        group_->addButton(b, i);
        layout()->addWidget(b);
        segments_.push_back(b);
    }
    // Only a segment the control has can be selected; otherwise none is.
    if (selected >= 0 && selected < int(segments_.size())) segments_[size_t(selected)]->setChecked(true);
    show();
}

void RangeSegmentedControl::setNoRangeControl() {
    setSegments({}, -1);
    // Must follow setSegments, which ends by showing the control.
    hide();
}

void RangeSegmentedControl::setMicRangeControl(int selected) {
    // Without a store or current profile, the three-segment layout is used. With the two-segment
    // one, a selected value of 2 leaves nothing chosen.
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (current && current->gainCanBeChanged)
        setSegments({localized("Low Range"), localized("HighRangeLabelKey")}, selected);
    else
        setSegments({localized("Low"), localized("HighLabelKey"), localized("AutoLabelKey")}, selected);
}

void RangeSegmentedControl::setLineRangeControl(int selected) {
    // Indexes differ from the microphone's: high is 2 here but 1 there.
    setSegments({localized("Low"), localized("Mid"), localized("HighLabelKey"), localized("AutoLabelKey")}, selected);
}

int RangeSegmentedControl::selectedSegmentIndex() const { return group_->checkedId(); }

QString RangeSegmentedControl::segmentTitle(int i) const {
    return i >= 0 && i < int(segments_.size()) ? segments_[size_t(i)]->text() : QString();
}

void RangeSegmentedControl::clickSegment(int i) {
    // click() also triggers onUserChange, unlike setChecked.
    if (i >= 0 && i < int(segments_.size())) segments_[size_t(i)]->click();
}
