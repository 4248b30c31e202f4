#pragma once
// A help text page made with its text and, optionally, a video: a "Video" button in its bar
// opens the video page.
#include <QPointer>
#include <QString>

#include "settings/info/InfoPageVC.h"
#include "settings/info/YouTubeVC.h"

class QLabel;
class QPushButton;
class QTextEdit;

class InfoGeneralVC : public InfoPageVC, public YouTubeVCDelegate {
    Q_OBJECT
public:
    // initWithNibName:bundle:text:video: (an empty id: no video).
    InfoGeneralVC(const QString& text, const QString& videoId, QWidget* parent = nullptr);

    void viewDidLoad() override;
    void showVideo();
    void merrowindButtonPressed();
    void doneButtonPressed();
    void dismissYouTubeVC() override;

    QString txt;
    QString videoID;
    QTextEdit* infoText = nullptr;
    QLabel* navItem = nullptr;
    QPushButton* videoButton = nullptr;  // only with a video
    QPointer<YouTubeVC> youTubeVC;
};
