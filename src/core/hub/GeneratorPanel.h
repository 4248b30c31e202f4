#pragma once
// The hub: class operations of settings, platform identification, formatting, styling and
// alerts, and the core's part of the one shared instance (sharedGeneratorPanel). Each library
// declares its own part of the hub in its own folder, deriving from the part of the library
// below it: the audio library's GeneratorPanelAudio (the base), this one, the news'
// GeneratorPanelNews (link), the pop-up panel's GeneratorPanelPopUp (generator) and the
// start-up's GeneratorPanelStartUp (app), the type of the shared instance. A library sees only
// its own part and those below, so a call to a part above it does not compile.
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "audio/engine/GeneratorPanelAudio.h"
#include "core/ui/ColorValue.h"
#include "platform/NotificationCenter.h"

class QAbstractScrollArea;
class QImage;
class QLabel;
class QWidget;
namespace platform {
class Alert;
class ViewController;
}  // namespace platform

// Posted on the main thread when the look changes after the first one was applied: screens that
// colour themselves from the look do it again. Screens restyled by doFixSetupScreen follow by
// themselves.
inline const QString kLookDidChangeNotification = QStringLiteral("QuorvexLookDidChange");

class GeneratorPanel : public GeneratorPanelAudio {
public:
    GeneratorPanel();
    // Virtual: the parts above reach the shared instance as their own type (their shared()).
    virtual ~GeneratorPanel();
    GeneratorPanel(const GeneratorPanel&) = delete;
    GeneratorPanel& operator=(const GeneratorPanel&) = delete;

    // --- lifecycle ---
    // The desktop notice, shown on at most three launches.
    static void checkHost();
    static bool appIsInBackground();

    // --- settings registry and document folders ---
    static void setAppDefaults();
    // The hub's keys with every registered part (registration order; a later part wins).
    static QVariantMap appDefaultsDictionary();
    // A subsystem above the hub hands over its own keys' defaults at start-up
    // (connectSubsystems), before the first setAppDefaults. A part is asked again at every
    // registration, since some values depend on the device; registering it twice adds nothing.
    using DefaultsPart = QVariantMap (*)();
    static void registerDefaultsPart(DefaultsPart part);
    static void createDocumentsDir(const QString& relativePath);
    // Copies the bundle resource <name>.dat into buffer (sized by the caller to the resource).
    static bool readBinaryFile(const QString& name, double* buffer);

    // --- loading settings into the shared state ---
    static int32_t getLongPressDuration();
    static void resetiOS8GainSetting();
    // Adds flag 2 (the cloud copy) to dropboxModeBits and stores them; start-up and sign-on.
    static void addICloudCopyFlag();

    // --- system information ---
    // YES when the system locale's short time contains neither its AM nor its PM symbol.
    bool timeIs24HourFormat() const;
    // "<version> (<build>)", as the sign-on title and the settings screens show it.
    static QString appVersion();
    // The report header's field: "<name> \tv<appVersion> <device name> battery <%3.0f>%".
    QString appNameAndVersion() const;
    static float batteryLevel();  // 0..1, -1 when the machine has no battery
    // Now, in the system locale's short time (no date).
    static QString currentLocalTimeString();
    static QString localTimeString(const QDateTime& now);
    static QString dateAndTimeSimple();  // now, "yyyy-MM-dd HH:mm", local time
    static QString dateAndTimeISO();     // now, "yyyyMMdd-HHmmss", local time
    // Free physical memory in MiB; -1 when it cannot be read.
    static double availableMemory();
    // Bytes this user may still write on the file system of the Documents folder; 0 when it
    // cannot be read.
    static uint64_t availableFreeDiskspace();
    // The picture as a new JPEG (quality 0.7) in the desktop's pictures folder; the outcome is
    // only logged. Main thread.
    void saveToPhotoRoll(const QImage& image);

    // --- drawing ---
    // The view drawn into a transparent image of width × height points at the screen's scale.
    static QImage screenshotForView(QWidget* view, float width, float height);  // ...width:Height:

    // --- platform and screen identification ---
    static QString platformName();
    // PlatformTypeCode (-1 unknown); sets the screen-class flags.
    static int32_t platformType();
    static bool isMac();
    static bool isUsbCDevice();
    // Any thread: the size is taken on the main thread (at once when called there).
    static QSizeF screenSize();
    static void setGlobalScreenSize();
    static float screenOffset();
    // Orientation values of the interface: 0 unknown, 1 portrait, 2 upside down,
    // 3 landscape right, 4 landscape left.
    static int64_t interfaceOrientation();
    static void setScreenDimensions(int64_t unusedOrientation, bool forceRotate);  // setScreenDimensions:forceRotate:
    static void setScreenDimensions();
    static void setScreenDimensionsForVC(platform::ViewController* vc);
    static QSizeF currentSize();
    static QSizeF sizeInOrientation(int64_t orientation);
    static bool viewIsLandscape(QWidget* view);
    static QWidget* activeKeyWindow();

    // --- network state monitor ---
    static void startNetworkMonitor();
    static int32_t netConnectionState();
    static bool connectedToNetwork();

    // --- view styling and appearance ---
    static void hideStatusBarFor(platform::ViewController* vc);
    // Restyles the screen's view on the main thread after the caller returns; a screen
    // deleted before then is not touched. Any thread.
    static void fixSetupScreenAppearanceForiOS7(platform::ViewController* vc);
    static void fixSetupScreenAppearanceForiOS7UIview(QWidget* view);
    // Restyles a view tree for the look in use; the view is restyled again at every later change
    // of look while it exists.
    void doFixSetupScreen(QWidget* view);
    static void setupGlobalApperance();
    static void fixAppearanceForOS7();
    static void fixLabels(QWidget* view);
    static void borderizeView(QWidget* view, bool rounded);
    static void borderizeView(QWidget* view, bool rounded, const ColorValue& color);  // ...withColor:
    static void roundRectView(QWidget* view, float radius);
    static void setBorderOnView(QWidget* view, float size);
    static void setSegmentedControlTextColor(QWidget* control);
    // The owner's pickerView:titleForRow:forComponent:.
    using PickerTitleSource = std::function<QString(QWidget* picker, int64_t row, int64_t component)>;
    static QLabel* pickerViewForRow(QWidget* picker, int64_t row, int64_t component, const PickerTitleSource& owner);
    static void checkDarkModeForView(QWidget* view);
    // The accessory's battery dot while the second-model interface is attached, else none.
    void updateBatteryLevel(QLabel* imageView);
    static void setGradient(QWidget* view);
    static void updateGradient(QWidget* view, int64_t orientation);
    // The desktop has no on-screen keyboard: these only report missing views.
    static void keyboardWillShow(const platform::Notification& n, QAbstractScrollArea* scrollView, QWidget* field,
                                 platform::ViewController* vc);
    static void keyboardWillHide(QAbstractScrollArea* scrollView, float extraSize);
    static bool shiftViewsFor(platform::ViewController* vc, bool isShifted, float portraitShift, float landscapeShift);
    static bool unshiftViewsFor(platform::ViewController* vc, bool isShifted, float portraitShift,
                                float landscapeShift);
    // Forgets the applied contrast values (tests).
    static void resetAppearanceForTesting();

    // --- units and formatting ---
    double convertToUnitsFromDb(double dBu, int32_t unit) const;  // convertToUnitsFromDb:withUnits:
    QString convertFromDb(double dBu, int64_t unit) const;        // convertFromDb:withUnits:
    QString unitsTextForUnit(int32_t unit);
    static int32_t timeFieldToSeconds(const QString& text);
    static QString secondsToTimeField(int32_t seconds);
    static QString secondsToFullTimeField(int32_t seconds);
    static QString secondsToTimeField(int32_t seconds, bool sinceNoon);  // secondsToTimeField:sinceNoon:
    static QString secondsToTimeOfDayField(int32_t seconds);
    static float speedOfSound();
    static float timeToDistanceForMs(float ms);
    static float distanceToTime(float d);
    static QString distanceStringForMeters(float m);
    // None (a null QString) for a distance setting other than 0 and 1.
    static QString distanceStringForM(float m);
    static QString distanceInchStringForM(float m);
    static float inchesToM(float inches);
    static QString timeToDistanceStringForMs(double ms);
    static QString timeToDistanceStringForMs(double ms, int64_t mod);  // timeToDistanceStringForMs:mod:
    static QString temperatureDisplayString(double celsius);
    static double normalizeTemperature(double t);
    static double fToC(double f);
    static double cToF(double c);
    QString noteForFrequency(float hz);
    QString rpmForFrequency(float hz);
    QString localNumber(double x, int32_t decimals);  // localNumber:decimals:
    static bool NSStringIsValidEmail(const QString& text);
    static double findMaxInBuffer(const double* buffer, int32_t n);
    static void factorBuffer(double* buffer, int32_t n, double k);
    static void normalizeBuffer(double* buffer, int32_t n, const QString& name);
    static void showMaxOfBuffer(const double* buffer, int32_t n, const QString& name);
    static void freeMemory(double** buffer);
    static void freeMemoryFloat(float** buffer);
    static void freeMemorySInt16(int16_t** buffer);
    static QString rgbStrForColor(const ColorValue& color);
    static bool arrayHasValidItem(const QVariantList* list, int32_t index);  // array:hasValidItem:
    static QString stringAtIndex(int32_t index, const QVariantList* list);   // stringAtIndex:inArray:
    static float floatAtIndex(int32_t index, const QVariantList* list);      // floatAtIndex:array:
    static float floatValueInArray(const QVariantList* list, int32_t index);
    static int64_t intValueInArray(const QVariantList* list, int32_t index);
    static QVariant objectInArray(const QVariantList* list, int32_t index);
    static double standardDeviationFor(const QVariantList& values);

    // --- file names, alerts, dates and permission checks ---
    static void showAlertWithTitle(const QString& title, const QString& message);
    static void msgPopupWithTitle(const QString& title, const QString& message, platform::ViewController* vc);
    // The alert-window helper: presents on the top screen of the foreground-active window;
    // logs and shows nothing without one. Any thread (moved to the main thread).
    static void show(const std::shared_ptr<platform::Alert>& alert, bool animated = true);
    static platform::ViewController* topViewControllerForAlert();
    // A null QString for an invalid date.
    static QString localizedDateAndTime(const QDateTime& date);
    static QString sanitizeDateString(const QString& text);
    static QString verboseDateString(const QDateTime& date);
    static QString sanitizeFileName(const QString& name);
    // Empty when the last component is no bare name (empty, ".", "..", control characters).
    static QString generateValidAndUniqueFilePath(const QString& path);
    static QString sanitizeString(const QString& text);
    static void checkMicPermission();
    static void showMicPermisionError();
    static bool photoRollAccessAllowed() { return true; }
    bool appHasPhotoRollAccess() const { return true; }
    static bool checkPhotoRollAccess(platform::ViewController*) { return true; }
    static float deriveSampleRateFromSamples(int32_t samples);
    // The record-permission request of the audio session: calls back with the answer on a
    // thread of its choosing. The desktop grants at once unless a test replaces it.
    using RecordPermissionRequest = std::function<void(std::function<void(bool granted)>)>;
    static RecordPermissionRequest& recordPermissionRequester();

    bool appIsInTheBackground = false;
    // Units and formatting.
    QString noteName;
    std::optional<QLocale> localNumberFormatter;
    QStringList unitsTextList;
    QStringList noteNameArray;

    // Test hooks.
    struct Hooks {
        // Opens the desktop's sound settings from the notice's "Settings" action.
        std::function<void()> openSoundSettings;
    };
    static Hooks& hooks();

private:
    void appEnteredForeground();
    void appEnteredBackground();
    platform::ObserverSet observers_;
};

// System information: plain helpers.
// A short time text shows a 12-hour clock when it holds the AM or the PM symbol; an empty
// symbol counts as absent.
bool clockTextIs24Hour(const QString& shortTime, const QString& amSymbol, const QString& pmSymbol);
bool localeUses24HourClock(const QLocale& locale, const QTime& time);
QString appVersionText(const QString& shortVersion, const QString& build);
// Tabs and line breaks in the names become spaces: the header line is tab-separated.
QString appNameAndVersionText(const QString& displayName, const QString& version, const QString& deviceName,
                              float batteryLevel);

// Platform and screen identification: plain helpers.
// The platform's generic device model name is "iPhone".
bool deviceIsIPhone();
