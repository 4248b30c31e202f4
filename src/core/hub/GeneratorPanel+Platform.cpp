// Platform and screen identification, and the network state monitor.
#include <algorithm>
#include <initializer_list>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/ui/Application.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using platform::logf;

namespace {

// The window stands for the main screen; before it exists, its default size.
QSizeF mainScreenBounds() {
    if (auto* w = platform::Window::shared()) return QSizeF(w->logicalSize());
    return QSizeF(1024, 768);
}

// Compares whole strings, unlike the prefix and substring tests in platformType, so "iPad7,1" does
// not catch "iPad7,11".
bool isOneOf(const QString& m, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (m == QLatin1String(n)) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Identification

QString GeneratorPanel::platformName() { return platform::Device::localizedModel(); }

bool GeneratorPanel::isMac() {
    if (iOSMajorVer() < 14) return false;
    return platform::Device::isDesktopBuild();
}

bool GeneratorPanel::isUsbCDevice() {
    const QString m = platform();
    return m.startsWith(QLatin1String("iPad8")) || m.startsWith(QLatin1String("iPad13"));
}

// Maps the model string to a number and, on the way, sets the shared screen-class flags that the
// layout methods read. The first match returns, so narrower tests have to stay above the broader
// ones that would swallow them. A model that matches nothing gives -1.
int32_t GeneratorPanel::platformType() {
    const QString m = platform();
    const bool verbose = verboseLogging != 0;
    if (verbose) logf("platform:%s Mac:%d", qPrintable(m), int(isMac()));
    if (m.contains(QLatin1String("iPad"))) {
        // Must precede the phone block below, which runs only while this is 0. Nothing in this
        // method sets it back to 0.
        isIPad = 1;
        if (verbose) logf("iPad detected");
    }

    // Also refreshes globalScreenSize, as screenSize measures the window anew each time.
    const QSizeF size = screenSize();
    const double longer = std::max(size.width(), size.height());
    const int L = int(longer);
    const float S = float(longer);
    // Splits phones by the longer side: 568 counts as standard, 667 as plus. The upper branch
    // leaves screenIsStandardIPhone as it was.
    auto widthClass = [S] {
        if (S < 666) {
            screenIsPlusClass = 0;
            screenIsStandardIPhone = 1;
        } else {
            screenIsPlusClass = 1;
        }
    };
    auto has = [&m](const char* t) { return m.contains(QLatin1String(t)); };
    auto begins = [&m](const char* t) { return m.startsWith(QLatin1String(t)); };

    // The size flags come from the longer side alone and are set before the model tests, because
    // those return early. A longer side of 812 sets only screenIsTall, while 864 sets
    // screenIsPlusClass too.
    if (isIPad == 0) {
        if (L == 736) screenIsPlusClass = 1;
        if (L == 667) screenIsStandardIPhone = 1;
        if (L == 568) screenIsFourInch = 1;
        if (L > 736) {
            screenIsTall = 1;
            if (L == 864) screenIsPlusClass = 1;
        }
        // Compared in full, since a test for "iPhone1" would also catch iPhone10 and later models.
        if (m == QLatin1String("iPhone1,1")) return 0;
        if (m == QLatin1String("iPhone1,2")) return 1;
        if (m == QLatin1String("iPhone2,1")) return 4;
        if (has("iPhone3")) return 7;
        if (has("iPhone4")) return 11;
        if (has("iPhone5")) {
            if (verbose) logf("iPhone5 screen");
            return 13;
        }
        if (has("iPhone6")) return 17;
        // Has to come before the "iPhone8" test, which would answer 22 for this model.
        if (m == QLatin1String("iPhone8,4")) return 27;
        if (has("iPhone7")) {
            // The model alone is not enough: an iPhone7,1 whose longer side is under 666 falls
            // through, is flagged as standard and returns 19 instead of 20.
            if (m == QLatin1String("iPhone7,1") && S >= 666) {
                screenIsPlusClass = 1;
                if (verbose) logf("iPhone6 Plus detected");
                return 20;
            }
            screenIsStandardIPhone = 1;
            if (m == QLatin1String("iPhone7,1")) screenIsPlusClass = 0;
            if (verbose) logf("iPhone6 %d detected", L);
            return 19;
        }
        if (has("iPhone8")) {
            if (m == QLatin1String("iPhone8,2") && S >= 666) {
                screenIsPlusClass = 1;
                if (verbose) logf("iPhone6S Plus detected");
                return 23;
            }
            screenIsStandardIPhone = 1;
            if (m == QLatin1String("iPhone8,2")) screenIsPlusClass = 0;
            if (verbose) logf("iPhone6S %d detected", L);
            return 22;
        }
    }

    // From here on the tests run whatever isIPad holds, so these models do not depend on the phone
    // block.
    if (has("iPhone9") || has("iPhone10") || has("iPhone11")) {
        widthClass();
        return S < 666 ? 28 : 29;
    }
    if (has("iPhone12")) {
        widthClass();
        return 37;
    }
    // Catches the iPhone models not named above: iPhone13,2 gives 34 or 35 depending on the longer
    // side.
    if (has("iPhone")) {
        widthClass();
        return S < 666 ? 34 : 35;
    }

    if (isIPad != 0) {
        // The comma keeps iPad11, iPad12 and the like from matching.
        if (begins("iPad1,")) return 8;
        if (isOneOf(m, {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"})) return 9;
        if (isOneOf(m, {"iPad3,1", "iPad3,2", "iPad3,3"})) return 12;
        if (isOneOf(m, {"iPad3,4", "iPad3,5", "iPad3,6"})) return 15;
        if (isOneOf(m, {"iPad6,11", "iPad6,12", "iPad7,5", "iPad7,6", "iPad5,3", "iPad5,4", "iPad11,3", "iPad11,4"}))
            return 21;
        if (isOneOf(m, {"iPad7,11", "iPad7,12"})) return 24;
        if (isOneOf(m, {"iPad11,6", "iPad11,7", "iPad12,1", "iPad12,2", "iPad13,18", "iPad13,19"})) return 33;
        if (isOneOf(m, {"iPad2,5", "iPad2,6", "iPad2,7"})) return 10;
        if (isOneOf(m, {"iPad4,4", "iPad4,5", "iPad4,6"})) return 16;
        if (isOneOf(m, {"iPad4,7", "iPad4,8", "iPad4,9"})) return 25;
        if (isOneOf(m, {"iPad5,1", "iPad5,2", "iPad11,1", "iPad11,2"})) return 26;
        if (isOneOf(m, {"iPad14,1", "iPad14,2", "iPad16,3", "iPad16,4", "iPad16,5", "iPad16,6", "iPad13,1", "iPad13,2",
                        "iPad13,16", "iPad13,17", "iPad14,8", "iPad14,9"}))
            return 36;
        if (isOneOf(m, {"iPad4,1", "iPad4,2", "iPad4,3"})) return 18;
        // iPad6,11 and iPad6,12 have already returned 21 above, so this prefix takes only the rest
        // of the iPad6 models.
        if (begins("iPad6")) return 24;
        if (isOneOf(m, {"iPad7,1", "iPad7,2"})) return 24;
        if (isOneOf(m, {"iPad7,3", "iPad7,4", "iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4", "iPad8,9", "iPad8,10"}))
            return 30;
        if (isOneOf(m, {"iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8", "iPad8,11", "iPad8,12"})) return 24;
        if (isOneOf(m, {"iPad13,4", "iPad13,5", "iPad13,6", "iPad13,7", "iPad13,8", "iPad13,9", "iPad13,10",
                        "iPad13,11", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,10", "iPad14,11"}))
            return 36;
    }

    // iPad models missing from the lists end here with 36.
    if (has("iPad")) return 36;
    if (m == QLatin1String("iPod1,1")) return 2;
    if (m == QLatin1String("iPod2,1")) return 3;
    if (m == QLatin1String("iPod3,1")) return 5;
    if (m == QLatin1String("iPod4,1")) return 6;
    if (has("iPod5")) {
        if (verbose) logf("iPod 5 detected");
        return 14;
    }
    if (has("iPod7") || begins("iPod6") || begins("iPod9")) {
        if (verbose) logf("iPod 6 detected");
        return 14;
    }
    // A bare processor architecture in place of a model name gets the same number as iPhone3, with
    // the plus layout.
    if (m == QLatin1String("i386") || m == QLatin1String("x86_64")) {
        screenIsPlusClass = 1;
        return 7;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------
// Screen size and layout dimensions

QSizeF GeneratorPanel::screenSize() {
    // At once on the main thread (a blocking hop from there would never return).
    platform::runOnMainAndWait([] { setGlobalScreenSize(); });
    // The wait above ensures that both values are written before they are read here, whichever
    // thread asks.
    return QSizeF(globalScreenSize[0], globalScreenSize[1]);
}

void GeneratorPanel::setGlobalScreenSize() {
    // The tablet's window bounds and the phone's main-screen bounds are both the window here.
    QSizeF size = mainScreenBounds();
    // The 64 is twice what screenOffset returns, one 32 for each side: a width of 896 becomes 832.
    if (screenIsTall) size.setWidth(size.width() - 64);
    globalScreenSize[0] = size.width();
    globalScreenSize[1] = size.height();
}

float GeneratorPanel::screenOffset() { return screenIsTall ? 32.0f : 0.0f; }

// Derived from the window's shape: 3 when wider than high, 1 when higher than wide, 0 when square
// or when there is no window. The values 2 and 4 that other methods accept never come from here.
int64_t GeneratorPanel::interfaceOrientation() {
    auto* w = platform::Window::shared();
    if (!w) return 0;
    const QSize s = w->logicalSize();
    if (s.width() > s.height()) return 3;
    if (s.height() > s.width()) return 1;
    return 0;
}

// The orientation passed in is ignored; the tablet branch asks the window again. Width and height
// start from the previous layout, which matters for a square tablet window, where no branch
// replaces them before the width table.
void GeneratorPanel::setScreenDimensions(int64_t, bool forceRotate) {
    const QSizeF bounds = mainScreenBounds();
    double width = layoutScreenWidth;
    double height = layoutScreenHeight;
    bool widthTable = false;
    if (isIPad == 0 && !forceRotate) {
        width = bounds.width();
        height = bounds.height();
    } else if (isIPad != 0) {
        const int64_t o = interfaceOrientation();
        if (o == 3 || o == 4) {
            // Tablet layouts use these fixed sizes, whatever the window really measures.
            width = 1024;
            height = 768;
        } else if (o == 1 || o == 2) {
            width = 768;
            height = 1024;
        } else {
            widthTable = true;
        }
    } else {
        const QSizeF s = screenSize();
        height = s.height();
        // Takes the shorter side as width, which the table then corrects. For a window of 568 ×
        // 320 that is not tall, width and height are both 320 here, and the 320 entry sets the
        // width back to 568.
        width = std::min(s.width(), s.height());
        widthTable = true;
    }
    if (widthTable) {
        // Widths not listed keep the height they came with.
        if (width == 748 || width == 768)
            height = 1024;
        else if (width == 1004 || width == 1024)
            height = 768;
        else if (width == 320)
            width = bounds.width();
        else if (width == 480 || width == 568)
            height = 320;
    }
    // Taken before the tall-screen cut, so it keeps the full side: a tall 414 × 896 phone window
    // gives a short side of 414 but a layout width of 382.
    layoutShortSide = std::min(width, height);
    if (screenIsTall) width -= 32;
    layoutScreenWidth = width;
    layoutScreenHeight = height;
}

void GeneratorPanel::setScreenDimensions() { setScreenDimensions(interfaceOrientation(), false); }

void GeneratorPanel::setScreenDimensionsForVC(platform::ViewController*) {
    setScreenDimensions(interfaceOrientation(), false);
}

QSizeF GeneratorPanel::currentSize() { return sizeInOrientation(interfaceOrientation()); }

QSizeF GeneratorPanel::sizeInOrientation(int64_t orientation) {
    // The screen in portrait; the desktop shows no status bar to subtract.
    const QSizeF b = mainScreenBounds();
    // Starts from portrait whatever the window's shape, then swaps for 3 and 4 only. A 1024 × 768
    // window asked for orientation 1 answers 768 × 1024, and orientation 0 counts as portrait too.
    QSizeF size(std::min(b.width(), b.height()), std::max(b.width(), b.height()));
    const bool landscape = orientation == 3 || orientation == 4;
    if (landscape) size.transpose();
    logf("sizeInOr:%d ht %f, wid %f, land=%d", int(orientation), size.height(), size.width(), int(landscape));
    return size;
}

bool GeneratorPanel::viewIsLandscape(QWidget* view) {
    const QSizeF b = mainScreenBounds();
    const double shorter = std::min(b.width(), b.height());
    // Portrait requires a width exactly equal to the window's shorter side; a null view or another
    // width counts as landscape.
    const bool landscape = !view || view->width() != shorter;
    logf("Landscape=%d", int(landscape));
    return landscape;
}

QWidget* GeneratorPanel::activeKeyWindow() {
    // Callers must expect null here, also while a window exists but the application is not active.
    if (platform::Application::shared().state() != platform::Application::State::Active) return nullptr;
    return platform::Window::shared();
}

// ---------------------------------------------------------------------------------------
// Plain helpers

bool deviceIsIPhone() { return platform::Device::localizedModel() == QLatin1String("iPhone"); }

// ---------------------------------------------------------------------------------------
// Network state monitor

void GeneratorPanel::startNetworkMonitor() {
    // This local reference keeps the monitor alive through both calls below, even if another
    // thread replaces the shared one meanwhile.
    auto monitor = std::make_shared<platform::NetworkMonitor>();
    // A monitor started before is stopped, not left running beside the new one.
    auto previous = networkMonitorInstance.exchange(monitor);
    // Gives up this method's hold on the old monitor before the new one starts. A
    // netConnectionState call still using it on another thread keeps it alive until that call
    // ends.
    previous.reset();
    monitor->startNetworkMonitoring();
    monitor->networkMon();
}

int32_t GeneratorPanel::netConnectionState() {
    // Loads its own reference, so a restart during the query cannot destroy the monitor in use.
    const auto monitor = networkMonitorInstance.load();
    if (!monitor) {
        logf("66 not netMon");
        return 0;
    }
    return int32_t(monitor->networkAvailable());
}

// Also false until startNetworkMonitor has run, since a missing monitor reports state 0.
bool GeneratorPanel::connectedToNetwork() { return netConnectionState() != 0; }
