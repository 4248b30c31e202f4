#pragma once
// The page on which the plot palette's colours are changed: one button per colour (but the
// last), each opening the colour picker; on leaving, the changes are saved, the defaults
// restored or the changes dropped.
#include <QList>
#include <QPointer>

#include "platform/ui/ViewController.h"
#include "settings/ColorPickerVC.h"

class NavController;
class QPushButton;
class QWidget;

class PlotColorPickerVC : public platform::ViewController, public ColorPickerVCDelegate {
    Q_OBJECT
public:
    explicit PlotColorPickerVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillTransitionToSize(QSize size) override;

    // The row step of the button columns on a view of that height.
    static double rowStep(double viewHeight);
    void createButtonForColorInd(int index);
    void updateColorForButtonTag(int tag);
    void updateAllButtons();
    void modColor(int tag);
    void saveColors();  // the help
    void dismissSelf();
    void doDissmiss();

    void colorPickerDidChooseColor(ColorPickerVC* picker, const ColorValue& color) override;
    void colorPickerDidCancel(ColorPickerVC* picker) override;

    // The colour buttons, by tag (index + 100).
    QPushButton* buttonForTag(int tag) const;
    QList<QPushButton*> colorButtons() const;

    int currentColorIndex = 0;
    bool changed = false;
    QWidget* bkgView = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* infoButton = nullptr;
    bool deleteOnDismiss = false;
    QPointer<NavController> pickerNav;

private:
    void layoutButtons();
};
