// The screen gallery: every screen the root meter leads to, opened by the clicks a user makes,
// drawn in both looks at the nominal window and at a small one. On the drawn pixels, every
// visible label and button has its text at least 4.5:1 against what is drawn behind it, and
// no two texts run into each other; in the window, text is drawn legible and every control is
// reached by scrolling where the window is too small. The pictures go to the gallery folder for a reviewer.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QStyle>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "settings/SettingsScreens.h"
#include "../hub/StartupFixture.h"
#include "support/sound/SteppedAudio.h"
#include "support/WaitFor.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/calibration/Calibrations.h"
#include "app/GeneratorPanelStartUp.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/MeterImageView.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "settings/GeneralViewController.h"
#include "storage/screens/SaveRecallViewController.h"
#include "link/accounts/UserRegistrationVC.h"
#include "generator/screen/GenViewController.h"

namespace {

// WCAG relative luminance and contrast ratio of two drawn colours.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What one text widget draws: the pixels its text changes, the colour drawn behind them and
// the strongest of the text's own colours.
struct Ink {
    QRect box;  // on the logical screen; empty when nothing of the text is drawn
    QRgb text = 0, background = 0;
    double ratio = 0.0;
};

// The drawn pixels with and without a text: what differs is the text.
Ink inkBetween(const QImage& with, const QImage& without, QPoint origin) {
    Ink ink;
    if (with.size() != without.size()) return ink;
    std::map<QRgb, int> behind;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                ++behind[without.pixel(x, y) | 0xff000000u];
            }
    if (x1 < 0) return ink;
    ink.box = QRect(QPoint(x0, y0), QPoint(x1, y1)).translated(origin);
    ink.background = std::max_element(behind.begin(), behind.end(), [](auto& a, auto& b) {
                         return a.second < b.second;
                     })->first;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                const double r = contrast(with.pixel(x, y), ink.background);
                if (r > ink.ratio) ink.ratio = r, ink.text = with.pixel(x, y);
            }
    return ink;
}

QString textOf(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}
void setTextOf(QWidget* w, const QString& t) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
}

// Draws the screen area with and without the widget's text: what differs is the text.
Ink inkOf(QWidget* canvas, QWidget* w) {
    Ink ink;
    const QRect area = QRect(w->mapTo(canvas, QPoint(0, 0)), w->size()).intersected(canvas->rect());
    if (area.isEmpty()) return ink;
    const QString text = textOf(w);
    const QImage with = canvas->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    setTextOf(w, QString());
    const QImage without = canvas->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    setTextOf(w, text);
    return inkBetween(with, without, area.topLeft());
}

// The same for a row of a table: its text drawn, then cleared.
Ink inkOf(QWidget* canvas, QTableWidget* table, QTableWidgetItem* item) {
    QWidget* vp = table->viewport();
    const QRect cell = table->visualItemRect(item).intersected(vp->rect());
    if (cell.isEmpty()) return {};
    const QRect area = QRect(vp->mapTo(canvas, cell.topLeft()), cell.size()).intersected(canvas->rect());
    // Only the text goes: drawn in no colour (an empty item would be drawn otherwise).
    const QVariant brush = item->data(Qt::ForegroundRole);
    const QImage with = canvas->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    item->setForeground(QBrush(Qt::transparent));
    const QImage without = canvas->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    item->setData(Qt::ForegroundRole, brush);
    return inkBetween(with, without, area.topLeft());
}

// The strongest contrast of an empty check box's or switch's drawn edge against what lies
// around it: the indicator drawn unchecked, its pixels held against the commonest pixel of a
// ring just outside it. 0 when it is not on the screen or something covers it.
double edgeContrast(QWidget* canvas, QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    const bool radio = qobject_cast<QRadioButton*>(b) != nullptr;
    const QRect inB = b->style()->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                 &opt, b);
    const QRect indicator(b->mapTo(canvas, inB.topLeft()), inB.size());
    const QRect around = indicator.adjusted(-3, -3, 3, 3).intersected(canvas->rect());
    if (indicator.isEmpty() || !canvas->rect().contains(indicator)) return 0.0;
    // Under another screen's part (a panel over it): not seen, not measured.
    QWidget* hit = canvas->childAt(indicator.center());
    if (!hit || (hit != b && !b->isAncestorOf(hit))) return 0.0;
    const bool was = b->isChecked();
    const bool blocked = b->blockSignals(true);
    b->setChecked(false);
    const QImage img = canvas->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
    b->setChecked(was);
    b->blockSignals(blocked);
    const QRect inner = indicator.translated(-around.topLeft());
    std::map<QRgb, int> ring;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!inner.adjusted(-1, -1, 1, 1).contains(x, y)) ++ring[img.pixel(x, y)];
    if (ring.empty()) return 0.0;
    const QRgb behind = std::max_element(ring.begin(), ring.end(), [](auto& a, auto& c) {
                            return a.second < c.second;
                        })->first;
    double best = 0.0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) best = std::max(best, contrast(img.pixel(x, y), behind));
    return best;
}

// The strongest contrast of a control's boundary (its outer two pixels, where a frame or its
// fill meets what is around it) against the commonest pixel of a ring just outside it. 0 when
// it is not whole on the screen or something covers it.
double boundaryContrast(QWidget* canvas, QWidget* w) {
    const QRect box(w->mapTo(canvas, QPoint(0, 0)), w->size());
    if (box.width() < 6 || box.height() < 6 || !canvas->rect().adjusted(3, 3, -3, -3).contains(box)) return 0.0;
    QWidget* hit = canvas->childAt(box.center());
    if (!hit || (hit != w && !w->isAncestorOf(hit))) return 0.0;
    const QRect around = box.adjusted(-3, -3, 3, 3);
    const QImage img = canvas->grab(around).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inner = box.translated(-around.topLeft());
    std::map<QRgb, int> ring;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!inner.contains(x, y)) ++ring[img.pixel(x, y)];
    const QRgb behind = std::max_element(ring.begin(), ring.end(), [](auto& a, auto& c) {
                            return a.second < c.second;
                        })->first;
    double best = 0.0;
    const QRect core = inner.adjusted(2, 2, -2, -2);
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (!core.contains(x, y)) best = std::max(best, contrast(img.pixel(x, y), behind));
    return best;
}

// The contrast of a scroll bar's handle (its middle) against its track (the commonest pixel of
// the groove beside the handle), as the bar draws itself. 0 when it shows no handle.
double handleContrast(QScrollBar* bar) {
    if (bar->maximum() <= bar->minimum() || !bar->isVisible() || !bar->isEnabled()) return 0.0;
    QStyleOptionSlider o;
    o.initFrom(bar);
    o.subControls = QStyle::SC_All;
    o.orientation = bar->orientation();
    if (o.orientation == Qt::Horizontal) o.state |= QStyle::State_Horizontal;
    o.minimum = bar->minimum();
    o.maximum = bar->maximum();
    o.sliderPosition = bar->sliderPosition();
    o.sliderValue = bar->value();
    o.singleStep = bar->singleStep();
    o.pageStep = bar->pageStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarSlider, bar);
    const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &o, QStyle::SC_ScrollBarGroove, bar);
    if (handle.width() < 4 || handle.height() < 4) return 0.0;
    const QImage img = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> track;
    for (int y = groove.top(); y <= groove.bottom(); ++y)
        for (int x = groove.left(); x <= groove.right(); ++x)
            if (!handle.contains(x, y) && img.rect().contains(x, y)) ++track[img.pixel(x, y)];
    if (track.empty()) return 0.0;
    const QRgb behind = std::max_element(track.begin(), track.end(), [](auto& a, auto& c) {
                            return a.second < c.second;
                        })->first;
    return contrast(img.pixel(handle.center()), behind);
}

// A delegate that draws one cell as it is, less its text.
class TextlessCell : public QStyledItemDelegate {
public:
    TextlessCell(QModelIndex cell, QObject* parent) : QStyledItemDelegate(parent), cell_(cell) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index == cell_) option->text.clear();
    }

private:
    QPersistentModelIndex cell_;
};

// Draws the table without the cell's text while `draw` runs.
template <class Draw>
QImage withoutTextOf(QTableView* table, const QModelIndex& index, Draw draw) {
    QAbstractItemDelegate* kept = table->itemDelegate();
    TextlessCell textless(index, nullptr);
    table->setItemDelegate(&textless);
    QImage image = draw();
    table->setItemDelegate(kept);
    return image;
}

// The same for a cell of a table shown through a model of its own.
Ink inkOf(QWidget* canvas, QTableView* table, const QModelIndex& index) {
    QWidget* vp = table->viewport();
    const QRect cell = table->visualRect(index).intersected(vp->rect());
    if (cell.isEmpty()) return {};
    const QRect area = QRect(vp->mapTo(canvas, cell.topLeft()), cell.size()).intersected(canvas->rect());
    auto grab = [&] { return canvas->grab(area).toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage with = grab();
    const QImage without = withoutTextOf(table, index, grab);
    return inkBetween(with, without, area.topLeft());
}

QString describe(QWidget* w) {
    return QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), textOf(w).left(40));
}

class ScreenGallery : public StartupFixture {
public:
    // The pictures go with the test's own data folder, or where QUORVEX_GALLERY_DIR says, to be
    // looked at after the run.
    QString galleryFolder() const {
        const QString kept = qEnvironmentVariable("QUORVEX_GALLERY_DIR");
        const QString folder = kept.isEmpty() ? dir.file("gallery") : kept;
        QDir().mkpath(folder);
        return folder;
    }
    void SetUp() override {
        StartupFixture::SetUp();
        platform::setLogEcho(false);
        device = useSteppedVirtualDevice();
    }
    void TearDown() override {
        closeWindow();
        StartupFixture::TearDown();
    }

    // A start-up as the program makes it, in the given look, with its window at w x h.
    void start(int look, QSize size) {
        closeWindow();
        resetProcess();
        GeneratorPanel::setAppDefaults();
        platform::Defaults::standard().setInteger("globalHighContrast", look);
        GeneratorPanel::resetAppearanceForTesting();
        GeneratorPanelStartUp::initAppDelegateCommonCode();
        registerSettingsScreens();
        window = std::make_unique<platform::Window>();
        meter = new SplMeterViewController;
        window->setRootViewController(meter);
        window->resize(size);
        window->show();
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
        settle();
    }
    void closeWindow() {
        if (!window) return;
        meter->dismissViewController(false);
        window.reset();  // the logical screen owns the meter
        meter = nullptr;
        resetProcess();
    }
    // Queued restyles and deferred opens run; the display timers tick once.
    void settle() {
        drainMainQueue();
        clock.advance(0.25);
        drainMainQueue();
        QCoreApplication::processEvents();
    }

    // --- a user's clicks ---
    void wrench(const QString& action) {
        const size_t before = alerts.alerts.size();
        meter->infoButton()->click();
        ASSERT_GT(alerts.alerts.size(), before);
        ASSERT_TRUE(alerts.last()->tap(action)) << action.toStdString();
        settle();
    }
    platform::ViewController* front() const {
        platform::ViewController* top = window->topViewController();
        if (auto* nav = qobject_cast<platform::NavigationController*>(top))
            if (nav->topViewController() && !nav->topViewController()->presentedViewController()) return nav;
        return top;
    }
    // The latest alert's action, as a tap would run it.
    void tap(const QString& action) {
        ASSERT_TRUE(alerts.last()) << action.toStdString();
        ASSERT_TRUE(alerts.last()->tap(action)) << action.toStdString() << " in " << alerts.last()->title.toStdString();
        settle();
    }
    // A row of the settings menu (or of any front table), clicked where it is drawn.
    void row(int n) {
        auto* table = front()->findChild<QTableWidget*>();
        ASSERT_TRUE(table);
        const QRect r = table->visualRect(table->model()->index(n, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, r.center());
        settle();
    }
    // The visible button with that text on the front screen, clicked.
    void click(const QString& text) {
        QWidget* top = front();
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->text() == text && b->isVisible()) {
                ASSERT_TRUE(b->isEnabled()) << text.toStdString();
                QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                settle();
                return;
            }
        FAIL() << "no button \"" << text.toStdString() << "\" on " << top->metaObject()->className();
    }

    // Draws the front screen: its picture to the gallery, its texts checked.
    void look(const QString& name, int lookIndex, QSize size) {
        QWidget* canvas = window->screenArea();
        QWidget* top = front();
        SCOPED_TRACE(name.toStdString());
        const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                 .arg(galleryFolder(), lookIndex ? "light" : "dark")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(name);
        window->snapshot(file);
        struct Drawn {
            QWidget* w;
            Ink ink;
        };
        std::vector<Drawn> drawn;
        std::vector<QWidget*> texts;
        for (auto* l : top->findChildren<QLabel*>()) texts.push_back(l);
        for (auto* b : top->findChildren<QAbstractButton*>()) texts.push_back(b);
        for (QWidget* w : texts) {
            if (textOf(w).trimmed().isEmpty() || !w->isVisibleTo(canvas) || w->size().isEmpty()) continue;
            const Ink ink = inkOf(canvas, w);
            if (ink.box.isEmpty()) {
                // Not drawn at all: covered by another widget, or drawn in its background's colour.
                QPoint at = w->rect().center();
                if (auto* l = qobject_cast<QLabel*>(w))
                    at = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                             l->fontMetrics().size(0, l->text()).boundedTo(l->contentsRect().size()),
                                             l->contentsRect())
                             .center();
                QWidget* hit = canvas->childAt(w->mapTo(canvas, at));
                EXPECT_FALSE(w->isEnabled() && hit && (hit == w || w->isAncestorOf(hit)))
                    << describe(w).toStdString() << " draws nothing visible in " << file.toStdString();
                continue;
            }
            drawn.push_back({w, ink});
            // A control that cannot be used is drawn faded on purpose.
            if (!w->isEnabled()) continue;
            EXPECT_GE(ink.ratio, 4.5) << describe(w).toStdString() << " text " << std::hex << ink.text << " on "
                                      << ink.background << std::dec << " in " << file.toStdString();
        }
        for (auto* table : top->findChildren<QTableWidget*>()) {
            if (!table->isVisibleTo(canvas)) continue;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c) {
                    QTableWidgetItem* item = table->item(r, c);
                    if (!item || item->text().trimmed().isEmpty()) continue;
                    const Ink ink = inkOf(canvas, table, item);
                    if (ink.box.isEmpty()) continue;
                    EXPECT_GE(ink.ratio, 4.5)
                        << "row \"" << item->text().toStdString() << "\" text " << std::hex << ink.text << " on "
                        << ink.background << std::dec << " in " << file.toStdString();
                }
        }
        // Every empty check box and switch shows where it is.
        for (auto* b : top->findChildren<QAbstractButton*>()) {
            if (!qobject_cast<QCheckBox*>(b) && !qobject_cast<QRadioButton*>(b)) continue;
            if (!b->isVisibleTo(canvas) || !b->isEnabled() || b->size().isEmpty()) continue;
            const double edge = edgeContrast(canvas, b);
            if (edge == 0.0) continue;  // scrolled out of the window or covered
            EXPECT_GE(edge, 3.0) << describe(b).toStdString() << " edge in " << file.toStdString();
        }
        // Every button, text field and picture-drawn switch shows where it lies.
        for (auto* w : top->findChildren<QWidget*>()) {
            auto* push = qobject_cast<QPushButton*>(w);
            const bool control = (push && !push->isFlat()) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<MeterButton*>(w);
            if (!control || !w->isVisibleTo(canvas) || !w->isEnabled()) continue;
            if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
            const double edge = boundaryContrast(canvas, w);
            if (edge == 0.0) continue;
            EXPECT_GE(edge, 3.0) << describe(w).toStdString() << " boundary in " << file.toStdString();
        }
        // Every scroll bar's handle, the window's own and a page's, stands out from its track.
        for (auto* bar : window->findChildren<QScrollBar*>()) {
            const double handle = handleContrast(bar);
            if (handle == 0.0) continue;
            ++scrollBarsSeen;
            EXPECT_GE(handle, 3.0) << describe(bar).toStdString() << " handle in " << file.toStdString();
        }
        for (auto* table : top->findChildren<QTableView*>()) {
            if (qobject_cast<QTableWidget*>(table) || !table->isVisibleTo(canvas) || !table->model()) continue;
            QAbstractItemModel* model = table->model();
            const int first = std::max(0, table->rowAt(0));
            const int last = table->rowAt(table->viewport()->height() - 1);
            for (int r = first; r < model->rowCount() && (last < 0 || r <= last); ++r)
                for (int c = 0; c < model->columnCount(); ++c) {
                    const QModelIndex index = model->index(r, c);
                    const QString text = index.data().toString();
                    if (text.trimmed().isEmpty()) continue;
                    const Ink ink = inkOf(canvas, table, index);
                    if (ink.box.isEmpty()) continue;
                    EXPECT_GE(ink.ratio, 4.5) << "row \"" << text.toStdString() << "\" text " << std::hex << ink.text
                                              << " on " << ink.background << std::dec << " in " << file.toStdString();
                }
        }
        reachable(file);
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                if (drawn[i].w->isAncestorOf(drawn[j].w) || drawn[j].w->isAncestorOf(drawn[i].w)) continue;
                EXPECT_FALSE(drawn[i].ink.box.intersects(drawn[j].ink.box))
                    << describe(drawn[i].w).toStdString() << " and " << describe(drawn[j].w).toStdString() << " in "
                    << file.toStdString();
            }
        ++looked;
    }
    // In the window as it is: every text of a presented screen drawn at a legible size (a text
    // set smaller at its own), and every control that is in sight on its page brought into
    // the window by scrolling and hit there by a click.
    void reachable(const QString& file) {
        platform::ViewController* top = window->topViewController();
        if (top == meter) return;
        QGraphicsView* view = window->findChild<QGraphicsView*>();
        const QRect seen(view->viewport()->mapTo(window.get(), QPoint(0, 0)), view->viewport()->size());
        for (auto* w : top->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(top) || w->size().isEmpty() || w->visibleRegion().isEmpty()) continue;
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w);
            if (!textOf(w).trimmed().isEmpty()) {
                const double pt = platform::textPointSize(w);
                EXPECT_GE(pt * window->scale(), std::min(pt, platform::kLegiblePointSize) - 0.01)
                    << describe(w).toStdString() << " drawn at " << pt * window->scale() << " pt in "
                    << file.toStdString();
            }
            if (!control || !w->isEnabled()) continue;
            window->showOnScreen(w);
            const QRectF r = window->mapToWindow(w, w->rect());
            EXPECT_TRUE(seen.contains(r.center().toPoint()))
                << describe(w).toStdString() << " out of reach in " << file.toStdString();
            QWidget* hit = window->widgetAt(r.center());
            // Under a panel laid over it (the generator's): covered, not out of reach.
            if (hit && hit != w && !w->isAncestorOf(hit) && !hit->isAncestorOf(w)) continue;
            EXPECT_TRUE(hit == w || w->isAncestorOf(hit))
                << describe(w).toStdString() << " hit " << (hit ? describe(hit).toStdString() : "nothing") << " in "
                << file.toStdString();
        }
    }

    // Save / Recall with a record stored through it, as typed: the screen stays in front.
    void storeRecord(const QString& name) {
        wrench("Save / Recall");
        auto* sr = qobject_cast<SaveRecallViewController*>(front());
        ASSERT_TRUE(sr);
        if (sr->table->model()->rowCount() > 0) return;
        sr->descriptionField->setFocus();
        QTest::keyClicks(sr->descriptionField, name);
        QTest::keyClick(sr->descriptionField, Qt::Key_Return);
        settle();
        tap("Store File");
        ASSERT_TRUE(waitFor([&] {
            settle();
            return sr->table->model()->rowCount() == 1;
        }));
    }

    // Back to the meter alone, by Esc (each screen's own Done) as a user goes back.
    void home() {
        for (int i = 0; i < 10 && window->topViewController() != meter; ++i) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            settle();
        }
        ASSERT_EQ(window->topViewController(), meter) << window->topViewController()->metaObject()->className();
    }

    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<platform::Window> window;
    SplMeterViewController* meter = nullptr;
    int looked = 0;
    int scrollBarsSeen = 0;
};

struct Screen {
    const char* name;
    // Opens the screen from the meter alone.
    std::function<void(ScreenGallery&)> open;
};

TEST_F(ScreenGallery, EveryScreenIsReadableInBothLooksAtBothWindowSizes) {
    const std::vector<Screen> screens = {
        {"meter", [](ScreenGallery&) {}},
        {"information", [](ScreenGallery& g) { g.wrench("Information"); }},
        {"information-prosetup",
         [](ScreenGallery& g) { g.wrench("Information"), g.click("Professional Meter Setup"); }},
        {"information-modules", [](ScreenGallery& g) { g.wrench("Information"), g.click("Modules"); }},
        {"information-datafiles", [](ScreenGallery& g) { g.wrench("Information"), g.click("Data Files"); }},
        {"information-polarity", [](ScreenGallery& g) { g.wrench("Information"), g.click("Speaker Polarity"); }},
        {"settings", [](ScreenGallery& g) { g.wrench("Settings"); }},
        {"general", [](ScreenGallery& g) { g.wrench("Settings"), g.row(0); }},
        {"general-audio", [](ScreenGallery& g) { g.wrench("Settings"), g.row(0), g.click("Audio Settings"); }},
        {"general-plotcolors", [](ScreenGallery& g) { g.wrench("Settings"), g.row(0), g.click("Plot Colors"); }},
        {"general-project",
         [](ScreenGallery& g) { g.wrench("Settings"), g.row(0), g.click("Project and Company Details"); }},
        {"support", [](ScreenGallery& g) { g.wrench("Settings"), g.row(1); }},
        {"support-consulting", [](ScreenGallery& g) { g.wrench("Settings"), g.row(1), g.click("Consulting"); }},
        {"microphone-setup", [](ScreenGallery& g) { g.wrench("Settings"), g.row(2); }},
        {"line-input", [](ScreenGallery& g) { g.wrench("Settings"), g.row(3); }},
        {"line-output", [](ScreenGallery& g) { g.wrench("Settings"), g.row(4); }},
        {"reference-curves", [](ScreenGallery& g) { g.wrench("Settings"), g.row(6); }},
        {"room-types", [](ScreenGallery& g) { g.wrench("Settings"), g.row(7); }},
        {"documents", [](ScreenGallery& g) { g.wrench("Settings"), g.row(8); }},
        {"traffic-light", [](ScreenGallery& g) { g.wrench("Traffic Light"); }},
        {"traffic-light-settings", [](ScreenGallery& g) { g.wrench("Traffic Light"), g.click("Settings"); }},
        {"remote-logging", [](ScreenGallery& g) { g.wrench("Traffic Light"), g.click("Remote Logging"); }},
        {"generator", [](ScreenGallery& g) { g.wrench("Generator"); }},
        {"generator-help", [](ScreenGallery& g) { g.wrench("Generator"), g.click("Help"); }},
        {"generator-panel", [](ScreenGallery& g) { g.wrench("Generator"), g.click("Panel"); }},
        {"line-level", [](ScreenGallery& g) { g.wrench("Line Level Meter"); }},
        {"line-level-settings", [](ScreenGallery& g) { g.wrench("Line Level Meter"), g.click("Settings"); }},
        {"save-recall", [](ScreenGallery& g) { g.storeRecord("Hall"); }},
        {"auto-save-options",
         [](ScreenGallery& g) { g.wrench("Save / Recall"), g.click("Menu"), g.tap("Auto-Save Options"); }},
        {"import", [](ScreenGallery& g) { g.wrench("Save / Recall"), g.click("Import"); }},
    };
    for (int lookIndex : {0, 1})
        for (QSize size : {QSize(1024, 768), QSize(420, 600)}) {
            start(lookIndex, size);
            for (const auto& s : screens) {
                s.open(*this);
                if (HasFatalFailure()) return;
                look(QString::fromLatin1(s.name), lookIndex, size);
                home();
            }
        }
    EXPECT_EQ(looked, int(screens.size()) * 4);
    EXPECT_GT(scrollBarsSeen, 0) << "no scroll bar's handle was measured";
}

// The window's title names the page in front, after a push and after Back.
TEST_F(ScreenGallery, TheWindowTitleFollowsThePageThroughPushAndBack) {
    start(0, QSize(1024, 768));
    wrench("Settings");
    EXPECT_EQ(window->windowTitle(), "Quorvex — Settings");
    row(8);
    auto* nav = qobject_cast<platform::NavigationController*>(window->topViewController());
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    const QString page = nav->topViewController()->title();
    ASSERT_FALSE(page.isEmpty());
    EXPECT_EQ(window->windowTitle(), "Quorvex — " + page);
    QTest::mouseClick(nav->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(window->windowTitle(), "Quorvex — Settings");
}

// Esc closes a screen as its Done does: the meter gets the audio back and opens the screen
// again on the next ask.
TEST_F(ScreenGallery, EscClosesAScreenAsItsDoneDoes) {
    start(0, QSize(1024, 768));
    for (const char* action : {"Traffic Light", "Line Level Meter"}) {
        SCOPED_TRACE(action);
        for (int round = 0; round < 2; ++round) {
            wrench(action);
            ASSERT_NE(window->topViewController(), meter) << "round " << round;
            EXPECT_EQ(meter->unitIsRunning(), 0);
            QTest::keyClick(window.get(), Qt::Key_Escape);
            settle();
            EXPECT_EQ(window->topViewController(), meter);
            EXPECT_EQ(meter->unitIsRunning(), 1);
        }
    }
}

// The meter's switches, wrench and range knob take the keyboard focus and show it: Tab
// reaches them, the ring is drawn, Space presses a switch and the arrows turn the knob.
TEST_F(ScreenGallery, TheMetersControlsTakeTheFocusAndShowIt) {
    start(0, QSize(1024, 768));
    QWidget* canvas = window->screenArea();
    // What Tab visits: the focus chain's widgets that take the focus by Tab.
    std::vector<QWidget*> reached;
    QWidget* w = meter;
    do {
        w = w->nextInFocusChain();
        if (meter->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(meter) && w->isEnabled())
            reached.push_back(w);
    } while (w != meter && reached.size() < 50);
    for (QWidget* control : std::initializer_list<QWidget*>{meter->weightingButton(), meter->decayButton(),
                                                            meter->infoButton(), meter->knob()}) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_NE(std::find(reached.begin(), reached.end(), control), reached.end()) << "Tab never reaches it";
        // Focused, it is drawn otherwise than without the focus.
        control->clearFocus();
        const QRect area(control->mapTo(canvas, QPoint(0, 0)), control->size());
        const QImage plain = canvas->grab(area).toImage();
        control->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_NE(canvas->grab(area).toImage(), plain) << "no focus is shown";
    }
    meter->weightingButton()->setFocus(Qt::TabFocusReason);
    const int weighting = weightingFilterIndex.load();
    QTest::keyClick(meter->weightingButton(), Qt::Key_Space);
    EXPECT_NE(weightingFilterIndex.load(), weighting);
    meter->knob()->setFocus(Qt::TabFocusReason);
    const int detent = meter->rangeKnobIndex();
    QTest::keyClick(meter->knob(), detent > 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(meter->rangeKnobIndex(), detent > 0 ? detent - 1 : detent + 1);
}

// A button or text field that Tab reaches shows it in both looks: the frame drawn where its
// edge is changes the control by 3:1 or more, and the control's edge stays at 3:1.
TEST_F(ScreenGallery, ATabbedButtonOrFieldShowsItsFocusInBothLooks) {
    for (int lookIndex : {0, 1}) {
        SCOPED_TRACE(lookIndex ? "light" : "dark");
        start(lookIndex, QSize(1024, 768));
        wrench("Generator");
        QWidget* top = front();
        QWidget* canvas = window->screenArea();
        QWidget* field = nullptr;
        QWidget* button = nullptr;
        for (auto* b : top->findChildren<QPushButton*>())
            if (b->text() == "100 Hz" && b->isVisible()) button = b;
        for (auto* f : top->findChildren<QLineEdit*>())
            if (f->isVisible() && f->isEnabled() && !qobject_cast<QAbstractSpinBox*>(f->parentWidget())) field = f;
        ASSERT_TRUE(button && field);
        for (QWidget* control : {button, field}) {
            SCOPED_TRACE(describe(control).toStdString());
            const QRect area(control->mapTo(canvas, QPoint(0, 0)), control->size());
            top->setFocus();
            QCoreApplication::processEvents();
            const QImage plain = canvas->grab(area).toImage();
            // Tab from the control before it, as a user goes.
            QWidget* view = window->findChild<QGraphicsView*>();
            for (int i = 0; i < 60 && canvas->focusWidget() != control; ++i) {
                QTest::keyClick(view, Qt::Key_Tab);
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(canvas->focusWidget(), control) << "Tab never reaches it";
            const QImage focused = canvas->grab(area).toImage();
            // Seen: somewhere the focus changes a pixel by 3:1 or more.
            double change = 0.0;
            for (int y = 0; y < std::min(plain.height(), focused.height()); ++y)
                for (int x = 0; x < std::min(plain.width(), focused.width()); ++x)
                    change = std::max(change, contrast(plain.pixel(x, y), focused.pixel(x, y)));
            EXPECT_GE(change, 3.0) << "the focus is hardly seen";
            EXPECT_GE(boundaryContrast(canvas, control), 3.0);
        }
        home();
    }
}

// Alerts are shown one at a time, each inside the window's width, and the next follows when
// the one in front closes.
TEST_F(ScreenGallery, AlertsShowOneAtATimeAndFitTheWindow) {
    start(0, QSize(420, 600));
    platform::setAlertSink(nullptr);  // the real dialogs
    auto shown = [] {
        std::vector<QDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) out.push_back(d);
        return out;
    };
    meter->infoButton()->click();  // the wrench menu
    for (const char* t : {"Accessory Found", "Selecting the Input Source"}) {
        auto a = platform::Alert::make(t, "A message long enough to need more than one line in a small window.");
        a->addAction("OK");
        platform::Alert::present(a);
    }
    ASSERT_TRUE(waitFor([&] { return shown().size() == 1; }));
    QDialog* menu = shown().front();
    EXPECT_EQ(menu->windowTitle(), "Settings");

    EXPECT_LE(menu->frameGeometry().width(), window->width());
    EXPECT_EQ(platform::Alert::queuedCount(), 2);
    std::vector<QString> order;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitFor([&] { return shown().size() == 1; }));
        QDialog* d = shown().front();
        order.push_back(d->windowTitle());
        EXPECT_LE(d->frameGeometry().width(), window->width()) << d->windowTitle().toStdString();
        auto buttons = d->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.empty());
        // The menu's Cancel, the notices' OK.
        QPushButton* close = buttons.front();
        for (auto* b : buttons)
            if (b->text() == "Cancel" || b->text() == "OK") close = b;
        close->click();
        ASSERT_TRUE(waitFor([&] { return !d->isVisible(); }));
        drainMainQueue();
    }
    EXPECT_EQ(order, (std::vector<QString>{"Settings", "Accessory Found", "Selecting the Input Source"}));
    EXPECT_TRUE(waitFor([&] { return shown().empty(); }));
    platform::setAlertSink(&alerts);
}

// The meter's save/recall screen: its Menu offers Rename File, its list follows the ISO 8601
// switch of the general settings, and Location without a position says so.
TEST_F(ScreenGallery, SaveRecallOffersRenameFollowsTheDateSwitchAndTellsOfNoPosition) {
    start(0, QSize(1024, 768));
    storeRecord("Hall");
    ASSERT_FALSE(HasFatalFailure());
    auto* sr = qobject_cast<SaveRecallViewController*>(front());
    ASSERT_TRUE(sr);
    const QString localDate = sr->table->model()->index(0, 0).data().toString().section('\n', 1);
    EXPECT_FALSE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d").match(localDate).hasMatch()) << localDate.toStdString();
    click("Menu");
    bool rename = false;
    for (const auto& a : alerts.last()->actions) rename |= a.title == "Rename File";
    EXPECT_TRUE(rename);
    tap("Cancel");
    click("Location");
    EXPECT_EQ(alerts.last()->title, "Location Unavailable");
    tap("OK");
    home();

    wrench("Settings");
    row(0);
    auto* general = qobject_cast<GeneralViewController*>(front());
    ASSERT_TRUE(general);
    QCheckBox* iso = general->isoDateSwitch;
    QTest::mouseClick(iso, Qt::LeftButton, {}, QPoint(5, iso->height() / 2));
    settle();
    ASSERT_TRUE(isoDatesEnabled.load());
    home();
    wrench("Save / Recall");
    sr = qobject_cast<SaveRecallViewController*>(front());
    ASSERT_TRUE(sr);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return sr->table->model()->rowCount() == 1;
    }));
    const QString isoDate = sr->table->model()->index(0, 0).data().toString().section('\n', 1);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d").match(isoDate).hasMatch()) << isoDate.toStdString();
    home();
}

// Esc closes only what is in front: a popover over the settings menu, a drop-down over the
// line-level meter.
TEST_F(ScreenGallery, EscClosesOnlyTheFrontMostPopup) {
    start(0, QSize(1024, 768));
    wrench("Settings");
    row(7);  // Room Types, a popover
    platform::ViewController* popover = window->topViewController();
    ASSERT_EQ(popover->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_NE(window->topViewController(), popover);
    EXPECT_NE(window->topViewController(), meter) << "the menu under it stays";
    home();

    wrench("Line Level Meter");
    platform::ViewController* level = window->topViewController();
    auto* combo = level->findChild<QComboBox*>();
    ASSERT_TRUE(combo);
    combo->showPopup();
    ASSERT_TRUE(waitFor([&] { return combo->view()->isVisible(); }));
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_EQ(window->topViewController(), level);
    home();
}

// The stored appearance is what the bars draw: the title bold 18 pt in its colour on the
// bar's background, the bar's buttons in the bar-button font, in both looks.
TEST_F(ScreenGallery, TheNavigationBarDrawsTheStoredAppearance) {
    for (int lookIndex : {0, 1}) {
        SCOPED_TRACE(lookIndex);
        start(lookIndex, QSize(1024, 768));
        wrench("Settings");
        auto* nav = qobject_cast<platform::NavigationController*>(window->topViewController());
        ASSERT_TRUE(nav);
        QWidget* bar = nav->findChild<QWidget*>("navigationBar");
        ASSERT_TRUE(bar);
        const auto& a = platform::Appearance::shared();
        QLabel* title = bar->findChild<QLabel*>();
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->font().bold());
        EXPECT_DOUBLE_EQ(title->font().pointSizeF(), 18.0);
        const QImage drawn = bar->grab().toImage();
        EXPECT_EQ(QColor(drawn.pixel(1, 1)).rgb(), a.navigationBarBackground().rgb());
        EXPECT_EQ(nav->backButton()->font(), a.barButtonTitleAttributes().font);
        EXPECT_EQ(lookIndex ? QColor(Qt::white).rgb() : QColor(Qt::black).rgb(), a.navigationBarBackground().rgb());
        home();
    }
}

// The share of pixels that differ between two pictures of the same size (1 when the sizes differ).
double differingShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    qint64 differ = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) differ += p[col] != q[col];
    }
    return double(differ) / (double(x.width()) * x.height());
}

// A change of look reaches every open screen at once: the General page whose switch was
// clicked, and the settings list behind it, are drawn as a start in that look draws them (no
// page left in the old look, no label patches). Both ways round.
TEST_F(ScreenGallery, ALiveChangeOfLookRedrawsEveryOpenScreen) {
    for (int from : {1, 0}) {
        const int to = from ? 0 : 1;
        SCOPED_TRACE(from ? "light to dark" : "dark to light");
        auto picture = [&] {
            if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
            settle();
            return window->screenArea()->grab().toImage();
        };
        start(to, QSize(1024, 768));
        wrench("Settings");
        row(0);
        const QImage freshGeneral = picture();
        click("Done");
        const QImage freshList = picture();
        home();

        start(from, QSize(1024, 768));
        wrench("Settings");
        row(0);
        auto* general = qobject_cast<GeneralViewController*>(front());
        ASSERT_TRUE(general);
        QCheckBox* contrast = general->highContrastSwitch;
        QTest::mouseClick(contrast, Qt::LeftButton, {}, QPoint(5, contrast->height() / 2));
        settle();
        ASSERT_EQ(highContrastMode.load() != 0, to != 0);
        const QImage switched = picture();
        window->snapshot(QStringLiteral("%1/switched-%2-general.png").arg(galleryFolder(), to ? "light" : "dark"));
        EXPECT_LT(differingShare(switched, freshGeneral), 0.01) << "the General page";
        click("Done");
        const QImage list = picture();
        window->snapshot(QStringLiteral("%1/switched-%2-settings.png").arg(galleryFolder(), to ? "light" : "dark"));
        EXPECT_LT(differingShare(list, freshList), 0.01) << "the settings list";
        home();
    }
}

// The colour most of an area is drawn in.
QRgb mostDrawn(const QImage& image) {
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) | 0xff000000u];
    return count.empty() ? 0 : std::max_element(count.begin(), count.end(), [](auto& a, auto& b) {
                                   return a.second < b.second;
                               })->first;
}

// The chosen segment of a segmented control is plain to see in both looks: on the drawn
// pixels its fill stands at least 3:1 against the other segments'.
TEST_F(ScreenGallery, TheChosenSegmentStandsOutInBothLooks) {
    for (int lookIndex : {0, 1}) {
        SCOPED_TRACE(lookIndex ? "light" : "dark");
        start(lookIndex, QSize(1024, 768));
        wrench("Settings");
        row(0);
        auto* general = qobject_cast<GeneralViewController*>(front());
        ASSERT_TRUE(general);
        QWidget* canvas = window->screenArea();
        for (GeneralViewController::Segments* control :
             {general->distanceUnitsControl, general->dataFileExtensionControl}) {
            const int chosen = control->selectedSegmentIndex();
            ASSERT_GE(chosen, 0);
            auto fill = [&](int i) {
                QWidget* segment = control->segment(i);
                const QRect area(segment->mapTo(canvas, QPoint(0, 0)), segment->size());
                return mostDrawn(canvas->grab(area.adjusted(3, 3, -3, -3)).toImage());
            };
            const QRgb chosenFill = fill(chosen), otherFill = fill(chosen == 0 ? 1 : 0);
            EXPECT_GE(contrast(chosenFill, otherFill), 3.0) << control->segment(chosen)->text().toStdString()
                                                            << std::hex << " " << chosenFill << " beside " << otherFill;
        }
        home();
        // The account page's Register / Log In choice is the same control.
        wrench("Settings");
        row(1);
        click("Sign Up for the Mailing List");
        auto* account = qobject_cast<UserRegistrationVC*>(front());
        ASSERT_TRUE(account);
        QAbstractButton* modes[] = {account->formModeControl->button(0), account->formModeControl->button(1)};
        const int chosen = account->formModeControl->checkedId();
        ASSERT_GE(chosen, 0);
        auto fill = [&](QAbstractButton* segment) {
            const QRect area(segment->mapTo(canvas, QPoint(0, 0)), segment->size());
            return mostDrawn(canvas->grab(area.adjusted(3, 3, -3, -3)).toImage());
        };
        const QRgb chosenFill = fill(modes[chosen]), otherFill = fill(modes[1 - chosen]);
        EXPECT_GE(contrast(chosenFill, otherFill), 3.0)
            << "Register / Log In" << std::hex << " " << chosenFill << " beside " << otherFill;
        home();
        // The generator's rows of buttons: the chosen signal, channel mode and band.
        wrench("Generator");
        auto* generator = qobject_cast<GenViewController*>(front());
        ASSERT_TRUE(generator);
        for (QButtonGroup* group :
             {generator->signalControlNew, generator->outputModeControl, generator->octaveControl}) {
            QAbstractButton* chosenButton = group->checkedButton();
            if (!chosenButton || !chosenButton->isVisibleTo(canvas)) continue;
            QAbstractButton* other = nullptr;
            for (QAbstractButton* b : group->buttons())
                if (b != chosenButton && b->isVisibleTo(canvas) && b->isEnabled()) other = b;
            if (!other) continue;
            const QRgb a = fill(chosenButton), b = fill(other);
            EXPECT_GE(contrast(a, b), 3.0) << chosenButton->text().toStdString() << std::hex << " " << a << " beside "
                                           << other->text().toStdString() << " " << b;
        }
        home();
    }
}

// A saved record's Details reads as plainly as the row's own text where the window draws it,
// at the nominal window and at a small one (scrolled to it), in both looks.
TEST_F(ScreenGallery, TheDetailsOfASavedRecordReadAtEveryWindowSize) {
    for (int lookIndex : {0, 1})
        for (QSize size : {QSize(1024, 768), QSize(420, 600)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(lookIndex ? "light" : "dark")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            start(lookIndex, size);
            storeRecord("Hall");
            ASSERT_FALSE(HasFatalFailure());
            auto* sr = qobject_cast<SaveRecallViewController*>(front());
            ASSERT_TRUE(sr);
            const QModelIndex detail = sr->table->model()->index(0, 1);
            ASSERT_TRUE(detail.isValid());
            window->showOnScreen(sr->table->viewport(), sr->table->visualRect(detail));
            const QRect cell = window->mapToWindow(sr->table->viewport(), QRectF(sr->table->visualRect(detail)))
                                   .toAlignedRect()
                                   .intersected(window->rect());
            ASSERT_FALSE(cell.isEmpty());
            // The window as it is shown, scaled to its size.
            auto drawn = [&] {
                QImage image(window->size(), QImage::Format_RGB32);
                image.fill(Qt::black);
                QPainter painter(&image);
                window->render(&painter);
                painter.end();
                return image.copy(cell);
            };
            const QImage with = drawn();
            const QImage without = withoutTextOf(sr->table, detail, drawn);
            const Ink ink = inkBetween(with, without, cell.topLeft());
            ASSERT_FALSE(ink.box.isEmpty()) << "Details is not drawn";
            EXPECT_GE(ink.ratio, 4.5) << std::hex << ink.text << " on " << ink.background;
            home();
        }
}

// Every screen's own title is drawn in the one title style of the screens, when opened again
// and after the window has changed size with the screen open.
TEST_F(ScreenGallery, ScreenTitlesAreDrawnInOneStyleAtEveryWindowSize) {
    start(0, QSize(1024, 768));
    QWidget* canvas = window->screenArea();
    const struct {
        const char* title;
        int row;
    } screens[] = {{"General Settings", 0}, {"Line Input Calibration", 3}, {"Line Output Calibration", 4}};
    // The three titles have the same tallest and lowest letters: the same style draws them
    // equally high.
    int height = 0;
    for (const auto& s : screens) {
        SCOPED_TRACE(s.title);
        wrench("Settings");
        row(s.row);
        click("Done");
        row(s.row);
        QLabel* title = nullptr;
        for (QLabel* l : front()->findChildren<QLabel*>())
            if (l->text() == s.title && l->isVisible()) title = l;
        ASSERT_TRUE(title);
        for (QSize size : {QSize(1024, 768), QSize(420, 600), QSize(1024, 768)}) {
            window->resize(size);
            settle();
            const Ink ink = inkOf(canvas, title);
            ASSERT_FALSE(ink.box.isEmpty());
            if (!height) height = ink.box.height();
            // Round letters reach a pixel further than flat ones.
            EXPECT_NEAR(ink.box.height(), height, 1) << "at " << size.width() << "x" << size.height();
        }
        home();
    }
}

// The root meter fills the window at its panel's aspect, whole and centred, at every window
// size and after the window is resized.
TEST_F(ScreenGallery, TheMeterFillsTheWindowAtItsAspect) {
    start(1, QSize(420, 600));
    QWidget* view = meter->findChild<QWidget*>("meterView");
    ASSERT_TRUE(view);
    for (QSize size : {QSize(420, 600), QSize(1024, 768), QSize(1280, 900), QSize(420, 600), QSize(1280, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        settle();
        const QRectF drawn = window->mapToWindow(view, QRectF(view->rect()));
        // Whole: inside the window; at the panel's aspect; filling its height or its width.
        EXPECT_TRUE(QRectF(window->rect()).adjusted(-1, -1, 1, 1).contains(drawn));
        EXPECT_NEAR(drawn.height() / drawn.width(), 844.0 / 390.0, 0.02);
        EXPECT_GE(std::max(drawn.height() / window->height(), drawn.width() / window->width()), 0.9);
        EXPECT_NEAR(drawn.center().x(), window->width() / 2.0, 2.0);
        // The instrument's parts are drawn at its size: the knob is 0.6 of its width.
        EXPECT_NEAR(meter->knob()->frame().width(), 0.6 * view->width(), 1.5);
    }
}

}  // namespace
