// The exported constructors: what reaches the host's open operations, and
// what happens to the source when no stream results.
#include <cstring>
#include <functional>
#include <string>

#include "e2e/E2eTest.h"
#include "support/Mp4Layout.h"

namespace {

// Streams opened with this flag are compared with float PCM; the tests that pass 0 expect no
// stream at all.
constexpr uint32_t kFloat = 0x100;

class ConstructorsTest : public E2eTest {
protected:
    // ASSERT_NE can't stand in a function that returns a value, so a missing fixture is recorded
    // as a failure and the first one stands in. SetUp has already made sure that the list isn't
    // empty.
    const Fixture& Stereo() {
        const Fixture* fixture = FixtureWith(2, 16);
        EXPECT_NE(fixture, nullptr);
        return fixture != nullptr ? *fixture : AllFixtures()[0];
    }
};

// Only the first want.size() recorded arguments are compared, so a case must list the trailing 1
// for it to be checked. Pointers are compared as integers, by address and not by content.
void ExpectArguments(const char* operation, const std::vector<uint64_t>& want) {
    const uint64_t* got = ZELKTEST_LastCall(operation);
    ASSERT_NE(got, nullptr) << operation << " was not called";
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << operation << " argument " << i;
}

// Takes over the stream and frees it after the comparison. It asks for 10000 sample frames, which
// is 80000 bytes in stereo, and compares as many bytes as arrive, so a fixture shorter than that
// passes too.
void ExpectFloatStream(StreamHandle stream, const Fixture& fixture) {
    ASSERT_NE(stream, 0u) << "host error " << ZELK_ErrorGetCode();
    EXPECT_EQ(ZELK_ErrorGetCode(), 0u);
    const std::vector<uint8_t> want = ExpectedPcm(fixture, true);
    const std::vector<uint8_t> got = ReadBytes(stream, 10000 * BytesPerSampleFrame(fixture, true));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
    ZELK_StreamFree(stream);
}

TEST_F(ConstructorsTest, ParametersReachTheOpenOperationUnchangedWithATrailing1) {
    const Fixture& fixture = Stereo();
    // This one string must serve both the URL calls and their checks: the expected argument is the
    // address from c_str(), which another copy of the path would not share.
    const std::string path = FixtureFilePath(fixture);
    // A memory block with 16 bytes before the file: the offset must arrive.
    std::vector<uint8_t> block(16, 0xEE);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    block.insert(block.end(), file.begin(), file.end());

    ExpectFloatStream(plugin_->createFile(1, block.data(), 16, file.size(), kFloat), fixture);
    // The stream is already freed here; the check relies on the recorded call outlasting it.
    ExpectArguments("HostOpenFile", {1, uint64_t(uintptr_t(block.data())), 16, file.size(), kFloat, 1});

    if (MoovBeforeMdat(file)) {
        // The last two values differ from each other, so passing them on in the wrong order would
        // show.
        const StreamHandle stream = plugin_->createUrl(path.c_str(), 0, kFloat, 0x1234, 0x5678);
        ExpectArguments("HostOpenURL", {uint64_t(uintptr_t(path.c_str())), 0, kFloat, 0x1234, 0x5678, 1});
        ZELK_StreamFree(stream);
    } else {
        // With the media data first no stream results, but the host's open operation must still
        // have been called with the same arguments.
        EXPECT_EQ(plugin_->createUrl(path.c_str(), 0, kFloat, 0x1234, 0x5678), 0u);
        ExpectArguments("HostOpenURL", {uint64_t(uintptr_t(path.c_str())), 0, kFloat, 0x1234, 0x5678, 1});
    }

    MemorySource source;
    source.bytes = file;
    const uint32_t user = RegisterMemorySource(&source);
    ExpectFloatStream(plugin_->createFileUser(0, kFloat, &kMemoryProcs, user), fixture);
    ExpectArguments("HostOpenUser", {0, kFloat, uint64_t(uintptr_t(&kMemoryProcs)), user, 1});
}

TEST_F(ConstructorsTest, FileUserWithANonZeroSystemIsRefusedWith20) {
    MemorySource source;
    source.bytes = ReadFileBytes(FixtureFilePath(Stereo()));
    EXPECT_EQ(plugin_->createFileUser(1, 0, &kMemoryProcs, RegisterMemorySource(&source)), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 20u);
    // The refusal must come before the host is asked to open anything, and the caller's source
    // must stay unclosed.
    EXPECT_EQ(ZELKTEST_CallCount("HostOpenUser", 0), 0u);
    EXPECT_EQ(source.closes, 0u);
}

TEST_F(ConstructorsTest, ASourceThatIsNotMp4IsClosedOnceWith41) {
    // The fixture list is a text file that is sure to exist, so each route can open it and fails
    // only when its content is examined.
    const std::string path = std::string(ZELKALAC_FIXTURE_DIR) + "/manifest.tsv";
    MemorySource source;
    source.bytes = ReadFileBytes(path);
    const uint32_t user = RegisterMemorySource(&source);
    struct Case {
        const char* operation;
        // Creation is deferred to a callable so that it runs inside the loop, after the recorded
        // calls have been cleared.
        std::function<StreamHandle()> create;
    };
    const Case cases[] = {
        {"HostOpenFile", [&] { return plugin_->createFile(0, path.c_str(), 0, 0, 0); }},
        {"HostOpenURL", [&] { return plugin_->createUrl(path.c_str(), 0, 0, 0, 0); }},
        {"HostOpenUser", [&] { return plugin_->createFileUser(0, 0, &kMemoryProcs, user); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        ZELKTEST_ResetCalls();
        EXPECT_EQ(c.create(), 0u);
        EXPECT_EQ(ZELK_ErrorGetCode(), 41u);
        ASSERT_EQ(ZELKTEST_CallCount(c.operation, 0), 1u);
        const uint64_t* closed = ZELKTEST_LastCall("HostCloseFile");
        ASSERT_NE(closed, nullptr) << "the source was not closed";
        // The handle that was closed is looked up among the calls of the open operation, which
        // shows that the constructor closed the file it had opened and not some other one.
        const HostFile opened = HostFile(closed[0]);
        EXPECT_EQ(ZELKTEST_CallCount(c.operation, opened), 1u) << "closed another file";
        EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", 0), 1u);
        EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
        EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    }
    // The source is shared by the whole test but only the HostOpenUser case reads it, so one close
    // is the total over all three cases.
    EXPECT_EQ(source.closes, 1u);
}

TEST_F(ConstructorsTest, AnUnopenableSourceKeepsTheHostsError) {
    EXPECT_EQ(plugin_->createFile(0, "/nonexistent/file.m4a", 0, 0, 0), 0u);
    // The host's own code 2 must survive and not be replaced by the 41 of an unusable format.
    // Nothing was opened, so there is nothing to close.
    EXPECT_EQ(ZELK_ErrorGetCode(), 2u);
    EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", 0), 0u);
}

}  // namespace
