/*
 * Covers the hub's start-up chores: tracking whether the application is in the background,
 * offering the desktop's sound settings, making the document folders, registering defaults and
 * correcting a few stored settings. Values pass between the standard Defaults store and shared
 * variables that other code reads directly, so functions that change a setting write both places.
 * The notification observers set a flag on the instance, and the static appIsInBackground reads it
 * through sharedGeneratorPanel.
 */
#include "core/hub/GeneratorPanel.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSysInfo>
#include <QStandardPaths>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "platform/ProgramOptions.h"
#include "platform/Alert.h"
#include "core/hub/DropboxModeFlags.h"
#include "platform/ui/Application.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "audio/AudioSettingKeys.h"
#include "core/CoreSettingKeys.h"

using platform::Defaults;
using platform::logf;

namespace {

Defaults& store() { return Defaults::standard(); }
int32_t readInt(const char* key) { return int32_t(store().integerForKey(key)); }
}  // namespace

// The one Hooks object is made on first use and returned by reference, so a test can assign a
// member and checkHost sees it.
GeneratorPanel::Hooks& GeneratorPanel::hooks() {
    static Hooks h;
    return h;
}

GeneratorPanel::GeneratorPanel() {
    clockIs24Hour = timeIs24HourFormat();
    // Both callbacks capture this, so they must not run after the panel has been destroyed.
    observers_.add(platform::kApplicationWillEnterForegroundNotification,
                   [this](const platform::Notification&) { appEnteredForeground(); });
    observers_.add(platform::kApplicationDidEnterBackgroundNotification,
                   [this](const platform::Notification&) { appEnteredBackground(); });
}

GeneratorPanel::~GeneratorPanel() = default;

void GeneratorPanel::appEnteredForeground() { appIsInTheBackground = false; }
void GeneratorPanel::appEnteredBackground() { appIsInTheBackground = true; }

// Answers false while there is no hub, since sharedGeneratorPanel starts as null.
bool GeneratorPanel::appIsInBackground() { return sharedGeneratorPanel && sharedGeneratorPanel->appIsInTheBackground; }

void GeneratorPanel::checkHost() {
    // A run on the virtual device asked for by name takes no input from the desktop's sound
    // settings: the notice would send the user to the wrong place.
    if (platform::ProgramOptions::current().audio.startsWith(QLatin1String("virtual:"))) {
        logf("Running on the virtual audio device: no sound-settings notice");
        return;
    }
    auto& d = store();
    // Stored counts 0, 1 and 2 pass and are written back as 1, 2 and 3; a 3 then ends the function
    // here. The count rises before the desktop test, so runs on other builds use it up too, while
    // runs on a virtual device return earlier and leave it alone.
    const long long shown = d.integerForKey("wasMacNoticeShown");
    if (shown > 2) return;
    d.setInteger("wasMacNoticeShown", shown + 1);
    d.saveInBackground();
    if (!platform::Device::isDesktopBuild()) {
        logf("Running on %s", qPrintable(QSysInfo::prettyProductName()));
        return;
    }
    logf("Running on a Linux desktop: %s, kernel %s", qPrintable(QSysInfo::prettyProductName()),
         qPrintable(QSysInfo::kernelVersion()));
    // The desktop has no settings address of its own: whichever sound panel is installed.
    const char* panels[][2] = {{"pavucontrol", nullptr},
                               {"gnome-control-center", "sound"},
                               {"systemsettings", "kcm_pulseaudio"},
                               {"pwvucontrol", nullptr}};
    QString exe;
    QStringList args;
    // The first installed program in table order wins. With pavucontrol absent and
    // gnome-control-center present, exe is the latter's path and args holds "sound". If none is
    // found, exe is left empty, which is what canOpen tests below.
    for (const auto& p : panels) {
        exe = QStandardPaths::findExecutable(p[0]);
        if (exe.isEmpty()) continue;
        if (p[1]) args << p[1];
        break;
    }
    const bool canOpen = hooks().openSoundSettings || !exe.isEmpty();
    auto alert = platform::Alert::make(
        "Selecting the Input Source",
        canOpen ? "Use the desktop's sound settings to select your audio input and output devices."
                : "Use the desktop's sound settings (the sound server's volume control) to select your audio input "
                  "and output devices.");
    // When nothing can be opened this is the only button, so it reads "OK" because there is no
    // choice to cancel.
    alert->addAction(platform::localized(canOpen ? "Cancel" : "OK"), platform::AlertAction::Style::Cancel);
    // "Settings" is offered only where there is a sound panel to open.
    if (canOpen)
        alert->addAction(platform::localized("Settings"), platform::AlertAction::Style::Default,
                         [exe, args](platform::Alert&) {
                             // The hook is read again when the button is pressed and goes before
                             // the program found earlier. The alert can outlive this call, so exe
                             // and args are captured by value.
                             if (hooks().openSoundSettings) {
                                 hooks().openSoundSettings();
                                 return;
                             }
                             if (!QProcess::startDetached(exe, args)) logf("Could not start %s", qPrintable(exe));
                         });
    show(alert);
}

// ---------------------------------------------------------------------------------------
// Settings registry and document folders

void GeneratorPanel::createDocumentsDir(const QString& relativePath) {
    const QString full = platform::documentsDir() + "/" + relativePath;
    // Anything already at this path counts as done, a plain file included, so calling this again
    // for the same folder changes nothing.
    if (QFileInfo::exists(full)) return;
    if (QDir().mkpath(full))
        logf("Created folder:%s", qPrintable(relativePath));
    else
        logf("Could not create folder: %s", qPrintable(relativePath));
}

void GeneratorPanel::setAppDefaults() {
    // mkpath also creates missing parents, so the order of this list does not decide whether a
    // subfolder can be made.
    for (const char* folder : {"public", "public/calibration", "public/import", "public/reference", "public/test"})
        createDocumentsDir(folder);
    store().registerDefaults(appDefaultsDictionary());
}

// ---------------------------------------------------------------------------------------
// Loading settings into the shared state

int32_t GeneratorPanel::getLongPressDuration() {
    int32_t v = readInt(corekeys::kLongPressDuration);
    // Keeps the value within 1 to 99: a stored 0 or -5 becomes 1, and 100 or 250 becomes 99. The
    // corrected value is written back, so the store and the shared copy agree and the next read
    // passes unchanged.
    if (v <= 0 || v >= 100) {
        v = v <= 0 ? 1 : 99;
        store().setInteger(corekeys::kLongPressDuration, v);
    }
    longPressSeconds = v;
    return v;
}

void GeneratorPanel::resetiOS8GainSetting() {
    // The shared copy and the stored key are cleared together; clearing just one would leave the
    // two disagreeing.
    inputGainFixMode = 0;
    store().setInteger(audiokeys::kIOS8GainFix, 0);
}

// The flags are bits: flag 2 is OR-ed in, so a stored 3 stays 3 at every launch and sign-on.
void GeneratorPanel::addICloudCopyFlag() {
    // Starts from the shared copy and not from the store, so the stored bits must have been loaded
    // first; otherwise the write below replaces them with little more than this flag. A copy of 1
    // becomes 3.
    dropboxModeBits = dropboxModeBits | DropboxCopyAudioFiles;
    store().setInteger(corekeys::kDropboxMode, dropboxModeBits);
}
