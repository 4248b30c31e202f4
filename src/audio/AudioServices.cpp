/*
 * Keeps the audio library's one table of callbacks and the static wrappers that call through it.
 * Each wrapper looks up its slot at the time of the call and tests it first, so a slot may be
 * filled or replaced later and an empty one leads to a fallback instead of an exception from
 * std::function.
 */
#include "audio/AudioServices.h"

#include "platform/Alert.h"

AudioServices& audioServices() {
    static AudioServices services;
    return services;
}

// An alert still reaches the user without a hub, whereas alertWithTitle drops its message when its
// slot is empty.
void AudioServices::alert(const std::shared_ptr<platform::Alert>& alert) {
    if (auto& f = audioServices().showAlert)
        f(alert);
    else
        platform::Alert::present(alert);
}

void AudioServices::alertWithTitle(const QString& title, const QString& message) {
    if (auto& f = audioServices().showAlertWithTitle) f(title, message);
}

void AudioServices::askMicPermission() {
    if (auto& f = audioServices().checkMicPermission) f();
}

// An empty slot counts as active here, while networkConnected treats an empty slot as not
// connected.
bool AudioServices::appActive() {
    auto& f = audioServices().applicationActive;
    return !f || f();
}

GeneratorPanelAudio* AudioServices::hub() {
    auto& f = audioServices().hubInstance;
    return f ? f() : nullptr;
}

void AudioServices::openSaveRecallType(int fileType) {
    if (auto& f = audioServices().setupSaveRecall) f(fileType);
}

bool AudioServices::networkConnected() {
    auto& f = audioServices().connectedToNetwork;
    return f && f();
}

void AudioServices::initialCloudSetupOnce() {
    if (auto& f = audioServices().initialCloudSetup) f();
}

QString AudioServices::bucket() {
    auto& f = audioServices().calibrationBucket;
    return f ? f() : QString();
}

void AudioServices::downloadCalibrationFile(const QString& localPath, const QString& bucket, const QString& key,
                                            ObjectDownloadCompletion done) {
    if (auto& f = audioServices().downloadFile) {
        // The return keeps the code below from using the completion after it has been moved from.
        f(localPath, bucket, key, std::move(done));
        return;
    }
    // The failure is reported before this function returns, so a caller must be ready for its
    // completion to run inside the call. The result carries the local path, and an empty
    // completion is skipped.
    ObjectDownloadResult failed;
    failed.localPath = localPath;
    failed.error = QStringLiteral("no cloud store");
    if (done) done(failed);
}

void AudioServices::copyFileToICloud(const QString& localPath, const QString& subpath, const QString& className) {
    if (auto& f = audioServices().copyToICloud) f(localPath, subpath, className);
}

void AudioServices::copyFileToDropbox(const QString& localPath, const QString& subpath) {
    if (auto& f = audioServices().copyToDropbox) f(localPath, subpath);
}

QString AudioServices::iCloudURL() {
    auto& f = audioServices().iCloudDocumentsURL;
    return f ? f() : QString();
}

const LinkPeer* AudioServices::link() {
    auto& f = audioServices().linkObject;
    return f ? f() : nullptr;
}
