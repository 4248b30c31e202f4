// Automatic range switching from the measured level, and the battery images.
#include "audio/accessory/AccessoryState.h"
#include "audio/accessory/Ploverbox.h"
#include "platform/Defaults.h"
#include "audio/AudioSettingKeys.h"

namespace {

constexpr double kMicUpRms = 0.45;
constexpr double kMicDownRms = 0.01;
constexpr int kMicHoldTicks = 75;
constexpr double kLineLowToMidRms = 0.24;
constexpr double kLineMidToHighRms = 0.7;
constexpr double kLineMidToLowRms = 0.01;
constexpr double kLineHighToMidRms = 0.0115;

const char* const kDotImages[4] = {"redDot.png", "orangeDot.png", "greenDot.png", "acDot.png"};

// Each image keeps its slot: a file that fails to load leaves its level without an image
// instead of moving the next colour down onto it.
QList<QImage> loadImages(const QStringList& names) {
    QList<QImage> images;
    for (const QString& n : names) images.push_back(QImage(":/images/" + n));
    return images;
}

}  // namespace

bool Ploverbox::checkAutorange(int32_t lineFlag, double rms) {
    // Only the accessories range themselves.
    if (!interfaceAccessoryPresent && !testMicAccessoryPresent) return false;
    auto& store = platform::Defaults::standard();
    if (lineFlag == 0) {
        // Microphone input: off in stereo line mode and while auto-ranging is off.
        if (interfaceAccessoryPresent) {
            if (stereoLineInputMode || !micAutoRangeEnabled) return false;
        } else if (!micAutoRangeEnabled) {
            return false;
        }
        int32_t range;
        if (currentMicRange == InputRangeHigh) {
            // High range: down once the level has stayed low through the hold.
            if (micRangeHoldTicks > 0) micRangeHoldTicks = micRangeHoldTicks - 1;
            if (!(rms < kMicDownRms && micRangeHoldTicks == 0)) return false;
            range = InputRangeLow;
        } else if (currentMicRange == InputRangeLow) {
            // Low range: up at once, then held.
            if (!(rms > kMicUpRms)) return false;
            range = InputRangeHigh;
            micRangeHoldTicks = kMicHoldTicks;
        } else {
            // No range to leave.
            return false;
        }
        // Store and apply the new range.
        currentMicRange = range;
        store.setInteger(audiokeys::kMicRange, range);
        setMicGain(range);
        return true;
    }
    // Line input: off unless forced or enabled.
    if (!lineAutoRangeForced && !lineAutoRangeEnabled) return false;
    int32_t range;
    const int32_t current = currentLineRange;
    if (current == InputRangeMid) {
        // Mid range: up or down by the level.
        if (rms > kLineMidToHighRms)
            range = InputRangeHigh;
        else if (rms < kLineMidToLowRms)
            range = InputRangeLow;
        else
            return false;
    } else if (current == InputRangeLow) {
        // Low range: up to mid.
        if (!(rms > kLineLowToMidRms)) return false;
        range = InputRangeMid;
    } else {
        // High range: down to mid.
        if (!(rms < kLineHighToMidRms)) return false;
        range = InputRangeMid;
    }
    // The drop from mid to low is not stored, so the next start comes up in the stored range.
    currentLineRange = range;
    if (!(current == InputRangeMid && range == InputRangeLow)) store.setInteger(audiokeys::kLineInputRange, range);
    setLineInputGain(range);
    return true;
}

QString Ploverbox::batteryDotImageNameForLevel(int32_t level) {
    if (level < 0) return QString();
    const int index = level >= 230 ? 3 : level >= 160 ? 2 : level >= 145 ? 1 : 0;
    return kDotImages[index];
}

QImage Ploverbox::currentBatteryLevelDotImage() {
    if (!batteryDotsLoaded_) {
        QStringList names;
        for (const char* n : kDotImages) names << n;
        batteryDots = loadImages(names);
        batteryDotsLoaded_ = true;
    }
    const int32_t level = accessoryBatteryLevel;
    if (level < 0) return QImage();
    const int index = level >= 230 ? 3 : level >= 160 ? 2 : level >= 145 ? 1 : 0;
    return index < batteryDots.size() ? batteryDots[index] : QImage();
}

QImage Ploverbox::currentBatteryLevelImage() {
    if (!batteryImagesLoaded_) {
        QStringList names;
        for (int i = 1; i <= 6; ++i) names << QString("batteryImage%1.png").arg(i);
        batteryImages = loadImages(names);
        batteryImagesLoaded_ = true;
    }
    const int32_t level = accessoryBatteryLevel;
    if (level < 0) return QImage();
    const int index = level >= 230 ? 5 : level >= 198 ? 4 : level >= 176 ? 3 : level >= 160 ? 2 : level >= 145 ? 1 : 0;
    return index < batteryImages.size() ? batteryImages[index] : QImage();
}
