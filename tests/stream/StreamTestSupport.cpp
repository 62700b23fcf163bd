/*
 * Opens plug-in streams over host files made from bytes in memory, so tests can open altered files
 * as well as whole fixtures. OpenFixture passes through OpenBytes to OpenHostFile, which creates
 * the stream and finds its record.
 */
#include "stream/StreamTestSupport.h"

#include "host/PluginGlobals.h"
#include "stream/StreamCreate.h"

void StreamTest::SetUp() {
    LinkedHostTest::SetUp();
    // A failed ASSERT leaves only the function it stands in, so the base class's failure must be
    // asked for here.
    if (HasFatalFailure()) return;
    ZELKTEST_SetVersion(0x02041000);
    startupFailed = false;
    ASSERT_FALSE(AllFixtures().empty())
        << "no fixtures in " ZELKALAC_FIXTURE_DIR " (make them with scripts/make-fixtures.sh)";
}

OpenedStream OpenHostFile(HostFile file, uint32_t flags) {
    OpenedStream opened;
    opened.file = file;
    opened.handle = StreamCreateFromFile(opened.file, flags);
    if (opened.handle != 0) {
        // StreamCreateFromFile returns just the handle; the record's address is taken from the
        // recorded arguments of the host call that created the stream.
        opened.record = static_cast<StreamRecord*>(
            reinterpret_cast<void*>(uintptr_t(ZELKTEST_LastCall("HostCreateStream")[4])));
    }
    return opened;
}

OpenedStream OpenBytes(const std::vector<uint8_t>& bytes, uint32_t flags, uint32_t fileFlags) {
    return OpenHostFile(ZELKTEST_OpenMemory(bytes.data(), bytes.size(), fileFlags), flags);
}

OpenedStream OpenFixture(const Fixture& fixture, uint32_t flags, uint32_t fileFlags) {
    return OpenBytes(FixtureFile(fixture), flags, fileFlags);
}

const Fixture& RequireFixture(uint32_t channels, uint32_t bitDepth) {
    // ADD_FAILURE does not return, so a reference is still owed; being static, this one outlives
    // the call.
    static const Fixture none{};
    const Fixture* fixture = FixtureWith(channels, bitDepth);
    if (fixture == nullptr) {
        ADD_FAILURE() << "no fixture with " << channels << " channels at " << bitDepth << " bits";
        return none;
    }
    return *fixture;
}
