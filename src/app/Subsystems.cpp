/*
 * Joins the subsystems by filling the callback tables of the meter, the calibration screens, the
 * schedules, the storage and the audio library. It first gives the hub four parts of the defaults,
 * then assigns lambdas that mostly forward to one function in another library. Lambdas that depend
 * on the link or the hub read its pointer when they are called, not when they are assigned, so the
 * wiring can run before those objects exist. Where the object is missing they return a neutral
 * value such as false, 0.0, null or an empty string.
 */
#include "app/Subsystems.h"

#include <QPointer>

#include "audio/AudioServices.h"
#include "audio/screens/calibration/CalScreenServices.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "app/GeneratorPanelStartUp.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "generator/GeneratorDefaults.h"
#include "generator/screen/GenViewController.h"
#include "link/LinkDefaults.h"
#include "link/StreamComm.h"
#include "link/accounts/SchedulerServices.h"
#include "meters/MeterDefaults.h"
#include "meters/mux/MuxVC.h"
#include "meters/spl/SplMeterServices.h"
#include "platform/ui/Application.h"
#include "storage/StorageDefaults.h"
#include "storage/files/AmazonClientManager.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/StorageServices.h"
#include "storage/screens/SaveRecallViewController.h"

void connectSubsystems() {
    // Each subsystem's own defaults join the hub's before anything registers them.
    GeneratorPanel::registerDefaultsPart(storageDefaults);
    GeneratorPanel::registerDefaultsPart(linkDefaults);
    GeneratorPanel::registerDefaultsPart(generatorDefaults);
    GeneratorPanel::registerDefaultsPart(meterDefaults);

    // This is the same routine that SPLAppDelegate::didFinishLaunching calls, so it can be entered
    // from the meter as well as from the launch.
    splmeter::startupRoutine() = [] { GeneratorPanelStartUp::initAppDelegateCommonCode(); };
    CalInfo::deviceInfoSource() = [] { return AvHelper::demonstrateInputSelection(); };

    auto& cal = calScreenServices();
    cal.linkStreamIsActive = [] { return StreamComm::streamIsActive(); };
    // The pointer is tested first, so without a link object the answer is false and the setting is
    // not asked for.
    cal.linkSampleRateTestingEnabled = [] { return streamCommInstance && StreamComm::sampleRateTestingEnabled(); };
    // A result of 0.0 means there is no link object, so callers must not take it for a usable
    // rate.
    cal.linkPeerSampleRate = [] { return streamCommInstance ? double(streamCommInstance->qvwSampleRate()) : 0.0; };
    cal.shutdownLink = [] {
        if (streamCommInstance) streamCommInstance->shutdownAll();
    };
    // Creates the link object on first use and keeps it in the shared pointer, so the other link
    // lambdas find it from then on. Later calls reuse it but set the wifi type and run setup again
    // for the screen passed in.
    cal.linkWifi = [](platform::ViewController* screen) {
        if (!streamCommInstance) streamCommInstance = new StreamComm;
        streamCommInstance->setWifiType(0);
        streamCommInstance->setup(screen, screen);
    };
    cal.sendRemoteBitDepth = [](int32_t flag) { sendRemoteBitDepth(flag); };
    cal.presentMux = [](platform::ViewController* screen) {
        // A closed screen goes when the next one is made.
        static QPointer<MuxVC> last;
        // QPointer turns null when its MuxVC is destroyed elsewhere, so this test does not touch a
        // dead object. A screen that is still open is left alone, and deleteLater leaves the
        // deletion of a closed one to the event loop.
        if (last && last->closed()) last->deleteLater();
        auto* mux = new MuxVC(screen);
        last = mux;
        mux->hide();
        mux->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        screen->presentViewController(mux, true);
    };

    auto& schedules = schedulerServices();
    schedules.sendGenCommand = [](int command, int value) { sendRemoteGenCommand(command, value); };
    schedules.setGenLevelFromdB = [](float db) { GeneratorPanelPopUp::setGenLevelFromdB(db); };
    // Without a hub the schedule gets an empty string instead of a call through a null pointer.
    schedules.surroundExtForSeg = [](int segment) {
        auto* hub = GeneratorPanelPopUp::shared();
        return hub ? hub->surroundExtForSeg(segment) : QString();
    };

    // A recording chosen in the audio-file selector plays as the test input.
    MicSelectorVC::followRecordedFileSelection();

    auto& files = storageServices();
    files.replaceStoredInput = [](double* samples, int32_t length, bool loaded, const QString& name) {
        replaceStoredInput(samples, length, loaded, name);
    };
    files.inputSourceText = [] { return sharedGeneratorPanel ? sharedGeneratorPanel->inputSourceText() : QString(); };

    auto& audio = audioServices();
    // The pointer is read at each call, so a link object created later by cal.linkWifi is seen
    // without wiring again.
    audio.linkObject = []() -> const LinkPeer* { return streamCommInstance; };
    audio.showAlert = [](const std::shared_ptr<platform::Alert>& alert) { GeneratorPanel::show(alert); };
    audio.showAlertWithTitle = [](const QString& title, const QString& message) {
        GeneratorPanel::showAlertWithTitle(title, message);
    };
    audio.checkMicPermission = [] { GeneratorPanel::checkMicPermission(); };
    // Only the Active state counts; in any other state this returns false.
    audio.applicationActive = [] {
        return platform::Application::shared().state() == platform::Application::State::Active;
    };
    audio.setupSaveRecall = [](int fileType) {
        SaveRecallViewController::shared()->setupSaveRecall(fileType, nullptr);
    };
    audio.hubInstance = []() -> GeneratorPanelAudio* { return sharedGeneratorPanel; };
    audio.connectedToNetwork = [] { return AmazonClientManager::connectedToNetwork(); };
    audio.initialCloudSetup = [] { AmazonClientManager::initialAmazonS3Setup(); };
    audio.calibrationBucket = [] { return AmazonClientManager::calibrationBucket(); };
    // The completion is moved on to the cloud client, so this lambda must not use it after the
    // call.
    audio.downloadFile = [](const QString& localPath, const QString& bucket, const QString& key,
                            AmazonClientManager::DownloadCompletion done) {
        AmazonClientManager::downloadFile(localPath, bucket, key, std::move(done));
    };
    audio.copyToICloud = [](const QString& localPath, const QString& subpath, const QString& className) {
        DropBoxHelper::copyLocalFileToiCloud(localPath, subpath, className);
    };
    audio.copyToDropbox = [](const QString& localPath, const QString& subpath) {
        DropBoxHelper::copyLocalFileToDropboxFromLocalpath(localPath, subpath);
    };
    audio.iCloudDocumentsURL = [] { return DropBoxHelper::iCloudDocumentsURL(); };
}
