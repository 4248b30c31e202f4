/*
 * Builds the settings screen for a shared ReferenceCurve and writes accepted changes straight into
 * that object, followed by saveUserDefaults. viewDidLoad creates and connects the widgets;
 * viewWillAppear then copies the curve's state into them, with updateView arranging the rows for
 * the mode and updateUI showing file names and point counts. The tolerance is free text and goes
 * through an editing cycle tracked by currentTextField_. The host must set referenceCurve before
 * the screen appears, as the setting handlers do nothing without it.
 */
#include "meters/reference/ReferenceFileVC.h"

#include <cmath>
#include <optional>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "core/ui/NavController.h"
#include "generator/screen/GenControlMath.h"
#include "meters/reference/RefFileVC.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using platform::logf;

ReferenceFileVC::ReferenceFileVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle(platform::localized("Reference Curves"));
}

void ReferenceFileVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    doneButton = new QPushButton(platform::localized("Done"), this);
    infoButton = new QPushButton(platform::localized("Info"), this);
    bar->addWidget(doneButton);
    bar->addStretch(1);
    bar->addWidget(infoButton);
    outer->addLayout(bar);

    auto* grid = new QGridLayout;
    int row = 0;
    curveSelector = new QComboBox(this);
    // The item order is the meaning of curveMode: the index is stored as it stands, and updateView
    // and ReferenceCurve::passFailMode test the same numbers.
    curveSelector->addItems({platform::localized("Curve with Tolerance"), platform::localized("Upper and Lower Limits"),
                             platform::localized("Curve Only"), platform::localized("Target Curve")});
    grid->addWidget(new QLabel(platform::localized("Curve Mode"), this), row, 0);
    grid->addWidget(curveSelector, row++, 1, 1, 2);

    // A curve's row: its title, the button that picks its file, its point count.
    const auto addCurveRow = [&](const char* title, QLabel*& titleLabel, QPushButton*& button, QLabel*& points) {
        titleLabel = new QLabel(platform::localized(title), this);
        button = new QPushButton(this);
        points = new QLabel(this);
        grid->addWidget(titleLabel, row, 0);
        grid->addWidget(button, row, 1);
        grid->addWidget(points, row++, 2);
    };
    addCurveRow("Reference Curve", upperTitle, upperButton, upperPointsLabel);
    addCurveRow("Lower Reference Curve", lowerTitle, lowerButton, lowerPointsLabel);

    rangeLabel = new QLabel(platform::localized("Tolerance"), this);
    rangeField = new QLineEdit(this);
    grid->addWidget(rangeLabel, row, 0);
    grid->addWidget(rangeField, row++, 1);

    passFailLabel = new QLabel(platform::localized("Pass/Fail"), this);
    passFailSwitch = new QCheckBox(this);
    grid->addWidget(passFailLabel, row, 0);
    grid->addWidget(passFailSwitch, row++, 1);

    normalizeLabel = new QLabel(platform::localized("Normalize"), this);
    normalizeSwitch = new QCheckBox(this);
    grid->addWidget(normalizeLabel, row, 0);
    grid->addWidget(normalizeSwitch, row++, 1);

    grid->addWidget(new QLabel(platform::localized("Display Curves"), this), row, 0);
    displayCurvesSwitch = new QCheckBox(this);
    grid->addWidget(displayCurvesSwitch, row++, 1);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    outer->addStretch(1);

    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoPressed(); });
    // activated and clicked fire for user actions only, not for setCurrentIndex or setChecked, so
    // filling the widgets in viewWillAppear does not write settings back.
    connect(curveSelector, &QComboBox::activated, this, [this](int i) { curveSelectorChanged(i); });
    connect(normalizeSwitch, &QCheckBox::clicked, this, [this] { normalizeChanged(); });
    connect(passFailSwitch, &QCheckBox::clicked, this, [this] { passFailChanged(); });
    connect(displayCurvesSwitch, &QCheckBox::clicked, this, [this] { displayCurvesChanged(); });
    connect(upperButton, &QPushButton::clicked, this, [this] { upperButtonPressed(); });
    connect(lowerButton, &QPushButton::clicked, this, [this] { lowerButtonPressed(); });
    connect(rangeField, &QLineEdit::textEdited, this, [this] {
        if (currentTextField_ != rangeField) textFieldDidBeginEditing(rangeField);
    });
    connect(rangeField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(rangeField); });
    // Return emits returnPressed and then editingFinished, while losing focus can emit just the
    // latter. The check skips the event when nothing was typed since the last edit ended.
    connect(rangeField, &QLineEdit::editingFinished, this, [this] {
        if (currentTextField_ == rangeField) textFieldDidEndEditing(rangeField);
    });
}

void ReferenceFileVC::viewWillAppear(bool) {
    if (!referenceCurve) return;
    const ReferenceCurve& c = *referenceCurve;
    normalizeSwitch->setChecked(c.normalize != 0);
    if (doDisableNormalize) {
        normalizeSwitch->hide();
        normalizeLabel->hide();
    }
    passFailSwitch->setChecked(c.passFail);
    displayCurvesSwitch->setChecked(c.displayCurve);
    // A stored mode outside the list, say 7, selects nothing (-1).
    curveSelector->setCurrentIndex(c.curveMode >= 0 && c.curveMode < curveSelector->count() ? c.curveMode : -1);
    updateView();
    // The flag keeps the removal to one pass however often the screen appears. The higher index
    // goes first because removing 2 would move the last entry from 3 to 2 and leave removeItem(3)
    // nothing to remove.
    if (doDisableNormalize && !segmentsRemoved_) {
        segmentsRemoved_ = true;
        curveSelector->removeItem(3);
        curveSelector->removeItem(2);
    }
    updateUI();
}

void ReferenceFileVC::updateUI() {
    if (!referenceCurve || !upperButton) return;
    const ReferenceCurve& c = *referenceCurve;
    // The point count decides, not the name: after initForFileType a stored name can remain
    // although its file gave no point, and such a curve reads as None Selected.
    auto show = [](QPushButton* button, QLabel* count, int points, const QString& name) {
        if (points > 0) {
            button->setText(name);
            count->setText(QStringLiteral("%1 data points").arg(points));
        } else {
            button->setText(QStringLiteral("None Selected"));
            count->setText(QString());
        }
    };
    show(upperButton, upperPointsLabel, c.upperPointsApplied, c.refCurveUpperName);
    show(lowerButton, lowerPointsLabel, c.lowerPointsApplied, c.refCurveLowerName);
}

void ReferenceFileVC::updateView() {
    if (!referenceCurve || !rangeField) return;
    const ReferenceCurve& c = *referenceCurve;
    auto setShown = [](std::initializer_list<QWidget*> widgets, bool shown) {
        for (QWidget* w : widgets) w->setVisible(shown);
    };
    // Each of the modes 0 to 3 sets the visibility of the same seven widgets, so a switch leaves
    // nothing over from the former mode. Pass/fail is offered in modes 0 and 1 alone, the two that
    // passFailMode can accept. An unknown mode keeps the present layout.
    switch (c.curveMode) {
    case 0:
        setShown({lowerButton, lowerPointsLabel, lowerTitle}, false);
        setShown({rangeField, rangeLabel, passFailSwitch, passFailLabel}, true);
        upperTitle->setText(QStringLiteral("Reference Curve"));
        break;
    case 1:
        setShown({lowerButton, lowerPointsLabel, lowerTitle, passFailSwitch, passFailLabel}, true);
        setShown({rangeField, rangeLabel}, false);
        upperTitle->setText(QStringLiteral("Upper Reference Curve"));
        break;
    case 2:
    case 3:
        setShown({lowerButton, lowerPointsLabel, lowerTitle, rangeField, rangeLabel, passFailSwitch, passFailLabel},
                 false);
        upperTitle->setText(QStringLiteral("Reference Curve"));
        break;
    default:
        break;
    }
    // A rangeDb of 2.5 gives "+/-2.5 dB"; in impedance mode the number is rounded to a whole one
    // and padded to four places. processTextFields recognises formatted text by the leading +/-,
    // so a new prefix must be changed there too.
    rangeField->setText(impedanceMode ? QString::asprintf("+/-%4.0f \u03a9", double(c.rangeDb))
                                      : QString::asprintf("+/-%3.1f dB", double(c.rangeDb)));
}

void ReferenceFileVC::curveSelectorChanged(int segment) {
    if (!referenceCurve || segment < 0) return;
    referenceCurve->curveMode = segment;
    updateView();
    referenceCurve->saveUserDefaults();
}

void ReferenceFileVC::normalizeChanged() {
    if (!referenceCurve) return;
    referenceCurve->normalize = normalizeSwitch->isChecked() ? 1 : 0;
    referenceCurve->saveUserDefaults();
}

void ReferenceFileVC::passFailChanged() {
    if (!referenceCurve) return;
    referenceCurve->passFail = passFailSwitch->isChecked();
    referenceCurve->saveUserDefaults();
}

void ReferenceFileVC::displayCurvesChanged() {
    if (!referenceCurve) return;
    referenceCurve->displayCurve = displayCurvesSwitch->isChecked();
    referenceCurve->saveUserDefaults();
}

void ReferenceFileVC::textFieldDidBeginEditing(QLineEdit* field) { currentTextField_ = field; }

// Stores the value but leaves the text as typed; the editingFinished that follows Return ends the
// edit and reformats it.
bool ReferenceFileVC::textFieldShouldReturn(QLineEdit* field) {
    processTextFields(field);
    return true;
}

// The order matters: the value is taken from the text first, then updateView replaces that text
// with the formatted tolerance, so input that does not parse is overwritten by the previous value.
// Clearing currentTextField_ lets the next keystroke open a new edit.
void ReferenceFileVC::textFieldDidEndEditing(QLineEdit* field) {
    processTextFields(field);
    updateView();
    currentTextField_ = nullptr;
}

void ReferenceFileVC::processTextFields(QLineEdit* field) {
    if (field != rangeField || !referenceCurve) return;
    const QString text = field->text();
    if (text.size() >= 3) {
        logf("[theTextfield.text substringToIndex:2]=%s", qPrintable(text.left(3)));
        // Still the formatted value: nothing was typed.
        if (text.left(3) == QLatin1String("+/-")) return;
    }
    // Only a finite number counts; other text leaves the tolerance as it was.
    const std::optional<double> parsed = genctl::parseNumber(text);
    if (!parsed) return;
    // The finite test comes after the narrowing: 1e39 is a finite double but exceeds the float
    // range of about 3.4e38, so it is dropped and the old tolerance stays.
    float value = float(*parsed);
    if (!std::isfinite(value)) return;
    // Negative input such as -3 is stored as 0. In mode 0 that also stops pass/fail, as
    // passFailMode needs at least 0.1.
    if (value < 0.0f) value = 0.0f;
    if (value == 0.0f) logf("0!:%s", qPrintable(text));
    referenceCurve->rangeDb = value;
    referenceCurve->saveUserDefaults();
}

void ReferenceFileVC::openFileList(bool upper) {
    // The list shown before has closed by now.
    if (refFileVC && !refFileVC->presentingViewController()) refFileVC->deleteLater();
    // The list is a child of this screen, which owns it; refFileVC is a QPointer and goes null by
    // itself when the list is deleted. Both screens hold the same curve object, so there is no
    // copy to hand back.
    auto* list = new RefFileVC(this);
    list->hide();
    list->isUpper = upper ? 1 : 0;
    list->referenceCurve = referenceCurve;
    refFileVC = list;
    list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(list, true);
}

void ReferenceFileVC::upperButtonPressed() { openFileList(true); }
void ReferenceFileVC::lowerButtonPressed() { openFileList(false); }

void ReferenceFileVC::infoPressed() {
    auto* info = new CalInfo(QStringLiteral("referenceCurves"), QStringLiteral("Reference Curves"), this);
    info->deleteOnDismiss = true;
    info->hide();
    info->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void ReferenceFileVC::donePressed() {
    if (closing_) return;
    // closing_ stops a second press during the dismissal from posting the notification again. The
    // completion resets it so the same screen can be presented and closed once more; the QPointer
    // covers a screen destroyed before the completion runs.
    closing_ = true;
    platform::NotificationCenter::defaultCenter().post(kDismissedNotification);
    dismissViewController(true, [self = QPointer<ReferenceFileVC>(this)] {
        if (self) self->closing_ = false;
    });
}

unsigned ReferenceFileVC::supportedInterfaceOrientations() const {
    if (isIPad)
        return NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
               NavController::LandscapeRight;
    return NavController::LandscapeLeft | NavController::LandscapeRight;
}
