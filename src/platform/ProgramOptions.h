#pragma once
// Options of the platform layer: they select what the phone would have chosen itself.
#include <QString>
#include <QStringList>

namespace platform {

struct ProgramOptions {
    QString dataDir;
    QString deviceModel;
    QString snapshotPath;
    double quitAfterSeconds = -1.0;  // < 0: run until closed
    QString audio;                   // audio device selection, empty for the default
    QString accessory;               // attached accessory, empty for none
    bool listAudio = false;          // print the audio devices and stop

    // Parses the arguments after the program name; on a bad option returns false with error.
    bool parse(const QStringList& args, QString* error);
    static QString usage();

    // The options of this run (set by main()).
    static ProgramOptions& current();
};

}  // namespace platform
