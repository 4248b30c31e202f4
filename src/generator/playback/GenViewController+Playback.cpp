// The generator's WAV-file playback: a request from the peer plays Documents/<name> in place of
// the synthesiser, downloading it first from the store's play-file folder when it is missing.
// A download never replaces a file: it lands in a hidden temporary file, must be a 2xx
// response within the store's size cap and a readable WAV, and is then renamed to a name that
// is still free. A file on disk beyond a few megabytes is decoded on a thread of its own behind
// the loading overlay; closing the screen or asking for another file ends that decoding.
#include <pthread.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "platform/BackgroundTask.h"
#include "platform/FileNames.h"
#include "core/hub/GeneratorPanel.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/files/DataFolder.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/ObjectStore.h"
#include "storage/files/AmazonClientManager.h"
#include "storage/formats/WavFileHelper.h"
#include "core/ui/ScreenParts.h"

namespace {
QString documentsPath(const QString& name) { return QDir(platform::documentsDir()).filePath(name); }

// A plain name: one path component, no NUL or control characters, valid UTF-8 on the wire.
bool isPlayFileName(const QString& name) {
    if (FileNames::bareName(name).isEmpty()) return false;
    return !name.contains(QChar(0xFFFD));  // what an invalid UTF-8 sequence decodes to
}

// Decoded at once up to this size (a few milliseconds); larger ones on a thread.
constexpr int32_t kInlineDecodeBytes = int32_t(platform::kInlineReadBytes);

std::unique_ptr<PlayBuffer> decodePlayFile(const QString& path, bool loops, const std::atomic<bool>* cancel = nullptr) {
    auto buffer = std::make_unique<PlayBuffer>();
    buffer->loops = loops;
    const int64_t frames = WavFileHelper::readWaveFile(path, &buffer->samples, cancel);
    if (frames <= 0) buffer->samples.clear();
    return buffer;
}
}  // namespace

QString GenViewController::playText() const {
    const qsizetype dot = playfileName_.indexOf('.');
    return dot < 0 ? playfileName_ : playfileName_.left(dot);
}

void GenViewController::loadFile(const QString& name, bool looping) {
    platform::logf("loadFile %s", qPrintable(name));
    if (!isPlayFileName(name)) {
        platform::logLine("refused play file name");
        return;
    }
    const QString path = documentsPath(name);
    const int32_t size = WavFileHelper::getSizeOfWaveFile(path);
    if (size == 0 && QFileInfo::exists(path)) {
        // Something that is not a playable WAV already has the name: it stays as it is.
        platform::logf("%s is not a playable WAV file; left alone", qPrintable(name));
        return;
    }
    playfileLoops_ = looping;
    playfileName_ = name;
    if (size != 0) {
        endDecode();  // the newer request wins
        playFileWaiting_ = false;
        signalBufferLength_ = size / 2;
        if (size <= kInlineDecodeBytes)
            loadFileBuffer();
        else
            decodeInBackground(path);
        return;
    }
    if (fileIsLoading_) {
        // The last request wins: it is fetched once the download under way has ended.
        playFileWaiting_ = true;
        platform::logf("%s waits for the download under way", qPrintable(name));
        return;
    }
    fgStartUI();
    loadAudio(name);
}

void GenViewController::fgStartUI() {
    fileIsLoading_ = true;
    ensureLoadingOverlay()->show();
    loadingOverlay_->raise();
}

QWidget* GenViewController::ensureLoadingOverlay() {
    if (!loadingOverlay_) loadingOverlay_ = screenparts::makeLoadingOverlay(this);
    loadingOverlay_->setGeometry(rect());
    return loadingOverlay_;
}

void GenViewController::fgStopUI() {
    if (loadingOverlay_) loadingOverlay_->hide();
    setEnabled(true);
}

void GenViewController::loadAudio(const QString& name) {
    platform::logf("loadAudio:%s", qPrintable(name));
    const QString endpoint = platform::ObjectStore::endpointFromSettings();
    const QString bucket = AmazonClientManager::audioBucket();
    platform::logf("Downloading %s", qPrintable(platform::ObjectStore::objectUrl(endpoint, bucket, name).toString()));
    const QString finalPath = documentsPath(name);
    const QString temporary = documentsPath("." + name + ".download");
    const bool loops = playfileLoops_;
    QPointer<GenViewController> self(this);
    platform::ObjectStore::getToFile(
        endpoint, bucket, name, temporary,
        [self, name, finalPath, temporary, loops](const platform::ObjectStore::Result& r) {
            // The download's thread: check, move into place, decode.
            std::shared_ptr<PlayBuffer> decoded;
            if (r.ok && WavFileHelper::getSizeOfWaveFile(temporary) > 0) {
                if (QFile::rename(temporary, finalPath))
                    decoded = decodePlayFile(finalPath, loops);
                else
                    platform::logf("%s appeared meanwhile; the download is dropped", qPrintable(name));
            } else if (r.ok) {
                platform::logf("downloaded %s is not a WAV file", qPrintable(name));
            }
            QFile::remove(temporary);
            platform::runOnMain([self, name, decoded] {
                if (!self) return;
                self->fgStopUI();
                const bool another = self->playFileWaiting_ && self->playfileName_ != name;
                self->playFileWaiting_ = false;
                if (decoded && self->playfileName_ == name) {
                    self->signalBufferLength_ = int64_t(decoded->samples.size());
                    auto owned = std::make_unique<PlayBuffer>(std::move(*decoded));
                    if (self->playDecoded(std::move(owned))) return;
                }
                // A failed download ends the loading: a later request tries again.
                self->fileIsLoading_ = false;
                if (!decoded)
                    GeneratorPanel::showAlertWithTitle(platform::localized("ErrorDownloadingKey"),
                                                       platform::localized("ErrorDownloadingMessageKey"));
                if (another) self->loadFile(self->playfileName_, self->playfileLoops_);
            });
        });
}

void GenViewController::decodeInBackground(const QString& path) {
    fgStartUI();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    decodeCancel_ = cancel;
    std::weak_ptr<int> alive = decodeLife_;
    const QString name = playfileName_;
    const bool loops = playfileLoops_;
    decodeThread_ = std::thread([this, alive, cancel, path, name, loops] {
        pthread_setname_np(pthread_self(), "playFileDecode");
        std::shared_ptr<PlayBuffer> decoded = decodePlayFile(path, loops, cancel.get());
        if (cancel->load()) return;
        platform::runOnMain([this, alive, cancel, name, decoded] {
            // A closed screen, or a decoding a newer request replaced, drops its result.
            if (!alive.lock() || cancel->load()) return;
            endDecode();
            fgStopUI();
            fileIsLoading_ = false;
            if (playfileName_ != name) return;
            if (!playDecoded(std::make_unique<PlayBuffer>(std::move(*decoded))))
                platform::logf("%s holds no samples", qPrintable(name));
        });
    });
}

void GenViewController::endDecode() {
    if (decodeCancel_) decodeCancel_->store(true);
    if (decodeThread_.joinable()) decodeThread_.join();
    if (decodeCancel_) {
        decodeCancel_.reset();
        fgStopUI();
        fileIsLoading_ = false;
    }
}

bool GenViewController::loadFileBuffer() {
    if (signalBufferLength_ == 0) return false;
    return playDecoded(decodePlayFile(documentsPath(playfileName_), playfileLoops_));
}

bool GenViewController::playDecoded(std::unique_ptr<PlayBuffer> buffer) {
    const auto count = int64_t(buffer->samples.size());
    platform::logf("read %lld bytes for %s", (long long)(count * 2), qPrintable(playfileName_));
    signalBufferLength_ = count;
    platform::logf("signalBufferLength=%lld", (long long)count);
    if (count == 0) return false;
    render_.playFile.publish(std::move(buffer));
    render_.bufferPlaybackRunning.store(true);
    platform::logf("bufferPlaybackRunning");
    fileIsLoading_ = false;
    updateFrequencyField();
    return true;
}
