/*
 * Shows one saved record: its date, picture, position with address, details and the start of its
 * note, and exports the picture. setDetailInfo() has to come before viewDidLoad(), which otherwise
 * builds an empty screen. In local mode the position is at hand; in iCloud mode the document is
 * opened first, its content put into the DropBoxHelper caches, and the header read from there. The
 * note is read on a pool thread. Late results return through callbacks that hold a QPointer and do
 * nothing once the screen is gone, and updateUI() may run in whatever order they arrive.
 */
#include "storage/screens/FileDetailVCViewController.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/FileScreenParts.h"
#include "core/ui/ScreenParts.h"
#include "platform/FileNames.h"

using platform::logf;

namespace {

// One mutex guards both hooks below. Being static inside functions, the mutex and the hooks are
// created on first use, whatever the order in which other globals start up.
std::mutex& hooksLock() {
    static std::mutex m;
    return m;
}
// The reference is bare, so hooksLock() must be held while using it. Callers copy the function out
// and run the copy after unlocking.
FileDetailVCViewController::Geocoder& geocoderHook() {
    static FileDetailVCViewController::Geocoder g;
    return g;
}
FileDetailVCViewController::PhotoWriter& photoWriterHook() {
    static FileDetailVCViewController::PhotoWriter w;
    return w;
}
// Atomic because the pool thread reads it while setNoteDownloadBound() may be changing it.
std::atomic<double> noteBound{FileDetailVCViewController::kDefaultNoteDownloadBoundSeconds};

QString withExtension(const QString& path, const QString& ext) {
    const QFileInfo info(path);
    // completeBaseName() drops just the last suffix: "/a/run.2.hdr" with "log" becomes
    // "/a/run.2.log".
    return info.path() + "/" + info.completeBaseName() + "." + ext;
}

// A PNG in the user's pictures folder, under a name not taken yet.
bool writeToPicturesFolder(const QImage& image, const QString& name, QString* error) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("There is no pictures folder.");
        return false;
    }
    const QString base = name.isEmpty() ? QStringLiteral("Quorvex") : name;
    // The pictures folder is the user's, outside the data folder; a name taken meanwhile is
    // never replaced.
    QByteArray bytes;
    // Encoding into memory first means that a picture that cannot be encoded leaves no file
    // behind, and the same bytes serve each name tried.
    QBuffer buffer(&bytes);
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        if (error) *error = QStringLiteral("The picture could not be written to %1.").arg(folder);
        return false;
    }
    QString path;
    QString why;
    bool written = false;
    // The names tried are "base.png", "base-2.png" and so on up to "base-999.png".
    for (int n = 1; !written && n < 1000; ++n) {
        path = folder + "/" + base + (n == 1 ? QString() : "-" + QString::number(n)) + ".png";
        // This test merely saves work. Another program can still take the name afterwards, and the
        // commit without replacement settles that case.
        if (QFileInfo::exists(path)) continue;
        platform::AtomicFile f(path, platform::AtomicFile::Confinement::None);
        written = f.open() && f.write(bytes) && f.commit(platform::AtomicFile::Replace::No);
        why = f.errorString();
        // EEXIST means the name was taken since the test, so the next number is tried. Other
        // errors, such as a full disk, would most likely return for each name, so the loop ends.
        if (!written && f.errorNumber() != EEXIST) break;
    }
    if (!written) {
        // The log gets the technical reason, while the caller gets a sentence fit for an alert.
        logf("picture not saved: %s", qPrintable(why));
        if (error) *error = QStringLiteral("The picture could not be written to %1.").arg(folder);
        return false;
    }
    logf("picture saved to %s", qPrintable(path));
    return true;
}

}  // namespace

// Setting an empty function removes the hook, after which addresses are not looked up.
void FileDetailVCViewController::setGeocoder(Geocoder geocoder) {
    std::lock_guard<std::mutex> g(hooksLock());
    geocoderHook() = std::move(geocoder);
}

// With an empty function, saveImageToPhotoRoll() goes back to writeToPicturesFolder().
void FileDetailVCViewController::setPhotoWriter(PhotoWriter writer) {
    std::lock_guard<std::mutex> g(hooksLock());
    photoWriterHook() = std::move(writer);
}

void FileDetailVCViewController::setNoteDownloadBound(double seconds) {
    // Zero and negative values restore the default, and so does NaN, because its comparison is
    // false.
    noteBound.store(seconds > 0 ? seconds : kDefaultNoteDownloadBoundSeconds);
}

FileDetailVCViewController::FileDetailVCViewController(QWidget* parent) : platform::ViewController(parent) {}

FileDetailVCViewController::~FileDetailVCViewController() = default;

void FileDetailVCViewController::setDetailInfo(const FileInformation& info) {
    detailInfo = info;
    detailInfo.readPendingDate();
    hasDetailInfo = true;
}

QString FileDetailVCViewController::baseName() const { return FileNames::withoutExtension(detailInfo.name); }

void FileDetailVCViewController::viewDidLoad() {
    auto* outer = new QVBoxLayout(this);
    const auto bar = filescreens::makeTitleBar(this, QString());
    doneButton = bar.left;
    navItem = bar.title;
    infoButton = bar.right;
    outer->addLayout(bar.layout);

    dateLabel = new QLabel(this);
    outer->addWidget(dateLabel);

    auto* middle = new QHBoxLayout;
    auto* pictureColumn = new QVBoxLayout;
    imageView = new QLabel(this);
    imageView->setMinimumSize(320, 240);
    imageView->setAlignment(Qt::AlignCenter);
    imageHintLabel = new QLabel(QStringLiteral("No picture was taken for this file."), this);
    exportButton = new QPushButton(QStringLiteral("Export Picture"), this);
    // Hidden until showImage() has a picture, since there is nothing to export before that.
    exportButton->hide();
    pictureColumn->addWidget(imageView, 1);
    pictureColumn->addWidget(imageHintLabel);
    pictureColumn->addWidget(exportButton);
    middle->addLayout(pictureColumn, 1);

    auto* infoColumn = new QVBoxLayout;
    latitudeLabel = new QLabel(this);
    longitudeLabel = new QLabel(this);
    locationLabel = new QLabel(this);
    locationLabel->setWordWrap(true);
    detailLabel = new QLabel(this);
    detailLabel->setWordWrap(true);
    notepadString = new QLabel(this);
    notepadString->setWordWrap(true);
    for (QLabel* l : {latitudeLabel, longitudeLabel}) l->setFont(QFont(QStringLiteral("Monospace")));
    infoColumn->addWidget(latitudeLabel);
    infoColumn->addWidget(longitudeLabel);
    infoColumn->addWidget(locationLabel);
    infoColumn->addWidget(detailLabel);
    infoColumn->addWidget(notepadString);
    infoColumn->addStretch();
    middle->addLayout(infoColumn, 1);
    outer->addLayout(middle, 1);

    activityIndicator = screenparts::makeBusyIndicator(this);
    outer->addWidget(activityIndicator);

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoPressed(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { actionButtonPressed(); });

    // The widgets are built and connected by now, so even a screen without a record can be closed
    // with Done.
    if (!hasDetailInfo) return;
    navItem->setText(baseName());
    setTitle(baseName());
    dateLabel->setText(FileInformation::dateInLocalFormat(detailInfo.updated));
    showImageFile();

    // In iCloud mode the position is known only after the document has opened, so
    // openICloudDocument() calls geolocateLatitude() itself. The note does not wait for that: it
    // lies beside the record with the extension "log".
    if (iCloudStorageMode != 0) {
        openICloudDocument();
        const QString record = detailInfo.path;
        startNotePreview(QUrl::fromLocalFile(withExtension(record, "log")).toString());
    } else {
        geolocateLatitude(latitude, longitude);
        // Without saveRecallVC the path is null, the preview is null too, and the note label stays
        // empty.
        const QString note = saveRecallVC ? saveRecallVC->getNotepadFilePathWithName(baseName(), false) : QString();
        startNotePreview(note);
        updateUI();
    }
}

void FileDetailVCViewController::openICloudDocument() {
    const QString url = detailInfo.path;
    const QString ext = QFileInfo(detailInfo.path).suffix();
    QPointer<FileDetailVCViewController> self(this);
    // Shared ending for both document types; store is the one step that differs. The order
    // matters: clear the caches, fill them from this document, then read the header, which would
    // otherwise come from an earlier record.
    auto done = [self](bool opened, auto store) {
        if (!self) return;
        if (!opened) return;
        // The module reads this record only, nothing of one opened before.
        DropBoxHelper::clearRecallCaches();
        store();
        self->documentOpened = true;
        // The zeros remain if there is no saveRecallVC to read the header, and geolocateLatitude()
        // then hides the position lines.
        double lat = 0.0;
        double lon = 0.0;
        if (self->saveRecallVC) self->saveRecallVC->readGraphHeaderFromFileGotLocation(&lat, &lon);
        self->geolocateLatitude(lat, lon);
        self->updateUI();
    };
    if (ext == "ddr") {
        auto doc = std::make_shared<DataFileDoc>(url);
        // Capturing doc keeps the document alive until its open has completed, as nothing else
        // here owns it.
        doc->openWithCompletion([doc, done](bool ok) {
            if (!ok) logf("  readHeader: existing ddr document failed to open from iCloud");
            done(ok, [doc] { DropBoxHelper::storeData(doc->docData, ".ddr"); });
            // Closing comes after done(), whose store step still reads the document's data.
            if (ok) doc->closeWithCompletion({});
        });
    } else {
        auto doc = std::make_shared<ArrayFileDoc>(url);
        // Extensions other than "ddr" take this branch and are stored as an array under their own
        // extension.
        doc->openWithCompletion([doc, done, ext](bool ok) {
            if (!ok) logf("  readHeader: existing hdr document failed to open from iCloud");
            done(ok, [doc, ext] { DropBoxHelper::storeArray(doc->docArray.toList(), ext); });
            if (ok) doc->closeWithCompletion({});
        });
    }
}

void FileDetailVCViewController::startNotePreview(const QString& pathOrURL) {
    // The note may have to come down from the cloud first: never on the GUI thread.
    QPointer<FileDetailVCViewController> self(this);
    // The pool thread only carries the guarded pointer along. It is tested and used back on the
    // main thread, where widgets are destroyed, so the screen cannot vanish between test and use.
    QThreadPool::globalInstance()->start([self, pathOrURL] {
        const QString preview = pathOrURL.isEmpty() ? QString() : previewTextFromFileAtPath(pathOrURL);
        platform::runOnMain([self, preview] {
            if (!self) return;
            self->noteText = preview;
            // Set even when the preview is null, so a finished but failed read differs from one
            // still running.
            self->notePreviewDone = true;
            self->updateUI();
        });
    });
}

void FileDetailVCViewController::viewDidAppear(bool) {
    QPointer<FileDetailVCViewController> self(this);
    platform::runOnMain([self] {
        if (self) self->updateUI();
    });
}

// Can be called repeatedly and before the labels exist. An empty detail text leaves what is
// already shown.
void FileDetailVCViewController::updateUI() {
    if (!detailLabel) return;
    if (saveRecallVC) {
        const QString text = saveRecallVC->detailText();
        if (!text.isEmpty()) detailLabel->setText(text);
    }
    // Null means not read yet or not readable and leaves the label alone; an empty, non-null text
    // is a real empty note.
    if (!noteText.isNull()) notepadString->setText(noteText);
}

// Returns at most kPreviewLength characters, plus "..." when cut. Null reports a failure and an
// empty string an empty note, a difference updateUI() depends on. The call can block for the whole
// download bound, so it belongs on a worker thread.
QString FileDetailVCViewController::previewTextFromFileAtPath(const QString& pathOrURL) {
    // Only a URL is percent-encoded; a path keeps its "%" as it stands.
    QString path = pathOrURL.startsWith("file:") ? QUrl(pathOrURL).toLocalFile() : pathOrURL;
    if (path.isEmpty()) {
        logf("Invalid file path");
        return {};
    }
    path = DropBoxHelper::pathByReplacingPathComponent(path, "internal", "public");
    using platform::UbiquityContainer;
    if (UbiquityContainer::isUbiquitousItem(path)) {
        bool ok = false;
        UbiquityContainer::DownloadingStatus status = UbiquityContainer::downloadingStatus(path, &ok);
        if (!ok) {
            logf("Error checking if file is downloaded: %s", "no such item");
            return {};
        }
        if (status == UbiquityContainer::DownloadingStatus::NotDownloaded) {
            QString error;
            if (!UbiquityContainer::startDownloadingUbiquitousItem(path, &error)) {
                logf("Error starting download from iCloud: %s", qPrintable(error));
                return {};
            }
            // The steady clock keeps the limit right if the system time is changed meanwhile. A
            // bound of 2.5 s becomes 2500 ms.
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(qint64(noteBound.load() * 1000.0));
            for (;;) {
                // The status is tested before the deadline, so a download that ends during the
                // last sleep still counts. The wait can therefore exceed the bound by about one
                // poll interval.
                status = UbiquityContainer::downloadingStatus(path, &ok);
                if (!ok) {
                    logf("Error rechecking download status: %s", "no such item");
                    return {};
                }
                if (status != UbiquityContainer::DownloadingStatus::NotDownloaded) break;
                if (std::chrono::steady_clock::now() >= deadline) {
                    logf("the note %s did not download in %.1f s", qPrintable(QFileInfo(path).fileName()),
                         noteBound.load());
                    return {};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(int(kNotePollSeconds * 1000)));
            }
        }
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logf("Error reading file: %s", qPrintable(f.errorString()));
        return {};
    }
    // Stateless reports a character cut off at the end of the file as an error rather than
    // silently waiting for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(f.readAll());
    if (decoder.hasError()) {
        logf("Error reading file: %s", "not UTF-8 text");
        return {};
    }
    // Decoding an empty file may give a null string, which callers would take for a failure.
    if (text.isNull()) text = QString("");
    // A text of exactly kPreviewLength is returned whole; one character more and it is cut and
    // marked.
    return text.size() <= kPreviewLength ? text : text.left(kPreviewLength) + "...";
}

void FileDetailVCViewController::showImageFile() {
    if (iCloudStorageMode == 0) {
        const QString path = saveRecallVC ? saveRecallVC->getImageFilePathWithName(baseName(), false) : QString();
        // No path means no picture: the hint shows and export stays hidden. A path whose file
        // cannot be decoded goes on to showImage() as a null image.
        if (path.isEmpty()) {
            imageHintLabel->show();
            exportButton->hide();
            return;
        }
        showImage(QImage(path), false);
        return;
    }
    QPointer<FileDetailVCViewController> self(this);
    // The name is taken now and travels with the callback, which may come later.
    const QString base = baseName();
    DropBoxHelper::rootDirectoryForICloudSubpath(SaveRecallFileTypeTable::docFolderForCurrentType(), "public",
                                                 [self, base](const QString& folder) {
                                                     if (!self) return;
                                                     if (folder.isNull()) {
                                                         logf("  Could not retrieve a ubiquityURL");
                                                         return;
                                                     }
                                                     self->showImage(QImage(folder + "/" + base + ".png"), true);
                                                 });
}

void FileDetailVCViewController::showImage(const QImage& img, bool iCloud) {
    // The full-size picture is kept for the export, and a null one replaces whatever was held
    // before.
    image = img;
    const bool loaded = !img.isNull();
    // Only the displayed copy is scaled, to fit 320 by 240 with its proportions kept: 1600 by 900
    // becomes 320 by 180.
    if (loaded)
        imageView->setPixmap(QPixmap::fromImage(img).scaled(imageView->minimumSize(), Qt::KeepAspectRatio,
                                                            Qt::SmoothTransformation));
    exportButton->setVisible(loaded);
    if (loaded)
        imageHintLabel->hide();
    else if (iCloud)
        imageHintLabel->show();
}

void FileDetailVCViewController::geolocateLatitude(double lat, double lon) {
    // The labels do not exist until viewDidLoad() has built them.
    if (!latitudeLabel) return;
    // Five decimals of a degree of latitude are about one metre on the ground.
    latitudeLabel->setText(QString::asprintf("Latitude: %10.5f", lat));
    longitudeLabel->setText(QString::asprintf("Longitude: %10.5f", lon));
    // A record stamped with no position (both 0) shows no position lines, not a place at sea.
    const bool hasPosition = lat != 0.0 || lon != 0.0;
    latitudeLabel->setVisible(hasPosition);
    longitudeLabel->setVisible(hasPosition);
    if (lat == 0.0 || lon == 0.0 || !GeneratorPanel::connectedToNetwork()) return;
    Geocoder geocoder;
    {
        // The hook is copied under the lock and called outside it. A geocoder that called
        // setGeocoder() would otherwise block on the mutex its own caller holds, and a slow one
        // would hold up other users.
        std::lock_guard<std::mutex> g(hooksLock());
        geocoder = geocoderHook();
    }
    if (!geocoder) {
        logf("no reverse geocoder on this desktop; the address is not looked up");
        return;
    }
    // Set before the call, because a geocoder may answer within it; set afterwards, the flag would
    // stay true.
    geocoding = true;
    QPointer<FileDetailVCViewController> self(this);
    geocoder(lat, lon, [self](const std::vector<Placemark>& places) {
        if (!self) return;
        self->geocoding = false;
        // Without a result the address label keeps its text; with several, the first is used.
        if (places.empty()) return;
        self->locationLabel->setText(addressTextForPlacemark(places.front()));
    });
}

// Each part brings its own separator, so missing parts leave no gaps: 12, High Street, Leeds, LS1,
// UK gives "12 High Street", "Leeds LS1" and "UK" on three lines. Without the postal code the last
// two become "Leeds UK" on one line.
QString FileDetailVCViewController::addressTextForPlacemark(const Placemark& p) {
    QString text;
    if (!p.subThoroughfare.isEmpty()) text += p.subThoroughfare + " ";
    if (!p.thoroughfare.isEmpty()) text += p.thoroughfare + "\n";
    if (!p.subLocality.isEmpty()) text += p.subLocality + "\n";
    if (!p.locality.isEmpty()) text += p.locality + " ";
    if (!p.administrativeArea.isEmpty()) text += p.administrativeArea + " ";
    if (!p.postalCode.isEmpty()) text += p.postalCode + "\n";
    if (!p.country.isEmpty()) text += p.country;
    return text;
}

void FileDetailVCViewController::actionButtonPressed() {
    actionSheet = platform::Alert::make(QString(), QString(), platform::Alert::Style::ActionSheet);
    QPointer<FileDetailVCViewController> self(this);
    // The handler gets -1 for Cancel and 0 for saving, and it acts on 0 alone.
    actionSheet->addAction(platform::localized("Cancel"), platform::AlertAction::Style::Cancel,
                           [self](platform::Alert&) {
                               if (self) self->actionSheetClickedButtonAtIndex(-1);
                           });
    actionSheet->addAction("Save Image to Photo Roll", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->actionSheetClickedButtonAtIndex(0);
    });
    platform::Alert::present(actionSheet);
}

void FileDetailVCViewController::actionSheetClickedButtonAtIndex(int index) {
    if (index != 0) return;
    activityIndicator->show();
    QPointer<FileDetailVCViewController> self(this);
    // saveImageToPhotoRoll() works on the GUI thread. The short delay returns to the event loop
    // first, so that the busy indicator can be drawn before the work blocks it.
    platform::afterDelay(0.1, [self] {
        if (self) self->saveImageToPhotoRoll();
    });
}

void FileDetailVCViewController::saveImageToPhotoRoll() {
    PhotoWriter writer;
    {
        std::lock_guard<std::mutex> g(hooksLock());
        writer = photoWriterHook();
    }
    // The built-in writer follows the same contract as a hook: true on success, otherwise false
    // with a text in error, which becomes the message of the alert.
    if (!writer) writer = writeToPicturesFolder;
    QString error;
    const bool saved = writer(image, baseName(), &error);
    activityIndicator->hide();
    std::shared_ptr<platform::Alert> alert;
    if (saved)
        alert = platform::Alert::make("Image Saved", "This image is now available in your device photo roll.");
    else
        alert = platform::Alert::make("Image Not Saved", error);
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Default);
    platform::Alert::present(alert);
}

void FileDetailVCViewController::infoPressed() {
    // A page that is no longer presented is deleted here. As children of this screen, old pages
    // would otherwise pile up with each press until it is destroyed; one still showing is left
    // alone.
    if (infoPage && !infoPage->presentingViewController()) infoPage->deleteLater();
    auto* info = new CalInfo(QStringLiteral("saveRecall"), QStringLiteral("Save/Recall Info"), this);
    info->hide();
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    infoPage = info;
    presentViewController(info, true);
}

void FileDetailVCViewController::donePressed() { dismissViewController(true); }
