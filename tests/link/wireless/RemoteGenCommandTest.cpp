// Generator commands: the bytes each sender makes, and what a received stream, whole or in
// pieces, does to a recording generator.
#include <gtest/gtest.h>

#include <string>

#include "link/wireless/RemoteGenCommand.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A frequency is whole hertz in 15 bits, high byte first, with the top bit set: 1000 is 0x03E8 and
// becomes 83 E8, and 440.9 is cut to 440. Values are held between 0 and 32767. Those from 28928 to
// 29183 would start with F1, so they drop to 28927, which is F0 FF. A level is a fraction of 255
// rounded down: 0.5 gives 127, or 0x7F.
TEST(RemoteGenCommand, Encoding) {
    struct Row {
        RemoteGenCommand got;
        RemoteGenCommand want;
    };
    const Row rows[] = {
        {remoteGenFrequencyCommand(1000), {0x83, 0xE8}},  {remoteGenFrequencyCommand(20000), {0xCE, 0x20}},
        {remoteGenFrequencyCommand(440.9), {0x81, 0xB8}}, {remoteGenFrequencyCommand(23000), {0xD9, 0xD8}},
        {remoteGenFrequencyCommand(33024), {0xFF, 0xFF}},  // not 01 00 (on)
        {remoteGenFrequencyCommand(40000), {0xFF, 0xFF}}, {remoteGenFrequencyCommand(-5), {0x80, 0x00}},
        {remoteGenFrequencyCommand(29000), {0xF0, 0xFF}},  // F1 xx reads as a capability reply
        {remoteGenFrequencyCommand(28927), {0xF0, 0xFF}}, {remoteGenFrequencyCommand(29184), {0xF2, 0x00}},
        {remoteGenLevelCommand(0.5), {0x40, 0x7F}},       {remoteGenLevelCommand(1.0), {0x40, 0xFF}},
        {remoteGenLevelCommand(0.00794), {0x40, 0x02}},   {remoteGenLevelCommand(3.0), {0x40, 0xFF}},
        {remoteGenLevelCommand(0), {0x40, 0x00}},         {remoteGenOnStateCommand(5), {0x01, 0x00}},
        {remoteGenOnStateCommand(0), {0x02, 0x00}},       {remoteGenOutputModeCommand(3), {0x03, 0x03}},
        {remoteGenSignalTypeCommand(2), {0x04, 0x02}},    {remoteGenOctaveModeCommand(7), {0x10, 0x07}},
        {remoteBitDepthCommand(9), {0x06, 0x01}},         {remoteCompressionCommand(0), {0x07, 0x00}},
        {remoteCapabilityQueryCommand(), {0xF0, 0x00}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
    // Unlike the two-byte commands, a file command runs on to a NUL. 0x21 asks for looping, 0x20
    // for playing once.
    EXPECT_EQ(remoteFileCommand("ab.wav", true), (Bytes{0x21, 'a', 'b', '.', 'w', 'a', 'v', 0}));
}

// All callbacks write to one list, so a test checks their order as well as their arguments.
class Recorder : public StreamGenDelegate {
public:
    std::vector<std::string> calls;
    void forceGenOnState(bool on) override { calls.push_back(on ? "on" : "off"); }
    void setGenSignalType(int32_t t) override { calls.push_back("type " + std::to_string(t)); }
    void setGenOctaveMode(int32_t m) override { calls.push_back("octave " + std::to_string(m)); }
    void loadFile(const QString& n, bool loop) override {
        calls.push_back((loop ? "loop " : "play ") + n.toStdString());
    }
    void setGenFrequency(double hz, bool ui) override {
        calls.push_back("freq " + std::to_string(hz) + (ui ? " ui" : ""));
    }
    void setGenLevel(double l) override { calls.push_back("level " + std::to_string(l)); }
    void setGenOutputModeTo(int32_t m) override { calls.push_back("mode " + std::to_string(m)); }
};

// Generator calls and link commands are kept apart because the decoder delivers them by different
// routes, and only the first is subject to the gate.
struct Received {
    std::vector<std::string> calls;
    std::vector<std::string> link;
};

Received decode(const Bytes& s, size_t chunk, bool allowed = true) {
    Recorder rec;
    Received out;
    RemoteGenCommandDecoder d;
    d.setDelegate(&rec);
    d.setGeneratorControlAllowed(allowed);
    d.setLinkCommandHandler([&](uint8_t c, uint8_t a) {
        out.link.push_back(std::to_string(c) + ":" + std::to_string(a));
    });
    // One decoder sees all pieces, so it must remember a half-read pair or name from one feed() to
    // the next.
    for (size_t at = 0; at < s.size(); at += chunk) d.feed(s.data() + at, std::min(chunk, s.size() - at));
    out.calls = rec.calls;
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(RemoteGenCommandDecoder, StreamWholeAndInPieces) {
    // Longer than the decoder keeps: 99 characters arrive, and the rest is swallowed up to the NUL
    // so that the 02 00 after it still reads as off.
    const Bytes longName(120, 'a');
    // 7F 80 is a level of 128/255, so the first byte of a level need not be 0x40. F0 10 is the
    // frequency 0x7010, or 28688. Rejected pairs still use up both bytes, and refused names run to
    // their NUL, which keeps later commands in step.
    const Bytes s = cat({{0x83, 0xE8, 0x7F, 0x80, 0xF0, 0x10, 0x01, 0x00, 0x03, 0x02},
                         {0x04, 0x07, 0x03, 0x09, 0x0B, 0x55, 0x10, 0x02},  // bad type, bad mode, unknown
                         {0x21},
                         longName,
                         {0x00, 0x02, 0x00},
                         {0x20, 'x', '.', 'w', 'a', 'v', 0x00},
                         {0x20, '.', '.', 0x00, 0x20, 'a', '/', 'b', 0x00},  // refused names
                         {0x07, 0x02, 0x06, 0x01, 0xF1, 0x01, 0x05, 0x00}});
    const std::vector<std::string> want = {"freq 1000.000000 ui",
                                           "level " + std::to_string(128 / 255.0),
                                           "freq 28688.000000 ui",
                                           "on",
                                           "mode 2",
                                           "octave 2",
                                           "loop " + std::string(99, 'a'),
                                           "off",
                                           "play x.wav"};
    // Command and argument are in decimal, so F1 01 appears as 241:1.
    const std::vector<std::string> wantLink = {"7:2", "6:1", "241:1", "5:0"};
    for (size_t chunk : {s.size(), size_t(1), size_t(3)}) {
        Received r = decode(s, chunk);
        EXPECT_EQ(r.calls, want) << "chunk " << chunk;
        EXPECT_EQ(r.link, wantLink) << "chunk " << chunk;
    }
}

TEST(RemoteGenCommandDecoder, GateStopsGeneratorCommandsOnly) {
    // The blocked file command must still be read through its NUL. Otherwise its name would be
    // taken for commands and the 07 01 behind it could be lost.
    Received r = decode({0x01, 0x00, 0x40, 0xFF, 0x20, 'f', 0x00, 0x07, 0x01}, 1, false);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(r.link, std::vector<std::string>{"7:1"});
}

TEST(RemoteGenCommand, PlainFileNames) {
    for (const char* bad : {"", ".", "..", "a/b", "/x"}) EXPECT_FALSE(isPlainRemoteFileName(QByteArray(bad))) << bad;
    // The explicit size 3 is needed because QByteArray would otherwise stop at the NUL and see
    // just "x".
    EXPECT_FALSE(isPlainRemoteFileName(QByteArray("x\0y", 3)));
    // C3 opens a two-byte UTF-8 sequence, but "(" cannot continue it, so the name is refused. C3
    // A9 in the last line is a complete sequence and passes.
    EXPECT_FALSE(isPlainRemoteFileName(QByteArray("\xC3(")));
    EXPECT_TRUE(isPlainRemoteFileName(QByteArray("Tone 1k.wav")));
    EXPECT_TRUE(isPlainRemoteFileName(QByteArray("caf\xC3\xA9.wav")));
}

}  // namespace
