// View styling: the appearance applied once per contrast value, the label colours of both
// looks (controls left alone), the queued restyle of a screen, borders and picker rows.
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/ui/Colors.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/UIMods.h"
#include "platform/ui/Appearance.h"
#include "platform/Defaults.h"
#include "platform/ui/ViewController.h"

namespace {

// Restyles small widget trees through GeneratorPanel and UIMods and checks the resulting palettes,
// fonts, layer styles or rendered pixels. Much of the state lies outside the objects under test:
// the stored contrast setting, highContrastMode, isIPad, the class palettes of QApplication and
// the sharedGeneratorPanel pointer, so the fixture sets known values before a test and puts them
// back after it. A look is chosen with setContrast and takes effect when fixAppearanceForOS7 runs.
// The restyle of a whole screen also needs useHub first and a turn of the event loop afterwards.
class StylingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The appearance sets class palettes for the whole process; put them back afterwards.
        for (const char* cls : kStyledClasses) saved_.push_back(QApplication::palette(cls));
        // The appearance is skipped when its contrast value was already applied, so without this
        // reset a test would depend on what ran before it and its counts could be zero.
        GeneratorPanel::resetAppearanceForTesting();
        highContrastMode = 0;
        isIPad = 1;
    }
    void TearDown() override {
        // Entry i of saved_ belongs to class i, because SetUp pushes the palettes in the order of
        // kStyledClasses. Reordering one side alone would give a class another's palette.
        for (size_t i = 0; i < saved_.size(); ++i) QApplication::setPalette(saved_[i], kStyledClasses[i]);
        GeneratorPanel::resetAppearanceForTesting();
        highContrastMode = 0;
        isIPad = 0;
        // panel_ dies with the fixture, so a pointer left behind would dangle in the next test.
        // The comparison keeps a hub set by someone else.
        if (sharedGeneratorPanel == &panel_) sharedGeneratorPanel = nullptr;
    }
    // Writes the stored setting and leaves highContrastMode as it is; the flag is expected to
    // follow at the next fixAppearanceForOS7.
    void setContrast(int v) { platform::Defaults::standard().setInteger("globalHighContrast", v); }
    // Opt-in, because a queued restyle depends on a hub being there and one test needs it absent.
    void useHub() { sharedGeneratorPanel = &panel_; }

    // A view with a label directly in it, a label inside a button and one inside a table.
    struct Screen {
        QWidget view;
        QLabel* direct;
        QLabel* inButton;
        QLabel* inTable;
        QPalette buttonLabelPalette;
        Screen() {
            view.resize(300, 200);
            direct = new QLabel("Level", &view);
            direct->setGeometry(10, 10, 200, 30);
            auto* button = new QPushButton(&view);
            button->setGeometry(10, 60, 120, 40);
            inButton = new QLabel("Go", button);
            auto* table = new QTableWidget(1, 1, &view);
            table->setGeometry(10, 110, 200, 80);
            inTable = new QLabel("Row");
            // The table takes ownership and becomes the label's parent, which is why the label was
            // made without one.
            table->setCellWidget(0, 0, inTable);
            view.grab();  // polished, so the palettes are the ones drawn
            // Taken last, after polishing, as the reference for "unchanged": a palette read
            // earlier could differ merely because the style had since touched it.
            buttonLabelPalette = inButton->palette();
        }
    };

    // Renders the widget with its children off screen, so nothing has to be shown. The point is in
    // image pixels, which match widget coordinates at a device pixel ratio of 1.
    static QRgb pixel(QWidget& w, const QPoint& at) { return w.grab().toImage().pixel(at); }
    static QRgb rgb(const ColorValue& c) { return c.toQColor().rgb(); }
    static QRgb rgb(Qt::GlobalColor c) { return QColor(c).rgb(); }

    static constexpr const char* kStyledClasses[] = {"QAbstractButton", "QTextEdit", "QPlainTextEdit"};
    std::vector<QPalette> saved_;
    TempDataDir dir;
    GeneratorPanel panel_;
};

TEST_F(StylingTest, AppearanceAppliedOncePerContrastValue) {
    // Made before the first call, so that it sees the settings that call makes.
    platform::RecordingAppearanceSink sink;
    setContrast(0);
    GeneratorPanel::fixAppearanceForOS7();
    // Same contrast as before, so this call must add nothing and the counts below stay at 1.
    GeneratorPanel::fixAppearanceForOS7();
    EXPECT_EQ(sink.count("segmentedControlTint"), 1);
    EXPECT_EQ(sink.count("buttonTitleColor"), 1);
    EXPECT_EQ(sink.count("navigationBarTint"), 1);
    EXPECT_EQ(sink.last("navigationBarTint").value<QColor>(), QColor(Qt::black));

    // A changed value makes the appearance run again, which takes the tint count from 1 to 2.
    setContrast(1);
    GeneratorPanel::fixAppearanceForOS7();
    EXPECT_EQ(highContrastMode.load(), 1);
    EXPECT_EQ(sink.count("segmentedControlTint"), 2);
    // The fractions are 49, 148 and 208 over 256, exact in binary. QColor compares 16-bit
    // channels, so a tint built from the bytes 49, 148 and 208 over 255 would not be equal.
    EXPECT_EQ(sink.last("segmentedControlTint").value<QColor>(), QColor::fromRgbF(0.19140625f, 0.578125f, 0.8125f));
    EXPECT_EQ(sink.last("navigationBarTint").value<QColor>(), Colors::ltColor().toQColor());
    EXPECT_EQ(sink.last("buttonTitleColor").value<QColor>(), QColor(29, 135, 224));
    EXPECT_EQ(platform::Appearance::shared().textViewBackgroundColor(), QColor(Qt::white));
}

TEST_F(StylingTest, LabelColoursOfBothLooksLeaveControlsAlone) {
    Screen s;
    UIMods::changeColorOfLabels(&s.view, 0);
    EXPECT_EQ(s.direct->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Compares the whole palette, so a change to another colour role of the button's label would
    // show as well.
    EXPECT_EQ(s.inButton->palette(), s.buttonLabelPalette);
    EXPECT_NE(s.inTable->palette().color(QPalette::Window), Colors::darkBkgColor().toQColor());
    // Rendered: the label's background is the dark grey.
    EXPECT_EQ(pixel(s.view, {200, 25}), rgb(Colors::darkBkgColor()));

    // The same screen is restyled, so this also checks that the second look replaces the colours
    // the first one left.
    UIMods::changeColorOfLabels(&s.view, 1);
    EXPECT_EQ(s.direct->palette().color(QPalette::WindowText), QColor(Qt::black));
    // The label covers x 10 to 209 and y 10 to 39, and "Level" is short and starts at the left, so
    // (200, 25) hits its background and no letter.
    EXPECT_EQ(pixel(s.view, {200, 25}), rgb(Qt::white));
    EXPECT_EQ(s.inButton->palette(), s.buttonLabelPalette);
}

TEST_F(StylingTest, QueuedRestyleRunsAfterTheCaller) {
    useHub();
    setContrast(0);
    auto* vc = new platform::ViewController;
    vc->resize(100, 100);
    auto* label = new QLabel("x", vc);
    auto* field = new QLineEdit(vc);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(vc);
    EXPECT_NE(label->palette().color(QPalette::WindowText), QColor(Qt::white));  // not yet: queued
    QCoreApplication::processEvents();
    // The label and the field keep Qt's default child geometry, 100 by 30 at the top left, so (90,
    // 90) shows the screen's own background.
    EXPECT_EQ(pixel(*vc, {90, 90}), rgb(Colors::darkBkgColor()));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_TRUE(field->inputMethodHints() & Qt::ImhNoPredictiveText);
    delete vc;
}

TEST_F(StylingTest, ScreenDeletedBeforeItsRestyleIsNotTouched) {
    // With a hub set the restyle really is queued, and it is still waiting when the screen is
    // deleted. It therefore has to find out when it runs whether its target still exists.
    useHub();
    auto* vc = new platform::ViewController;
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(vc);
    delete vc;
    QCoreApplication::processEvents();  // ASan reports any access to the deleted screen
    SUCCEED();
}

TEST_F(StylingTest, NoHubNoRestyle) {
    sharedGeneratorPanel = nullptr;
    platform::ViewController vc;
    auto* label = new QLabel("x", &vc);
    // Read from the label and not assumed, since the default text colour comes from the platform's
    // style.
    const QColor before = label->palette().color(QPalette::WindowText);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(&vc);
    // Gives a restyle that was queued in spite of the missing hub the chance to run and be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), before);
}

TEST_F(StylingTest, AllSubViewsDepthFirst) {
    QWidget view;
    // The list starts with the view itself, so a view without children gives one entry and not an
    // empty list.
    EXPECT_EQ(UIMods::allSubViews(&view), QList<QWidget*>{&view});
    auto* a = new QWidget(&view);
    auto* a1 = new QWidget(a);
    auto* b = new QWidget(&view);
    GeneratorPanel::borderizeView(&view, true);  // its layer is no subview
    // a1 comes before b because a's subtree is finished first; going level by level would give
    // view, a, b, a1.
    EXPECT_EQ(UIMods::allSubViews(&view), (QList<QWidget*>{&view, a, a1, b}));
}

TEST_F(StylingTest, BorderIsDrawnAboveTheContent) {
    QWidget view;
    view.resize(100, 60);
    auto* child = new QWidget(&view);
    child->setGeometry(view.rect());
    // A plain child widget does not paint its Window colour unless this is set, and the red would
    // be missing.
    child->setAutoFillBackground(true);
    QPalette pal = child->palette();
    pal.setColor(QPalette::Window, Qt::red);
    child->setPalette(pal);
    GeneratorPanel::borderizeView(&view, true);
    const auto s = platform::layerStyle(&view);
    EXPECT_EQ(s.borderWidth, 2.0);
    EXPECT_EQ(s.cornerRadius, 5.0);
    EXPECT_TRUE(s.masksToBounds);
    // The red child covers the whole view, so grey at the left edge means the border is painted
    // over the children. Half way down, the point is clear of the corners rounded by 5.
    EXPECT_EQ(pixel(view, {0, 30}), qRgb(128, 128, 128));
    EXPECT_EQ(pixel(view, {50, 30}), rgb(Qt::red));

    // A second border on the same view must replace the first: the width goes from 2 to 3 and the
    // colour to white.
    GeneratorPanel::setBorderOnView(&view, 3);
    EXPECT_EQ(platform::layerStyle(&view).borderColor, QColor(Qt::white));
    EXPECT_EQ(platform::layerStyle(&view).borderWidth, 3.0);
}

TEST_F(StylingTest, PickerRowFontBySize) {
    QWidget picker;
    picker.resize(320, 200);
    // Makes the title as long as the row number, so row 26 has 26 characters and the row picks the
    // length under test.
    auto title = [](QWidget*, int64_t row, int64_t) { return QString(int(row), QLatin1Char('x')); };
    // The caller owns the returned labels. Both are declared after picker and so are deleted
    // before it, which stays correct if picker is their parent.
    std::unique_ptr<QLabel> short26(GeneratorPanel::pickerViewForRow(&picker, 26, 0, title));
    std::unique_ptr<QLabel> long27(GeneratorPanel::pickerViewForRow(&picker, 27, 0, title));
    // The limit lies between these two lengths: 26 characters still get 18 points, 27 get 15.
    EXPECT_EQ(short26->font().pointSizeF(), 18);
    EXPECT_EQ(long27->font().pointSizeF(), 15);
    EXPECT_EQ(short26->geometry(), QRect(0, 0, 320, 44));
    EXPECT_EQ(short26->text().size(), 26);
}

TEST_F(StylingTest, FixLabelsShrinksToFit) {
    QWidget view;
    auto* label = new QLabel("A rather long label text", &view);
    QFont large = label->font();
    large.setPointSizeF(16);
    label->setFont(large);
    label->setGeometry(0, 0, 40, 20);
    const double base = label->font().pointSizeF();
    GeneratorPanel::fixLabels(&view);
    EXPECT_TRUE(platform::adjustsFontSizeToFitWidth(label));
    // The size is compared after a render, while the check above needs just the flag that
    // fixLabels sets.
    view.grab();
    EXPECT_LT(label->font().pointSizeF(), base);
}

// A wrapping text keeps its size and wraps; one long word shrinks to fit, a text far too wide
// stops at a size that still reads.
TEST_F(StylingTest, FitToWidthKeepsWrappedTextAtItsSizeAndNeverGoesBelowALegibleOne) {
    QWidget view;
    QFont base = view.font();
    base.setPointSizeF(13);
    // shrinks tells whether the size must fall below the starting 13 points; the lower limit of 9
    // is checked in either case.
    struct Case {
        const char* text;
        bool wrap;
        int width;
        bool shrinks;
    } cases[] = {
        {"Files the program writes are readable only by your user account (file permissions 0600).", true, 200, false},
        {"Incomprehensibilities", true, 60, true},
        {"A rather long label text that cannot wrap and is far too wide for its box", false, 40, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto* label = new QLabel(c.text, &view);
        label->setFont(base);
        label->setWordWrap(c.wrap);
        // The height of 200 leaves room for many lines, so it is the width that decides whether
        // the text fits.
        label->setGeometry(0, 0, c.width, 200);
        platform::setAdjustsFontSizeToFitWidth(label, true);
        view.grab();
        if (c.shrinks)
            EXPECT_LT(label->font().pointSizeF(), 13);
        else
            EXPECT_EQ(label->font().pointSizeF(), 13);
        // The last text has 73 characters for 40 pixels, about half a pixel for a character, so a
        // fit by width alone would end far below 9 points.
        EXPECT_GE(label->font().pointSizeF(), 9.0) << "shrunk out of reach";
    }
}

TEST_F(StylingTest, ShiftAnswersByIdiom) {
    platform::ViewController vc;
    isIPad = 1;
    EXPECT_FALSE(GeneratorPanel::shiftViewsFor(&vc, false, 100, 50));
    isIPad = 0;
    EXPECT_TRUE(GeneratorPanel::shiftViewsFor(&vc, true, 100, 50));
    EXPECT_FALSE(GeneratorPanel::unshiftViewsFor(&vc, true, 100, 50));
    // The shift and the unshift use the same 100 and 50, so they must cancel out and leave the
    // view where it began.
    EXPECT_EQ(vc.pos(), QPoint(0, 0));
}

}  // namespace

// The pixels of a rendered button: whether one is drawn in (near) the given colour, and whether
// any text is drawn at all (a pixel far from the button's face).
struct ButtonInk {
    bool hasColour = false;
    bool hasText = false;
};
// Samples the face near the left edge at mid-height, away from the centred text, then compares the
// inner pixels with it and with the given colour. The distance is the sum of the three channel
// differences, 0 to 765: a pixel off by 10 in each channel has 30 and still counts as the colour,
// which allows for smoothed letter edges.
static ButtonInk inkOf(QPushButton& b, const QColor& colour) {
    const QImage img = b.grab().toImage();
    const QRgb face = img.pixel(2, img.height() / 2 + 1);
    const auto dist = [](QRgb a, QRgb c) {
        return std::abs(qRed(a) - qRed(c)) + std::abs(qGreen(a) - qGreen(c)) + std::abs(qBlue(a) - qBlue(c));
    };
    ButtonInk ink;
    // Leaves out a margin of 4 pixels, so the button's frame is not taken for text.
    for (int y = 4; y < img.height() - 4; ++y)
        for (int x = 4; x < img.width() - 4; ++x) {
            const QRgb p = img.pixel(x, y);
            ink.hasColour |= dist(p, colour.rgb()) < 40;
            ink.hasText |= dist(p, face) > 40;
        }
    return ink;
}

TEST_F(StylingTest, ADisabledButtonIsDrawnDisabledInBothLooks) {
    for (int contrast : {0, 1}) {
        SCOPED_TRACE(contrast);
        setContrast(contrast);
        GeneratorPanel::fixAppearanceForOS7();
        // Read after the appearance was applied, so it is the text colour of the current look and
        // needs no separate value for the two contrasts.
        const QColor live = QApplication::palette("QAbstractButton").color(QPalette::Active, QPalette::ButtonText);
        // Same text and, below, the same size, so the enabled state is the one difference between
        // the two.
        QPushButton enabled("Calibration Report"), disabled("Calibration Report");
        disabled.setEnabled(false);
        for (QPushButton* b : {&enabled, &disabled}) b->resize(220, 44);
        const ButtonInk on = inkOf(enabled, live), off = inkOf(disabled, live);
        EXPECT_TRUE(on.hasColour);
        // Both halves are needed: a disabled button without text would also lack the live colour.
        EXPECT_TRUE(off.hasText);
        EXPECT_FALSE(off.hasColour);
        GeneratorPanel::resetAppearanceForTesting();
    }
}
