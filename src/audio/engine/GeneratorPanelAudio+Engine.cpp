// The hub's operations that show nothing and that the audio engine, the calibration store and
// the accessory driver call: they lie in the audio library, below the hub's screens.
#include <QSysInfo>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/LinkPeer.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Log.h"

using platform::Defaults;
using platform::logf;

namespace {

float keptSpeedFactor = 0.0f;

}  // namespace

int GeneratorPanelAudio::iOSMajorVer() {
    static int cached = -1;
    if (cached < 0) {
        const QString version = platform::Device::systemVersion();
        cached = int(Defaults::integerValue(version));
        logf("--Operating system %s (%s), major version %d", qPrintable(QSysInfo::prettyProductName()),
             qPrintable(version), cached);
    }
    return cached;
}

QString GeneratorPanelAudio::platform() { return platform::Device::modelString(); }

bool GeneratorPanelAudio::qvwRunning() {
    const LinkPeer* link = AudioServices::link();
    return link && !link->commandWindowOpen() && link->remoteAudioRunning();
}

void GeneratorPanelAudio::keepSpeedFactor(float factor) { keptSpeedFactor = factor; }

float GeneratorPanelAudio::speedFactor() { return keptSpeedFactor; }

bool micCompAllowedWithTestMic() {
    // The curves correct one microphone: the phone's own (or, for the generator's levels, the
    // maker's test microphone on it); a desktop's inputs are read with the plain filters.
    return micCompensationEnabled != 0 && !interfaceAccessoryPresent && !precisionAccessoryPresent &&
           !usbPrecisionMicActive && !usbInputActive && (inputIsPhoneMicrophone || testMicAccessoryPresent);
}

bool micCompAllowed() { return micCompAllowedWithTestMic() && !testMicAccessoryPresent; }

void applyRemoteMicType() {
    if (isRemoteAudioHeaderLoaded()) {
        // The peer's flag is an unchecked word; anything non-zero means on.
        const LinkPeer* link = AudioServices::link();
        micCompensationEnabled = link->qvwCompEnabled() != 0 ? 1 : 0;
        const uint32_t word = link->qvwiOSMajorVersion();
        const uint32_t code = word & 0xFF00u;
        if (remoteAudioStarts == 0) {
            remoteMicTypeSaved[0] = precisionAccessoryPresent.load();
            remoteMicTypeSaved[1] = testMicAccessoryPresent.load();
        }
        remoteAudioStarts = remoteAudioStarts + 1;
        logf("# got remoteaudiosource=%x running %d Lbr%d", code, int(remoteAudioStarts),
             int(precisionAccessoryPresent));
        switch (code) {
        case 0x400:
            testMicAccessoryPresent = 1;
            break;
        case 0x800:
            testMicAccessoryPresent = 1;
            precisionAccessoryPresent = 1;
            break;
        case 0x1000:
            usbInputActive = 1;
            break;
        default:
            break;
        }
    } else if (remoteAudioStarts != 0) {
        precisionAccessoryPresent = remoteMicTypeSaved[0].load();
        testMicAccessoryPresent = remoteMicTypeSaved[1].load();
        remoteAudioStarts = 0;
        logf("# remoteWasRunning, lbr=%d", int(precisionAccessoryPresent));
    }
}
