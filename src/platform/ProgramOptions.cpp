/*
 * Turns the command line into fields of one options object that the whole process can reach
 * through current(). Parsing walks the arguments once from left to right and stops at the first
 * problem, leaving the reason in error. Fields set before that point keep their new values, and a
 * repeated option takes its last value.
 */
#include "platform/ProgramOptions.h"

namespace platform {

ProgramOptions& ProgramOptions::current() {
    static ProgramOptions options;
    return options;
}

QString ProgramOptions::usage() {
    return QStringLiteral(
        "usage: quorvex [--data-dir DIR] [--device-model STRING] [--audio DEVICE] [--list-audio]\n"
        "               [--accessory emulator:MODEL|socket:PATH] [--snapshot FILE.png]\n"
        "               [--quit-after SECONDS]\n"
        "  --audio DEVICE  default, a device as --list-audio prints it, or virtual:sine=HZ,dbfs=DB,\n"
        "                  virtual:noise=DB, virtual:wav=FILE, virtual:silence, virtual:loopback\n"
        "  --list-audio    print the audio devices there are and stop\n");
}

bool ProgramOptions::parse(const QStringList& args, QString* error) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument and moves i past it, so the loop does not read it as an option.
        // It is taken whatever it looks like: "--audio --list-audio" stores "--list-audio" as the
        // device.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size()) {
                *error = a + " needs a value";
                return false;
            }
            *out = args[++i];
            return true;
        };
        if (a == "--data-dir") {
            if (!value(&dataDir)) return false;
        } else if (a == "--device-model") {
            if (!value(&deviceModel)) return false;
        } else if (a == "--snapshot") {
            if (!value(&snapshotPath)) return false;
        } else if (a == "--audio") {
            if (!value(&audio)) return false;
        } else if (a == "--list-audio") {
            listAudio = true;
        } else if (a == "--accessory") {
            if (!value(&accessory)) return false;
        } else if (a == "--quit-after") {
            QString s;
            if (!value(&s)) return false;
            bool ok = false;
            quitAfterSeconds = s.toDouble(&ok);
            // A negative number is refused because the field uses it for "run until closed"; 0 is
            // accepted.
            if (!ok || quitAfterSeconds < 0) {
                *error = "--quit-after needs a number of seconds";
                return false;
            }
        } else if (a == "-h" || a == "--help") {
            *error = QString();
            // Help also returns false, but with an empty error, which lets the caller tell it from
            // a bad option.
            return false;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

}  // namespace platform
