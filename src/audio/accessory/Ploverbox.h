#pragma once
// The driver of the maker's accessories: the audio interface (two generations), the test
// microphones, the analyser and SPL accessories, the precision microphone and the
// microphone preamp. It finds and opens the accessory's session, publishes what is attached
// in the process-wide presence flags, keeps the claim that stops two of the maker's
// applications driving one accessory, queues the 3-byte commands that a 70 ms tick writes
// one at a time, reads the accessory's replies, switches the ranges automatically and shows
// the battery. One instance lives for the whole process (accessoryDriver). Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"
#include "platform/Dispatch.h"
#include "platform/LogThrottle.h"
#include "platform/NotificationCenter.h"

class Ploverbox : public platform::AccessoryDelegate, public platform::AccessoryStreamDelegate {
public:
    // The protocol string sessions are opened with, and the claim key of the shared suite.
    static constexpr const char* kProtocolString = "com.merrowind.ploverbox";
    static constexpr const char* kClaimKey = "appClaimingAccessory";
    static constexpr double kCommandInterval = 0.07;
    static constexpr double kBatteryInterval = 3.0;
    // Commands waiting beyond this many are dropped with a log line (the tick sends ~14 a second).
    static constexpr int kMaxQueuedCommands = 4096;
    // Replies taken per main-loop turn (bytes skipped count as steps), and bytes buffered.
    static constexpr int kMaxReplyStepsPerTurn = 64;
    static constexpr int kMaxBufferedReplyBytes = 1024;

    Ploverbox();
    ~Ploverbox() override;
    Ploverbox(const Ploverbox&) = delete;
    Ploverbox& operator=(const Ploverbox&) = delete;

    // ===== session, models and claim =====
    void setupAccessorySession();
    void checkForAccessoryWaking(bool force);
    platform::AccessorySession* openSessionForProtocol(const QString& protocol, bool atLaunch);
    void accessoryDidConnect(const platform::Notification& notification);
    void accessoryDidDisconnect(platform::Accessory* accessory) override;
    void showDisconnectMessageOfType();
    void notifyConnected();
    void shutdownSession();
    void closeSession();
    void stream(platform::AccessoryStream* stream, platform::StreamEvent event) override;
    QString calFileNameForAccessory() const;
    QString oldCalFileNameForAccessory() const;
    QString testFileNameForAccessory() const;
    static QString dateAndTimeSimple();

    static bool appIsInBackground();
    static bool fgAppIsInBackground();
    static bool accessoryAvailableToApp();
    static bool audioAvailableToApp();
    static QString nameOfAppClaimingAccessory();
    // Stores this application's identifier under the claim key, unless another application's
    // identifier is there already (checked under the same lock); false then.
    static bool claimAccessory();
    // The settings' clear action: removes the claim whoever holds it.
    static void releaseAccessory();
    // Removes the claim only when it is this application's (shutdown, a failed open, quit).
    static void releaseOwnClaim();

    // ===== command protocol =====
    static void createCommand(int32_t code, int32_t value);
    void setupAccessoryTimer();
    void sendAccCmds();
    static void sendNextCmd();
    void _writeData();
    void _readData();
    QByteArray readData(int length);
    void clearWriteData();
    static int cmdsSent();
    static int qSize();
    static int wDataLen();

    static void setMicGain(int32_t range);
    static int32_t setMicHardwareGain(int32_t step);
    static int32_t setBrevanePowerTo(int32_t power, int32_t range);
    static void setLineInputGain(int32_t range);
    static void correctLeftChannelGain();
    static void configureLeftInput(bool lineInput);
    static void setOutputStereoMode(int32_t mode);
    static void setInputRoute(int32_t route);
    static void enableVolumeControl(bool on);
    static void muteAnalogOutputs();
    static void configurePbx2LevelControl(int32_t value);
    static void setPhantomState(bool on, int32_t channel);
    static void setDigitalOutEnable(bool on);
    static void setKeepAudioOnMode(bool on);
    static void doKeepAudioOn();
    static void savePloverboxState(int32_t value);
    static void forceSaveState();
    static void sendCodecCommand(int32_t value, int32_t reg);
    static void sendDitCommand(int32_t value, int32_t reg);
    static void sendCustomCommandRegister(int32_t reg, int32_t value);
    static void setCurrentPloverboxState();
    static void initializeInterface();
    static void setupCorvale();
    static void closeInterface();
    static void requestCorvaleCal(bool flag);
    static void doRequestCorvaleCal();
    static void setCorvaleCalFactorsWithLow(double lowDb, double highDb);
    static void sendCvlCmds();
    static void threadSetGain();

    // The second-generation gain table (steps 0..8); false for a step outside it.
    static bool gainStepIsValid(int32_t step) { return step >= 0 && step <= 8; }
    static int codecValueForGainStep(int32_t step);
    static int commandValueForGainStep(int32_t step);

    // ===== auto-ranging and battery =====
    static bool checkAutorange(int32_t lineFlag, double rms);
    void getBatteryLevel();
    QImage currentBatteryLevelDotImage();
    QImage currentBatteryLevelImage();
    // Resource name of the dot for a level ("redDot.png" ... "acDot.png"); empty below 0.
    static QString batteryDotImageNameForLevel(int32_t level);

    bool hasSession() const { return session != nullptr; }
    int streamErrors() const { return streamErrors_; }

    // What the driver hands to code it cannot see itself. Empty: the built-in behaviour.
    struct Hooks {
        // Rebuilds the input-source list (default: the shared GeneratorPanel's getInputSourceNames).
        std::function<void()> getInputSourceNames;
    };
    static Hooks& hooks();

    // --- fields, in declared order ---
    QByteArray _readDataBuffer;  // bytes received and not yet consumed
    std::shared_ptr<platform::AccessorySession> session;
    std::shared_ptr<platform::Accessory> accessory;
    platform::RepeatingTimer batteryTimer;
    QList<QImage> batteryImages;
    QList<QImage> batteryDots;
    bool enableBatteryLevelRequests = false;
    QString dismissMsg;
    QString devName;
    QString accessoryName;
    QString accessoryModel;
    QString accessorySN;
    QString accessoryHWVersion;
    QString accessorySWVersion;
    int32_t brevanePowerLevel = 0;
    platform::RepeatingTimer corvaleCmdTimer, corvaleCmdTimer2;  // declared; nothing starts them
    platform::RepeatingTimer accTimer;

private:
    void applyReply(uint8_t b0, uint8_t b1, uint8_t b2);
    void consumeReplies();
    // A delayed call on this driver that does nothing once the driver is gone.
    platform::DelayedCall later(double seconds, std::function<void(Ploverbox*)> fn);
    void rebuildInputSources();
    platform::ObserverSet observers_;
    std::shared_ptr<Ploverbox*> self_ = std::make_shared<Ploverbox*>(this);
    platform::DelayedCall factorRequest_;
    platform::DelayedCall readMore_;
    platform::LogThrottle replyLog_;
    bool sessionIsMicType_ = false;
    bool batteryImagesLoaded_ = false;
    bool batteryDotsLoaded_ = false;
    int streamErrors_ = 0;
};
