// The reference-curve settings screen: tolerance entry, what each curve mode shows, the
// normalisation switch off, and the curve buttons.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ReferenceFixture.h"
#include "meters/reference/RefFileVC.h"
#include "meters/reference/ReferenceFileVC.h"

namespace {

// Presents the settings screen on a new curve at each open. The curve takes its state from the
// stored settings, so a test that needs a stored file or switch has to write it before calling
// open.
class ReferenceFileVCTest : public ReferenceFixture {
protected:
    ReferenceFileVC* open(bool disableNormalize = false) {
        curve = std::make_shared<ReferenceCurve>();
        curve->initForFileType("SPL");
        host = std::make_unique<platform::ViewController>();
        host->resize(900, 600);
        vc = new ReferenceFileVC(host.get());
        vc->referenceCurve = curve;
        // Called before the view loads, so the first layout is already without the normalisation
        // controls.
        if (disableNormalize) vc->disableNormalize();
        host->loadViewIfNeeded();
        host->presentViewController(vc, false);
        return vc;
    }
    // QLineEdit's setText moves no focus, so the calls that begin and end an edit are made by
    // hand. The entry is read when the edit ends.
    void type(const QString& text) {
        vc->textFieldDidBeginEditing(vc->rangeField);
        vc->rangeField->setText(text);
        vc->textFieldDidEndEditing(vc->rangeField);
    }
    std::shared_ptr<ReferenceCurve> curve;
    std::unique_ptr<platform::ViewController> host;
    ReferenceFileVC* vc = nullptr;
};

TEST_F(ReferenceFileVCTest, ToleranceEntry) {
    open();
    struct Case {
        const char* text;
        float expected;  // the tolerance afterwards, starting from 1.5
    };
    // A leading number counts and text after it is ignored, so "4 dB" gives 4. A negative entry is
    // held at 0. Text that does not start with a number, and values that are not finite, leave the
    // tolerance as it was.
    for (const Case& c : {Case{"2.5", 2.5f}, Case{"-3", 0.0f}, Case{"+/-2.5 dB", 1.5f}, Case{"nan", 1.5f},
                          Case{"inf", 1.5f}, Case{"abc", 1.5f}, Case{"4 dB", 4.0f}}) {
        // Set back before each case, so 1.5 afterwards means the entry was refused and not that an
        // earlier result stayed.
        curve->rangeDb = 1.5f;
        type(c.text);
        EXPECT_FLOAT_EQ(curve->rangeDb, c.expected) << c.text;
        EXPECT_TRUE(std::isfinite(platform::Defaults::standard().floatForKey("SPLRefCurveRangeDb"))) << c.text;
    }
    type("2.5");
    EXPECT_EQ(vc->rangeField->text(), "+/-2.5 dB");
    EXPECT_FLOAT_EQ(platform::Defaults::standard().floatForKey("SPLRefCurveRangeDb"), 2.5f);
    // In this mode the field shows ohms without decimals, padded to four places: 12 becomes "  12"
    // after the sign. The value is set on the curve directly, so updateView has to be called to
    // show it.
    vc->impedanceMode = true;
    curve->rangeDb = 12.0f;
    vc->updateView();
    EXPECT_EQ(vc->rangeField->text(), QString::fromUtf8("+/-  12 \u03a9"));
}

TEST_F(ReferenceFileVCTest, WhatEachCurveModeShows) {
    open();
    struct Case {
        int mode;
        bool lower, range, passFail;
        const char* upperTitle;
    };
    // Mode 0 is one curve with a tolerance, so the range field shows and the lower controls do
    // not. Mode 1 is a pair of limits: the lower controls replace the range and the title names
    // the upper curve. Modes 2 and 3 hide all of these, pass/fail included.
    for (const Case& c :
         {Case{0, false, true, true, "Reference Curve"}, Case{1, true, false, true, "Upper Reference Curve"},
          Case{2, false, false, false, "Reference Curve"}, Case{3, false, false, false, "Reference Curve"}}) {
        vc->curveSelectorChanged(c.mode);
        EXPECT_EQ(platform::Defaults::standard().integerForKey("SPLRefCurveMode"), c.mode);
        for (QWidget* w : std::initializer_list<QWidget*>{vc->lowerButton, vc->lowerPointsLabel, vc->lowerTitle})
            EXPECT_EQ(!w->isHidden(), c.lower) << c.mode;
        EXPECT_EQ(!vc->rangeField->isHidden(), c.range) << c.mode;
        EXPECT_EQ(!vc->rangeLabel->isHidden(), c.range) << c.mode;
        EXPECT_EQ(!vc->passFailSwitch->isHidden(), c.passFail) << c.mode;
        EXPECT_EQ(!vc->passFailLabel->isHidden(), c.passFail) << c.mode;
        EXPECT_EQ(vc->upperTitle->text(), c.upperTitle) << c.mode;
    }
}

TEST_F(ReferenceFileVCTest, SwitchesButtonsAndNormalisationOff) {
    put("up.frd", curveText(20, 20000, 2));
    platform::Defaults::standard().setString("SPLRefCurveUpperName", "up.frd");
    // Normalisation is stored as on, and its switch must stay hidden all the same.
    platform::Defaults::standard().setInteger("SPLRefCurveNormalize", 1);
    open(true);
    EXPECT_TRUE(vc->normalizeSwitch->isHidden());
    EXPECT_TRUE(vc->normalizeLabel->isHidden());
    EXPECT_EQ(vc->curveSelector->count(), 2);
    EXPECT_EQ(vc->upperButton->text(), "up.frd");
    EXPECT_EQ(vc->upperPointsLabel->text(), QString("%1 data points").arg(curve->upperPointsApplied));
    EXPECT_EQ(vc->lowerButton->text(), "None Selected");
    EXPECT_EQ(vc->lowerPointsLabel->text(), "");

    vc->passFailSwitch->click();
    vc->displayCurvesSwitch->click();
    EXPECT_TRUE(platform::Defaults::standard().boolForKey("SPLRefCurvePassFail"));
    EXPECT_TRUE(platform::Defaults::standard().boolForKey("SPLRefCurveDisplay"));

    // Each curve button opens the file list of that curve on the same object.
    vc->lowerButtonPressed();
    ASSERT_TRUE(vc->refFileVC);
    EXPECT_EQ(vc->presentedViewController(), vc->refFileVC.data());
    EXPECT_EQ(vc->refFileVC->isUpper, 0);
    EXPECT_EQ(vc->refFileVC->referenceCurve, curve);
    // Closes the lower list before the upper one is asked for, so the next press presents a list
    // of its own.
    vc->refFileVC->calDoneButtonPressed();
    vc->upperButtonPressed();
    EXPECT_EQ(vc->refFileVC->isUpper, 1);
    // Clearing there shows on return.
    vc->refFileVC->defaultCal();
    vc->refFileVC->calDoneButtonPressed();
    EXPECT_EQ(vc->upperButton->text(), "None Selected");

    int dismissed = 0;
    platform::ObserverSet obs;
    obs.add(ReferenceFileVC::kDismissedNotification, [&](const platform::Notification&) { ++dismissed; });
    vc->donePressed();
    EXPECT_EQ(dismissed, 1);
    // Closing must also take the screen off its host, besides posting its one notice.
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
