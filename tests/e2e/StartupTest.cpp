// Start-up and registration of fresh copies of the plug-in under hosts of
// different versions, and what the constructors do after a failed start.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e/E2eTest.h"

namespace {

constexpr char kWrongHostMessage[] = "ZELKALAC: Incorrect ZELK version (2.4 is required)\n";

struct FreshLoad {
    PluginUnderTest plugin;
    std::string stderrText;
};

// dlopens a fresh copy of the plug-in (its start-up runs again under the
// current version and table settings) and captures what it writes to
// standard error meanwhile.
FreshLoad LoadFreshCopy() {
    FreshLoad load;
    // Anything already buffered goes to the real standard error, not into the capture.
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    // Keeps the real standard error open under a second descriptor, so that it can be put back
    // after the load.
    const int saved = dup(STDERR_FILENO);
    dup2(fileno(capture), STDERR_FILENO);
    void* library = ZELKTEST_DlopenFresh(ZELKALAC_PLUGIN_PATH);
    // Must come before the descriptor is put back, or text still buffered would miss the capture.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The duplicated descriptor shares its file offset with the capture, so after the writes the
    // offset stands at the end of the text.
    std::rewind(capture);
    char text[512] = {};
    load.stderrText.assign(text, std::fread(text, 1, sizeof text - 1, capture));
    std::fclose(capture);
    load.plugin = ResolveExports(library, ZELKALAC_PLUGIN_PATH);
    return load;
}

// This and PluginInfoView are laid over the memory that the entry point returns for face 0, so the
// order and types of their fields must match what the plug-in lays out.
struct PluginFormatView {
    uint32_t formatCode;
    const char* name;
    const char* extensions;
};
struct PluginInfoView {
    uint32_t version;
    uint32_t formatCount;
    const PluginFormatView* formats;
};

class StartupTest : public E2eTest {
protected:
    // Tests leave the version of their last pass set, and a failed ASSERT returns early. Resetting
    // here gives the next test the usual host either way.
    void TearDown() override {
        ZELKTEST_SetVersion(0x02041000);
        ZELKTEST_SetServicesMissing(0);
        E2eTest::TearDown();
    }
};

TEST_F(StartupTest, A24HostGetsTheFormatAndTheStreamFunction) {
    // All three share the upper half 0x0204; the lower half runs from 0x0000 to 0xFFFF and must
    // not matter.
    for (const uint32_t version : {0x02041000u, 0x02040000u, 0x0204FFFFu}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        ZELKTEST_SetVersion(version);
        const FreshLoad load = LoadFreshCopy();
        EXPECT_EQ(load.stderrText, "");
        ASSERT_NE(load.plugin.entry, nullptr) << load.plugin.failure;
        const auto* info = reinterpret_cast<const PluginInfoView*>(load.plugin.entry(0));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->version, 0x02040100u);
        ASSERT_EQ(info->formatCount, 1u);
        EXPECT_EQ(info->formats[0].formatCode, 0x00010E00u);
        EXPECT_STREQ(info->formats[0].name, "Apple Lossless Audio Codec");
        EXPECT_STREQ(info->formats[0].extensions, "*.m4a");
        EXPECT_NE(load.plugin.createFromFile, nullptr);
        // Faces other than 0 and 1 give 0.
        EXPECT_EQ(load.plugin.entry(2), 0u);
        EXPECT_EQ(load.plugin.entry(0xFFFFFFFF), 0u);
    }
}

// The library still loads and exports its entry point, but every face tried gives 0, including 0
// and 1, which otherwise return the format table and the stream function.
void ExpectInert(const FreshLoad& load) {
    EXPECT_EQ(load.stderrText, kWrongHostMessage) << "the message, exactly once";
    ASSERT_NE(load.plugin.entry, nullptr) << load.plugin.failure;
    for (const uint32_t face : {0u, 1u, 2u}) EXPECT_EQ(load.plugin.entry(face), 0u) << "face " << face;
}

// Calls each constructor with arguments that would otherwise open a file.
void CallEveryConstructor(const PluginUnderTest& plugin, const std::string& path) {
    // The source lives only as long as this call while its registration stays, which relies on the
    // constructors refusing and not keeping the `user` value.
    MemorySource source;
    source.bytes = ReadFileBytes(path);
    EXPECT_EQ(plugin.createFile(0, path.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(plugin.createUrl(path.c_str(), 0, 0, 0, 0), 0u);
    EXPECT_EQ(plugin.createFileUser(0, 0, &kMemoryProcs, RegisterMemorySource(&source)), 0u);
    EXPECT_EQ(plugin.createFileUser(1, 0, &kMemoryProcs, 0), 0u);
}

TEST_F(StartupTest, OtherVersionsLeaveTheConstructorsRefusingWith43) {
    const std::string path = FixtureFilePath(AllFixtures()[0]);
    // These surround the accepted range: 0x0203FFFF is one below 0x02040000, 0x12040000 differs
    // only in its top byte, and 0x00000204 has the right digits in the wrong half.
    for (const uint32_t version : {0x02050000u, 0x02030000u, 0x0203FFFFu, 0x12040000u, 0x00000204u}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        ZELKTEST_SetVersion(version);
        const FreshLoad load = LoadFreshCopy();
        ExpectInert(load);
        // Drops the calls made during start-up, so the counts below cover the constructors alone.
        ZELKTEST_ResetCalls();
        CallEveryConstructor(load.plugin, path);
        EXPECT_EQ(ZELK_ErrorGetCode(), 43u);
        // Nothing but the error setter, once per call.
        EXPECT_EQ(ZELKTEST_CallCount("HostSetError", 0), 4u);
        // The total equals the setter's own count, so no other host function was called.
        EXPECT_EQ(ZELKTEST_CallCount(nullptr, 0), 4u);
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    }
}

TEST_F(StartupTest, AHostWithoutServiceTableLeavesAnInertPlugin) {
    ZELKTEST_SetServicesMissing(1);
    const FreshLoad load = LoadFreshCopy();
    // The table comes back before the constructors run: the plug-in must stay inert from what it
    // found at start-up, and the test needs the table itself just below.
    ZELKTEST_SetServicesMissing(0);
    ExpectInert(load);
    // With no table there is nowhere to put an error: nothing is called.
    const auto* services = static_cast<const HostServices*>(ZELK_GetConfigPtr(0x8000));
    // A marker value: if it is still there at the end, no constructor has set an error.
    services->HostSetError(99);
    // Comes after the marker is set, so that the test's own call to the setter is not counted.
    ZELKTEST_ResetCalls();
    CallEveryConstructor(load.plugin, FixtureFilePath(AllFixtures()[0]));
    EXPECT_EQ(ZELKTEST_CallCount(nullptr, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 99u);
}

}  // namespace
