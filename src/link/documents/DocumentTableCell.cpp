/*
 * Lays out one row of three labels: the name takes the width left over, the date and the size are
 * right-aligned in columns of a minimum width.
 */
#include "link/documents/DocumentTableCell.h"

#include <QHBoxLayout>
#include <QLabel>

DocumentTableCell::DocumentTableCell(QWidget* parent)
    : QWidget(parent), filenameLabel_(new QLabel(this)), dateTimeLabel_(new QLabel(this)), sizeLabel_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    filenameLabel_->setObjectName(QStringLiteral("filenameLabel"));
    dateTimeLabel_->setObjectName(QStringLiteral("dateTimeLabel"));
    sizeLabel_->setObjectName(QStringLiteral("sizeLabel"));
    // By default a QLabel guesses whether its text is rich text. Plain text shows a name that
    // holds markup characters as it stands.
    filenameLabel_->setTextFormat(Qt::PlainText);
    dateTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Sizes keep their columns: the format pads them.
    QFont mono = sizeLabel_->font();
    mono.setFamily(QStringLiteral("DejaVu Sans Mono"));
    sizeLabel_->setFont(mono);
    sizeLabel_->setMinimumWidth(110);
    dateTimeLabel_->setMinimumWidth(140);
    row->addWidget(filenameLabel_, 1);
    row->addWidget(dateTimeLabel_);
    row->addWidget(sizeLabel_);
}
