// One decoder over the first packets of a file, for counting the work of
// decoding alone under an instruction counter (bench/armhf-table.sh).
//
// usage: zelkalac_decode_count ours|libavcodec|host PACKETS FILE
//
// Whatever PACKETS is, the program does the same set-up: libavformat reads
// every packet of the file into memory, and for our decoder each packet is
// copied into a padded buffer, the decoder configured and the output buffer
// obtained. Only the number of packets decoded changes, so a run with
// PACKETS 0 counts everything but the decoding, and the difference to a run
// over all packets is the decoding alone. Prints the samples decoded
// (sample frames x channels).
//
// host: our decoder as a host plays it. The plug-in is loaded into the
// stand-in host, a stream made over an in-memory copy of the file, and
// 16-bit output pulled in 64 KiB requests, so the decode procedure, the
// host's reads and the channel reordering of the staging copy all count.
// A stream is always made and freed; PACKETS 0 pulls nothing, any other
// value pulls the whole stream (the procedure decides which packets a
// request takes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LavDecoder.h"
#include "PluginDecoder.h"
#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Our decoder on packets in memory, 16-bit interleaved output as the
// plug-in delivers it.
bool OursDecode(const LavTrack& track, size_t packetCount, uint64_t* sampleFrames) {
    AlacDecoder decoder;
    const AVCodecParameters* parameters = track.parameters;
    if (AlacDecoderInit(decoder, parameters->extradata, static_cast<uint32_t>(parameters->extradata_size)) !=
        kAlacOk) {
        return false;
    }
    std::vector<std::vector<uint8_t>> packets;
    for (const AVPacket* packet : track.packets) {
        std::vector<uint8_t> bytes(static_cast<size_t>(packet->size) + kPacketPadding, 0);
        std::memcpy(bytes.data(), packet->data, static_cast<size_t>(packet->size));
        packets.push_back(std::move(bytes));
    }
    const AlacConfig& config = decoder.config;
    std::vector<int16_t> output(size_t{config.samplesPerFrame} * config.channelCount);
    bool ok = true;
    uint64_t frames = 0;
    for (size_t i = 0; i < packetCount && i < packets.size() && ok; ++i) {
        BitReader reader =
            MakeBitReader(packets[i].data(), static_cast<uint32_t>(packets[i].size() - kPacketPadding));
        uint32_t count = 0;
        ok = DecodeFrame(decoder, reader, output.data(), false, &count) == kAlacOk;
        frames += count;
    }
    std::free(decoder.mixU);
    std::free(decoder.mixV);
    std::free(decoder.predictor);
    *sampleFrames = frames;
    return ok;
}

// The whole stream pulled through the plug-in when pull is true; samples
// delivered (16-bit values).
bool HostDecode(const char* path, bool pull, uint64_t* samples) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file) || !LoadPlugin(ZELKALAC_PLUGIN_PATH)) return false;
    uint64_t bytes = 0;
    if (pull) {
        if (PluginTimeDecode(file, &bytes) < 0) return false;
    } else {
        if (!PluginOpenOnly(file)) return false;
    }
    *samples = bytes / sizeof(int16_t);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool host = argc == 4 && std::strcmp(argv[1], "host") == 0;
    if (argc != 4 ||
        (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "libavcodec") != 0 && !host)) {
        std::fprintf(stderr, "usage: %s ours|libavcodec|host PACKETS FILE\n", argv[0]);
        return 2;
    }
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    const size_t packetCount = std::strtoul(argv[2], nullptr, 10);
    if (host) {
        uint64_t samples = 0;
        const bool ok = HostDecode(argv[3], packetCount != 0, &samples);
        std::printf("%llu\n", static_cast<unsigned long long>(samples));
        if (!ok) std::fprintf(stderr, "%s: playing failed\n", argv[3]);
        return ok ? 0 : 1;
    }
    LavTrack track;
    if (!LavReadTrack(argv[3], track)) return 1;
    uint64_t frames = 0;
    bool ok = ours ? OursDecode(track, packetCount, &frames) : LavDecodePackets(track, packetCount, &frames);
    std::printf("%llu\n", static_cast<unsigned long long>(frames * track.channelCount));
    LavFreeTrack(track);
    if (!ok) std::fprintf(stderr, "%s: decoding failed\n", argv[3]);
    return ok ? 0 : 1;
}
