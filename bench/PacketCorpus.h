// Real encoder output taken apart for the micro-benchmarks: the packets of
// a file, and for each compressed channel pair element the positions of
// its residual codes, its channel parameters, and its decoded residuals
// and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "alac/AlacDecoder.h"
#include "alac/BitReader.h"
#include "alac/ResidualDecoder.h"

struct CorpusChannel {
    BitReader residualStart;  // at the channel's first residual code
    GolombParams params;
    int32_t chanBits;
    int32_t predMode;
    int32_t quantShift;
    int32_t coefCount;
    int16_t coefs[32];
    std::vector<int32_t> residuals;  // after the running-sum pass, if any
};

struct CorpusPair {
    uint32_t count;  // sample frames
    uint32_t mixShift;
    int32_t mixWeight;
    CorpusChannel channels[2];
    std::vector<int32_t> u, v;  // predictor output, ready for the output stage
};

struct PacketCorpus {
    AlacDecoder decoder;                        // configured from the file's codec configuration
    std::vector<std::vector<uint8_t>> packets;  // each with kPacketPadding spare bytes
    std::vector<CorpusPair> pairs;              // compressed stereo frames, in order
    uint64_t pairSamples = 0;                   // sample frames over all pairs
    std::string error;                          // why the corpus is empty, if it is
    ~PacketCorpus();
};

// Reads up to maxPackets packets of path (0: all). Only frames that begin
// with a compressed channel pair element without shifted bytes become pairs.
void LoadCorpus(const std::string& path, uint32_t maxPackets, PacketCorpus& corpus);

// The benchmark file folder.
std::string BenchFile(const std::string& name);
