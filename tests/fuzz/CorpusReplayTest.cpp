// Every input of the fuzz corpus (the seeds and every input that once found a fault) through
// its harness, as an ordinary test: a harness aborts on a broken promise.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "FuzzEntry.h"

namespace {

// Feeds stored files to the fuzz harnesses, one test per harness name. The name is used three
// times: as the key that finds the function, as the folder under this path and as the test's
// suffix. A new harness therefore needs its registration, a folder with at least one file and an
// entry in the list at the end.
const QString kCorpus = QStringLiteral(QUORVEX_TEST_FIXTURES);

class CorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, EveryInputRunsClean) {
    const auto it = fuzzHarnesses().find(GetParam());
    ASSERT_NE(it, fuzzHarnesses().end());
    const QDir dir(kCorpus + "/" + QString::fromStdString(GetParam()));
    // Hidden files are listed too, so an input whose name starts with a dot is not silently
    // skipped.
    const QStringList inputs = dir.entryList(QDir::Files | QDir::Hidden);
    // A missing folder also lists as empty, so a misspelt name fails here instead of passing with
    // nothing run.
    EXPECT_FALSE(inputs.isEmpty()) << "no seed inputs in " << dir.path().toStdString();
    for (const QString& name : inputs) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The harness gets a pointer into bytes, valid only for this round; an empty file is
        // passed on with size 0.
        it->second(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, CorpusReplay,
                         ::testing::Values("settings", "archive", "deviceTable", "compensation", "claimStore",
                                           "soundFile", "accessoryReplies", "fileNames", "remoteLogReplies",
                                           "linkPackets", "propertyList", "vCard", "fileServerRequest",
                                           "controlDatagrams", "linkCommands", "uploadWriter", "muxFile", "newsFile",
                                           "playFile", "storedInput", "accountReplies", "discoveryAnnouncements",
                                           "accessoryHello", "checklistSchedule"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
