/*
 * Runs the general settings page, from which the other settings screens are opened. viewDidLoad
 * fills the controls from shared variables and the store, and the change handlers write both back.
 * The cloud rows are drawn from two shared values, iCloudStorageMode and dropboxModeBits, so code
 * that changes these calls updateDropboxStatus afterwards. Other screens go through present, which
 * keeps hold of the latest one and deletes it when the next is opened. Temporary files and
 * settings are deleted by functions that need no page, run only after the user confirms.
 */
#include "settings/GeneralViewController.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include "audio/calibration/Calibrations.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/calibration/CalibrationState.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "core/ui/Merrowind.h"
#include "generator/GeneratorState.h"
#include "link/servers/ControlServer.h"
#include "platform/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/desktop/SecretStore.h"
#include "settings/AudioSettingsVC.h"
#include "settings/PlotColorPickerVC.h"
#include "settings/ProjectVC.h"
#include "settings/info/GeneralInfoVC.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/MigrateFilesVC.h"
#include "settings/SettingsPage.h"
#include "core/CoreSettingKeys.h"
#include "link/accounts/BackendHelper.h"
#include "link/LinkSettingKeys.h"
#include "storage/StorageSettingKeys.h"

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

using SettingsPage::addSwitch;

// Only the US system counts as not metric; a British locale, which Qt reports as a separate
// imperial system, is metric here. The result just picks the letter in the device label.
bool usesMetric() { return QLocale().measurementSystem() != QLocale::ImperialUSSystem; }

// Removes one item of a temporary folder; a link goes as a link, a folder with its contents
// (links inside it are not followed either).
bool removeItem(const QFileInfo& item) {
    // The link test comes first because isDir follows links: a link to a folder would otherwise be
    // entered and the contents of its target deleted.
    if (item.isSymLink() || !item.isDir()) return QFile::remove(item.absoluteFilePath());
    const QDir dir(item.absoluteFilePath());
    // Hidden and System bring in dot files and broken links. Left out of the list, they would stay
    // behind and make the rmdir below fail.
    for (const QFileInfo& inner :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        removeItem(inner);
    // rmdir removes only an empty folder, so its result also covers the recursive calls, whose own
    // results are not looked at. If one inner file cannot be deleted, the folder stays and this
    // returns false, though its other contents are gone.
    return QDir().rmdir(item.absoluteFilePath());
}

}  // namespace

// Builds and connects the controls; their values come later, in viewDidLoad. The deletion and
// screen buttons need no state of their own, so they are simply added in one loop.
GeneralViewController::GeneralViewController(QWidget* parent) : platform::ViewController(parent) {
    setTitle("General");
    setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                     : platform::ModalPresentationStyle::FullScreen);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(SettingsPage::topBar(this, "General Settings", doneButton, infoButton));

    scrollView = new QScrollArea(this);
    scrollView->setWidgetResizable(true);
    auto* content = new QWidget(scrollView);
    auto* form = new QFormLayout(content);

    useiCloudSwitch = addSwitch(form, "Use the iCloud folder", content);
    copyToDropboxLabel = new QLabel("Cloud storage:", content);
    fileSystemLabel = new QLabel("local storage", content);
    form->addRow(copyToDropboxLabel, fileSystemLabel);
    copyLocalFilesButton = new QPushButton("Copy Local Files to the iCloud Folder", content);
    form->addRow(copyLocalFilesButton);
    highContrastSwitch = addSwitch(form, "High contrast (light background)", content);
    securitySwitch = addSwitch(form, "Private files (mode 0600)", content);
    highSecurityLabel = new QLabel(
        "Files the program writes are readable only by your user account (file "
        "permissions 0600). This is not encryption.",
        content);
    highSecurityLabel->setWordWrap(true);
    form->addRow(highSecurityLabel);
    isoDateSwitch = addSwitch(form, "ISO 8601 dates", content);
    // The port in the label is asked of the server class, so the text cannot drift from the port
    // really used.
    wifiControlSwitch =
        addSwitch(form, QStringLiteral("Remote control (UDP port %1)").arg(ControlServer::defaultPort()), content);
    wifiControlSwitch->setToolTip("Accepts control commands from any computer on the local network while on.");
    distanceUnitsControl = new Segments({"Feet/Inches", "Metres"}, content);
    form->addRow("Distance units", distanceUnitsControl);
    forceEnglishSwitch = addSwitch(form, "English interface", content);
    forceLandscapeSwitch = addSwitch(form, "Force landscape", content);
    blockNotificationsSwitch = addSwitch(form, "Block news notifications", content);
    dataFileExtensionControl = new Segments({".txt", ".xls"}, content);
    form->addRow("Data file extension", dataFileExtensionControl);

    audioSettingsButton = new QPushButton("Audio Settings", content);
    colorPickerButton = new QPushButton("Plot Colors", content);
    projectButton = new QPushButton("Project and Company Details", content);
    autoSaveButton = new QPushButton("Auto Save", content);
    mailingListButton = new QPushButton("Email Signup", content);
    removeTmpButton = new QPushButton("Remove Temporary Files", content);
    resetButton = new QPushButton("Reset All Settings", content);
    for (QPushButton* b : {audioSettingsButton, colorPickerButton, projectButton, autoSaveButton, mailingListButton,
                           removeTmpButton, resetButton})
        form->addRow(b);
    deviceIdLabel = new QLabel(content);
    versionLabel = new QLabel(content);
    form->addRow(deviceIdLabel);
    form->addRow(versionLabel);
    // Everything fits a desktop window; the hint shows only when the page scrolls.
    scrollHintLabel = new QLabel("Scroll for more settings", content);
    scrollHintLabel->hide();
    form->addRow(scrollHintLabel);
    scrollView->setWidget(content);
    outer->addWidget(scrollView, 1);

    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { showInfo(); });
    // The switches use clicked, which setChecked does not emit. This matters to useiCloudChanged
    // and setWifiControl, which put their own switch back to off on failure: with toggled they
    // would run a second time.
    connect(useiCloudSwitch, &QCheckBox::clicked, this, [this] { useiCloudChanged(); });
    connect(highContrastSwitch, &QCheckBox::clicked, this, [this] { highContrastChanged(); });
    connect(securitySwitch, &QCheckBox::clicked, this, [this] { securityChanged(); });
    connect(isoDateSwitch, &QCheckBox::clicked, this, [this] { isoDateFormatChanged(); });
    connect(wifiControlSwitch, &QCheckBox::clicked, this, [this] { wifiControlChanged(); });
    connect(forceEnglishSwitch, &QCheckBox::clicked, this, [this] { forceEnglish(); });
    connect(forceLandscapeSwitch, &QCheckBox::clicked, this, [this] { forceLandscapeChanged(); });
    connect(blockNotificationsSwitch, &QCheckBox::clicked, this, [this] { blockNewsChanged(); });
    distanceUnitsControl->onChange = [this] { distanceUnitsChanged(); };
    dataFileExtensionControl->onChange = [this] { dataFileExtensionChanged(); };
    connect(audioSettingsButton, &QPushButton::clicked, this, [this] { audioSettingsPressed(); });
    connect(colorPickerButton, &QPushButton::clicked, this, [this] { colorPickerPressed(); });
    connect(projectButton, &QPushButton::clicked, this, [this] { projectPressed(); });
    connect(copyLocalFilesButton, &QPushButton::clicked, this, [this] { copyLocalFiles(); });
    connect(mailingListButton, &QPushButton::clicked, this, [this] { addMeTotheMailingList(); });
    connect(autoSaveButton, &QPushButton::clicked, this, [this] { autoSaveSetup(); });
    connect(removeTmpButton, &QPushButton::clicked, this, [this] { removeAllTmpData(); });
    connect(resetButton, &QPushButton::clicked, this, [this] { resetAllSettings(); });
}

// The check against this page matters: another page may have become the host since, and its
// pointer must stay. The server itself is not stopped, so remote control goes on after the page
// has closed.
GeneralViewController::~GeneralViewController() {
    // The server outlives the page; its host pointer is guarded, but clear it at once.
    if (auto* server = ControlServer::controlServerInstance(); server && server->hostVC() == this)
        server->setHostVC(nullptr);
}

// Takes the state from the shared variables where there is one, and from the store for the
// settings that have only a key, the English interface and the file extension.
void GeneralViewController::viewDidLoad() {
    GeneratorPanel::fixLabels(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    fileSystemLabel->setText("local storage");
    useiCloudSwitch->setChecked(iCloudStorageMode.load() != 0);
    highContrastSwitch->setChecked(highContrastMode.load() != 0);
    securitySwitch->setChecked(highSecurityEnabled.load());
    isoDateSwitch->setChecked(isoDatesEnabled.load());
    // The switch says whether a server runs: the stored value alone starts none.
    wifiControlSwitch->setChecked(ControlServer::controlServerInstance() != nullptr);
    distanceUnitsControl->setSelectedSegmentIndex(distanceUnitsSetting.load() != 0 ? 1 : 0);
    forceEnglishSwitch->setChecked(store().integerForKey(corekeys::kForceEnglish) != 0);
    forceLandscapeSwitch->setChecked(forceLandscapeSetting.load() != 0);
    blockNotificationsSwitch->setChecked(newsNoticesBlocked.load());
    // Only an exact ".xls" selects the second segment; a missing key or any other text shows as
    // ".txt".
    dataFileExtensionControl->setSelectedSegmentIndex(store().stringForKey("DataFileExtension") == ".xls" ? 1 : 0);

    // The translated text is itself the format string, so a translation must keep %d and %c, in
    // that order. Type 5 with a metric locale reads "Device type: 5m".
    deviceIdLabel->setText(QString::asprintf(qPrintable(platform::localized("Device type: %d%c")),
                                             int(GeneratorPanel::platformType()), usesMetric() ? 'm' : 'e'));
    // The marker %@ is unknown to asprintf, so it is replaced as ordinary text.
    versionLabel->setText(platform::localized("Version %@").replace("%@", GeneratorPanel::appVersion()));
    updateDropboxStatus();
}

// The cloud state is shown afresh on each appearance, since it may have changed while another
// screen covered this one.
void GeneralViewController::viewDidAppear(bool) {
    updateDropboxStatus();
    if (scrollView) scrollView->verticalScrollBar()->setValue(scrollView->verticalScrollBar()->value());
}

// ---------------------------------------------------------------------------------------
// Cloud status

QString GeneralViewController::cloudStatusText(int32_t bits) {
    // Works on whole values, not on single bits. The values 17, 19 and 27 are 1, 3 and 11 with the
    // bit 0x10 added; that bit changes the caption in cloudCaption but not this text, so each pair
    // shares a line.
    switch (bits) {
    case 0:
        return "local storage only";
    case 1:
    case 17:
        return "data and image files";
    case 3:
    case 19:
        return "data, image, and audio files";
    case 11:
    case 27:
        return "bin, data, image, and audio files";
    // Combinations not listed end here, for example 2, 9, or 16 on its own.
    default:
        return "none";
    }
}

// iCloud wins over the bits: mode 1 with 19 gives "Copy to iCloud:", mode 0 with 19 gives "Copy to
// Dropbox:" because 19 contains 0x10, and mode 0 with 3 gives "Cloud storage:".
QString GeneralViewController::cloudCaption(int32_t iCloudMode, int32_t bits) {
    if (iCloudMode != 0) return "Copy to iCloud:";
    return (bits & 0x10) != 0 ? "Copy to Dropbox:" : "Cloud storage:";
}

// Reads the shared values, not the switch, so a handler has to change them before calling this.
void GeneralViewController::updateDropboxStatus() {
    copyToDropboxLabel->setText(cloudCaption(iCloudStorageMode.load(), dropboxModeBits.load()));
    fileSystemLabel->setText(cloudStatusText(dropboxModeBits.load()));
    scrollHintLabel->setAutoFillBackground(false);
}

// ---------------------------------------------------------------------------------------
// Switches

void GeneralViewController::useiCloudChanged() {
    // There are three outcomes: switched off, switched on with a valid cloud token, and refused
    // for want of one. All of them run on to the store and the labels at the end.
    if (!useiCloudSwitch->isChecked()) {
        iCloudStorageMode = 0;
        // Switching iCloud off clears the copy bits too, including those a Dropbox setup had put
        // there, so the status goes to "local storage only".
        dropboxModeBits = 0;
    } else if (DropBoxHelper::hasValidCloudToken()) {
        iCloudStorageMode = 1;
        // The value 3 reads as "data, image, and audio files" in cloudStatusText. It also drops
        // the 0x10 bit that marks Dropbox.
        dropboxModeBits = 3;
    } else {
        // Only the switch goes back. The two shared values were not touched in this branch, so the
        // writes below store again what was in force before.
        useiCloudSwitch->setChecked(false);
        auto alert =
            platform::Alert::make("iCloud Not Configured",
                                  "Check the Info page to see how to set up iCloud Drive in your Settings app.");
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
    }
    store().setInteger(storagekeys::kICloudMode, iCloudStorageMode.load());
    store().setInteger(corekeys::kDropboxMode, dropboxModeBits.load());
    updateDropboxStatus();
}

void GeneralViewController::highContrastChanged() {
    // viewDidLoad tests this only against 0. The variable must be set before the two appearance
    // calls below, as neither is handed the new mode.
    highContrastMode = highContrastSwitch->isChecked() ? 33 : 0;
    store().setInteger(corekeys::kGlobalHighContrast, highContrastMode.load());
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    GeneratorPanel::fixAppearanceForOS7();
    update();
}

// Records the mode for later writes; files already on disk keep their permissions, since nothing
// here goes over them.
void GeneralViewController::securityChanged() {
    highSecurityEnabled = securitySwitch->isChecked();
    store().setBool(storagekeys::kHighSecurityMode, highSecurityEnabled.load());
}

void GeneralViewController::isoDateFormatChanged() {
    isoDatesEnabled = isoDateSwitch->isChecked();
    store().setBool(corekeys::kIsoDateFormat, isoDatesEnabled.load());
}

// The wish is stored first and then carried out; setWifiControl takes it back if the server cannot
// start.
void GeneralViewController::wifiControlChanged() {
    wifiControlEnabled = wifiControlSwitch->isChecked();
    store().setBool(linkkeys::kWifiControl, wifiControlEnabled.load());
    setWifiControl();
}

// Brings the server into line with wifiControlEnabled and names this page as its host, which is
// why the destructor has to clear that pointer.
void GeneralViewController::setWifiControl() {
    QString error;
    if (!ControlServer::setControlServerEnabled(wifiControlEnabled.load(), this, &error)) {
        // The port could not be had: nothing listens, so the switch and the key say off.
        wifiControlSwitch->setChecked(false);
        wifiControlEnabled = false;
        // wifiControlChanged may already have stored true. Left so, the key would claim a server
        // that never came up.
        store().setBool(linkkeys::kWifiControl, false);
        auto alert = platform::Alert::make("Remote Control Not Started",
                                           QString("The control port cannot be opened: %1").arg(error));
        alert->addAction("OK", platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
    }
}

// The segment index is stored as it is: 0 for feet and inches, 1 for metres.
void GeneralViewController::distanceUnitsChanged() {
    distanceUnitsSetting = distanceUnitsControl->selectedSegmentIndex();
    store().setInteger(corekeys::kDistanceUnits, distanceUnitsSetting.load());
}

// Keeps two keys in step: the flag that viewDidLoad shows and the language list. Switching off
// removes the list instead of storing an empty one, so no choice of language made here remains.
void GeneralViewController::forceEnglish() {
    const bool on = forceEnglishSwitch->isChecked();
    store().setInteger(corekeys::kForceEnglish, on ? 1 : 0);
    if (on)
        store().setObject(corekeys::kAppleLanguages, QStringList{"en"});
    else
        store().removeObjectForKey(corekeys::kAppleLanguages);
    // Saved now rather than at Done, because the alert tells the user to quit and the page may
    // never be closed the usual way.
    store().saveInBackground();
    auto alert = platform::Alert::make("Restart Required",
                                       "You must force-quit the app and restart for this setting to take effect.");
    alert->addAction("OK", platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void GeneralViewController::forceLandscapeChanged() {
    forceLandscapeSetting = forceLandscapeSwitch->isChecked() ? 1 : 0;
    store().setInteger(corekeys::kForceLandscape, forceLandscapeSetting.load());
}

void GeneralViewController::blockNewsChanged() {
    newsNoticesBlocked = blockNotificationsSwitch->isChecked();
    store().setBool(corekeys::kDefaultBlockNewsNotifications, newsNoticesBlocked.load());
}

// The extension is stored as text including its dot, the form viewDidLoad compares with. There is
// no shared variable for it here.
void GeneralViewController::dataFileExtensionChanged() {
    store().setString("DataFileExtension", dataFileExtensionControl->selectedSegmentIndex() == 1 ? ".xls" : ".txt");
}

// ---------------------------------------------------------------------------------------
// Screens opened from the page

void GeneralViewController::present(platform::ViewController* screen, bool fullScreen) {
    // The screen shown before has closed by now (it covers this page while shown).
    if (child && !child->presentingViewController()) child->deleteLater();
    // Kept so that the next call can delete this screen once it is closed. The screens are
    // children of this page and would otherwise pile up until the page itself goes; this way at
    // most the last closed one is still held.
    child = screen;
    // As a child widget of this page the new screen could be drawn inside it; it stays hidden
    // until the presentation shows it.
    screen->hide();
    // fullScreen overrides the sheet on the tablet idiom, as the plot colours and the file copying
    // ask for. On the phone idiom it makes no difference.
    screen->setModalPresentationStyle(isIPad && !fullScreen ? platform::ModalPresentationStyle::FormSheet
                                                            : platform::ModalPresentationStyle::FullScreen);
    presentViewController(screen, true);
}

void GeneralViewController::audioSettingsPressed() { present(new AudioSettingsVC(this)); }

void GeneralViewController::showInfo() { present(new GeneralInfoVC(this)); }

void GeneralViewController::colorPickerPressed() { present(new PlotColorPickerVC(this), true); }

void GeneralViewController::projectPressed() { present(new ProjectVC(this)); }

void GeneralViewController::copyLocalFiles() { present(new MigrateFilesVC(this), true); }

// Gives the stored signup address if it is usable and the built-in one otherwise, so the button
// has a page to open even when the key was never set.
QString GeneralViewController::mailingListAddress() {
    const QUrl url(store().stringForKey(kMailingListKey));
    // Demands https and a host: a plain http address, an empty text or a bare path falls through
    // to the default.
    if (url.scheme().compare("https", Qt::CaseInsensitive) == 0 && !url.host().isEmpty()) return url.toString();
    return QString::fromLatin1(kDefaultMailingList);
}

void GeneralViewController::addMeTotheMailingList() {
    present(new Merrowind(mailingListAddress(), "Email Signup", this));
}

void GeneralViewController::autoSaveSetup() {
    // The alert's handler may run after the page has been deleted. The guarded pointer is copied
    // into it and turns null in that case, so Info then does nothing.
    QPointer<GeneralViewController> self(this);
    auto alert = platform::Alert::make("Auto Save Changed",
                                       "Auto save options can now be accessed from the Save/Recall screen mini-menu. "
                                       "Options are now set for each module seperately.");
    alert->addAction("OK", platform::AlertAction::Style::Cancel);
    alert->addAction("Info", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->present(new CalInfo("autosave", "Auto Save", self));
    });
    platform::Alert::present(alert);
}

// Either entry can be empty if the system names no such place; clearTmpDirectory skips those.
QStringList GeneralViewController::temporaryFolders() {
    return {platform::tempDir(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation)};
}

// Empties the program's temporary folders but keeps the folders themselves. The count is of
// top-level items: a folder with ten files in it adds one, and an item that could not be fully
// removed adds none.
int GeneralViewController::clearTmpDirectory() {
    // Folders other programs share are never emptied, whatever the paths resolve to.
    const QString shared[] = {QDir::tempPath(), QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
                              QDir::homePath(), QDir::rootPath()};
    int removed = 0;
    for (const QString& folder : temporaryFolders()) {
        // QDir takes an empty path as the current directory, which must not be the one emptied.
        if (folder.isEmpty()) continue;
        const QFileInfo info(folder);
        // A temporary folder that is itself a link is left alone, since listing it would list, and
        // then delete, what it points to.
        if (!info.isDir() || info.isSymLink()) continue;
        // Links and ".." are resolved on both sides, so two spellings of one folder compare equal.
        // A shared folder that does not exist gives an empty path and matches nothing, because
        // this folder is known to exist.
        const QString canonical = info.canonicalFilePath();
        bool isShared = false;
        // Only the shared folder itself is protected. A folder of the program's own below it, such
        // as one inside the system's temporary folder, is still emptied.
        for (const QString& s : shared) isShared = isShared || canonical == QFileInfo(s).canonicalFilePath();
        if (isShared) continue;
        for (const QFileInfo& item :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            removed += removeItem(item) ? 1 : 0;
    }
    platform::logf("%d files deleted", removed);
    return removed;
}

namespace {

// Asks before a deletion; "Delete" runs it.
void confirmDeletion(const QString& title, const QString& message, void (*deletion)()) {
    auto alert = platform::Alert::make(title, message);
    // The deletion is a plain function pointer without captures, so the handler stays valid even
    // if the page that asked is gone by the time the user answers.
    alert->addAction("Delete", platform::AlertAction::Style::Destructive, [deletion](platform::Alert&) { deletion(); });
    alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

}  // namespace

void GeneralViewController::removeAllTmpData() {
    confirmDeletion("Remove temporary files?",
                    "All files in temporary caches will be removed. This may decrease the amount of storage space "
                    "used by this app.",
                    [] { clearTmpDirectory(); });
}

void GeneralViewController::deleteAllSettings() {
    // Comes first, so that the generator state loaded below finds the defaults and not the old
    // values.
    store().removePersistentDomain();
    // The quit writes the generator's state back from memory: it takes the defaults now, or
    // the old settings would return with the next start.
    GeneratorState::loadFromDefaults();
    // The passwords live outside the settings file; "all settings" includes them.
    // Off the main thread: the secret service may wait for the user to unlock it.
    for (const char* key : {BackendHelper::kPasswordSecret, linkkeys::kRemoteLoggingPassword})
        platform::SecretStore::removeSecretLater(QString::fromLatin1(key));
    // The calibrations are deleted through their own store, which may not have been made yet.
    if (calibrationsStore) calibrationsStore->deleteAllCalibrations();
}

// Shared variables such as highContrastMode are not reset by the deletion and keep their values
// while the program runs, hence the restart the message asks for.
void GeneralViewController::resetAllSettings() {
    confirmDeletion("Delete All Settings?",
                    "All settings and calibrations will be deleted. Requires an app restart to fully take effect.",
                    [] { deleteAllSettings(); });
}

void GeneralViewController::doneButtonPressed() {
    // Writes out the changes of the handlers that only set their keys.
    store().saveInBackground();
    dismissViewController(true);
    // Deferred because the Done button, a child of this page, is still in its click. Deleting the
    // page also takes along the last screen kept in child.
    if (deleteOnDismiss) deleteLater();
}
