#pragma once
// The video page of a help text: hands the video's watch page to the system browser (there is
// no in-program player here) and closes through its delegate.
#include <QRect>
#include <QString>
#include <QUrl>

#include "platform/ui/ViewController.h"

class QLabel;
class QPushButton;

class YouTubeVCDelegate {
public:
    virtual ~YouTubeVCDelegate() = default;
    virtual void dismissYouTubeVC() = 0;
};

class YouTubeVC : public platform::ViewController {
    Q_OBJECT
public:
    // The setting that holds the watch page's https address; its default.
    static constexpr const char* kWatchPageKey = "videoWatchPageURL";
    static constexpr const char* kDefaultWatchPage = "https://www.youtube.com/watch";

    explicit YouTubeVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    // Opens the watch page of the video (the frame is not used).
    void embedYouTube(const QString& videoId, const QRect& frame);
    void doneButtonPressed();

    // The watch page of a video: the configured https base with the id as its "v" value,
    // encoded; an empty URL when the base is not an https address.
    static QUrl watchUrl(const QString& videoId);

    YouTubeVCDelegate* delegate = nullptr;
    QPushButton* doneButton = nullptr;
    QLabel* statusLabel = nullptr;
};
