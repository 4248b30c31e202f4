/*
 * Lays out a chooser row as a stretching title followed by a fixed 28 by 28 picture button that
 * starts hidden. The two on/off setters change the button's visibility and the stored picture name
 * together, so the name is empty while the button is hidden.
 */
#include "core/ui/XfrPopoverCell.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

XfrPopoverCell::XfrPopoverCell(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    measureNameLabel_ = new QLabel(this);
    measureOnOffButton_ = new QPushButton(this);
    measureOnOffButton_->setFlat(true);
    measureOnOffButton_->setFixedSize(28, 28);
    measureOnOffButton_->hide();
    row->addWidget(measureNameLabel_, 1);
    row->addWidget(measureOnOffButton_);
    // The row takes the click, whatever part of it was hit.
    measureNameLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void XfrPopoverCell::setCellLabel(const QString& text) { measureNameLabel_->setText(text); }

void XfrPopoverCell::setNoOnOffButton() {
    measureOnOffButton_->hide();
    buttonImage_.clear();
}

// One name serves both the resource path and buttonImageName(): true gives ":/images/playing.svg".
void XfrPopoverCell::setOnOffButton(bool playing) {
    measurePlaying_ = playing;
    buttonImage_ = playing ? "playing" : "paused";
    measureOnOffButton_->setIcon(QIcon(":/images/" + buttonImage_ + ".svg"));
    measureOnOffButton_->show();
}
