// The instrument's layout and what it renders, offscreen, at the tablet and phone sizes.
#include <algorithm>
#include <cmath>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "MeterFixture.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/MeterImageView.h"
#include "meters/spl/MeterImages.h"
#include "meters/spl/splMeterUtil.h"

TEST(MeterImagesTest, EveryPictureLoadsInBothSpellings) {
    EXPECT_TRUE(MeterImages::missingMeterImages().isEmpty())
        << MeterImages::missingMeterImages().join(",").toStdString();
    for (const char* name : {"switchleft.png", "switchLeft.png", "wrenchButton.png", "wrenchbutton.png"})
        EXPECT_TRUE(MeterImages::imageNamed(name)) << name;
    EXPECT_FALSE(MeterImages::imageNamed("noSuchPicture.png"));
}

using SplMeterLayoutTest = MeterFixture;

// The window area a widget of the instrument covers.
static QRect inHost(SplMeterViewController* m, QWidget* w) {
    return QRect(w->mapTo(m->parentWidget(), QPoint(0, 0)), w->size());
}

TEST_F(SplMeterLayoutTest, WrenchAndRangeLabelInsideTheWindow) {
    struct Case {
        int w, h;
        bool tablet;
    } cases[] = {{1024, 768, true}, {390, 844, false}, {768, 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto* m = show(c.w, c.h, c.tablet);
        const QRect window(0, 0, c.w, c.h);
        // On a tablet as large as the window holds at the panel's aspect, on a phone its width.
        const double W = c.tablet ? std::min(double(c.w), c.h * 390.0 / 844.0) : double(c.w);
        EXPECT_NEAR(m->meterViewWidth(), W, 0.01);
        EXPECT_TRUE(window.contains(inHost(m, m->infoButton()))) << inHost(m, m->infoButton()).top();
        EXPECT_TRUE(window.contains(inHost(m, m->rangeLabel())));
        EXPECT_TRUE(window.contains(inHost(m, m->weightingButton())));
        EXPECT_TRUE(window.contains(inHost(m, m->decayButton())));
        // The knob's centre at (0.69 W, 1.2 W) of the instrument.
        const QPointF k = m->knob()->frame().center();
        EXPECT_NEAR(k.x(), 0.69 * W, 0.01);
        EXPECT_NEAR(k.y(), 1.2 * W, 0.01);
        // The instrument is centred, whole, and its height follows the panel picture.
        EXPECT_NEAR(m->meterView()->x(), (c.w - W) / 2, 1.0);
        EXPECT_NEAR(m->meterViewHeight(), W * 844.0 / 390.0, 0.01);
        EXPECT_NEAR(m->meterView()->height(), std::min(double(c.h), W * 844.0 / 390.0), 1.0);
        meter.reset();
    }
}

// Centroid of the needle's red pixels between radii 45 and 90 of the pivot, as an angle.
static double renderedNeedleAngle(SplMeterViewController* m, bool* found) {
    QWidget* v = m->meterView();
    QImage img(v->size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    v->render(&p);
    p.end();
    const double W = m->meterViewWidth();
    const QPointF pivot(W / 2, 0.27 * m->meterViewHeight() + 0.25 * W);
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() < 200 || c.green() > 90 || c.blue() > 90) continue;
            const double dx = x + 0.5 - pivot.x(), dy = y + 0.5 - pivot.y();
            const double r = std::hypot(dx, dy);
            if (r < 45 || r > 90) continue;
            sx += dx;
            sy += dy;
            ++n;
        }
    *found = n > 20;
    return std::atan2(sx, -sy) * 180.0 / M_PI;
}

TEST_F(SplMeterLayoutTest, NeedleTurnsAboutItsPivot) {
    for (bool tablet : {true, false}) {
        SCOPED_TRACE(tablet ? "tablet 1024x768" : "phone 390x844");
        auto* m = tablet ? show(1024, 768, true) : show(390, 844, false);
        const float range = m->currentRange();
        struct Case {
            float level;
            double expected;
        } cases[] = {{range + 3.5f, 58.437}, {-999.9f, -55.817}, {range - 2.0f, 1.0}, {range, 17.830}};
        for (const auto& c : cases) {
            splMeterUtil::drawPointer(m->needle(), c.level, range);
            splMeterUtil::drawPointer(m->shadow(), c.level, range);
            bool found = false;
            const double a = renderedNeedleAngle(m, &found);
            ASSERT_TRUE(found) << c.level;
            EXPECT_NEAR(a, c.expected, 1.0) << c.level;
            // The tip, turned with the view, lies on the same side of the pivot.
            const QRectF f = m->needle()->frame();
            const QPointF tip = m->needle()->mapTurned(QPointF(f.center().x(), f.top()));
            EXPECT_NEAR(std::atan2(tip.x() - f.center().x(), f.center().y() - tip.y()) * 180 / M_PI, c.expected, 0.01);
        }
        meter.reset();
    }
}

TEST_F(SplMeterLayoutTest, LabelsShowTheLevelAndMaximum) {
    auto* m = show(1024, 768);
    m->updateLabels();
    EXPECT_EQ(m->dbLabel()->text(), "-999.9");
    EXPECT_EQ(m->maxLabel()->text(), "-999.9");
    // The figures sit on the dial at 0.335 of the height, left and right of the pivot.
    const double W = m->meterViewWidth(), H = m->meterViewHeight();
    EXPECT_NEAR(QRectF(m->maxLabel()->geometry()).center().x(), 0.4 * W, 1.0);
    EXPECT_NEAR(QRectF(m->dbLabel()->geometry()).center().x(), 0.68 * W, 1.0);
    EXPECT_NEAR(QRectF(m->dbLabel()->geometry()).center().y(), 0.335 * H, 1.0);
}

TEST_F(SplMeterLayoutTest, TheTwoFiguresFitTheirOwnBoxesAndTheMaximumIsCaptioned) {
    struct Case {
        int w, h;
        bool tablet;
        float max;
    } cases[] = {
        {1024, 768, true, 129.9f}, {1024, 768, true, -999.9f}, {420, 600, true, -999.9f}, {390, 844, false, 129.9f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " max " << c.max);
        auto* m = show(c.w, c.h, c.tablet);
        m->setMaxDb(c.max);
        m->updateLabels();
        QLabel* figures[] = {m->maxLabel(), m->dbLabel()};
        for (QLabel* l : figures)
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
        EXPECT_FALSE(m->maxLabel()->geometry().intersects(m->dbLabel()->geometry()));
        // Drawn side by side, the two texts stand at least a digit apart ("-999.9 -999.9").
        const auto textEdge = [](QLabel* l, bool right) {
            const qreal half = l->fontMetrics().horizontalAdvance(l->text()) / 2.0;
            return l->geometry().center().x() + (right ? half : -half);
        };
        EXPECT_GE(textEdge(m->dbLabel(), false) - textEdge(m->maxLabel(), true),
                  m->dbLabel()->fontMetrics().horizontalAdvance(QLatin1Char('0')))
            << m->maxLabel()->text().toStdString() << " " << m->dbLabel()->text().toStdString();
        // The caption says which figure is the maximum where the figure does not say it itself,
        // and sits clear of both figures.
        ASSERT_NE(m->maxCaption(), nullptr);
        EXPECT_EQ(m->maxCaption()->text(), "MAX");
        EXPECT_NE(m->maxCaption()->isVisibleTo(m->meterView()), m->maxLabel()->text().startsWith("MAX"))
            << m->maxLabel()->text().toStdString();
        for (QLabel* l : figures) EXPECT_FALSE(m->maxCaption()->geometry().intersects(l->geometry()));
        meter.reset();
    }
}

TEST_F(SplMeterLayoutTest, EachAppearanceReusesItsViews) {
    defaults().setInteger("rangeIndex", 3);
    auto* m = show(1024, 768);
    clock.advance(5.0);
    ASSERT_FLOAT_EQ(m->rangeKnobAngle(), 90.0f);
    const auto views = m->meterView()->findChildren<QWidget*>().size();
    MeterImageView* knob = m->knob();

    disappear();
    defaults().setInteger("rangeIndex", 5);
    appearAgain();
    EXPECT_EQ(m->meterView()->findChildren<QWidget*>().size(), views);
    EXPECT_EQ(m->knob(), knob);
    // The knob glides from where it stands to the stored detent, and no further.
    float highest = m->rangeKnobAngle();
    for (int i = 0; i < 100; ++i) {
        clock.advance(0.05);
        highest = std::max(highest, m->rangeKnobAngle());
    }
    EXPECT_FLOAT_EQ(m->rangeKnobAngle(), 150.0f);
    EXPECT_LE(highest, 150.0f);
    EXPECT_FLOAT_EQ(m->currentRange(), 90.0f);
}

TEST_F(SplMeterLayoutTest, SupportedOrientations) {
    auto* m = show(1024, 768, true);
    EXPECT_EQ(m->supportedInterfaceOrientations(), 30);
    isIPad = 0;
    EXPECT_EQ(m->supportedInterfaceOrientations(), 2);
}

TEST_F(SplMeterLayoutTest, LabelFormatsAndTheRangeLabelEveryEleventhUpdate) {
    auto* m = show(390, 844, false);
    m->assignGraphics(QSizeF(844, 390));  // a wide phone held sideways
    screenIsFourInch = 0;
    screenIsStandardIPhone = 0;
    screenIsPlusClass = 0;
    m->updateLabels();
    EXPECT_EQ(m->maxLabel()->text(), "MAX -999.9");
    EXPECT_EQ(m->dbLabel()->text(), "-999.9 dB");
    screenIsPlusClass = 1;
    m->updateLabels();
    EXPECT_EQ(m->dbLabel()->text(), "-999.9");
    screenIsPlusClass = 0;

    m->rangeLabel()->setText("unchanged");
    for (int i = 3; i <= 10; ++i) m->updateLabels();
    EXPECT_EQ(m->rangeLabel()->text(), "unchanged");
    m->updateLabels();  // the eleventh
    const QString expected = sharedGeneratorPanel ? sharedGeneratorPanel->inputSourceText() : QString();
    EXPECT_EQ(m->rangeLabel()->toolTip(), expected);
    EXPECT_NE(m->rangeLabel()->text(), "unchanged");
}
