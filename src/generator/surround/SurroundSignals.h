#pragma once
// Surround test signals: encoded multichannel files (5.1 AC-3, 6.1 DTS) named by signal,
// channel and layout, looked up in Documents, downloaded from the surround-files bucket when
// missing, and played either by the platform's media player (native playback) or held in
// memory for the digital output of the second-generation audio interface, which this object
// configures through the interface's digital-transmitter registers. The generator screen hosts
// one for the pop-up panel's fifth signal.
#include <atomic>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/desktop/MediaPlayer.h"
#include "platform/NotificationCenter.h"

class QButtonGroup;

class SurroundSignals {
public:
    SurroundSignals();
    ~SurroundSignals();
    SurroundSignals(const SurroundSignals&) = delete;
    SurroundSignals& operator=(const SurroundSignals&) = delete;

    // Names (as plain functions of the properties, so every caller builds the same name).
    static QString baseName(int signal, bool nativePlayback);
    static QString channelPart(int signal, int channel, int allFileType);
    // Selector segment n (1-based) to a channel code for a layout (0 5.1, 1 6.1).
    static int channelForSegment(int type, int n);
    static QString extension(int type) { return type == 0 ? ".AC3" : ".cpt"; }

    void setNativePlayback();
    void setupSurroundControl(QButtonGroup* selector, bool withStereo, bool withAll);
    void adjustSurroundChannel(int segment);
    QString currentFilenameWithExt(bool withExt) const;
    // True while the file is not ready (a download was started, or the native asset or
    // player could not be made); false when it is ready or there is nothing to load.
    bool loadFileIfNeededForVC(QWidget* vc, QWidget* loadingView);
    void surroundModeOn();
    void surroundModeOff();
    void surroundModeCancel();
    void startNativePlayback();
    void stopNativePlayback();
    void playerItemDidReachEnd();
    void getFileFromCloud(const QString& fileName);
    // Shows the loading view and starts the download; true: the file is on its way.
    bool fetchWithLoadingView(const QString& fileName);
    void surroundFileWasDownloaded(const QString& fileName);
    void surroundFileWasNotDownloaded(const QString& fileName);
    void initOpticalOutput();
    void deleteAllFiles();

    int sgType = 0;
    int sgSignal = 0;
    int sgChannel = 0;
    int sgAllFileType = 0;
    bool nativePlayback = true;
    QByteArray surroundFileBuffer;
    int surroundFileSize = 0;
    std::shared_ptr<platform::MediaPlayer> player;
    std::shared_ptr<platform::MediaAsset> movieAsset;
    std::shared_ptr<platform::MediaPlayerItem> playerItem;
    double mDuration = 0.0;
    bool mStarted = false;
    bool mEnd = false;
    int mError = 0;
    QString delPath;
    bool initDone = false;
    // Play-out state left for a digital render path.
    bool dtsFlag = false;
    int64_t playoutByteCounter = 0;
    int64_t playoutFrameCounter = 0;
    bool downloading() const { return downloading_; }
    // Whether a file on disk is being decoded off the main thread.
    bool decoding() const { return decodeThread_.joinable(); }

private:
    void resetPlayoutCounters();
    void dropPlayer();
    void writeDitRegisters(int firstValue);
    bool decodeInBackground(const QString& path);
    void endDecode();

    QPointer<QWidget> theVC_;
    QPointer<QWidget> loadingView_;
    platform::ObserverSet observers_;
    bool downloading_ = false;
    bool toldUnavailable_ = false;  // the missing files have been told of
    // Completions that arrive after this object is gone do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // A file beyond a few hundred kilobytes decodes on this thread; its asset waits here.
    std::thread decodeThread_;
    std::shared_ptr<std::atomic<bool>> decodeCancel_;
    QString decodingPath_;
    QString decodedPath_;
    std::shared_ptr<platform::MediaAsset> decodedAsset_;
};
