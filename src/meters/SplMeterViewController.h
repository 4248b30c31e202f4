#pragma once
// The root screen: the analogue sound-level meter.
#include "platform/ViewController.h"

class SplMeterViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit SplMeterViewController(QWidget* parent = nullptr);
    void viewDidLoad() override;
};
