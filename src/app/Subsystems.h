#pragma once
// Hands each lower library the services it calls in the libraries above it (the link to the
// calibration screens, the generator to the schedules, the audio engine to the files, the
// start-up routine to the meter) and registers each subsystem's part of the settings defaults
// with the hub. The program runs it first, before any defaults are registered; so does every
// test program.
void connectSubsystems();
