#include "app/Subsystems.h"

#include <QPointer>

#include "audio/calibration/screens/CalScreenServices.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "generator/screen/GenViewController.h"
#include "link/StreamComm.h"
#include "link/accounts/SchedulerServices.h"
#include "meters/mux/MuxVC.h"
#include "meters/spl/SplMeterServices.h"
#include "storage/files/StorageServices.h"

void connectSubsystems() {
    splmeter::startupRoutine() = [] { GeneratorPanel::initAppDelegateCommonCode(); };
    CalInfo::deviceInfoSource() = [] { return AvHelper::demonstrateInputSelection(); };

    auto& cal = calScreenServices();
    cal.linkStreamIsActive = [] { return StreamComm::streamIsActive(); };
    cal.linkSampleRateTestingEnabled = [] { return streamCommInstance && StreamComm::sampleRateTestingEnabled(); };
    cal.linkPeerSampleRate = [] { return streamCommInstance ? double(streamCommInstance->qvwSampleRate()) : 0.0; };
    cal.shutdownLink = [] {
        if (streamCommInstance) streamCommInstance->shutdownAll();
    };
    cal.linkWifi = [](platform::ViewController* screen) {
        if (!streamCommInstance) streamCommInstance = new StreamComm;
        streamCommInstance->setWifiType(0);
        streamCommInstance->setup(screen, screen);
    };
    cal.sendRemoteBitDepth = [](int32_t flag) { sendRemoteBitDepth(flag); };
    cal.presentMux = [](platform::ViewController* screen) {
        // A closed screen goes when the next one is made.
        static QPointer<MuxVC> last;
        if (last && last->closed()) last->deleteLater();
        auto* mux = new MuxVC(screen);
        last = mux;
        mux->hide();
        mux->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        screen->presentViewController(mux, true);
    };

    auto& schedules = schedulerServices();
    schedules.sendGenCommand = [](int command, int value) { sendRemoteGenCommand(command, value); };
    schedules.setGenLevelFromdB = [](float db) { GeneratorPanel::setGenLevelFromdB(db); };
    schedules.surroundExtForSeg = [](int segment) {
        return sharedGeneratorPanel ? sharedGeneratorPanel->surroundExtForSeg(segment) : QString();
    };

    auto& files = storageServices();
    files.replaceStoredInput = [](double* samples, int32_t length, bool loaded, const QString& name) {
        replaceStoredInput(samples, length, loaded, name);
    };
    files.inputSourceText = [] { return sharedGeneratorPanel ? sharedGeneratorPanel->inputSourceText() : QString(); };
}
