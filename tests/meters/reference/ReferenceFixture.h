/*
 * Gives each reference-curve test the same starting state and writes the files it reads. SetUp and
 * TearDown reset process-wide state, such as settings and storage mode, so nothing passes from one
 * test to the next. Downloads complete at once and query results are not batched, which keeps
 * iCloud tests quick.
 */
#pragma once
// A fresh data folder in local storage mode with alerts recorded, and helpers for curve files.
#include <cmath>
#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "core/hub/SharedState.h"
#include "meters/reference/ReferenceCurve.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/files/Document.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "platform/NotificationCenter.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/PlatformState.h"
#include "storage/files/DropBoxHelper.h"

class ReferenceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        DropBoxHelper::resetStateForTesting();
        platform::UbiquityContainer::setDownloadBehaviour(platform::UbiquityContainer::DownloadBehaviour::Immediate);
        platform::MetadataQuery::setDefaultBatchingInterval(0.0);
        platform::resetPlatformState();
        dropboxModeBits = 0;
        QDir().mkpath(folder());
    }
    void TearDown() override {
        // Pending downloads and saves finish first, since they could otherwise touch the state
        // reset below or the next test.
        platform::UbiquityContainer::waitForDownloads(5000);
        platform::Document::waitForPendingSaves(5000);
        platform::NotificationCenter::defaultCenter().removeAll();
        DropBoxHelper::resetStateForTesting();
        platform::MetadataQuery::setDefaultBatchingInterval(15.0);
        platform::resetPlatformState();
        dropboxModeBits = 0;
    }
    QString folder() const { return data.documents() + "/public/reference"; }
    // A curve of `level` dB from lowHz to highHz, 96 points per octave.
    static QByteArray curveText(double lowHz, double highHz, double level) {
        QByteArray out = "* a reference curve\n";
        // The small margin keeps rounding in the repeated multiplication from dropping a last
        // point that falls on highHz.
        for (double f = lowHz; f <= highHz * 1.0001; f *= std::pow(2.0, 1.0 / 96.0))
            out += QByteArray::number(f, 'f', 3) + "\t" + QByteArray::number(level, 'f', 2) + "\n";
        return out;
    }
    QString put(const QString& name, const QByteArray& bytes) {
        const QString path = folder() + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    // Inverts the curve's grid of 48 points per octave: 1000 Hz gives 344.7, so bin 345.
    static int binNear(double hz) { return int(std::lround(48.0 * std::log2(hz / double(6.8874316f)))); }

    TempDataDir data;
    platform::RecordingAlertSink alerts;
};
