/*
 * Collects what the host and the plug-in report about an opened stream into one record, and prints
 * that record as a text report. Values the host cannot give stay in the record as markers, all
 * ones for the length and -1 for the bit rate, so code that calculates with them has to test
 * first.
 */
#include "StreamFacts.h"

#include "host/HostInterface.h"

namespace {

// The plug-in's face 0 record, as the host lays it out.
struct FormatRecord {
    uint32_t formatCode;
    const char* name;
    const char* extensions;
};
struct InfoRecord {
    uint32_t version;
    uint32_t formatCount;
    const FormatRecord* formats;
};

constexpr uint32_t kAttributeBitRate = 12;

// Only the first format counts. The text is not copied, so the pointer is good only while the
// plug-in's record is.
const char* FormatName(uint32_t plugin) {
    const auto* info = static_cast<const InfoRecord*>(ZELK_PluginGetInfo(plugin));
    if (info == nullptr || info->formatCount == 0 || info->formats == nullptr) return "?";
    return info->formats[0].name;
}

}  // namespace

StreamFacts QueryStreamFacts(StreamHandle stream, uint32_t plugin) {
    // Zeroed because the call's result is not checked: fields it leaves alone read as 0, which
    // PrintStreamFacts guards its divisions against.
    ZELK_CHANNELINFO info{};
    ZELK_ChannelGetInfo(stream, &info);
    StreamFacts facts{};
    facts.sampleRate = info.freq;
    facts.channels = info.chans;
    facts.bitDepth = info.origRes;
    // Depends on the delivered format, not on bitDepth: a 24-bit source without the float flag
    // counts 2 bytes here.
    facts.bytesPerSample = (info.flags & kStreamFlagFloat) != 0 ? 4 : 2;
    facts.lengthBytes = ZELK_ChannelGetLength(stream, 0);
    float rate = 0;
    facts.kilobitsPerSecond = ZELK_ChannelGetAttribute(stream, kAttributeBitRate, &rate) ? rate : -1;
    facts.formatName = FormatName(plugin);
    return facts;
}

uint32_t BytesPerSampleFrame(const StreamFacts& facts) { return facts.channels * facts.bytesPerSample; }

void PrintStreamFacts(std::FILE* to, const char* input, const StreamFacts& facts) {
    const uint64_t frameBytes = BytesPerSampleFrame(facts);
    // Stereo 16-bit at 44100 Hz has 4-byte frames, so 1764000 bytes are 441000 frames or 10.000 s.
    // An unknown length prints as 0.000 s.
    const double seconds = frameBytes != 0 && facts.sampleRate != 0 && facts.lengthBytes != ~uint64_t{0}
                               // NOLINTNEXTLINE(bugprone-integer-division): whole sample frames
                               ? double(facts.lengthBytes / frameBytes) / facts.sampleRate
                               : 0.0;
    std::fprintf(to, "file: %s\n", input);
    std::fprintf(to, "format: %s\n", facts.formatName);
    std::fprintf(to, "channels: %u\n", facts.channels);
    std::fprintf(to, "sample rate: %u Hz\n", facts.sampleRate);
    std::fprintf(to, "bit depth: %u\n", facts.bitDepth);
    std::fprintf(to, "length: %llu bytes, %.3f s (%s samples)\n",
                 static_cast<unsigned long long>(facts.lengthBytes), seconds,
                 facts.bytesPerSample == 4 ? "float" : "16-bit");
    std::fprintf(to, "bit rate: %.1f kbit/s\n", double(facts.kilobitsPerSecond));
}
