/*
 * Builds a list row from two labels, a strip of segment buttons and a detail button. The range
 * setters pick the titles and pass them to setSegments, which rebuilds the strip and its button
 * group together. Clicks leave the row through onRangeChanged and onDetail, either of which may be
 * unset.
 */
#include "audio/calibration/screens/MicRangeCell.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/calibration/Calibration.h"
#include "audio/calibration/Calibrations.h"
#include "core/hub/SharedState.h"
#include "core/ui/UIMods.h"
#include "platform/Localized.h"

using platform::localized;

namespace {
using UIMods::plainLabel;
}  // namespace

MicRangeCell::MicRangeCell(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    auto* texts = new QVBoxLayout;
    theCellLabel = plainLabel(QString(), this);
    theCellDetailLabel = plainLabel(QString(), this);
    texts->addWidget(theCellLabel);
    texts->addWidget(theCellDetailLabel);
    row->addLayout(texts, 1);
    cellSegementedControl = new QWidget(this);
    new QHBoxLayout(cellSegementedControl);
    cellSegementedControl->layout()->setContentsMargins(0, 0, 0, 0);
    cellSegementedControl->layout()->setSpacing(0);
    row->addWidget(cellSegementedControl);
    detailButton = new QPushButton("i", this);
    detailButton->setFixedWidth(32);
    // Nothing in this class shows it again, so whoever sets onDetail has to show the button too.
    detailButton->hide();
    row->addWidget(detailButton);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);
    // Clicks only: a segment selected while the cell is configured is not the user's change.
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int) {
        if (onRangeChanged) onRangeChanged(this);
    });
    QObject::connect(detailButton, &QPushButton::clicked, this, [this] {
        if (onDetail) onDetail();
    });
}

void MicRangeCell::setCellLabel(const QString& text) { theCellLabel->setText(text); }
void MicRangeCell::setCellDetailLabel(const QString& text) { theCellDetailLabel->setText(text); }

void MicRangeCell::setSegments(const QStringList& titles, int selected) {
    // Both the group and segments_ hold plain pointers to these buttons, so each is taken out of
    // the group, deleted, and the vector then cleared before new ones are made.
    for (QPushButton* b : segments_) {
        group_->removeButton(b);
        delete b;
    }
    segments_.clear();
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], cellSegementedControl);
        b->setCheckable(true);
        // The group id equals the index in segments_ and in the titles; selectedSegmentIndex
        // relies on this.
        group_->addButton(b, i);
        cellSegementedControl->layout()->addWidget(b);
        segments_.push_back(b);
    }
    // Only a segment the control has can be selected; otherwise none is.
    if (selected >= 0 && selected < int(segments_.size())) segments_[size_t(selected)]->setChecked(true);
    cellSegementedControl->show();
}

void MicRangeCell::setNoRangeControl() {
    setSegments({}, -1);
    // Must follow setSegments, which ends by showing the control.
    cellSegementedControl->hide();
}

// The same index can exist in one form and not in the other: 2 selects the third segment of the
// three, but with a gain-changeable profile there are two and none gets selected. Without a store
// or profile the row gets three.
void MicRangeCell::setMicRangeControl(int selected) {
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (current && current->gainCanBeChanged)
        setSegments({localized("Low Range"), localized("HighRangeLabelKey")}, selected);
    else
        setSegments({localized("Low"), localized("HighLabelKey"), localized("AutoLabelKey")}, selected);
}

// Index 1 means the middle range here, but the high one in setMicRangeControl.
void MicRangeCell::setLineRangeControl(int selected) {
    setSegments({localized("Low"), localized("Mid"), localized("HighLabelKey"), localized("AutoLabelKey")}, selected);
}

// Gives -1 when no segment is selected.
int MicRangeCell::selectedSegmentIndex() const { return group_->checkedId(); }

QString MicRangeCell::segmentTitle(int i) const {
    return i >= 0 && i < int(segments_.size()) ? segments_[size_t(i)]->text() : QString();
}

// Goes through click(), so onRangeChanged runs, unlike the selection made in setSegments. An index
// outside the strip is ignored.
void MicRangeCell::clickSegment(int i) {
    if (i >= 0 && i < int(segments_.size())) segments_[size_t(i)]->click();
}
