/*
 * Declares a page whose widget pointers stay null until viewDidLoad creates them as children of
 * the page, which then deletes them with itself.
 */
#pragma once
// The traffic light's help page: one page of text.
#include "platform/ui/ViewController.h"

class QPushButton;
class QTextBrowser;

class TrafficLightInfoVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit TrafficLightInfoVC(QWidget* parent = nullptr);
    void viewDidLoad() override;
    int supportedInterfaceOrientations() const { return 30; }
    void doneButtonPressed();
    static QString helpText();

    QTextBrowser* infoTextView = nullptr;
    QPushButton* doneButton = nullptr;
};
