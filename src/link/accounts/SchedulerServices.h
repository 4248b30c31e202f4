#pragma once
// What the schedules ask of the generator, which lies above the link library (its screen sends
// through the link): the start-up hands them over (connectSubsystems). Where one is not
// handed over, nothing is sent, the level is left and a surround segment has no extension.
#include <functional>

#include <QString>

struct SchedulerServices {
    // Sends a generator command to the wireless peer.
    std::function<void(int command, int value)> sendGenCommand;
    // Both generators' level from dBFS (GeneratorPanelPopUp::setGenLevelFromdB).
    std::function<void(float db)> setGenLevelFromdB;
    // The file-name extension of a surround segment (GeneratorPanelPopUp::surroundExtForSeg).
    std::function<QString(int segment)> surroundExtForSeg;
};
SchedulerServices& schedulerServices();
