#pragma once
// The shared save/recall screen, fresh for each test in a data folder of its own, with a module
// that records what the screen asks of it and writes a header like a module does.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include "../StorageTestSupport.h"
#include "support/desktop/FakeWallClock.h"
#include "platform/Alert.h"
#include "platform/files/Document.h"
#include "storage/screens/SaveRecallViewController.h"

struct RecordingModule : SaveRecallDelegate {
    void writeGraphToFileWithLocation(const std::optional<platform::Location>& location,
                                      const QString& fileName) override {
        written.push_back(sharedSaveRecallController->currentFileName);
        lastLocation = location;
        EXPECT_TRUE(fileName.isEmpty());
        if (writeHeader) {
            const QString name = sharedSaveRecallController->currentFileName;
            DropBoxHelper::writeArray({name}, DropBoxHelper::pathForFile(name, ".hdr", true), name, ".hdr");
        }
    }
    void readGraphFromFile(const QString&) override { ++reads; }
    void readGraphHeaderFromFileGotLocation(double* lat, double* lon) override { *lat = *lon = 0; }
    void setFilename(const QString& name) override { titles.push_back(name); }
    void saveGraphToPhotoRollWithName2(const QString& path) override { pictures.push_back(path); }

    bool writeHeader = false;
    std::vector<QString> written;
    std::vector<QString> titles;
    std::vector<QString> pictures;
    std::optional<platform::Location> lastLocation;
    int reads = 0;
};

class SaveRecallTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        platform::LocationManager::setSource([](platform::LocationManager&) {});
        sr = SaveRecallViewController::shared();
        sr->resetForTesting();
    }
    void TearDown() override {
        if (sr->presentingViewController()) sr->dismissViewController(false);
        sr->resetForTesting();
        platform::LocationManager::setSource({});
        StorageTest::TearDown();
    }
    // Sets the module up on a type (through another type, so that the set-up takes effect).
    void setUpType(SaveRecallFileType type) {
        sr->setupSaveRecall(type == 3 ? 12 : 3, nullptr);
        sr->setupSaveRecall(type, &module);
    }
    platform::RecordingAlertSink alerts;
    RecordingModule module;
    SaveRecallViewController* sr = nullptr;
};
