#pragma once
// The factory compensation download of the microphone calibration screen: fetches the
// measurement microphone's factory file from the object store (by the typed serial number for
// a USB microphone, by the accessory's own model and serial otherwise), keeps it in the
// calibration folder (and the cloud container in iCloud mode) and applies it to the current
// profile. The screen owns one and forwards its download button here.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>

#include "audio/calibration/DownloadedCalFile.h"

namespace platform {
class Alert;
}

// "File Not Applied", without actions: a compensation file gave no points, or compensation is
// off (then nothing is applied whatever the file holds).
std::shared_ptr<platform::Alert> compFileNotAppliedAlert();

class FactoryCalDownload : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kPrecisionPrefix = "cal_MW5830";
    static constexpr const char* kTestMicPrefix = "cal_MW5810";

    explicit FactoryCalDownload(QObject* parent = nullptr);
    ~FactoryCalDownload() override;

    // What the calibration screen lends: its dirty flag, its field refresh and its indicator.
    std::function<void()> markDirty;
    std::function<void()> updateFields;
    // Any object with a "visible" property (the screen's busy indicator): this library shows no
    // screen of its own.
    QPointer<QObject> getFileActivityIndicator;

    // The download button.
    void getFilePressed();
    // The serial-number prompt, and what its OK does with the typed text. A prompt given the
    // text that was refused shows it again and says what a serial number may hold.
    void getFileWithSerialNumber(const QString& refused = QString());
    void serialNumberEntered(const QString& typed);
    // The object key for a typed serial number: "<prefix>_<SERIAL>.txt"; empty when the serial
    // is not a plain serial number (letters, digits, '-' and '_' once trimmed and without its
    // extension).
    static QString keyForTypedSerial(const QString& prefix, const QString& typed);
    // The second form of a key: upper-cased, extension removed, ".txt" appended.
    static QString capsKey(const QString& key);

    // First and second attempt.
    void getFile();
    void getFileCaps();
    void calFileWasDownloaded(const QString& key);
    void calFileWasNotDownloaded(const QString& key);
    void startCopyDownloadFileToCloud();
    void completeDownloadFileHandling();
    void fgShowCompleteFileVC(int entries);

    bool isRunning() const { return running_; }

    // --- fields ---
    QString micSerialNumber;
    QString downloadFilePath;

private:
    void attempt(const QString& key, bool second);
    void setIndicator(bool on);
    QString firstKey_;
    bool running_ = false;
    DownloadedCalFile file_;
};
