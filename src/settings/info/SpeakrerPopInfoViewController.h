#pragma once
// The instructions of the speaker-polarity test, with the input-source list and the maker's
// pages at hand.
#include <QPointer>
#include <QString>

#include "settings/info/InfoPageVC.h"

class MicSelectorVC;
class QPushButton;
class QTextEdit;

class SpeakrerPopInfoViewController : public InfoPageVC {
    Q_OBJECT
public:
    explicit SpeakrerPopInfoViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void selectInputSource();
    void launchSafariMerrowind();
    void SpeakerPopInfoDoneButtonPressed();

    static QString instructions();

    QTextEdit* instructionsText = nullptr;
    QPushButton* inputButton = nullptr;

private:
    QPointer<MicSelectorVC> inputList_;
};
