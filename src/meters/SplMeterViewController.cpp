#include "meters/SplMeterViewController.h"

#include "core/GeneratorPanel.h"

SplMeterViewController::SplMeterViewController(QWidget* parent) : ViewController(parent) {
    setObjectName("SplMeterViewController");
}

void SplMeterViewController::viewDidLoad() {
    // The launch handler normally ran start-up already; this request then returns at once.
    GeneratorPanel::initAppDelegateCommonCode();
}
