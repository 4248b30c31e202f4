// Drawing helpers: the level colour scale, aspect fitting, rounded boxes kept inside their
// rectangle, a centred title, the text slots' bounds and the colour codes of the graph views.
#include <cmath>
#include <limits>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/drawing/CgUtil.h"
#include "core/drawing/DrawingGeometry.h"
#include "core/drawing/OpenGLUtil.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"

namespace {

// A new QImage has undefined contents, so it is filled with transparent pixels. Any pixel with
// alpha above zero then counts as drawn, which paintedBounds relies on.
QImage blank(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The painted pixels' bounding box.
QRect paintedBounds(const QImage& img) {
    // Starts as a null rectangle, and uniting it with a pixel gives that pixel. An image with
    // nothing drawn therefore returns null, while faint antialiased edges still widen the box.
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0) r |= QRect(x, y, 1, 1);
    return r;
}

TEST(DrawingTest, ColourScaleIndexIsDefinedForEveryLevel) {
    const auto& hues = drawing::colorScaleHues();
    ASSERT_EQ(hues.size(), 20u);
    EXPECT_NEAR(hues.back(), 0.95f, 1e-6f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Levels outside the range are held at the ends 0 and 19, infinities included, and NaN gives
    // 0. With max equal to min there is no span to divide by: 50 on 50..50 gives 0, while 60 lies
    // above the top and gives 19.
    struct Row {
        float level, max, min;
        int index;
    } rows[] = {
        {100, 100, 0, 19}, {-5, 100, 0, 0},  {52, 100, 0, 10},  {1e30f, 1, 0, 19}, {50, 50, 50, 0},
        {nan, 100, 0, 0},  {60, 50, 50, 19}, {-inf, 100, 0, 0}, {inf, 100, 0, 19},
    };
    for (const Row& r : rows) EXPECT_EQ(drawing::colorScaleIndex(r.level, r.max, r.min), r.index) << r.level;
    // The hues are 0.05 apart: index 10 is 0.5 and index 19 is 0.95.
    EXPECT_NEAR(hues[10], 0.5f, 1e-5f);
    const QColor top = CgUtil::colorFromDbLevel(100, 100, 0).toQColor();
    EXPECT_NEAR(top.hsvHueF(), 0.95, 0.01);
}

TEST(DrawingTest, AspectFitFrames) {
    // The smaller of the two scale factors wins and the rest is split evenly. 200x100 in 100x100
    // scales by 0.5 to 100x50, leaving 50 in height, so y is 25. Small images are enlarged, and an
    // empty image or view gives an empty frame instead of a division by zero.
    struct Row {
        QSizeF image, view;
        QRectF frame;
    } rows[] = {
        {{200, 100}, {100, 100}, {0, 25, 100, 50}},
        {{100, 200}, {100, 100}, {25, 0, 50, 100}},
        {{100, 100}, {200, 200}, {0, 0, 200, 200}},
        {{0, 0}, {100, 100}, {}},
        {{100, 100}, {0, 50}, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(CgUtil::frameForImage(r.image, r.view), r.frame) << r.image.width();
    EXPECT_EQ(CgUtil::centerOfRect(QRectF(10, 20, 5, 7)), QPointF(12.5, 23.5));
}

TEST(DrawingTest, RoundedBoxesStayInsideTheirRectangle) {
    QImage img = blank(120, 80);
    {
        QPainter p(&img);
        CgUtil cg(&p, 120, 80);
        // The arguments are x, y, width, height, red, green, blue and corner radius. The
        // surrounding block ends the painter before the image is read.
        cg.drawFilledRoundedBoxXCG(10, 10, 60, 20, 1, 0, 0, 20);  // height = radius: nothing
    }
    EXPECT_TRUE(paintedBounds(img).isNull());
    // With radius 20 the corners would need 40 in both directions; the first box is 30 high and
    // the second 25 wide. Drawn at full size, such corners would reach past the box.
    for (QRect box : {QRect(10, 10, 60, 30), QRect(20, 15, 25, 50)}) {  // 1.5 radius high; narrower than 2 radii
        img = blank(120, 80);
        {
            QPainter p(&img);
            CgUtil cg(&p, 120, 80);
            cg.drawFilledRoundedBoxXCG(box.x(), box.y(), box.width(), box.height(), 1, 0, 0, 20);
        }
        const QRect painted = paintedBounds(img);
        EXPECT_FALSE(painted.isNull());
        EXPECT_TRUE(box.contains(painted))
            << painted.x() << "," << painted.y() << " " << painted.width() << "x" << painted.height();
        // The centre must be filled, so an outline alone would not pass.
        EXPECT_EQ(qRed(img.pixel(box.center())), 255);
    }
}

TEST(DrawingTest, TitleIsCentredAndColouredByLook) {
    highContrastMode = 0;
    EXPECT_EQ(CgUtil::titleColorForCode(0), ColorValue::blackColor());
    EXPECT_EQ(CgUtil::titleColorForCode(1), ColorValue::whiteColor());
    highContrastMode = 1;
    // The look swaps the colour of title code 0 from black to white. highContrastMode is global,
    // so it is put back to 0 for the tests that follow.
    EXPECT_EQ(CgUtil::titleColorForCode(0), ColorValue::whiteColor());
    EXPECT_EQ(CgUtil::textColorForCode(3), ColorValue::blackColor());
    highContrastMode = 0;

    QImage img = blank(600, 60);
    {
        QPainter p(&img);
        CgUtil cg(&p, 600, 60);
        cg.drawTitleCG(30, 600, 0, "Frequency Response of the Left Channel");
    }
    const QRect painted = paintedBounds(img);
    ASSERT_FALSE(painted.isNull());
    // The middle of a 600 wide view is 300. The tolerance allows for the uneven blank margins of
    // the first and last letters.
    EXPECT_NEAR(painted.center().x(), 300, 4);
}

TEST(DrawingTest, TextSlotsOutsideTheTableDrawNothing) {
    // Text slots are shared by the whole process, so leftovers from another test would spoil the
    // check for empty ones.
    OpenGLUtil::releaseGlobalOpenGLResources();
    QImage img = blank(600, 100);
    QPainter p(&img);
    OpenGLUtil::setTarget(&p, 100);
    OpenGLUtil::drawTextAtX(10, 50, -3, "12 dB", 14, 100u, true);
    // This is the largest 32-bit unsigned value, what -1 becomes when converted. It must be
    // refused as well as 100, the first index past the end.
    OpenGLUtil::drawTextAtX(10, 50, -3, "12 dB", 14, 4294967295u, true);
    OpenGLUtil::drawLongTextAtX(10, 50, 3, "a longer text", 14, -1, true);
    OpenGLUtil::drawLongTextAtX(10, 50, ColorValue::whiteColor(), "a longer text", 14, 100, true);
    for (int slot = 0; slot < OpenGLUtil::kTextSlots; ++slot) EXPECT_TRUE(OpenGLUtil::textTexture(slot).isNull());
    EXPECT_TRUE(paintedBounds(img).isNull());

    // Slot 99 is the last valid one, which shows that the bound is not one too strict.
    OpenGLUtil::drawTextAtX(10, 50, -3, "12 dB", 14, 99u, true);
    const auto& t = OpenGLUtil::textTexture(99);
    ASSERT_FALSE(t.isNull());
    EXPECT_EQ(t.quad.width(), OpenGLUtil::powerOfTwoThatHoldsString("12 dB", 14));
    EXPECT_FALSE(paintedBounds(img).isNull());
    OpenGLUtil::drawLongTextAtX(10, 50, 3, "", 14, 98, true);  // an empty long text is skipped
    EXPECT_TRUE(OpenGLUtil::textTexture(98).isNull());
    // The target is a plain pointer kept between calls, so it is cleared before the painter goes
    // out of scope.
    OpenGLUtil::setTarget(nullptr, 0);
    OpenGLUtil::releaseGlobalOpenGLResources();
    EXPECT_TRUE(OpenGLUtil::textTexture(99).isNull());
}

TEST(DrawingTest, ColourCodesAndBorders) {
    highContrastMode = 1;
    OpenGLUtil::setOpenGLColorTo(16);
    EXPECT_EQ(OpenGLUtil::currentColor(), ColorValue::rgb(0, 0, 0));
    OpenGLUtil::setOpenGLColorTo(7);
    EXPECT_EQ(OpenGLUtil::currentColor(), ColorValue::rgb(0.8, 0.8, 0.8));
    // An index outside the colour list gives red instead of reading past the list.
    OpenGLUtil::setGlColorToIndex(-1);
    EXPECT_EQ(OpenGLUtil::currentColor(), ColorValue::rgb(1, 0, 0));
    highContrastMode = 0;
    EXPECT_EQ(OpenGLUtil::colorForCode(16), ColorValue::rgb(0.9, 0.9, 0.9));
    EXPECT_EQ(OpenGLUtil::powerOfTwoThatHoldsString("", 14), 0.0f);

    // The toolbar runs along the bottom edge: view coordinates rise from it.
    QImage img = blank(200, 100);
    {
        QPainter p(&img);
        OpenGLUtil::setTarget(&p, 100);
        OpenGLUtil::drawGraphBordersHeight(100, 200);
        OpenGLUtil::setTarget(nullptr, 0);
    }
    // The image counts rows from the top and the view from the bottom: row 95 of 100 is about 5
    // above the lower edge, inside the toolbar.
    EXPECT_EQ(QColor(img.pixel(100, 95)), QColor(0, 0, 0));    // toolbar, dark look
    EXPECT_EQ(QColor(img.pixel(100, 5)), QColor(45, 47, 50));  // top border
    EXPECT_EQ(qAlpha(img.pixel(100, 35)), 0);                  // the plot area stays clear

    const QImage tex = OpenGLUtil::createGLTexture(blank(100, 33));
    // Each side grows to the next power of two on its own: 100 becomes 128 and 33 becomes 64.
    EXPECT_EQ(tex.size(), QSize(128, 64));
}

TEST(DrawingTest, ScreenshotScalesTheViewIntoTheGivenSize) {
    auto filled = [](QWidget* w, Qt::GlobalColor c) {
        // Without this a child widget does not paint its palette's window colour, and the blue
        // half would be missing.
        w->setAutoFillBackground(true);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, c);
        w->setPalette(pal);
    };
    QWidget view;
    view.resize(100, 50);
    filled(&view, Qt::red);
    auto* right = new QWidget(&view);
    right->setGeometry(50, 0, 50, 50);
    filled(right, Qt::blue);
    const QImage shot = GeneratorPanel::screenshotForView(&view, 50, 25);
    // On a high-density display the image has more pixels than its nominal size, so sizes are
    // divided and pixel positions multiplied by this ratio.
    const qreal s = shot.devicePixelRatio();
    EXPECT_EQ(shot.size() / s, QSize(50, 25));
    // The view is halved, so the colours meet at x = 25. Point 10 corresponds to 20 in the view,
    // on the red side, and 40 to 80, on the blue child.
    EXPECT_EQ(QColor(shot.pixel(int(10 * s), int(12 * s))), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(int(40 * s), int(12 * s))), QColor(Qt::blue));  // the child, scaled
    EXPECT_TRUE(GeneratorPanel::screenshotForView(nullptr, 50, 25).isNull());
}

}  // namespace
