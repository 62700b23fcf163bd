/*
 * Turns a file into the inputs of each decoder stage, so that the stages can be timed apart.
 * LoadCorpus sets up the decoder from the track's configuration, stores a padded copy of each
 * packet and offers the stereo ones to TakePair. TakePair reads the element header and runs the
 * residual and predictor stages once, keeping what each stage takes in and gives out. The bit
 * readers kept in the pairs refer to the packet bytes, so the packets must live as long as the
 * pairs.
 */
#include "PacketCorpus.h"

#include <cstdlib>
#include <cstring>

#include "LavDecoder.h"
#include "alac/Predictor.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Moves the value's sign bit up to bit 31 and shifts back arithmetically, which fills the upper
// bits with it. With 8 bits, 0xFB becomes 0xFB000000 and then -5. bits must be from 1 to 32.
int32_t SignExtend(uint32_t value, uint32_t bits) {
    uint32_t shift = 32 - bits;
    return static_cast<int32_t>(value << shift) >> shift;
}

// Reads the fields in bitstream order and leaves the reader just behind the last coefficient,
// where the next channel's parameters or the first residual codes begin.
void ReadChannelParams(BitReader& reader, const AlacConfig& config, CorpusChannel& channel) {
    channel.predMode = static_cast<int32_t>(ReadBits(reader, 4));
    channel.quantShift = static_cast<int32_t>(ReadBits(reader, 4));
    uint32_t historyFactor = ReadBits(reader, 3);
    channel.coefCount = static_cast<int32_t>(ReadBits(reader, 5));
    // The count comes from 5 bits, so it is at most 31 and fits the 32 entries of coefs.
    for (int32_t i = 0; i < channel.coefCount; ++i) {
        channel.coefs[i] = static_cast<int16_t>(SignExtend(ReadBits(reader, 16), 16));
    }
    channel.params.history = config.initialHistory;
    // Multiplying before dividing keeps the fraction: a factor of 3 with a multiplier of 10 gives
    // 30 / 4 = 7, while 3 / 4 first would give 0.
    channel.params.historyMult = historyFactor * config.historyMult / 4;
    channel.params.kLimit = config.kLimit;
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case. A limit of 14
    // gives the mask 0x3FFF.
    channel.params.kMask = config.kLimit >= 32 ? ~0u : (1u << config.kLimit) - 1;
}

// A frame that opens with a compressed pair without shifted bytes: parse
// its header, then decode it to residuals and samples.
bool TakePair(const std::vector<uint8_t>& packet, uint32_t size, const AlacDecoder& decoder,
              CorpusPair& pair) {
    const AlacConfig& config = decoder.config;
    BitReader reader = MakeBitReader(packet.data(), size);
    if (ReadBits(reader, 3) != 1) return false;
    ReadBits(reader, 4);
    if (ReadBits(reader, 12) != 0) return false;
    uint32_t partial = ReadBits(reader, 1);
    uint32_t shiftBytes = ReadBits(reader, 2);
    uint32_t uncompressed = ReadBits(reader, 1);
    if (shiftBytes != 0 || uncompressed != 0) return false;
    pair.count = config.samplesPerFrame;
    if (partial != 0) pair.count = (ReadBits(reader, 16) << 16) | ReadBits(reader, 16);
    // The benchmarks size their output by samplesPerFrame and rely on this bound.
    if (pair.count == 0 || pair.count > config.samplesPerFrame) return false;
    pair.mixShift = ReadBits(reader, 8);
    pair.mixWeight = SignExtend(ReadBits(reader, 8), 8);
    for (CorpusChannel& channel : pair.channels) ReadChannelParams(reader, config, channel);
    std::vector<int32_t>* outputs[2] = {&pair.u, &pair.v};
    for (int c = 0; c < 2; ++c) {
        CorpusChannel& channel = pair.channels[c];
        channel.chanBits = config.bitDepth + 1;
        // The second channel's codes follow the first's directly, and where they start is known
        // only once the first channel has been decoded.
        channel.residualStart = reader;
        channel.residuals.assign(pair.count, 0);
        if (DecodeResiduals(channel.params, reader, channel.residuals.data(), pair.count, channel.chanBits) !=
            kAlacOk) {
            return false;
        }
        // A running sum in place: entry j - 1 already holds its sum when j is reached, so 3, -1, 2
        // becomes 3, 2, 4. The benchmarks therefore start from residuals that have had this pass.
        if (channel.predMode != 0) {
            for (uint32_t j = 1; j < pair.count; ++j) {
                channel.residuals[j] =
                    ReduceToWidth(channel.residuals[j - 1] + channel.residuals[j], channel.chanBits);
            }
        }
        int16_t coefs[32];
        // Predicting on a copy keeps the transmitted coefficients in the corpus for the
        // benchmarks.
        std::memcpy(coefs, channel.coefs, sizeof coefs);
        outputs[c]->assign(pair.count, 0);
        UnpredictBlock(channel.residuals.data(), outputs[c]->data(), static_cast<int32_t>(pair.count), coefs,
                       channel.coefCount, channel.chanBits, channel.quantShift);
    }
    return true;
}

}  // namespace

PacketCorpus::~PacketCorpus() {
    std::free(decoder.mixU);
    std::free(decoder.mixV);
    std::free(decoder.predictor);
}

std::string BenchFile(const std::string& name) {
    const char* dir = std::getenv("ZELKALAC_BENCH_FILES");
    return std::string(dir != nullptr ? dir : ZELKALAC_BENCH_FILE_DIR) + "/" + name;
}

// On failure sets corpus.error and leaves the packets empty. Once the track has been read, each
// way out frees it.
void LoadCorpus(const std::string& path, uint32_t maxPackets, PacketCorpus& corpus) {
    LavTrack track;
    if (!LavReadTrack(path, track)) {
        corpus.error = "cannot read " + path + " (make the benchmark files first)";
        return;
    }
    const AVCodecParameters* parameters = track.parameters;
    if (AlacDecoderInit(corpus.decoder, parameters->extradata,
                        static_cast<uint32_t>(parameters->extradata_size)) != kAlacOk) {
        corpus.error = path + ": codec configuration refused";
        LavFreeTrack(track);
        return;
    }
    for (const AVPacket* packet : track.packets) {
        if (maxPackets != 0 && corpus.packets.size() == maxPackets) break;
        auto size = static_cast<uint32_t>(packet->size);
        std::vector<uint8_t> bytes(size + kPacketPadding, 0);
        std::memcpy(bytes.data(), packet->data, size);
        // The packet is stored before it is parsed. When the outer vector grows, the inner ones
        // are moved and keep their buffers, so readers into earlier packets stay valid.
        corpus.packets.push_back(std::move(bytes));
        CorpusPair pair;
        if (corpus.decoder.config.channelCount == 2 &&
            TakePair(corpus.packets.back(), size, corpus.decoder, pair)) {
            corpus.pairSamples += pair.count;
            corpus.pairs.push_back(std::move(pair));
        }
    }
    LavFreeTrack(track);
    // Packets without any pair are not an error here; Usable checks for that where pairs are
    // needed.
    if (corpus.packets.empty()) corpus.error = path + ": no packets";
}
