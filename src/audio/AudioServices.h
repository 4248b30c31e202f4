#pragma once
// What the audio engine, the calibration store and the accessory driver ask of the libraries
// above them (the hub's alerts, the cloud store and the shared folders, the save/recall screen,
// the application's state, the wireless-link object, the hub's instance): the start-up hands them
// over (connectSubsystems), so that this library links no screen. Where one is not handed over,
// an alert goes to the platform's presenter, no download or copy starts, the application counts
// as active and there is no link object and no hub.
#include <functional>
#include <memory>

#include <QString>

#include "platform/files/ObjectDownload.h"

class GeneratorPanelAudio;
class LinkPeer;
namespace platform {
class Alert;
}

struct AudioServices {
    // The hub's alerts (GeneratorPanel::show, showAlertWithTitle).
    std::function<void(const std::shared_ptr<platform::Alert>& alert)> showAlert;
    std::function<void(const QString& title, const QString& message)> showAlertWithTitle;
    // Asks for the microphone permission (GeneratorPanel::checkMicPermission).
    std::function<void()> checkMicPermission;
    // The application is shown and not minimised (platform::Application).
    std::function<bool()> applicationActive;
    // Makes the save/recall screen work on a file type (its folders are made).
    std::function<void(int fileType)> setupSaveRecall;
    // The hub's one instance (sharedGeneratorPanel) as it is at the call; null without one.
    std::function<GeneratorPanelAudio*()> hubInstance;

    // The cloud store (AmazonClientManager).
    std::function<bool()> connectedToNetwork;
    std::function<void()> initialCloudSetup;
    std::function<QString()> calibrationBucket;
    std::function<void(const QString& localPath, const QString& bucket, const QString& key,
                       ObjectDownloadCompletion done)>
        downloadFile;

    // The shared folders (DropBoxHelper).
    std::function<void(const QString& localPath, const QString& subpath, const QString& className)> copyToICloud;
    std::function<void(const QString& localPath, const QString& subpath)> copyToDropbox;
    std::function<QString()> iCloudDocumentsURL;

    // The wireless-link object (streamCommInstance), asked at every call: none until the link
    // is first used.
    std::function<const LinkPeer*()> linkObject;

    // The calls of this library: each asks the service handed over, or does nothing.
    static void alert(const std::shared_ptr<platform::Alert>& alert);
    static void alertWithTitle(const QString& title, const QString& message);
    static void askMicPermission();
    static bool appActive();
    static void openSaveRecallType(int fileType);
    static GeneratorPanelAudio* hub();
    static bool networkConnected();
    static void initialCloudSetupOnce();
    static QString bucket();
    // Without the store the completion is called at once with a failure.
    static void downloadCalibrationFile(const QString& localPath, const QString& bucket, const QString& key,
                                        ObjectDownloadCompletion done);
    static void copyFileToICloud(const QString& localPath, const QString& subpath, const QString& className);
    static void copyFileToDropbox(const QString& localPath, const QString& subpath);
    static QString iCloudURL();
    static const LinkPeer* link();
};
AudioServices& audioServices();
