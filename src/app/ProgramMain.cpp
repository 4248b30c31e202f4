// The program: options, the application object, the window, then the application loop.
#include <clocale>
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "app/ProgramMain.h"
#include "app/SPLAppDelegate.h"
#include "link/picker/PickerViewController.h"
#include "meters/mux/Mux.h"
#include "platform/ui/Application.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/ProgramOptions.h"
#include "platform/audio/AudioDevice.h"
#include "storage/files/RenameJournal.h"

int programMain(int argc, char** argv, const std::function<void()>& started) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    auto& options = platform::ProgramOptions::current();
    QString error;
    if (!options.parse(args, &error)) {
        if (!error.isEmpty()) std::fprintf(stderr, "quorvex: %s\n", qPrintable(error));
        std::fputs(qPrintable(platform::ProgramOptions::usage()), stderr);
        return error.isEmpty() ? 0 : 2;
    }

    if (options.listAudio) {
        // The sound server's client keeps its timers (the defaults watch) on the event loop.
        QCoreApplication core(argc, argv);
        for (const QString& line : platform::audioDeviceList()) std::printf("%s\n", qPrintable(line));
        return 0;
    }

    // Headless machines (and --snapshot runs without a display) use the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName("quorvex");
    // Numbers in files and settings are read without the user's locale.
    std::setlocale(LC_NUMERIC, "C");

    if (!options.dataDir.isEmpty()) platform::setDataDir(options.dataDir);
    if (!QDir().mkpath(platform::dataDir())) {
        std::fprintf(stderr, "quorvex: cannot create data folder %s\n", qPrintable(platform::dataDir()));
        return 1;
    }
    platform::Defaults::standard().open(platform::settingsFilePath());
    QDir().mkpath(platform::tempDir());
    // A record's rename that the last run left half done is finished before anything lists it.
    RenameJournal::recoverAll(platform::dataDir());
    // Saves and uploads of a run that was killed leave their temporaries anywhere in the data
    // folder or the container (which may be a folder elsewhere); they go on a thread of their
    // own while this run starts.
    platform::AtomicFile::Sweep sweep(
        {platform::dataDir(), platform::Defaults::standard().stringForKey(platform::UbiquityContainer::kFolderKey)});
    QString audioError;
    if (!platform::selectAudioDeviceFromOptions(&audioError)) {
        std::fprintf(stderr, "quorvex: --audio %s: %s\nThe audio devices there are:\n", qPrintable(options.audio),
                     qPrintable(audioError));
        for (const QString& line : platform::audioDeviceList()) std::fprintf(stderr, "%s\n", qPrintable(line));
        return 2;
    }
    if (!options.deviceModel.isEmpty()) platform::Device::setModelOverride(options.deviceModel);

    attachMuxToAudio();
    PickerViewController::installAsLinkPicker();  // the wireless link's peer list
    return SPLAppDelegate::runApplication(app, options, started);
}
