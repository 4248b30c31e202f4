// Every test program runs with a QApplication on the offscreen platform.
#include <clocale>

#include <QApplication>
#include <gtest/gtest.h>

#include "app/Subsystems.h"
#include "platform/Log.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));
    connectSubsystems();  // as the program does first
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
