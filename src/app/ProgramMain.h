#pragma once
// The program from its command line to the end of its loop. `started` runs once the window and
// the root screen are up, just before the loop (a harness measuring the running program).
#include <functional>

int programMain(int argc, char** argv, const std::function<void()>& started = {});
