// The tree mutator reads inputs without loss and keeps its outputs within
// what libFuzzer allows: a lossy read would change every input it mutates
// in ways no mutation chose (a size rewritten, bytes dropped), and an
// output past maxSize would be written outside libFuzzer's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "TreeMutator.h"

// The test links no libFuzzer: its byte mutation leaves the bytes as they
// are, so a call that falls back to it returns its input.
extern "C" size_t LLVMFuzzerMutate(uint8_t*, size_t size, size_t) { return size; }

namespace {

const TreeFormat* const kAllFormats[] = {&kCafTree, &kMp4Tree, &kEbmlTree};

struct CorpusCase {
    const char* folder;
    uint32_t controlBytes;
};

// The kept corpora of the targets that mutate trees, with their control
// bytes (FuzzInput.h).
const CorpusCase kCorpora[] = {{"stream", 7}, {"walk", 5}, {"caf", 7}, {"mkv", 7}};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.folder; }

std::vector<std::vector<uint8_t>> ReadCorpus(const char* folder) {
    // std::filesystem, as the replay programs list their inputs: a plain
    // readdir in a 32-bit build fails on a file system of 64-bit inodes.
    const std::filesystem::path dir = std::filesystem::path(ZELKALAC_FUZZ_CORPUS_DIR) / folder;
    std::vector<std::vector<uint8_t>> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return inputs;
}

class TreeMutatorOnCorpus : public ::testing::TestWithParam<CorpusCase> {};

// Every kept input, and copies of it with a few bytes damaged (sizes
// broken, headers torn), is read and written back byte for byte.
TEST_P(TreeMutatorOnCorpus, ReadingAndWritingBackChangesNothing) {
    const CorpusCase& c = GetParam();
    const TreeTarget target{c.controlBytes, kAllFormats, 3};
    const std::vector<std::vector<uint8_t>> inputs = ReadCorpus(c.folder);
    ASSERT_FALSE(inputs.empty()) << c.folder;
    std::mt19937 random(7);
    size_t read = 0;
    for (const std::vector<uint8_t>& input : inputs) {
        for (int copy = 0; copy < 8; ++copy) {
            std::vector<uint8_t> bytes = input;
            if (copy > 0 && !bytes.empty())
                for (int k = 0; k < copy; ++k) bytes[random() % bytes.size()] = uint8_t(random());
            std::vector<uint8_t> out;
            if (!TreeRewrite(target, bytes.data(), bytes.size(), out)) continue;
            ++read;
            ASSERT_EQ(out, bytes) << c.folder << ", input of " << input.size() << " bytes, copy " << copy;
        }
    }
    // Nearly every kept input is a file of one of the formats.
    EXPECT_GT(read, inputs.size() * 4) << c.folder;
}

// Mutation and cross-over write at most maxSize bytes, also when maxSize
// leaves no room to grow or is below the input's own size.
TEST_P(TreeMutatorOnCorpus, OutputsStayWithinMaxSize) {
    const CorpusCase& c = GetParam();
    const TreeTarget target{c.controlBytes, kAllFormats, 3};
    const std::vector<std::vector<uint8_t>> inputs = ReadCorpus(c.folder);
    ASSERT_FALSE(inputs.empty()) << c.folder;
    unsigned seed = 1;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::vector<uint8_t>& input = inputs[i];
        const std::vector<uint8_t>& other = inputs[(i * 7 + 3) % inputs.size()];
        for (const size_t maxSize : {input.size(), input.size() + 64, input.size() + 4096}) {
            for (int round = 0; round < 4; ++round, ++seed) {
                // A guard region after maxSize shows a write past it.
                std::vector<uint8_t> buffer(maxSize + 64, 0xA5);
                std::memcpy(buffer.data(), input.data(), input.size());
                const size_t written = TreeMutate(target, buffer.data(), input.size(), maxSize, seed);
                ASSERT_LE(written, maxSize);
                for (size_t at = maxSize; at < buffer.size(); ++at) ASSERT_EQ(buffer[at], 0xA5) << "mutate";

                std::vector<uint8_t> out(maxSize + 64, 0xA5);
                const size_t crossed = TreeCrossOver(target, input.data(), input.size(), other.data(),
                                                     other.size(), out.data(), maxSize, seed);
                ASSERT_LE(crossed, maxSize);
                for (size_t at = maxSize; at < out.size(); ++at) ASSERT_EQ(out[at], 0xA5) << "cross-over";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(KeptCorpora, TreeMutatorOnCorpus, ::testing::ValuesIn(kCorpora),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             return std::string(info.param.folder);
                         });

}  // namespace
