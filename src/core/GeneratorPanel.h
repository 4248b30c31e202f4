#pragma once
// The hub: class operations of start-up, settings, platform identification, formatting and
// alerts. Its one instance (sharedGeneratorPanel) is also the generator's pop-up panel.
#include <functional>

#include <QString>
#include <QVariantMap>

#include "platform/NotificationCenter.h"

class GeneratorPanel {
public:
    GeneratorPanel();
    ~GeneratorPanel();
    GeneratorPanel(const GeneratorPanel&) = delete;
    GeneratorPanel& operator=(const GeneratorPanel&) = delete;

    // --- start-up and lifecycle ---
    // The start-up routine; runs once per launch whoever asks first.
    static void initAppDelegateCommonCode();
    static int iOSMajorVer();
    // The desktop notice, shown on at most three launches.
    static void checkHost();
    static void wakeFromBackground();
    static void goToBackground();
    static bool appIsInBackground();

    // --- settings registry and document folders ---
    static void setAppDefaults();
    static QVariantMap appDefaultsDictionary();
    static void createDocumentsDir(const QString& relativePath);

    // --- loading settings into the shared state ---
    static void getAppDefaults();
    static int32_t getLongPressDuration();
    static void resetiOS8GainSetting();
    static void renameAllBinFiles();

    // --- system information ---
    // YES when the locale's short time contains neither its AM nor its PM symbol.
    bool timeIs24HourFormat() const;

    // --- sign-on and news ---
    void checkForNewsNotifications() {}

    // --- units and formatting ---
    static QString secondsToFullTimeField(int32_t seconds);

    // Instance fields used by the core.
    bool appIsInTheBackground = false;
    int32_t newInstall = 0;
    QString ver;
    QString noteName;

    // Test hooks: what start-up hands to the parts it cannot see itself.
    struct Hooks {
        // Runs inside start-up step 14 (building the input-source list), for re-entry tests.
        std::function<void()> onInputSourceList;
        // Opens the desktop's sound settings from the notice's "Settings" action.
        std::function<void()> openSoundSettings;
    };
    static Hooks& hooks();
    // Forgets that start-up ran (tests).
    static void resetStartupForTesting();

    // --- input sources ---
    // Range-label text of the current input. Names from outside (the wireless peer's
    // microphone, port and profile names) are capped and inserted as plain text, never used
    // as a format; labels showing these texts should use Qt::PlainText.
    QString inputSourceText();
    QString micSourceName();
    QString lineInputSourceText(bool left);
    QString routeNameString();
    int currentMicType();  // InputSourceKind
    void verifySelectedMicType();
    void getInputSourceNames();
    static void setCurrentMicGain();
    static bool isEmpty(const QString& string);
    static bool isAllDigits(const QString& string);
    QString getStringArrayValue(int index, const QStringList& array);
    double getDoubleArrayValue(int index, const QVariantList& array);
    static QString freqString(double hz);
    static QString freqStringLog(double hz, int step);
    bool isInputSourceType(int type, int number);
    int calIndexForType(int type, int index);
    QString uniqueAudioID();
    // A name from outside made fit for a label: control characters become spaces and it is
    // cut to kMaxShownNameLength characters.
    static QString shownName(const QString& name);
    static constexpr int kMaxShownNameLength = 64;
    // --- end input sources ---

private:
    void appEnteredForeground();
    void appEnteredBackground();
    platform::ObserverSet observers_;
};

// Lends the local accessory flags the wireless peer's microphone type while remote audio
// streams, and restores them when it stops.
void applyRemoteMicType();
