#pragma once
// The scrolling help page of the general settings; the audio settings put their own text in it.
#include <QString>

#include "platform/ui/ViewController.h"

class QPushButton;
class QTextEdit;

class GeneralInfoVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit GeneralInfoVC(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void MerrowindButtonPressed();
    void dismissSelf();

    // The general settings' help.
    static QString generalHelpText();

    QTextEdit* textView = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* webButton = nullptr;
    // The page deletes itself once dismissed (for presenters that do not keep it).
    bool deleteOnDismiss = false;
};
