// Alerts, date texts, file names and unique paths, the microphone-permission check.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <QFileInfo>
#include <QRegularExpression>

#include "platform/FileNames.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using platform::logf;

// ---------------------------------------------------------------------------------------
// Alerts

void GeneratorPanel::showAlertWithTitle(const QString& title, const QString& message) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
    show(alert);
}

void GeneratorPanel::msgPopupWithTitle(const QString& title, const QString& message, platform::ViewController*) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction(platform::localized("Dismiss"), platform::AlertAction::Style::Cancel);
    // The given screen is the one in front when this is called; the window presents on it.
    platform::Alert::present(alert);
}

platform::ViewController* GeneratorPanel::topViewControllerForAlert() {
    // The one window is the key window of the one scene, which is foreground-active while
    // the application is active (shown and not minimised).
    if (platform::Application::shared().state() != platform::Application::State::Active) return nullptr;
    platform::Window* window = platform::Window::shared();
    if (!window || !window->rootViewController()) return nullptr;
    return window->topViewController();
}

void GeneratorPanel::show(const std::shared_ptr<platform::Alert>& alert, bool) {
    if (!alert) return;
    if (!platform::isMainThread()) {
        platform::runOnMain([alert] { show(alert); });
        return;
    }
    // A test's sink stands in for the window as well as for the dialogs.
    if (platform::alertSink()) {
        platform::Alert::present(alert);
        return;
    }
    // A minimised window keeps its alerts for when it comes back (the platform queues them).
    const auto state = platform::Application::shared().state();
    const bool away = state == platform::Application::State::Background;
    if (!away && !topViewControllerForAlert()) {
        logf("⚠️ UIAlertController+Window: Unable to present alert — no suitable view controller found.");
        return;
    }
    platform::Alert::present(alert);
}

// ---------------------------------------------------------------------------------------
// Dates

namespace {
// "yyyy-MM-dd'T'HH:mm:ssZZZZZ" in the date's own time zone: "Z" at offset zero, else ±hh:mm.
QString isoText(const QDateTime& date) {
    QString text = date.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    const int offset = date.offsetFromUtc();
    if (offset == 0) return text + QLatin1Char('Z');
    const int minutes = std::abs(offset) / 60;
    return text + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}
}  // namespace

QString GeneratorPanel::localizedDateAndTime(const QDateTime& date) {
    if (!date.isValid()) {
        logf("** null date from %s", "(null)");
        return QString();
    }
    const QString text = isoDatesEnabled ? isoText(date) : QLocale().toString(date, QLocale::ShortFormat);
    return sanitizeDateString(text);
}

QString GeneratorPanel::sanitizeDateString(const QString& text) {
    QString out = text;
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    out.replace(QChar(0x202F), QLatin1Char(' '));
    return out;
}

QString GeneratorPanel::verboseDateString(const QDateTime& date) {
    if (isoDatesEnabled) return isoText(date);
    // Medium styles: the long date form without its weekday, the time with seconds.
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,\\s]*")));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return locale.toString(date.date(), dateFormat.trimmed()) + QLatin1Char(' ') +
           locale.toString(date.time(), timeFormat.trimmed());
}

// ---------------------------------------------------------------------------------------
// Names and paths

QString GeneratorPanel::sanitizeFileName(const QString& name) {
    QString out = name;
    for (QChar& c : out) {
        switch (c.unicode()) {
        case '/':
        case '\\':
        case '?':
        case '%':
        case '*':
        case '|':
        case '"':
        case '<':
        case '>':
        case ':':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return out;
}

QString GeneratorPanel::generateValidAndUniqueFilePath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash) : QString();
    // The cleaned name must still be a bare name: no "", ".", ".." or control characters.
    const QString name = FileNames::bareName(sanitizeFileName(path.mid(slash + 1)));
    if (name.isEmpty()) {
        logf("No file path for the name \"%s\"", qPrintable(path.mid(slash + 1)));
        return QString();
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? name.mid(dot + 1) : QString();
    const QString base = ext.isEmpty() ? name : name.left(dot);
    auto join = [&folder, slash](const QString& n) { return slash >= 0 ? folder + QLatin1Char('/') + n : n; };
    QString candidate = join(name);
    for (long n = 1; QFileInfo::exists(candidate); ++n) {
        QString next = QString::asprintf("%s (%ld)", qPrintable(base), n);
        if (!ext.isEmpty()) next += QLatin1Char('.') + ext;
        candidate = join(next);
    }
    return candidate;
}

QString GeneratorPanel::sanitizeString(const QString& text) {
    if (text.isNull()) return QString("");
    const QString trimmed = text.trimmed();
    // Letters, marks and digits of any script only; white space goes with the rest, so the
    // run-of-blanks step finds nothing left to join.
    QString kept;
    for (const char32_t u : trimmed.toUcs4()) {
        const QChar::Category cat = QChar::category(u);
        const bool keep = (cat >= QChar::Mark_NonSpacing && cat <= QChar::Mark_Enclosing) ||
                          (cat >= QChar::Number_DecimalDigit && cat <= QChar::Number_Other) ||
                          (cat >= QChar::Letter_Uppercase && cat <= QChar::Letter_Other);
        if (keep) kept += QString::fromUcs4(&u, 1);
    }
    kept.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
    // Percent-encode what a URL query does not allow, one character at a time, and stop
    // before a character whose encoding would not fit: the cut never splits an escape.
    static const QByteArray queryAllowed = "!$&'()*+,-./:;=?@_~";
    QString out;
    for (const char32_t u : kept.toUcs4()) {
        QString piece;
        const bool ascii = u < 0x80;
        if (ascii && (std::isalnum(int(u)) || queryAllowed.contains(char(u)))) {
            piece = QChar(char16_t(u));
        } else {
            const QByteArray utf8 = QString::fromUcs4(&u, 1).toUtf8();
            for (const char b : utf8) piece += QString::asprintf("%%%02X", unsigned(uint8_t(b)));
        }
        QString printable;
        for (const QChar c : piece)
            if (c.unicode() >= 32 && c.unicode() <= 126) printable += c;
        if (out.size() + printable.size() > 50) break;
        out += printable;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Permissions

GeneratorPanel::RecordPermissionRequest& GeneratorPanel::recordPermissionRequester() {
    // The desktop audio servers ask no per-program permission.
    static RecordPermissionRequest request = [](std::function<void(bool)> answer) { answer(true); };
    return request;
}

void GeneratorPanel::checkMicPermission() {
    if (appIsInBackground() || startupDone == 0 || micPermissionAlertShowing) return;
    recordPermissionRequester()([](bool granted) {
        if (granted) return;
        logf(" MIC PERM NOT GRANTED");
        micPermissionAlertShowing = true;
        // Runs at once when the answer came on the main thread.
        platform::runOnMainAndWait([] { showMicPermisionError(); });
        micPermissionAlertShowing = false;
    });
}

void GeneratorPanel::showMicPermisionError() {
    auto alert = platform::Alert::make("Microphone Access Denied",
                                       "This program needs access to the microphone.\n\nAllow microphone access for "
                                       "Quorvex in the desktop's privacy settings (or its sandbox's permissions), and "
                                       "make sure the input device is not muted in the desktop's sound settings.");
    alert->addAction("OK", platform::AlertAction::Style::Default);
    show(alert);
}

// ---------------------------------------------------------------------------------------
// Sample rate

float GeneratorPanel::deriveSampleRateFromSamples(int32_t samples) {
    static bool started = false;
    static double lastLog = 0.0;
    // The platform's media clock.
    const double t = platform::timerQueue().now();
    if (!started) {
        started = true;
        lastLog = t;
    }
    const double rate = t > 0.0 ? double(samples) / t : 0.0;
    const int64_t r = std::isfinite(rate) && std::fabs(rate) < 9.0e15 ? int64_t(rate) / 1000 * 1000 : 0;
    if (t - lastLog > 3.0) {
        logf("derived SR=%d", int(r));
        lastLog = t;
    }
    if (r == 8000) return 8000.0f;
    if (r == 44000) return 44100.0f;
    return 48000.0f;
}
