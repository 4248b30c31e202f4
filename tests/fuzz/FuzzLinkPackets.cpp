// The wireless link's receive path: any bytes, and any payload wrapped in a well-formed packet
// of each type, are cut, checked and applied without reading or writing past a buffer; the
// sample count never exceeds the ring, and no set-up outside the audio path's range is taken.
#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "link/StreamComm.h"

static int fuzzLinkPackets(const uint8_t* data, size_t size) {
    if (size > 1 << 17) return 0;
    fuzz::dataFolder();
    static StreamComm* link = new StreamComm;  // as in the program, made once and kept
    link->resetPackets();
    link->resetAudio();
    // The bytes as the peer sent them, in pieces of varying size.
    for (size_t at = 0, step = 1; at < size; at += step, step = step * 2 % 2049 + 1)
        link->receiveBytes(data + at, std::min(step, size - at));
    // Each payload in a packet that passes the framing: the first byte picks the type.
    if (size >= 1) {
        static const uint32_t types[] = {kQvwPacketCalibration, kQvwPacketAudioSetup,
                                         kQvwPacketAudioData,   kQvwPacketAudioData | kQvwCompressedBit,
                                         kQvwPacketAck,         0x77};
        QvwPacket p;
        if (p.build(types[data[0] % 6], 0, data + 1, std::min<size_t>(size - 1, kQvwMaxPayloadBytes)))
            link->receiveBytes(p.data(), p.dataLength());
    }
    FUZZ_CHECK(link->audioSamplesAvailable() <= RemoteSampleRing::kCapacity);
    // A set-up outside what the audio path plays is never taken.
    FUZZ_CHECK(link->qvwSampleRate() == 0 || (link->qvwSampleRate() >= StreamComm::kMinPeerSampleRate &&
                                              link->qvwSampleRate() <= StreamComm::kMaxPeerSampleRate));
    FUZZ_CHECK(link->qvwChannels() <= StreamComm::kMaxPeerChannels);
    return 0;
}

QUORVEX_FUZZ_ENTRY(linkPackets, fuzzLinkPackets)
