/*
 * Puts Qt's colour dialog inside a screen and passes its result to the delegate, OK through choose
 * and Cancel through cancel; closing the screen is left to the delegate.
 */
#include "settings/ColorPickerVC.h"

#include <QColorDialog>
#include <QLabel>
#include <QVBoxLayout>

ColorPickerVC::ColorPickerVC(const ColorValue& selected, const QString& title, QWidget* parent)
    : platform::ViewController(parent) {
    setTitle(title);
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    dialog = new QColorDialog(selected.toQColor(), this);
    // Inside the screen, not a window of its own; Qt's widgets look the same on every desktop.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setOptions(QColorDialog::DontUseNativeDialog);
    v->addWidget(dialog, 1);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& c) { choose(c); });
    connect(dialog, &QDialog::rejected, this, [this] { cancel(); });
}

void ColorPickerVC::choose(const QColor& color) {
    // Brings a colour held in another model, such as HSV, to RGB, so the delegate gets red, green,
    // blue and alpha from 0 to 1.
    const QColor rgb = color.toRgb();
    if (delegate)
        delegate->colorPickerDidChooseColor(this, ColorValue::rgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()));
}

void ColorPickerVC::cancel() {
    if (delegate) delegate->colorPickerDidCancel(this);
}
