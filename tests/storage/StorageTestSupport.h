#pragma once
// A fresh data folder in local mode with type 0, no container resolved and the facade's
// caches, lists and queries forgotten; helpers for files and the facade's notices.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "support/files/ICloudMode.h"
#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"
#include "platform/files/MetadataQuery.h"
#include "platform/NotificationCenter.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/PlatformState.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"
#include "support/WaitFor.h"

// Counts the posts of one notice on the main thread, keeping the last user info.
struct Notices {
    explicit Notices(const char* name) {
        token =
            platform::NotificationCenter::defaultCenter().addObserver(name, [this](const platform::Notification& n) {
                ++count;
                onMain = onMain && QThread::currentThread() == qApp->thread();
                userInfo = n.userInfo;
                all.push_back(n.userInfo);
            });
    }
    ~Notices() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    bool waitFor(int n, int ms = 5000) {
        return ::waitFor([&] { return count >= n; }, ms);
    }
    platform::NotificationCenter::Token token;
    int count = 0;
    bool onMain = true;
    QVariantMap userInfo;
    std::vector<QVariantMap> all;
};

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        DropBoxHelper::resetStateForTesting();
        platform::UbiquityContainer::setDownloadBehaviour(platform::UbiquityContainer::DownloadBehaviour::Immediate);
        platform::MetadataQuery::setDefaultBatchingInterval(0.0);
        platform::resetPlatformState();
        dropboxModeBits = 0;
        currentFileType = 0;
        highSecurityEnabled = false;
        D = data.documents();
        C = data.file("iCloud/Documents");
        QDir().mkpath(D);
    }
    void TearDown() override {
        platform::UbiquityContainer::waitForDownloads(5000);
        platform::Document::waitForPendingSaves(5000);
        platform::NotificationCenter::defaultCenter().removeAll();
        DropBoxHelper::resetStateForTesting();
        platform::UbiquityContainer::setDownloadBehaviour(platform::UbiquityContainer::DownloadBehaviour::Immediate);
        platform::MetadataQuery::setDefaultBatchingInterval(15.0);
        platform::resetPlatformState();
        dropboxModeBits = 0;
        currentFileType = 0;
        highSecurityEnabled = false;
    }

    // iCloud mode with the container resolved.
    void enterICloud() { ASSERT_EQ(::enterICloud(), C); }

    // An item that is only in the cloud: its placeholder in C and its content on the cloud side.
    void cloudOnly(const QString& relative, const QByteArray& content) {
        writeFile(platform::UbiquityContainer::placeholderPath(C + "/" + relative), "");
        writeFile(platform::UbiquityContainer::cloudFolder() + "/Documents/" + relative, content);
    }

    TempDataDir data;
    QString D;
    QString C;
};
