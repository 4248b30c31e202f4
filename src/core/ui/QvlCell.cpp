/*
 * Draws one menu row: an icon and two stacked text labels over a background label that spans the
 * cell. The setters fill in the content, while formatText and setTocAlpha recolour it through
 * palettes. formatText paints the text labels together with their own backgrounds; setTocAlpha
 * paints bkg and changes only the text colours, so label backgrounds from an earlier formatText
 * stay.
 */
#include "core/ui/QvlCell.h"

#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include "core/ui/Colors.h"
#include "platform/ui/Appearance.h"

QvlCell::QvlCell(const QString& reuseIdentifier, QWidget* parent) : QWidget(parent), reuseIdentifier_(reuseIdentifier) {
    setObjectName(QStringLiteral("QvlCell"));
    // The background image fills the cell; icon at the left, title above the subtitle.
    bkg = new QLabel(this);
    bkg->setObjectName(QStringLiteral("bkg"));
    qvlCellImage = new QLabel(this);
    qvlCellImage->setObjectName(QStringLiteral("qvlCellImage"));
    qvlCellImage->setFixedSize(44, 44);
    // A picture of another size is stretched to the 44 by 44 square, without keeping its
    // proportions.
    qvlCellImage->setScaledContents(true);
    qvlCellLabel = new QLabel(this);
    qvlCellLabel->setObjectName(QStringLiteral("qvlCellLabel"));
    qvlCellLabel->setTextFormat(Qt::PlainText);
    QFont big = qvlCellLabel->font();
    big.setBold(true);
    qvlCellLabel->setFont(big);
    qvlCellDetailLabel = new QLabel(this);
    qvlCellDetailLabel->setObjectName(QStringLiteral("qvlCellDetailLabel"));
    qvlCellDetailLabel->setTextFormat(Qt::PlainText);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // bkg spans both rows and both columns and so shares its cells with the other labels. A grid
    // allows this overlap; the stacking order decides what is seen on top.
    grid->addWidget(bkg, 0, 0, 2, 2);
    grid->addWidget(qvlCellImage, 0, 0, 2, 1, Qt::AlignVCenter | Qt::AlignLeft);
    grid->addWidget(qvlCellLabel, 0, 1, Qt::AlignBottom);
    grid->addWidget(qvlCellDetailLabel, 1, 1, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    // Puts the background beneath its siblings whatever the order they were made in; on top, its
    // fill would cover the icon and the text.
    bkg->lower();
}

void QvlCell::setQvlLabel(const QString& text) { qvlCellLabel->setText(text); }
void QvlCell::setQvlDetailLabel(const QString& text) { qvlCellDetailLabel->setText(text); }
void QvlCell::setQvlImage(const QImage& image) { qvlCellImage->setPixmap(QPixmap::fromImage(image)); }

void QvlCell::colorLabel(QLabel* label, const QColor& text, const QColor& background) {
    QPalette pal = label->palette();
    // A row that cannot be chosen is drawn faded.
    platform::setEnabledColor(pal, QPalette::WindowText, text);
    platform::setEnabledColor(pal, QPalette::Text, text);
    // Inside a table the label fills with the viewport's role, not its own Window.
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::Base, background);
    label->setPalette(pal);
    // A label does not paint its palette background by itself, so without this the colours set
    // above would not show.
    label->setAutoFillBackground(true);
}

void QvlCell::fillBackground(QLabel* view, const QColor& background) {
    QPalette pal = view->palette();
    pal.setColor(QPalette::Window, background);
    view->setPalette(pal);
    view->setAutoFillBackground(true);
}

// Leaves bkg alone: its colour remains whatever setTocAlpha last gave it.
void QvlCell::formatText(int32_t light) {
    if (light != 0) {
        const QColor bg = Colors::lightBkgColor().toQColor();
        colorLabel(qvlCellLabel, Qt::black, bg);
        colorLabel(qvlCellDetailLabel, Qt::black, bg);
    } else {
        const QColor bg = Colors::darkBkgColor().toQColor();
        colorLabel(qvlCellLabel, Qt::white, bg);
        colorLabel(qvlCellDetailLabel, Qt::white, bg);
    }
}

void QvlCell::setTocAlpha(float a) {
    // The value works as a switch and not as an opacity: 0.99 gives the same light look as 0.
    if (a == 1.0f) {
        // The divisions turn channels counted from 0 to 255 into fractions of 1, so 45 becomes
        // about 0.18.
        fillBackground(bkg, ColorValue::rgb(45 / 255.0, 105 / 255.0, 236 / 255.0).toQColor());
        for (QLabel* l : {qvlCellLabel, qvlCellDetailLabel}) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::white);
            pal.setColor(QPalette::Text, Qt::white);
            l->setPalette(pal);
        }
    } else {
        fillBackground(bkg, Colors::lightBkgColor().toQColor());
        for (QLabel* l : {qvlCellLabel, qvlCellDetailLabel}) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::WindowText, Qt::black);
            pal.setColor(QPalette::Text, Qt::black);
            l->setPalette(pal);
        }
    }
}

// Only stores the flag that isSelected() returns; the colours do not change with it.
void QvlCell::setSelected(bool selected, bool) { selected_ = selected; }
