#pragma once
// Help page of the accessory configuration screen.
#include "platform/ui/ViewController.h"

class QTextBrowser;
class QPushButton;

class ConfigInfoVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit ConfigInfoVC(QWidget* parent = nullptr);
    void viewDidLoad() override;
    void doneButtonPressed();
    int supportedInterfaceOrientations() const { return 30; }  // all four

    // The text for the second-generation interface, and the first generation's.
    static QString secondGenerationText();
    static QString firstGenerationText();

    QTextBrowser* instructionsText = nullptr;
    QPushButton* doneButton = nullptr;
};
