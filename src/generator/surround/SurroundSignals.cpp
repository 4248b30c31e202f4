/*
 * Builds the name of a surround test file from signal, channel and type, finds or downloads that
 * file, and plays it in one of two ways. With nativePlayback the file is decoded into a
 * MediaPlayer; otherwise its bytes go to surroundFileBuffer and the Ploverbox digital output is
 * switched over. The host calls loadFileIfNeededForVC first: false lets it call surroundModeOn at
 * once, true makes it wait for "surroundFileDownloaded" and ask again. Decodes and downloads hand
 * their results over on the main thread, where the object's state changes.
 */
#include "generator/surround/SurroundSignals.h"

#include <pthread.h>

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/audio/AudioDevice.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "storage/files/AmazonClientManager.h"
#include "storage/formats/WavFileHelper.h"

namespace {
platform::Defaults& defaults() { return platform::Defaults::standard(); }
QString documentsPath(const QString& name) { return QDir(platform::documentsDir()).filePath(name); }
// Decoded at once up to this size (some seconds of sound); a larger file on a thread.
constexpr qint64 kInlineDecodeBytes = 256 * 1024;

// The position is the signal number, so a new name belongs at the end; inserting one would shift
// the numbers after it. The nullptr holds place 15, which baseName answers before it reads the
// table.
constexpr const char* kBaseNames[] = {
    "SgPink",         "SgPinkBand",      "SgImp",          "SgPol",           "SgSine31",    "SgSine63",
    "SgSine125",      "SgSine250",       "SgSine500",      "SgSine1000",      "SgSine4000",  "SgSineSweep3",
    "SgSineSweep7",   "SgSineSweep14",   "SgStipa",        nullptr,           "SgPinkNeg20", "Sg10SineSweep3",
    "Sg10SineSweep7", "Sg10SineSweep14", "SgPinkBurst500", "SgPinkBurst1500",
};
constexpr int kSignals = int(sizeof(kBaseNames) / sizeof(kBaseNames[0]));  // 0..21
// Indexed by channel number, whose order (RS 4, CS 5, LS 6) differs from the button order;
// channelForSegment translates between them.
constexpr const char* kChannelParts[] = {"", "L", "C", "R", "RS", "CS", "LS", "Lfe", "All", "Cycle"};
// Indexed by sgAllFileType, as is kAllTitles, so both arrays must keep the same length and order.
constexpr const char* kAllParts[] = {"All", "BandAll", "LCR", "BandLCR"};
constexpr const char* kAllTitles[] = {"All", "Mid", "LCR", "mLCR"};
}  // namespace

// Returns an empty string for a number outside the table. Signal 15 is the one whose name depends
// on the playback way.
QString SurroundSignals::baseName(int signal, bool native) {
    if (signal == 15) return native ? "lovely34" : "lovely";
    if (signal < 0 || signal >= kSignals || !kBaseNames[signal]) return {};
    return kBaseNames[signal];
}

// The file type for "All" counts just for signal 0 on channel 8: with type 2 it gives "LCR", hence
// SgPinkLCR. Type 1 gives SgPinkBandAll, the same file as signal 1 on channel 8. Other channels
// outside 1..9 give an empty part.
QString SurroundSignals::channelPart(int signal, int channel, int allFileType) {
    if (signal == 15) return {};
    if (channel == 8 && signal == 0 && allFileType >= 1 && allFileType <= 3) return kAllParts[allFileType];
    return channel >= 1 && channel <= 9 ? kChannelParts[channel] : "";
}

// Turns a button position, counted with "2.0" at 0, into a channel number. In 5.1, position 5 (RS)
// first becomes 6 to skip CS and then 4; position 7 (All) becomes 8. In 6.1 (type 1), position 5
// stays 5 (CS) and 6 becomes 4 (RS). Position 4 (LS) is channel 6 in both.
int SurroundSignals::channelForSegment(int type, int n) {
    if (type != 1 && n >= 5) ++n;  // 5.1 has no CS segment
    if (n == 4) return 6;
    if (n == 6) return 4;
    if (type == 1 ? n > 8 : n >= 9) return 8;
    return n;
}

SurroundSignals::SurroundSignals() {
    sgType = int(defaults().integerForKey("sgType"));
    sgChannel = int(defaults().integerForKey("sgChannel"));
    sgAllFileType = int(defaults().integerForKey("sgAllFileType"));
    // Must follow the reads above, because it may replace the stored sgType.
    setNativePlayback();
    Ploverbox::setDigitalOutEnable(true);
    // Makes native playback loop. The comparison with playerItem leaves out the ends of items that
    // belong to other players or to an item already dropped.
    observers_.add(platform::kMediaPlayerItemDidPlayToEndTimeNotification, [this](const platform::Notification& n) {
        if (playerItem && n.object == playerItem.get()) playerItemDidReachEnd();
    });
}

// alive_ turns false first, so that closures still queued for the main thread return without
// touching the object. The decode thread is joined before the members go. By the time
// surroundModeCancel runs the player is gone, so what it still does is restore the accessory.
SurroundSignals::~SurroundSignals() {
    *alive_ = false;
    endDecode();
    if (player) player->pause();
    dropPlayer();
    observers_.clear();
    surroundFileBuffer.clear();
    surroundModeCancel();
}

// Without the accessory the system player is used and the type is forced to 0 (5.1), which also
// changes the file names and the buttons built later.
void SurroundSignals::setNativePlayback() {
    if (interface2Present.load()) {
        nativePlayback = false;
    } else {
        sgType = 0;
        nativePlayback = true;
    }
}

// Rebuilds the selector's buttons for the current sgType. The group's parent must be a widget for
// the new buttons to get a parent and a layout; the old ones are deleted here.
void SurroundSignals::setupSurroundControl(QButtonGroup* selector, bool withStereo, bool withAll) {
    if (!selector) return;
    auto* row = qobject_cast<QWidget*>(selector->parent());
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    for (QAbstractButton* b : selector->buttons()) {
        selector->removeButton(b);
        delete b;
    }
    QStringList titles;
    if (withStereo) titles << "2.0";
    titles << "L"
           << "C"
           << "R"
           << "LS";
    if (sgType == 1)
        titles << "CS"
               << "RS"
               << "Lfe";
    else
        titles << "RS"
               << "Lfe";
    // The range check guards the array index, since sgAllFileType comes from the stored settings.
    if (withAll && sgAllFileType >= 0 && sgAllFileType <= 3) titles << kAllTitles[sgAllFileType];
    selector->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], row);
        b->setCheckable(true);
        // The id is the position in the row, which is what adjustSurroundChannel expects back.
        selector->addButton(b, i);
        if (row && row->layout()) row->layout()->addWidget(b);
    }
    if (auto* first = selector->button(0)) first->setChecked(true);
}

void SurroundSignals::adjustSurroundChannel(int segment) { sgChannel = channelForSegment(sgType, segment); }

QString SurroundSignals::currentFilenameWithExt(bool withExt) const {
    QString name = baseName(sgSignal, nativePlayback) + channelPart(sgSignal, sgChannel, sgAllFileType);
    if (withExt) name += extension(sgType);
    return name;
}

// Releases in the reverse order of building: player, then item, then asset.
void SurroundSignals::dropPlayer() {
    player.reset();
    playerItem.reset();
    movieAsset.reset();
}

void SurroundSignals::resetPlayoutCounters() {
    playoutByteCounter = 0;
    playoutFrameCounter = 0;
}

// Returns true when the host must not start playing yet: a decode or download is under way, or the
// native file could not be opened. The view and loading view are kept for the later callbacks, so
// the loading view must outlive them.
bool SurroundSignals::loadFileIfNeededForVC(QWidget* vc, QWidget* loadingView) {
    if (sgChannel == 0) {
        stopNativePlayback();
        return false;
    }
    theVC_ = vc;
    loadingView_ = loadingView;
    const QString fileName = currentFilenameWithExt(true);
    const QString path = documentsPath(fileName);
    if (nativePlayback) {
        stopNativePlayback();
        dropPlayer();
        platform::logf("looking for %s", qPrintable(path));
        if (QFileInfo::exists(path)) {
            platform::logf("Loading native %s", qPrintable(path));
            // Second pass after a background decode: the finished asset is taken over instead of
            // being decoded again. If that decode gave nothing, movieAsset is null and the check
            // below ends the attempt, so a bad file is not decoded in an endless round.
            if (decodedPath_ == path) {
                movieAsset = std::move(decodedAsset_);
                decodedPath_.clear();
            } else if (QFileInfo(path).size() > kInlineDecodeBytes) {
                // A file of 1 MB, say, exceeds the 262144-byte limit and goes to the thread; one
                // of exactly 262144 bytes is still decoded here.
                return decodeInBackground(path);
            } else {
                movieAsset = platform::MediaAsset::assetWithURL(path);
            }
            platform::logf(" URL:%s", qPrintable(path));
            if (!movieAsset) {
                platform::logf(" movieAsset failed:%s", qPrintable(path));
                return true;
            }
            playerItem = platform::MediaPlayerItem::itemWithAsset(movieAsset);
            if (!playerItem) {
                // Not ready: nothing can play it.
                platform::logf("playerItem failed");
                return true;
            }
            player = platform::MediaPlayer::playerWithItem(playerItem);
            if (!player) {
                platform::logf(" player failed");
                return true;
            }
            mDuration = movieAsset->durationSeconds();
            platform::logf(" duration %4.0f", mDuration);
            platform::NotificationCenter::defaultCenter().post("surroundFileDownloaded", this);
            return false;
        }
        return fetchWithLoadingView(fileName);
    }
    resetPlayoutCounters();
    if (audioBitMode24.load()) {
        GeneratorPanel::showAlertWithTitle(platform::localized("Surround Signal"),
                                           platform::localized("16-bit mode is required for surround output"));
        return false;
    }
    platform::logf("looking for %s", qPrintable(path));
    if (QFileInfo::exists(path)) {
        platform::logf("Opening %s", qPrintable(path));
        // The old bytes go before the read, so a failed read leaves an empty buffer and size 0
        // rather than the previous signal.
        surroundFileBuffer.clear();
        surroundFileSize = 0;
        QByteArray bytes;
        const int64_t size = WavFileHelper::readFileToUInt8Buffer(path, &bytes);
        // Follows the chosen type alone; the file's bytes are not examined for it.
        dtsFlag = sgType == 1;
        if (dtsFlag) platform::logf("DTS II detected");
        resetPlayoutCounters();
        if (size <= 0) {
            // Nothing to play: the host is not told that a file is there.
            platform::logf("Error opening file");
            return false;
        }
        surroundFileBuffer = bytes;
        surroundFileSize = int(size);
        // Reads the i-th pair of bytes, high byte first, for the log. A pair that is not complete
        // gives 0: with size 3, word(0) is read and word(1) is 0.
        auto word = [&](int i) {
            return size >= 2 * (i + 1) ? (uint8_t(bytes[2 * i]) << 8) | uint8_t(bytes[2 * i + 1]) : 0;
        };
        platform::logf("read %d surroundBytes: %04x, %04x", surroundFileSize, word(0), word(1));
        platform::NotificationCenter::defaultCenter().post("surroundFileDownloaded", this);
        return false;
    }
    return fetchWithLoadingView(fileName);
}

// Decodes at the device's sample rate on a thread and keeps the result in decodedPath_ and
// decodedAsset_ for the next loadFileIfNeededForVC. Always returns true, so the host waits.
bool SurroundSignals::decodeInBackground(const QString& path) {
    if (loadingView_) {
        loadingView_->show();
        loadingView_->raise();
    }
    if (decodingPath_ == path && decodeThread_.joinable()) return true;  // already under way
    // Needed before the assignment below: assigning to a std::thread that is still joinable ends
    // the program.
    endDecode();
    decodingPath_ = path;
    // Each decode has a flag of its own, so cancelling an old one cannot stop its successor.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    decodeCancel_ = cancel;
    double rate = platform::currentAudioDevice().hardwareSampleRate();
    if (rate <= 0) rate = 48000.0;
    std::weak_ptr<bool> alive = alive_;
    decodeThread_ = std::thread([this, alive, cancel, path, rate] {
        pthread_setname_np(pthread_self(), "surroundDecode");
        std::shared_ptr<platform::MediaAsset> asset = platform::MediaAsset::assetWithURL(path, rate, cancel.get());
        if (cancel->load()) return;
        platform::runOnMain([this, alive, cancel, path, asset] {
            auto a = alive.lock();
            // A completion already queued when its decode was replaced or the object destroyed
            // stops here, before any member is used.
            if (!a || !*a || cancel->load()) return;
            // Joins the thread that posted this closure, which has no work left, and clears
            // decodingPath_ so that the same file can be decoded again.
            endDecode();
            if (loadingView_) loadingView_->hide();
            decodedPath_ = path;
            decodedAsset_ = asset;
            platform::NotificationCenter::defaultCenter().post("surroundFileDownloaded", this);
        });
    });
    return true;
}

// The flag is set before the join so that the decoder can give up early. The caller blocks until
// the thread has ended. With no decode running it does nothing harmful and may be called
// repeatedly.
void SurroundSignals::endDecode() {
    if (decodeCancel_) decodeCancel_->store(true);
    if (decodeThread_.joinable()) decodeThread_.join();
    decodeCancel_.reset();
    decodingPath_.clear();
}

bool SurroundSignals::fetchWithLoadingView(const QString& fileName) {
    if (loadingView_) {
        loadingView_->show();
        loadingView_->raise();
    }
    getFileFromCloud(fileName);
    return true;
}

void SurroundSignals::getFileFromCloud(const QString& fileName) {
    platform::logf("getFileFromCloud: %s", qPrintable(fileName));
    // If A is downloading when the host asks for B, B's request ends here. When A arrives, the
    // notification makes the host look again, find B missing and fetch it.
    if (downloading_) return;  // one download at a time; its completion reloads
    downloading_ = true;
    AmazonClientManager::initialAmazonS3Setup();
    std::weak_ptr<bool> alive = alive_;
    AmazonClientManager::downloadFile(documentsPath(fileName), AmazonClientManager::surroundBucket(), fileName,
                                      [this, alive, fileName](const AmazonClientManager::DownloadResult& r) {
                                          // Moves the result to the main thread, where the widgets
                                          // and downloading_ may be touched.
                                          platform::runOnMain([this, alive, fileName, r] {
                                              auto a = alive.lock();
                                              if (!a || !*a) return;
                                              // Cleared before the result is reported, because the
                                              // host may come straight back for another file.
                                              downloading_ = false;
                                              if (!r.ok) {
                                                  platform::logf(" ##Error surround:  %s", qPrintable(r.error));
                                                  surroundFileWasNotDownloaded(fileName);
                                                  return;
                                              }
                                              platform::logf(" ^^got calFileWasDownloaded from s3 %s:",
                                                             qPrintable(fileName));
                                              surroundFileWasDownloaded(fileName);
                                          });
                                      });
}

void SurroundSignals::surroundFileWasDownloaded(const QString&) {
    if (loadingView_) loadingView_->hide();
    platform::logf("file saved");
    platform::NotificationCenter::defaultCenter().post("surroundFileDownloaded", this);
}

// Posts no notification, so the host stays in its waiting state and does not start playback.
void SurroundSignals::surroundFileWasNotDownloaded(const QString&) {
    if (loadingView_) loadingView_->hide();
    platform::logf("--got surroundFileWasNotDownloaded");
    // The signal stays silent: said once, not at every channel tried.
    if (toldUnavailable_) return;
    toldUnavailable_ = true;
    GeneratorPanel::showAlertWithTitle(platform::localized("Surround Signal"),
                                       "The surround test files are not available on this computer (they could "
                                       "not be downloaded), so the 5.1 and 6.1 signals stay silent.");
}

// Each call passes the value first and the register second. Only register 1 differs between the
// callers: 0x41 for on, 0x51 for off.
void SurroundSignals::writeDitRegisters(int firstValue) {
    Ploverbox::sendDitCommand(firstValue, 1);
    Ploverbox::sendDitCommand(0x00, 0x20);
    Ploverbox::sendDitCommand(0x12, 0x21);
    Ploverbox::sendDitCommand(0x00, 0x22);
    Ploverbox::sendDitCommand(0x40, 0x23);
    Ploverbox::sendDitCommand(0xD0, 0x24);
}

// initDone records that the accessory was set up; surroundModeOff and surroundModeCancel write to
// it only after that.
void SurroundSignals::initOpticalOutput() {
    if (!nativePlayback) {
        Ploverbox::muteAnalogOutputs();
        Ploverbox::setDigitalOutEnable(true);
    }
    initDone = true;
}

// Expects the file to be loaded already. Channel and type are stored here, when a signal is really
// turned on, and read back by the constructor.
void SurroundSignals::surroundModeOn() {
    defaults().setInteger("sgChannel", sgChannel);
    defaults().setInteger("sgType", sgType);
    if (nativePlayback) {
        startNativePlayback();
        return;
    }
    initOpticalOutput();
    writeDitRegisters(0x41);
}

void SurroundSignals::surroundModeOff() {
    // Native playback stops whether or not the digital output was ever set up.
    if (nativePlayback) {
        stopNativePlayback();
        return;
    }
    // initDone stays set after switching off, so a later surroundModeCancel still restores the
    // accessory.
    if (!initDone) return;
    writeDitRegisters(0x51);
}

// Switches off, then gives the accessory back: volume control on and 0x01 in register 1, after the
// 0x51 from surroundModeOff. Clearing initDone makes a second call write nothing.
void SurroundSignals::surroundModeCancel() {
    surroundModeOff();
    if (nativePlayback) {
        stopNativePlayback();
    } else if (initDone) {
        Ploverbox::enableVolumeControl(true);
        Ploverbox::sendDitCommand(0x01, 1);
    }
    initDone = false;
}

// Without a player, as after a failed load, it writes a log line and stays silent.
void SurroundSignals::startNativePlayback() {
    if (!nativePlayback) return;
    if (player) {
        platform::logf("playing native");
        player->play();
        mStarted = true;
        mEnd = false;
    } else {
        platform::logf("no native player, movieAsset=%p, plaeritem=%p", (void*)movieAsset.get(),
                       (void*)playerItem.get());
    }
}

void SurroundSignals::stopNativePlayback() {
    // Pauses and keeps the player, so a later start goes on from the same position.
    if (nativePlayback && player) player->pause();
}

// Rewinds before playing, since the item stands at its end; the signal repeats until it is paused.
void SurroundSignals::playerItemDidReachEnd() {
    if (!player) return;
    player->seekToZero();
    player->play();
}

// Rebuilds the names with baseName and channelPart, so names added there are covered as long as
// the loop ranges include them. A file that does not exist is passed over, as the result of remove
// is ignored.
void SurroundSignals::deleteAllFiles() {
    // Only names this object downloads: never a user's file that merely ends the same way.
    for (int type = 0; type <= 1; ++type) {
        platform::logf("Deleting type %d", type);
        // Number 22 lies past the table and gives an empty base name, so nothing is removed for
        // it.
        for (int signal = 0; signal <= 22; ++signal) {
            platform::logf("Deleting signal %d", signal);
            QStringList bases;
            if (signal == 15)
                bases << baseName(15, true) << baseName(15, false);
            else if (!baseName(signal, true).isEmpty())
                bases << baseName(signal, true);
            for (const QString& base : bases) {
                QStringList parts;
                if (signal == 15) {
                    parts << "";
                } else {
                    // File type 0 makes channel 8 the plain "All"; the three other variants of
                    // signal 0 are added below. Signal 0 thus has 12 parts for each type, the
                    // other table signals 9.
                    for (int channel = 1; channel <= 9; ++channel) parts << channelPart(signal, channel, 0);
                    if (signal == 0)
                        for (int all = 1; all <= 3; ++all) parts << channelPart(0, 8, all);
                }
                for (const QString& part : parts) {
                    delPath = documentsPath(base + part + extension(type));
                    QFile::remove(delPath);
                }
            }
        }
    }
    // Checks again for the accessory, which may set sgType back to 0.
    setNativePlayback();
}
