/*
 * Shows a button for each editable plot colour, lets the user change colours through a picker, and
 * settles on leaving whether the changes stay. A button press goes to modColor, which remembers
 * the colour index and presents the picker. The picker answers through the delegate methods, and a
 * chosen colour goes straight into the palette that Colors shares with the program. The changed
 * flag then makes dismissSelf ask whether to reload, restore the defaults or store. Buttons carry
 * their index in a tag property, by which layout and repainting find them again.
 */
#include "settings/PlotColorPickerVC.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>

#include "core/hub/SharedState.h"
#include "core/ui/Colors.h"
#include "platform/ui/Appearance.h"
#include "core/ui/NavController.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "settings/info/InfoGeneralVC.h"

namespace {
// Offset between tag and colour index: colour 13 has tag 113, and methods that take a tag subtract
// this before asking Colors.
constexpr int kTagBase = 100;
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 20;
constexpr int kTop = 70;

QString helpText() {
    return QStringLiteral(
        "Plot Color\n\n"
        "Select a color by tapping its \"Set Plot\" button. The color picker opens and shows how the color will "
        "look in the current contrast mode.\n\n"
        "The modules that use custom colors read these colors: the main plot uses color 0, recalled plots the "
        "others. The modules that use them are the FFT, the spectrum, the transfer function and the amplitude "
        "sweep.\n\n"
        "Some white-based colors do not carry over to the plotting system and show as black. Avoid this by moving "
        "the picker's sliders slightly off their limits.");
}
}  // namespace

PlotColorPickerVC::PlotColorPickerVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Plot Colors");
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    bkgView = new QWidget(this);
    bkgView->setAutoFillBackground(true);
    doneButton = new QPushButton("Done", this);
    infoButton = new QPushButton("Info", this);
    connect(doneButton, &QPushButton::clicked, this, [this] { dismissSelf(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { saveColors(); });
}

void PlotColorPickerVC::viewDidLoad() {
    QPalette pal = bkgView->palette();
    pal.setColor(QPalette::Window, Colors::graphBackgroundColor().toQColor());
    bkgView->setPalette(pal);
    // Built once: the page appears again after every picker or help visit.
    const int n = Colors::numColors();
    // With a palette of 21 colours this makes buttons 0 to 19, which fill two columns of ten;
    // entry 20 gets none.
    for (int i = 0; i + 1 < n; ++i) createButtonForColorInd(i);
}

void PlotColorPickerVC::viewDidAppear(bool) { layoutButtons(); }

void PlotColorPickerVC::viewWillTransitionToSize(QSize) { layoutButtons(); }

// Ten steps share the height less 60 points, up to 70 points a step: a 660-point view gives 60,
// and 760 points or more give 70.
double PlotColorPickerVC::rowStep(double viewHeight) { return std::min(viewHeight - 60.0, 700.0) / 10.0; }

// The tag has to be set before the colour update, because updateColorForButtonTag searches by tag
// and does nothing when it finds no button. The button must also be a direct child of the page, or
// colorButtons would miss it.
void PlotColorPickerVC::createButtonForColorInd(int index) {
    platform::logf("ht=%f, inc=%f", double(height()), rowStep(height()));
    Colors::setColorInvertForContrastMode(false);
    auto* b = new QPushButton(this);
    b->setProperty("tag", index + kTagBase);
    b->setFlat(true);
    b->setText(platform::localized("Set Plot Color %d").replace("%d", QString::number(index)));
    QFont f = b->font();
    f.setBold(true);
    f.setPixelSize(14);  // "Set Plot Color 19" fits the 150-point column
    b->setFont(f);
    // Most styles leave a flat button's background unpainted, so the fill is switched on to make
    // the backing colour from the palette visible.
    b->setAutoFillBackground(true);
    connect(b, &QPushButton::clicked, this, [this, index] { modColor(index + kTagBase); });
    updateColorForButtonTag(index + kTagBase);
    // Qt keeps a child hidden when it is added to a parent that is already visible, hence the
    // explicit call.
    b->show();
    layoutButtons();
}

void PlotColorPickerVC::layoutButtons() {
    bkgView->setGeometry(rect());
    // The background spans the whole page, so it has to stay beneath its sibling buttons for them
    // to be seen and clicked.
    bkgView->lower();
    doneButton->adjustSize();
    infoButton->adjustSize();
    doneButton->move(5, 10);
    infoButton->move(width() - infoButton->width() - 5, 10);
    const double step = rowStep(height());
    for (QPushButton* b : colorButtons()) {
        const int i = b->property("tag").toInt() - kTagBase;
        // Indexes 0 to 9 go left, 10 to 19 right. Index 13 lands in row 3 at x 165; with a step of
        // 60 its y is 70 + 3 * 60 = 250.
        const int x = i < 10 ? 5 : 165;
        const int r = i < 10 ? i : i - 10;
        b->setGeometry(x, int(kTop + r * step), kButtonWidth, kButtonHeight);
    }
}

// The tag property separates the colour buttons from Done and Info, which are direct children too
// but carry no tag. The list is gathered afresh on each call, so there is no second list to keep
// in step.
QList<QPushButton*> PlotColorPickerVC::colorButtons() const {
    QList<QPushButton*> out;
    for (QPushButton* b : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->property("tag").isValid()) out.push_back(b);
    return out;
}

QPushButton* PlotColorPickerVC::buttonForTag(int tag) const {
    for (QPushButton* b : colorButtons())
        if (b->property("tag").toInt() == tag) return b;
    return nullptr;
}

void PlotColorPickerVC::updateColorForButtonTag(int tag) {
    QPushButton* b = buttonForTag(tag);
    if (!b) return;
    QPalette pal = b->palette();
    const QColor colour = Colors::colorForIndex(tag - kTagBase).toQColor();
    // The title is drawn in its plot colour: on the graph's background where it reads there,
    // else on black or white, whichever it reads on.
    QColor backing = Colors::graphBackgroundColor().toQColor();
    // Below 4.6 the graph background is given up for black or white, whichever contrasts more; a
    // tie goes to white.
    if (platform::contrastRatio(colour, backing) < 4.6)
        backing = platform::contrastRatio(colour, Qt::black) > platform::contrastRatio(colour, Qt::white)
                      ? QColor(Qt::black)
                      : QColor(Qt::white);
    pal.setColor(QPalette::ButtonText, colour);
    pal.setColor(QPalette::Button, backing);
    pal.setColor(QPalette::Window, backing);
    b->setPalette(pal);
}

void PlotColorPickerVC::updateAllButtons() {
    Colors::setColorInvertForContrastMode(false);
    for (QPushButton* b : colorButtons()) updateColorForButtonTag(b->property("tag").toInt());
}

void PlotColorPickerVC::modColor(int tag) {
    // Remembered for colorPickerDidChooseColor, whose arguments do not say which palette entry the
    // colour is for.
    currentColorIndex = tag - kTagBase;
    platform::logf("modColor %d", currentColorIndex);
    Colors::setColorInvertForContrastMode(false);
    auto* picker = new ColorPickerVC(Colors::colorForIndex(currentColorIndex), "Plot Color");
    picker->delegate = this;
    // The previous picker stack is freed here rather than in the delegate methods, which are
    // called on behalf of a picker that is still in use. The QPointer reads null if the stack has
    // already been deleted.
    if (pickerNav) pickerNav->deleteLater();
    pickerNav = new NavController(picker);
    pickerNav->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(pickerNav, true);
}

void PlotColorPickerVC::colorPickerDidChooseColor(ColorPickerVC*, const ColorValue& color) {
    platform::logf("set new color");
    // The palette is changed before the button is repainted, since the repaint reads the colour
    // back from Colors.
    Colors::replaceColorAtIndex(currentColorIndex, color);
    updateColorForButtonTag(currentColorIndex + kTagBase);
    changed = true;
    if (pickerNav) pickerNav->dismissViewController(true);
}

void PlotColorPickerVC::colorPickerDidCancel(ColorPickerVC*) {
    if (pickerNav) pickerNav->dismissViewController(true);
}

void PlotColorPickerVC::saveColors() {
    auto* info = new InfoGeneralVC(helpText(), QString());
    // No pointer to the help page is kept here, so it has to delete itself.
    info->deleteOnDismiss = true;
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void PlotColorPickerVC::dismissSelf() {
    if (!changed) {
        doDissmiss();
        return;
    }
    auto alert = platform::Alert::make("Save Changed Colors?",
                                       "These colors will replace the current plot colors. Press Default Colors to go "
                                       "back to original colors.");
    // The alert may outlast the page, so its actions hold a guarded pointer. Their palette work
    // needs no page and runs even if the page is gone.
    QPointer<PlotColorPickerVC> self(this);
    alert->addAction(platform::localized("Cancel Changes"), platform::AlertAction::Style::Cancel,
                     [self](platform::Alert&) {
                         // The edits are already in the shared palette, so dropping them takes a
                         // reload and not just closing the page.
                         Colors::retrieveColors();
                         if (self) self->doDissmiss();
                     });
    alert->addAction(platform::localized("Default Colors"), platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         platform::logf("defaults");
                         Colors::restoreDefaultColors();
                         if (!self) return;
                         self->updateAllButtons();
                         self->doDissmiss();
                     });
    alert->addAction(platform::localized("Save Changes"), platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         platform::logf("save");
                         Colors::storeColors();
                         if (self) self->doDissmiss();
                     });
    platform::Alert::present(alert);
}

void PlotColorPickerVC::doDissmiss() {
    // Reset so that a page its presenter keeps and shows again does not ask about changes already
    // settled.
    changed = false;
    dismissViewController(true);
    if (deleteOnDismiss) deleteLater();
}
