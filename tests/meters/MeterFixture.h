#pragma once
// A root meter in its own data folder, on a fake clock, inside a host widget of a given size.
#include <memory>

#include <QWidget>
#include <gtest/gtest.h>

#include "FakeScheduler.h"
#include "TempDataDir.h"
#include "core/GeneratorPanel.h"
#include "core/SharedState.h"
#include "meters/SplMeterViewController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

class MeterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GeneratorPanel::setAppDefaults();
        startupDone = 1;  // start-up is tested elsewhere; the meter's request returns at once
        isIPad = 1;
        SplMeterViewController::resetLastRangeSetForTesting();
    }
    void TearDown() override {
        meter.reset();
        host.reset();
        platform::NotificationCenter::defaultCenter().removeAll();
        startupDone = 0;
        isIPad = 0;
    }

    // Makes the meter in a host of w x h and lets it appear.
    SplMeterViewController* show(int w, int h, bool tablet = true) {
        isIPad = tablet ? 1 : 0;
        host = std::make_unique<QWidget>();
        host->resize(w, h);
        meter = std::make_unique<SplMeterViewController>(host.get());
        meter->setGeometry(0, 0, w, h);
        host->show();
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
        return meter.get();
    }
    void disappear() {
        meter->beginAppearance(false, false);
        meter->endAppearance(false, false);
    }
    void appearAgain() {
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    TempDataDir dir;
    FakeScheduler clock;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SplMeterViewController> meter;
};
