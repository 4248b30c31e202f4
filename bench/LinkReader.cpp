// The link's packet reader on a flood of bad lengths: every magic word followed by a length no
// packet has, as much of it as Qt may hand over in one read, then one good packet.
#include <benchmark/benchmark.h>

#include <vector>

#include "link/wireless/QvwPacket.h"
#include "link/wireless/QvwPacketReader.h"

namespace {

void BM_BadLengthFlood(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<uint8_t> flood(bytes);
    for (size_t at = 0; at + 8 <= bytes; at += 8) {
        QvwPacket::addUint32(kQvwMagic, flood.data() + at);
        QvwPacket::addUint32(7, flood.data() + at + 4);
    }
    QvwPacket ack;
    ack.build(kQvwPacketAck, 1, nullptr, 0);
    for (auto _ : state) {
        QvwPacketReader r;
        r.append(flood.data(), flood.size());
        r.append(ack.data(), ack.dataLength());
        int packets = 0;
        while (r.next()) ++packets;
        benchmark::DoNotOptimize(packets);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_BadLengthFlood)->Arg(64 << 10)->Arg(int(QvwPacketReader::kCapacity) - 64);

}  // namespace

BENCHMARK_MAIN();
