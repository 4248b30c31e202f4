#pragma once
// What the files library asks of the audio engine, which lies above it (the calibration store
// and the input screens save and read through this library): the start-up hands them over
// (connectSubsystems). Where one is not handed over, a read test input is not played and the
// report header names no input source.
#include <cstdint>
#include <functional>

#include <QString>

struct StorageServices {
    // Hands the engine a stored test input it owns from then on (replaceStoredInput).
    std::function<void(double* samples, int32_t length, bool loaded, const QString& name)> replaceStoredInput;
    // Range-label text of the current input (GeneratorPanel::inputSourceText).
    std::function<QString()> inputSourceText;
};
StorageServices& storageServices();
