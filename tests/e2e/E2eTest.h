// Common set-up of the end-to-end tests: a clean stand-in host with the
// built plug-in loaded, and the fixtures present; the ways of opening a
// fixture and the check of a seek that the suites share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "e2e/MemorySource.h"
#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/StreamReading.h"

// The ways a host creates a stream over a file: the three constructors the
// plug-in exports, and the host's own face 1, which hands the file over.
enum class Route { kFile, kUrl, kUser, kHostFace1 };

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZELKTEST_Reset();
        plugin_ = &LoadedPlugin();
        ASSERT_TRUE(PluginLoaded());
        ASSERT_FALSE(AllFixtures().empty())
            << "no fixtures in " ZELKALAC_FIXTURE_DIR " (make them with scripts/make-fixtures.sh)";
    }
    void TearDown() override { ZELKTEST_Reset(); }

    // The user route reads from user_, which holds the fixture's bytes until
    // the next Open.
    StreamHandle Open(Route route, const Fixture& fixture, uint32_t flags) {
        const std::string path = FixtureFilePath(fixture);
        switch (route) {
            case Route::kFile: return plugin_->createFile(0, path.c_str(), 0, 0, flags);
            case Route::kUrl: return plugin_->createUrl(path.c_str(), 0, flags, 0, 0);
            case Route::kUser:
                user_.bytes = ReadFileBytes(path);
                user_.position = 0;
                return plugin_->createFileUser(0, flags, &kMemoryProcs, RegisterMemorySource(&user_));
            case Route::kHostFace1: return ZELK_StreamCreateFile(0, path.c_str(), 0, 0, flags);
        }
        return 0;
    }

    // Seeks to target and checks the position reached (a frame start at or
    // before it, in the same packet; the packets of these encoders hold at
    // most 4096 sample frames) and that decoding from there gives want from
    // there. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
    static void ExpectSeekGivesSource(StreamHandle stream, const std::vector<uint8_t>& want,
                                      uint64_t frameBytes, uint64_t target) {
        const uint64_t reached = ZELK_ChannelSetPosition(stream, target, 0);
        ASSERT_NE(reached, ~uint64_t{0}) << "target " << target << " error " << ZELK_ErrorGetCode();
        EXPECT_LE(reached, target);
        EXPECT_EQ(reached % frameBytes, 0u);
        EXPECT_LT(target - reached, 4096 * frameBytes);
        const uint64_t span = std::min<uint64_t>(want.size() - reached, 9000 * frameBytes);
        const std::vector<uint8_t> got = ReadBytes(stream, span);
        ASSERT_EQ(got.size(), span);
        EXPECT_EQ(std::memcmp(got.data(), want.data() + reached, span), 0)
            << "after seeking to " << target << ", reached " << reached;
    }

    // Each fixture of three packets or more, opened by file as 16-bit and as
    // float output: a seek to its last frame and to six positions drawn from
    // seed give the source from the position reached, and a seek to its
    // length is refused as out of range (7).
    void ExpectSeeksGiveTheSource(const std::vector<Fixture>& fixtures, uint64_t seed) const {
        std::mt19937_64 random(seed);
        for (const Fixture& fixture : fixtures) {
            if (fixture.frames < 3 * 4096) continue;
            for (const bool floatOutput : {false, true}) {
                SCOPED_TRACE(testing::Message() << fixture.name << (floatOutput ? " float" : " 16-bit"));
                const std::vector<uint8_t> want = ExpectedPcm(fixture, floatOutput);
                const std::string path = FixtureFilePath(fixture);
                const StreamHandle stream =
                    plugin_->createFile(0, path.c_str(), 0, 0, floatOutput ? 0x100 : 0);
                ASSERT_NE(stream, 0u);
                const uint64_t frameBytes = BytesPerSampleFrame(fixture, floatOutput);
                const uint64_t length = ZELK_ChannelGetLength(stream, 0);
                std::vector<uint64_t> targets{length - frameBytes};
                for (int round = 0; round < 6; ++round) targets.push_back(random() % length);
                for (const uint64_t target : targets) {
                    ASSERT_NO_FATAL_FAILURE(ExpectSeekGivesSource(stream, want, frameBytes, target));
                }
                EXPECT_EQ(ZELK_ChannelSetPosition(stream, length, 0), ~uint64_t{0});
                EXPECT_EQ(ZELK_ErrorGetCode(), 7u);
                ZELK_StreamFree(stream);
            }
        }
    }

    const PluginUnderTest* plugin_ = nullptr;
    MemorySource user_;
};
