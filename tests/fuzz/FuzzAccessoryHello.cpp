// The accessory socket's identity line, any bytes: it gives an accessory whose fields are all
// strings within their bounds, or none; what is taken is sent again the same.
#include "FuzzEntry.h"
#include "platform/accessory/AccessorySocket.h"

static int fuzzAccessoryHello(const uint8_t* data, size_t size) {
    if (size > size_t(platform::AccessorySocketClient::kMaxHelloBytes) * 2) return 0;
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    platform::AccessoryInfo info;
    if (!platform::AccessorySocketClient::parseHello(line, &info)) return 0;
    const QByteArray again = platform::AccessoryEmulatorServer::helloFor(info);
    FUZZ_CHECK(again.endsWith('\n') && again.count('\n') == 1);  // one line, whatever the fields hold
    platform::AccessoryInfo back;
    FUZZ_CHECK(platform::AccessorySocketClient::parseHello(again.chopped(1), &back));
    FUZZ_CHECK(back.name == info.name && back.manufacturer == info.manufacturer &&
               back.modelNumber == info.modelNumber && back.serialNumber == info.serialNumber &&
               back.firmwareRevision == info.firmwareRevision && back.hardwareRevision == info.hardwareRevision &&
               back.protocolStrings == info.protocolStrings);
    return 0;
}

QUORVEX_FUZZ_ENTRY(accessoryHello, fuzzAccessoryHello)
