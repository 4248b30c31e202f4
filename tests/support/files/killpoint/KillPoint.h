#pragma once
// Arming the kill point from a test program that links it in (see KillPoint.cpp).
extern "C" {
// names: comma-separated file names ("*" for every file). at: the step (1-based) to act at;
// 0 only counts. failErrno: 0 kills the process there, otherwise the call fails with it.
void quorvexKillPointArm(const char* names, int at, int failErrno);
void quorvexKillPointDisarm();
// Steps seen since the last arming.
int quorvexKillPointSteps();
}
