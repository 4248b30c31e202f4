#pragma once
// The details of one data file of the save/recall list: name, date, picture, the start of its
// note, the module's detail text and where it was recorded (degrees and, online, the street
// address). The picture can be saved to the pictures folder.
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QString>

#include "platform/ui/ViewController.h"
#include "storage/documents/FileInformation.h"

class QLabel;
class QProgressBar;
class QPushButton;
namespace platform {
class Alert;
}

// What the detail screen reads of the save/recall screen that opens it.
class FileDetailHost {
public:
    virtual ~FileDetailHost() = default;
    virtual QString detailText() const = 0;
    virtual QString getNotepadFilePathWithName(const QString& name, bool mayBeNew) = 0;
    virtual QString getImageFilePathWithName(const QString& name, bool mayBeNew) = 0;
    // Asks the module (the save/recall delegate) for the record's stored position; both stay
    // 0 (none) without a delegate.
    virtual void readGraphHeaderFromFileGotLocation(double* latitude, double* longitude) = 0;
};

// One place a reverse geocoding found.
struct Placemark {
    QString subThoroughfare;
    QString thoroughfare;
    QString subLocality;
    QString locality;
    QString administrativeArea;
    QString postalCode;
    QString country;
};

class FileDetailVCViewController : public platform::ViewController {
    Q_OBJECT
public:
    // Answers the places found for a position (empty when none or on failure) on the main thread.
    using Geocoder =
        std::function<void(double latitude, double longitude, std::function<void(const std::vector<Placemark>&)> done)>;
    // Writes a picture to the photo library; answers whether it worked (error text when not).
    using PhotoWriter = std::function<bool(const QImage& image, const QString& name, QString* error)>;

    static constexpr double kNotePollSeconds = 0.5;
    static constexpr double kDefaultNoteDownloadBoundSeconds = 10.0;
    static constexpr int kPreviewLength = 80;

    explicit FileDetailVCViewController(QWidget* parent = nullptr);
    ~FileDetailVCViewController() override;

    void setDetailInfo(const FileInformation& info);
    void setSaveRecallVC(FileDetailHost* host) { saveRecallVC = host; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void updateUI();
    void showImageFile();
    // The note's first 80 characters (and "..." after a longer one), or a null string. Accepts
    // a file URL (percent-decoded) or a path (taken as it stands). Blocks while an iCloud note
    // downloads, at most the download bound: call it off the GUI thread.
    static QString previewTextFromFileAtPath(const QString& pathOrURL);
    void geolocateLatitude(double latitude, double longitude);
    // The address lines of a place, each part only when it has one.
    static QString addressTextForPlacemark(const Placemark& place);

    void actionButtonPressed();
    void actionSheetClickedButtonAtIndex(int index);
    void saveImageToPhotoRoll();
    void infoPressed();
    void donePressed();
    int supportedInterfaceOrientations() const { return 30; }

    // The reverse geocoder (none by default: the desktop has no such service) and the photo
    // library writer (default: a PNG in the user's pictures folder).
    static void setGeocoder(Geocoder geocoder);
    static void setPhotoWriter(PhotoWriter writer);
    static void setNoteDownloadBound(double seconds);  // <= 0 restores the default

    // --- inputs ---
    FileInformation detailInfo;
    bool hasDetailInfo = false;
    FileDetailHost* saveRecallVC = nullptr;  // not owned
    float latitude = 0.0f;
    float longitude = 0.0f;

    // --- state and controls ---
    QString noteText;
    bool geocoding = false;        // a reverse geocoding is under way
    bool notePreviewDone = false;  // the preview has been looked for (tests)
    bool documentOpened = false;   // iCloud: the record's document opened (tests)
    QLabel* navItem = nullptr;
    QLabel* dateLabel = nullptr;
    QLabel* imageView = nullptr;
    QImage image;
    QLabel* imageHintLabel = nullptr;
    QPushButton* exportButton = nullptr;
    QLabel* latitudeLabel = nullptr;
    QLabel* longitudeLabel = nullptr;
    QLabel* locationLabel = nullptr;
    QLabel* detailLabel = nullptr;
    QLabel* notepadString = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* doneButton = nullptr;
    std::shared_ptr<platform::Alert> actionSheet;
    QPointer<platform::ViewController> infoPage;

private:
    QString baseName() const;
    void startNotePreview(const QString& pathOrURL);
    void showImage(const QImage& img, bool iCloud);
    void openICloudDocument();
};
