#pragma once
// Help page of the generator screen: one fixed text and a Done button.
#include "platform/ui/ViewController.h"

class QPushButton;
class QTextBrowser;

class GenInfoViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit GenInfoViewController(QWidget* parent = nullptr);
    void viewDidLoad() override;
    void genInfoDoneButtonPressed();
    int supportedInterfaceOrientations() const { return 30; }  // all four

    static QString helpText();

    QTextBrowser* instructionsText = nullptr;
    QPushButton* doneButton = nullptr;
};
