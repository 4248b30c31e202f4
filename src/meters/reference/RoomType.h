#pragma once
// Kinds of room with the two coefficients of their target reverberation time:
// RT60 = kappa * log10(volume) + delta. One process-wide table. Main thread only.
#include <memory>
#include <vector>

#include <QString>

class RoomType {
public:
    RoomType(const QString& descript, float kappa, float delta) : descript(descript), kappa(kappa), delta(delta) {}

    QString descript;
    float kappa = 0.0f;
    float delta = 0.0f;
    float stdError = 0.0f;
    std::shared_ptr<RoomType> rm;

    // Replaces the table by the ten built-in rows.
    static void createRoomTypes();
    static void freeRoomTypes();
    static int nRoomTypes();
    // None for an index outside the table (negative ones too).
    static std::shared_ptr<RoomType> roomTypeAtIndex(int index);
    static const std::vector<std::shared_ptr<RoomType>>& roomTypeArray();
    // kappa * log10(volume) + delta in single precision; none (NaN) for no room type or a
    // volume that is not above 0.
    static float rt60ForVolume(float volume, const RoomType* roomType);
};
