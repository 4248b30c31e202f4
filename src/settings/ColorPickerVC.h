#pragma once
// The colour picker of the plot-colour page: the desktop's colour dialog inside a screen, with a
// title and a selected colour; it reports a chosen colour or a cancel to its delegate.
#include <QColor>
#include <QString>

#include "core/ui/ColorValue.h"
#include "platform/ui/ViewController.h"

class QColorDialog;
class ColorPickerVC;

class ColorPickerVCDelegate {
public:
    virtual ~ColorPickerVCDelegate() = default;
    virtual void colorPickerDidChooseColor(ColorPickerVC* picker, const ColorValue& color) = 0;
    virtual void colorPickerDidCancel(ColorPickerVC* picker) = 0;
};

class ColorPickerVC : public platform::ViewController {
    Q_OBJECT
public:
    ColorPickerVC(const ColorValue& selected, const QString& title, QWidget* parent = nullptr);

    // What the user's OK and Cancel do.
    void choose(const QColor& color);
    void cancel();

    ColorPickerVCDelegate* delegate = nullptr;
    QColorDialog* dialog = nullptr;
};
