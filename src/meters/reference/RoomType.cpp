/*
 * Holds the process-wide table of room types and computes a reverberation time from a volume; the
 * table is empty until createRoomTypes runs, and lookups before that give null.
 */
#include "meters/reference/RoomType.h"

#include <cmath>
#include <limits>

#include "platform/Log.h"

namespace {
std::vector<std::shared_ptr<RoomType>>& table() {
    static std::vector<std::shared_ptr<RoomType>> rows;
    return rows;
}
}  // namespace

void RoomType::createRoomTypes() {
    struct Row {
        const char* name;
        float kappa, delta;
    };
    static constexpr Row kRows[] = {
        {"Audiovisual Presentation", 0.317f, -0.151f},
        {"Music Performance", 0.45f, 0.072f},
        {"Speech Presentation", 0.365f, -0.13f},
        {"Music Practice", 0.4578f, -0.3461f},
        {"Control Room", 0.324f, -0.19f},
        {"Foreign Language", 0.258f, -0.137f},
        {"Auditorium", 0.123f, 0.433f},
        {"TV Studio", 0.304f, -0.442f},
        {"Church", 0.378f, 0.293f},
        {"Recording Studio", 0.287f, -0.085f},
    };
    std::vector<std::shared_ptr<RoomType>> rows;
    rows.reserve(10);
    for (const Row& r : kRows)
        rows.push_back(std::make_shared<RoomType>(QString::fromLatin1(r.name), r.kappa, r.delta));
    // The rows are built aside and moved in at once; a RoomType pointer handed out earlier stays
    // valid, since its holder shares ownership of the old row.
    table() = std::move(rows);
    platform::logf("added %d roomTypes", int(table().size()));
}

void RoomType::freeRoomTypes() {
    table().clear();
    table().shrink_to_fit();
}

int RoomType::nRoomTypes() { return int(table().size()); }

std::shared_ptr<RoomType> RoomType::roomTypeAtIndex(int index) {
    if (index < 0 || index >= nRoomTypes()) return nullptr;
    return table()[size_t(index)];
}

const std::vector<std::shared_ptr<RoomType>>& RoomType::roomTypeArray() { return table(); }

float RoomType::rt60ForVolume(float volume, const RoomType* roomType) {
    // The negated comparison catches a NaN volume too. For the Music Performance row a volume of
    // 1000 gives 0.45 * 3 + 0.072 = 1.422.
    if (!roomType || !(volume > 0.0f)) return std::numeric_limits<float>::quiet_NaN();
    return roomType->kappa * std::log10(volume) + roomType->delta;
}
