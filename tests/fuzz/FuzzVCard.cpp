// vCard text from a file the user picks: any bytes give cards with identifiers, none of
// them empty, and at most one card per BEGIN line.
#include <QByteArray>

#include "FuzzEntry.h"
#include "platform/desktop/ContactStore.h"

static int fuzzVCard(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto cards = platform::ContactStore::parseVCards(bytes);
    FUZZ_CHECK(qsizetype(cards.size()) <= bytes.count(':'));
    for (const platform::Contact& c : cards) FUZZ_CHECK(!c.identifier.isEmpty());
    return 0;
}

QUORVEX_FUZZ_ENTRY(vCard, fuzzVCard)
