#pragma once
// Runs the event loop until done() holds or ms have passed; whether it holds.
#include <functional>

#include <QTest>

inline bool waitFor(const std::function<bool()>& done, int ms = 5000) { return QTest::qWaitFor(done, ms); }
