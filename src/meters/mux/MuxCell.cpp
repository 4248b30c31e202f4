/*
 * Builds one row of a channel list and reports the user's changes through callbacks. The Qt
 * signals of the switch and the stepper also fire for changes made by code, so the setters raise
 * configuring_ while they write and the handlers return early when they see it. A user's change is
 * logged first, then passed on with the tag that the last setter stored.
 */
#include "meters/mux/MuxCell.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>

#include "core/ui/UIMods.h"
#include "platform/Localized.h"
#include "platform/Log.h"

using UIMods::plainLabel;

MuxCell::MuxCell(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    theCellLabel = plainLabel(QString(), this);
    theCellLabel->hide();
    theCellDetailLabel = plainLabel(QString(), this);
    detailLabel = plainLabel(QString(), this);
    row->addWidget(theCellLabel);
    row->addWidget(theCellDetailLabel, 1);
    row->addWidget(detailLabel, 2);
    cellSegementedControl = new RangeSegmentedControl(this);
    cellSegementedControl->hide();
    row->addWidget(cellSegementedControl);
    trimLabel = plainLabel(QString(), this);
    row->addWidget(trimLabel);
    cellStepper = new QSpinBox(this);
    cellStepper->setRange(-200, 200);  // ±20 dB in tenths
    cellStepper->hide();
    trimStepper = cellStepper;
    row->addWidget(cellStepper);
    cellSwitch = new QCheckBox(QStringLiteral("Include"), this);
    row->addWidget(cellSwitch);
    // Without this the Window colour of the row's palette would not be painted, and the screen
    // marks the selected row with that colour.
    setAutoFillBackground(true);

    QObject::connect(cellSwitch, &QCheckBox::toggled, this, [this](bool on) {
        if (configuring_) return;
        includeChanged();
        if (onIncludeChanged) onIncludeChanged(switchTag_, on);
    });
    QObject::connect(cellStepper, &QSpinBox::valueChanged, this, [this](int value) {
        if (configuring_) return;
        trimChanged();
        if (onTrimChanged) onTrimChanged(stepperTag_, double(value));
    });
}

void MuxCell::setCellLabel(const QString& text) { theCellDetailLabel->setText(text); }
void MuxCell::setCellDetailLabel(const QString& text) { detailLabel->setText(text); }

// The value is set while the tag still names the previous channel; configuring_ keeps that
// mismatch from reaching onTrimChanged. A trim of 12.6 becomes 13, and 250 is held at the
// stepper's limit of 200.
void MuxCell::setMicTrimVal(float trim, int chan) {
    configuring_ = true;
    cellStepper->hide();
    trimLabel->setText(platform::localized(QString()));
    cellStepper->setValue(chan == 0 ? 0 : qRound(trim));
    stepperTag_ = chan;
    configuring_ = false;
}

void MuxCell::setMicIncludeTo(int flag, int chan) {
    configuring_ = true;
    cellSwitch->setChecked(flag != 0);
    switchTag_ = chan;
    configuring_ = false;
}

void MuxCell::trimChanged() { platform::logf("New trim %f", double(cellStepper->value())); }
void MuxCell::includeChanged() { platform::logf("Include: %d", cellSwitch->isChecked() ? 1 : 0); }

// The controls handle their own presses; accepting this one keeps it from going on to the parent
// widget.
void MuxCell::mousePressEvent(QMouseEvent* event) {
    if (onTapped) onTapped();
    event->accept();
}
