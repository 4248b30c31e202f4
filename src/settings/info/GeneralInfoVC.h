#pragma once
// The scrolling help page of the general settings; the audio settings put their own text in it.
#include <QString>

#include "settings/info/InfoPageVC.h"

class QTextEdit;

class GeneralInfoVC : public InfoPageVC {
    Q_OBJECT
public:
    explicit GeneralInfoVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void MerrowindButtonPressed();
    void dismissSelf();

    // The general settings' help.
    static QString generalHelpText();

    QTextEdit* textView = nullptr;
};
