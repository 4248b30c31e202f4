#include "audio/screens/calibration/MicRangeCell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/UIMods.h"
#include "platform/ui/Appearance.h"

using UIMods::plainLabel;

MicRangeCell::MicRangeCell(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    auto* texts = new QVBoxLayout;
    theCellLabel = plainLabel(QString(), this);
    theCellDetailLabel = plainLabel(QString(), this);
    texts->addWidget(theCellLabel);
    texts->addWidget(theCellDetailLabel);
    row->addLayout(texts, 1);
    cellSegementedControl = new RangeSegmentedControl(this);
    row->addWidget(cellSegementedControl);
    detailButton = new QPushButton("i", this);
    detailButton->setFixedWidth(32);
    QFont bold = detailButton->font();
    bold.setBold(true);  // a one-stroke title reads only with some weight
    detailButton->setFont(bold);
    detailButton->hide();
    row->addWidget(detailButton);
    cellSegementedControl->onUserChange = [this] {
        if (onRangeChanged) onRangeChanged(this);
    };
    QObject::connect(detailButton, &QPushButton::clicked, this, [this] {
        if (onDetail) onDetail();
    });
}

void MicRangeCell::setBackgroundColor(const QColor& color) {
    background_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    // The row's own white or yellow takes black text, whatever the look's text colour.
    for (QLabel* l : {theCellLabel, theCellDetailLabel}) {
        QPalette lp = l->palette();
        platform::setEnabledColor(lp, QPalette::WindowText, Qt::black);
        platform::setEnabledColor(lp, QPalette::Text, Qt::black);
        l->setPalette(lp);
    }
    update();
}

void MicRangeCell::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), background_); }

void MicRangeCell::setCellLabel(const QString& text) { theCellLabel->setText(text); }
void MicRangeCell::setCellDetailLabel(const QString& text) { theCellDetailLabel->setText(text); }
