#include "stream/StreamTestSupport.h"

#include <cstring>

#include "host/PluginGlobals.h"
#include "stream/StreamCreate.h"

void StreamTest::SetUp() {
    LinkedHostTest::SetUp();
    if (HasFatalFailure()) return;
    ZELKTEST_SetVersion(0x02041000);
    startupFailed = false;
    ASSERT_FALSE(AllFixtures().empty()) << "no fixtures in " ZELKALAC_FIXTURE_DIR
                                           " (make them with scripts/make-fixtures.sh)";
}

OpenedStream OpenBytes(const std::vector<uint8_t>& bytes, uint32_t flags, uint32_t fileFlags) {
    OpenedStream opened;
    opened.file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), fileFlags);
    opened.handle = StreamCreateFromFile(opened.file, flags);
    if (opened.handle != 0) {
        opened.record = static_cast<StreamRecord*>(
            reinterpret_cast<void*>(uintptr_t(ZELKTEST_LastCall("HostCreateStream")[4])));
    }
    return opened;
}

OpenedStream OpenFixture(const Fixture& fixture, uint32_t flags, uint32_t fileFlags) {
    return OpenBytes(FixtureFile(fixture), flags, fileFlags);
}

const Fixture& RequireFixture(uint32_t channels, uint32_t bitDepth) {
    static const Fixture none{};
    const Fixture* fixture = FixtureWith(channels, bitDepth);
    if (fixture == nullptr) {
        ADD_FAILURE() << "no fixture with " << channels << " channels at " << bitDepth << " bits";
        return none;
    }
    return *fixture;
}

size_t FindCodecConfig(const std::vector<uint8_t>& file) {
    // The sample entry is 'alac'; its configuration box is 'alac' again
    // (size, type, version and flags) followed by the 24-byte record.
    static const uint8_t kTag[4] = {'a', 'l', 'a', 'c'};
    size_t seen = 0;
    for (size_t i = 4; i + 4 + 8 + 24 <= file.size(); ++i) {
        if (std::memcmp(file.data() + i, kTag, 4) != 0) continue;
        if (++seen == 2) return i + 8;
    }
    return 0;
}
