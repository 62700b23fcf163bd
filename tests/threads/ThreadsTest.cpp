// Many threads at once, each creating, playing, seeking and freeing streams
// of its own: several fixtures, every way of creating a stream, 16-bit and
// float output, request sizes that are not whole frames. Streams share
// nothing, so each must give exactly the encoder's source whatever the
// other threads do, and each thread's host error code must be what its own
// calls set. Under ThreadSanitizer (make test-tsan) a data race between the
// threads, in the plug-in or in the stand-in host, fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Fixtures.h"
#include "support/LoadedPlugin.h"
#include "support/StreamReading.h"
#include "zelk/zelk.h"

namespace {

constexpr uint32_t kThreads = 8;
constexpr uint32_t kRounds = 6;  // every thread meets every fixture
constexpr uint64_t kAllOnes = ~uint64_t{0};
constexpr uint32_t kUrlStep = 4096;

enum class Route { kPath, kMemory, kUrl, kUser, kHostFace1 };
constexpr Route kRoutes[] = {Route::kPath, Route::kMemory, Route::kUrl, Route::kUser, Route::kHostFace1};

const char* RouteName(Route route) {
    switch (route) {
        case Route::kPath: return "file path";
        case Route::kMemory: return "memory";
        case Route::kUrl: return "URL";
        case Route::kUser: return "user callbacks";
        case Route::kHostFace1: return "host face 1";
    }
    return "?";
}

// What every thread reads and nobody writes once the threads run.
struct Material {
    const Fixture* fixture;
    std::string path;
    std::vector<uint8_t> file;
    bool moovFirst;                    // can be played while it arrives
    std::vector<uint8_t> expected[2];  // 16-bit, float
};

// Reorders and direct delivery, 16 to 32 bits, a track that arrives, CAF.
std::vector<Material> LoadMaterial() {
    const Fixture* picks[] = {FixtureWith(1, 16), FixtureWith(3, 16), FixtureWith(4, 24),
                              FixtureWith(8, 16), FixtureWith(2, 32), MoovFirstFixture(6)};
    std::vector<Material> material;
    for (const Fixture* fixture : picks) {
        if (fixture == nullptr) continue;
        Material m{fixture, FixtureFilePath(*fixture), FixtureFile(*fixture), false, {}};
        m.moovFirst = fixture == MoovFirstFixture(6);
        m.expected[0] = ExpectedPcm(*fixture, false);
        m.expected[1] = ExpectedPcm(*fixture, true);
        material.push_back(std::move(m));
    }
    // CAF files: libsndfile's (its table first, so it plays while it
    // arrives) and a multichannel one of ffmpeg's.
    for (const Fixture& fixture : CafFixtures()) {
        if (fixture.name != "caf-sndfile24-stereo" && fixture.name != "caf-ffmpeg16-5.0") continue;
        Material m{
            &fixture, FixtureFilePath(fixture), FixtureFile(fixture), fixture.encoder == "caf-sndfile", {}};
        m.expected[0] = ExpectedPcm(fixture, false);
        m.expected[1] = ExpectedPcm(fixture, true);
        material.push_back(std::move(m));
    }
    return material;
}

// A user source per thread; its user value is the thread's number.
struct ThreadSource {
    const std::vector<uint8_t>* bytes = nullptr;
    uint64_t position = 0;
};
ThreadSource threadSources[kThreads];

const ZELK_FILEPROCS kThreadProcs = {
    [](uint32_t) {},
    [](uint32_t user) { return uint64_t(threadSources[user].bytes->size()); },
    [](void* buffer, uint32_t length, uint32_t user) {
        ThreadSource& source = threadSources[user];
        const uint64_t size = source.bytes->size();
        const uint32_t count = uint32_t(std::min<uint64_t>(length, size - std::min(source.position, size)));
        if (count != 0) std::memcpy(buffer, source.bytes->data() + source.position, count);
        source.position += count;
        return count;
    },
    [](uint64_t offset, uint32_t user) -> uint32_t {
        if (offset > threadSources[user].bytes->size()) return 0;
        threadSources[user].position = offset;
        return 1;
    },
};

class ThreadWork {
public:
    ThreadWork(uint32_t number, const std::vector<Material>& material)
        : number_(number), material_(material) {}

    void Run(std::barrier<>& start) {
        start.arrive_and_wait();
        for (uint32_t round = 0; round < kRounds; ++round) {
            const Material& m = material_[(number_ + round) % material_.size()];
            Route route = kRoutes[(number_ * 2 + round) % std::size(kRoutes)];
            if (route == Route::kUrl && !m.moovFirst) route = Route::kPath;
            PlayOnce(m, route, (number_ + round) % 2 == 1, round);
            RefuseGarbage();
        }
    }

    const std::vector<std::string>& Faults() const { return faults_; }

private:
    StreamHandle Open(const Material& m, Route route, uint32_t flags) {
        const PluginUnderTest& plugin = LoadedPlugin();
        switch (route) {
            case Route::kPath: return plugin.createFile(0, m.path.c_str(), 0, 0, flags);
            case Route::kMemory: return plugin.createFile(1, m.file.data(), 0, m.file.size(), flags);
            case Route::kUrl: return plugin.createUrl(m.path.c_str(), 0, flags, 0, 0);
            case Route::kUser:
                threadSources[number_] = ThreadSource{&m.file, 0};
                return plugin.createFileUser(0, flags, &kThreadProcs, number_);
            case Route::kHostFace1: return ZELK_StreamCreateFile(0, m.path.c_str(), 0, 0, flags);
        }
        return 0;
    }

    // Request sizes that are not whole frames in any layout, down to one
    // byte (less than a sample frame: nothing is written).
    std::vector<uint32_t> Requests(uint32_t round) const {
        const uint32_t odd = 4099 * 3 + number_ * 7 + round;
        return {odd, 1, 96 + round, 3 * 48 * 1000 + number_, 65536};
    }

    void PlayOnce(const Material& m, Route route, bool floatOutput, uint32_t round) {
        std::ostringstream what;
        what << "thread " << number_ << " round " << round << ": " << m.fixture->name << " through "
             << RouteName(route) << (floatOutput ? ", float" : ", 16-bit");
        const StreamHandle stream = Open(m, route, floatOutput ? kStreamFlagFloat : 0);
        if (stream == 0)
            return Fault(what.str(), "not created, host error " + std::to_string(ZELK_ErrorGetCode()));
        if (ZELK_ErrorGetCode() != 0)
            Fault(what.str(), "created with host error " + std::to_string(ZELK_ErrorGetCode()));
        const std::vector<uint8_t>& want = m.expected[floatOutput];
        const HostFile arriving = route == Route::kUrl ? ZELKTEST_StreamFile(stream) : 0;
        const ReadOutcome got = ReadToEndInPattern(stream, Requests(round), arriving, kUrlStep);
        if (!got.ended || got.overran || got.bytes != want)
            Fault(what.str(), "output differs from the source");
        SeekAndCompare(stream, want, BytesPerSampleFrame(*m.fixture, floatOutput), round, what.str());
        if (ZELK_StreamFree(stream) != 1) Fault(what.str(), "not freed");
    }

    // A seek to a byte that is no sample frame's first, then three packets.
    void SeekAndCompare(StreamHandle stream, const std::vector<uint8_t>& want, uint64_t frameBytes,
                        uint32_t round, const std::string& what) {
        const uint64_t target = want.size() / (kThreads + 2) * (number_ + 1) + round * 3 + 1;
        const uint64_t reached = ZELK_ChannelSetPosition(stream, target, 0);
        if (reached == kAllOnes || reached > target || reached % frameBytes != 0) {
            return Fault(what, "seek to " + std::to_string(target) + " gave " + std::to_string(reached));
        }
        const uint64_t span = std::min<uint64_t>(want.size() - reached, 3 * 4096 * frameBytes);
        const std::vector<uint8_t> got = ReadBytes(stream, span);
        if (got.size() != span || std::memcmp(got.data(), want.data() + reached, span) != 0) {
            Fault(what, "output after the seek to " + std::to_string(target) + " differs");
        }
    }

    // A failed construction sets this thread's error, whatever the others'
    // calls set meanwhile.
    void RefuseGarbage() {
        const uint8_t garbage[64] = {};
        if (LoadedPlugin().createFile(1, garbage, 0, sizeof garbage, 0) != 0) {
            return Fault("thread " + std::to_string(number_), "a stream of 64 zero bytes");
        }
        if (ZELK_ErrorGetCode() != kHostErrorFileFormat) {
            Fault("thread " + std::to_string(number_),
                  "refused with host error " + std::to_string(ZELK_ErrorGetCode()));
        }
    }

    void Fault(const std::string& what, const std::string& how) { faults_.push_back(what + ": " + how); }

    uint32_t number_;
    const std::vector<Material>& material_;
    std::vector<std::string> faults_;
};

TEST(Threads, EachThreadsStreamsAreExactWhileAllPlayAtOnce) {
    ASSERT_TRUE(PluginLoaded());
    const std::vector<Material> material = LoadMaterial();
    ASSERT_GE(material.size(), 4u) << "fixtures missing in " ZELKALAC_FIXTURE_DIR;
    ZELKTEST_Reset();

    std::vector<ThreadWork> work;
    for (uint32_t number = 0; number < kThreads; ++number) work.emplace_back(number, material);
    std::barrier<> start(kThreads);
    std::vector<std::thread> threads;
    for (ThreadWork& w : work) threads.emplace_back([&w, &start] { w.Run(start); });
    for (std::thread& thread : threads) thread.join();

    for (const ThreadWork& w : work) {
        for (const std::string& fault : w.Faults()) ADD_FAILURE() << fault;
    }
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

}  // namespace
