// The stand-in host's own contract, where a plug-in test would be misled if
// the stand-in were wrong: table slot positions, the arriving file, faults,
// file and stream ownership, and user callbacks.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "zelk/zelk.h"

namespace {

// The table is looked up and dereferenced anew at each call, so this must not be called after
// ZELKTEST_SetServicesMissing(1), when the lookup gives null.
const HostServices& Services() {
    return *static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}

// Byte i holds i modulo 256, so in files of up to 256 bytes the value read tells the offset it
// came from: got[0] == 50 means the read began at byte 50.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    return bytes;
}

// Tests leave faults, a changed version, missing services or open files behind them; the resets on
// both sides keep these from reaching the next test.
class Standin : public ::testing::Test {
protected:
    void SetUp() override { ZELKTEST_Reset(); }
    void TearDown() override { ZELKTEST_Reset(); }
};

TEST_F(Standin, ServiceTableFillsEveryNamedWord) {
    ASSERT_NE(ZELK_GetConfigPtr(kConfigHostServices), nullptr);
    // The table is read as a plain array of pointers, so a slot is checked by its position and not
    // by the name the header gives it.
    auto words = static_cast<void* const*>(ZELK_GetConfigPtr(kConfigHostServices));
    for (size_t word : {0, 2, 10, 11, 12, 13, 15, 16, 18, 19, 20, 21, 23})
        EXPECT_NE(words[word], nullptr) << "word " << word;
    // Ties a position to a name: a member added or moved ahead of HostReadFile in the struct would
    // shift it off word 18.
    EXPECT_EQ(words[18], reinterpret_cast<void*>(Services().HostReadFile));
    EXPECT_EQ(ZELK_GetVersion(), 0x02041000u);
    EXPECT_EQ(ZELK_GetConfigPtr(0x8001), nullptr);
    // Kept after all uses of the table, since from here the lookup gives null.
    ZELKTEST_SetServicesMissing(1);
    EXPECT_EQ(ZELK_GetConfigPtr(kConfigHostServices), nullptr);
    ZELKTEST_SetVersion(0x02050000);
    EXPECT_EQ(ZELK_GetVersion(), 0x02050000u);
}

TEST_F(Standin, ArrivingFileRevealsBytesAsReadsWait) {
    std::vector<uint8_t> bytes = Counting(100);
    // Of 100 bytes 10 are there at once, and each step of a waiting read reveals 25 more.
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 10, 25);
    const HostServices& host = Services();
    EXPECT_EQ(host.HostFileFlags(file) & kFileFlagArriving, kFileFlagArriving);
    EXPECT_EQ(host.HostFilePosition(file, kPosCurrent), 0u);
    EXPECT_EQ(host.HostFilePosition(file, kPosReceivedEnd), 10u);
    EXPECT_EQ(host.HostFilePosition(file, kPosFileEnd), 100u);
    EXPECT_NE(host.HostFilePosition(file, kPosArriving), 0u);

    // A seek does not wait for data as a read does: it is refused past the received end, and the
    // count of waits stays 0.
    EXPECT_EQ(host.HostSeekFile(file, 11), 0u) << "beyond the arrived data";
    EXPECT_EQ(host.HostSeekFile(file, 10), 1u) << "exactly at its end";
    // Back to 4, so that the next read of 6 ends exactly at the 10 bytes received.
    EXPECT_EQ(host.HostSeekFile(file, 4), 1u);
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 0u);

    uint8_t got[64] = {};
    EXPECT_EQ(host.HostReadFile(file, got, 6), 6u) << "already there: no wait";
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 0u);
    // The read starts at 10 and must reach 50: 10 + 25 = 35 is too little, 35 + 25 = 60 is enough.
    // The count below rises by one, for the read, though it took two steps.
    EXPECT_EQ(host.HostReadFile(file, got, 40), 40u) << "needs 50: two steps reveal 60";
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[39], 49);
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 1u);
    EXPECT_EQ(host.HostFilePosition(file, kPosReceivedEnd), 60u);

    // Data pushed in by the test is not a wait: 60 + 15 = 75 are received, and the count reaches 2
    // through the read that follows.
    ZELKTEST_Arrive(file, 15);
    EXPECT_EQ(host.HostFilePosition(file, kPosReceivedEnd), 75u);
    // From 50 a read of 64 would end at 114; one step brings the received end from 75 to 100,
    // which leaves 50 bytes to give.
    EXPECT_EQ(host.HostReadFile(file, got, 64), 50u) << "reveals the rest, short at the end";
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 2u);
    EXPECT_EQ(host.HostFilePosition(file, kPosArriving), 0u);
    EXPECT_NE(host.HostFileAtEnd(file), 0u);
}

TEST_F(Standin, StalledArrivalReadsOnlyWhatIsThere) {
    std::vector<uint8_t> bytes = Counting(100);
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 30, 10);
    ZELKTEST_SetFault(ZELKTEST_FAULT_STALL_ARRIVAL, 1);
    uint8_t got[50] = {};
    // The read counts as one wait although the stall lets nothing arrive, and it returns the 30
    // bytes present instead of blocking.
    EXPECT_EQ(Services().HostReadFile(file, got, 50), 30u);
    EXPECT_EQ(ZELKTEST_ArrivalWaits(file), 1u);
    EXPECT_EQ(Services().HostFileAtEnd(file), 0u) << "not at the end of all the data";
    // The stall holds back the steps of a waiting read, not an explicit arrival: 30 + 5 = 35.
    ZELKTEST_Arrive(file, 5);
    EXPECT_EQ(Services().HostFilePosition(file, kPosReceivedEnd), 35u);
}

TEST_F(Standin, CompleteFilesReportSizeForBothEndsAndNoArrival) {
    std::vector<uint8_t> bytes = Counting(40);
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), kFileFlagCopiedToStream);
    const HostServices& host = Services();
    // Compared whole, not masked, so a stray arriving flag would fail here too.
    EXPECT_EQ(host.HostFileFlags(file), kFileFlagCopiedToStream);
    EXPECT_EQ(host.HostFilePosition(file, kPosReceivedEnd), 40u);
    EXPECT_EQ(host.HostFilePosition(file, kPosFileEnd), 40u);
    EXPECT_EQ(host.HostFilePosition(file, kPosArriving), 0u);
    EXPECT_EQ(host.HostSeekFile(file, 41), 0u);
    // The end itself is a valid position, and standing there is enough for HostFileAtEnd; no read
    // has to come back short first.
    EXPECT_EQ(host.HostSeekFile(file, 40), 1u);
    EXPECT_NE(host.HostFileAtEnd(file), 0u);
    uint8_t got[8];
    EXPECT_EQ(host.HostReadFile(file, got, 8), 0u);
}

TEST_F(Standin, PathOpenedAtOffsetCountsPositionsFromThere) {
    std::vector<uint8_t> bytes = Counting(200);
    // mkstemp replaces the X's in place, so the path has to be a writable array and not a pointer
    // to a literal.
    char path[] = "/tmp/zelk-standin-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), 200);
    close(descriptor);
    const HostServices& host = Services();
    // A window of 100 bytes from byte 50. Position 0 is file byte 50, so the read of 120 below
    // stops at 100 and its last byte is 50 + 99 = 149.
    HostFile file = host.HostOpenFile(0, path, 50, 100, 0x100, 1);
    ASSERT_NE(file, 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), 0u);
    EXPECT_EQ(host.HostFilePosition(file, kPosFileEnd), 100u);
    uint8_t got[120] = {};
    EXPECT_EQ(host.HostReadFile(file, got, 120), 100u);
    EXPECT_EQ(got[0], 50);
    EXPECT_EQ(got[99], 149);
    // Recorded arguments are indexed in the order of the call: 2 is the offset, 4 the flags, 5 the
    // last one.
    const uint64_t* call = ZELKTEST_LastCall("HostOpenFile");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call[2], 50u);
    EXPECT_EQ(call[4], 0x100u);
    EXPECT_EQ(call[5], 1u);

    // The URL form takes an offset but no length, so the file runs to its end: 200 - 50 = 150
    // bytes.
    HostFile url = host.HostOpenURL(path, 50, 0x100, 3, 4, 1);
    ASSERT_NE(url, 0u);
    EXPECT_EQ(host.HostFileFlags(url) & kFileFlagArriving, kFileFlagArriving);
    EXPECT_EQ(host.HostFilePosition(url, kPosFileEnd), 150u);
    EXPECT_EQ(host.HostReadFile(url, got, 1), 1u);
    EXPECT_EQ(got[0], 50);
    EXPECT_EQ(ZELKTEST_LastCall("HostOpenURL")[5], 1u);
    // Removed once both opens are done, so that the same path now serves as one that cannot be
    // opened.
    unlink(path);
    EXPECT_EQ(host.HostOpenFile(0, path, 0, 0, 0, 1), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorOpen);
}

// Path files are read ahead in blocks; whatever the reads and seeks, each
// read gives the window's bytes at the position, across block edges, after
// seeks back and forth, and for reads larger than a block.
TEST_F(Standin, PathReadsGiveTheFileBytesWhateverTheReadAhead) {
    std::vector<uint8_t> bytes(300000);
    // A plain count would repeat every 256 bytes and hide data taken from the wrong block. The
    // shifted term makes bytes 512 apart differ by 1 and bytes 65536 apart by 128.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + (i >> 9));
    char path[] = "/tmp/zelk-standin-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(descriptor);
    const HostServices& host = Services();
    const uint64_t windowStart = 1000;
    HostFile file = host.HostOpenFile(0, path, windowStart, 0, 0, 1);
    // An open file stays readable after its name is gone, so the reads must work on what was
    // opened here. Nothing is left in /tmp if a later assertion ends the test.
    unlink(path);
    ASSERT_NE(file, 0u);
    // Length 0 in the open means up to the file's end, here 300000 - 1000 = 299000 bytes.
    const uint64_t windowBytes = bytes.size() - windowStart;
    struct Step {
        uint64_t seekTo;  // all ones: read on from where the file stands
        uint32_t count;
    };
    const uint64_t kOn = ~uint64_t{0};
    // The order matters, as steps with kOn start where the last one ended. 12 bytes at 65530 cross
    // 65536, then 70000 more run from 65542 to 135542, then the file goes back to 10. Near the
    // end, 16 bytes asked at windowBytes - 5 give 5, and 4 asked at windowBytes give none.
    const Step steps[] = {{kOn, 4},     {kOn, 12},   {65530, 12}, {kOn, 70000},          {10, 8},
                          {kOn, 65536}, {131070, 3}, {kOn, 1},    {windowBytes - 5, 16}, {windowBytes, 4},
                          {200000, 4},  {199990, 20}};
    // Must hold the largest count in steps.
    std::vector<uint8_t> got(70000);
    for (const Step& step : steps) {
        if (step.seekTo != kOn) {
            ASSERT_EQ(host.HostSeekFile(file, step.seekTo), 1u);
        }
        const uint64_t at = host.HostFilePosition(file, kPosCurrent);
        // No seek goes past windowBytes, so the subtraction cannot wrap; at the very end it gives
        // 0.
        const uint32_t expected = uint32_t(std::min<uint64_t>(step.count, windowBytes - at));
        SCOPED_TRACE(std::to_string(at) + " +" + std::to_string(step.count));
        ASSERT_EQ(host.HostReadFile(file, got.data(), step.count), expected);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected,
                               bytes.begin() + std::ptrdiff_t(windowStart + at)));
        EXPECT_EQ(host.HostFilePosition(file, kPosCurrent), at + expected);
    }
    host.HostCloseFile(file);
}

TEST_F(Standin, ShortReadFaultHitsTheNamedReadOnce) {
    std::vector<uint8_t> bytes = Counting(100);
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    // The number picks the read, counted from here: the first is full, the second is cut to 15 / 2
    // = 7 and leaves the position at 20 + 7 = 27, the third is full again.
    ZELKTEST_SetFault(ZELKTEST_FAULT_SHORT_READ, 2);
    uint8_t got[20];
    EXPECT_EQ(Services().HostReadFile(file, got, 20), 20u);
    EXPECT_EQ(Services().HostReadFile(file, got, 15), 7u) << "half of 15, rounded down";
    EXPECT_EQ(got[0], 20);
    EXPECT_EQ(Services().HostFilePosition(file, kPosCurrent), 27u);
    EXPECT_EQ(Services().HostReadFile(file, got, 20), 20u);
}

TEST_F(Standin, RefusalFaults) {
    std::vector<uint8_t> bytes = Counting(16);
    // All 16 bytes are present from the start, so a refused seek to 0 can come from the fault
    // alone and not from missing data.
    HostFile file = ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 16, 0);
    const HostServices& host = Services();
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_SEEK, 1);
    EXPECT_EQ(host.HostSeekFile(file, 0), 0u);
    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_BUFFERING, 1);
    EXPECT_EQ(host.HostStartBuffering(file, 1000, 0), 0u);
    ZELKTEST_SetFault(ZELKTEST_FAULT_NONE, 0);
    EXPECT_EQ(host.HostSeekFile(file, 0), 1u);
    EXPECT_EQ(host.HostStartBuffering(file, 1000, 0), 1u);
    EXPECT_EQ(ZELKTEST_BufferingRate(file), 1000u);

    ZELKTEST_SetFault(ZELKTEST_FAULT_REFUSE_STREAM, 1);
    StreamProc* proc = [](StreamHandle, void*, uint32_t, void*) -> uint32_t { return 0; };
    EXPECT_EQ(host.HostCreateStream(44100, 2, 0, proc, nullptr, nullptr), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorIllegalParam);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
}

// A user file over a counting byte sequence, with every callback counted.
struct UserSource {
    std::vector<uint8_t> bytes = Counting(64);
    uint64_t position = 0;
    int closes = 0;
    int reads = 0;
    int seeks = 0;
};
// The callbacks receive just a number, so they find their object here. It points to a local of the
// running test: set it before opening a user file, and close that file before the test returns.
UserSource* source = nullptr;

// The entries are close, length, read and seek. Close adds to the count only for user value 7, so
// a right count also shows that the value given at the open came through.
const ZELK_FILEPROCS userProcs = {
    [](uint32_t user) { source->closes += user == 7; },
    [](uint32_t) -> uint64_t { return source->bytes.size(); },
    [](void* buffer, uint32_t length, uint32_t) -> uint32_t {
        ++source->reads;
        // Cannot wrap: the seek callback refuses offsets past the size, and a read advances by no
        // more than what remains.
        uint32_t count =
            static_cast<uint32_t>(std::min<uint64_t>(length, source->bytes.size() - source->position));
        std::memcpy(buffer, source->bytes.data() + source->position, count);
        source->position += count;
        return count;
    },
    [](uint64_t offset, uint32_t) -> uint32_t {
        // Counted before the range check, so refused seeks count as well.
        ++source->seeks;
        if (offset > source->bytes.size()) return 0;
        source->position = offset;
        return 1;
    },
};

TEST_F(Standin, UserFileIsRoutedToItsCallbacks) {
    UserSource user;
    source = &user;
    const HostServices& host = Services();
    HostFile file = host.HostOpenUser(0, 0x100, &userProcs, 7, 1);
    ASSERT_NE(file, 0u);
    const uint64_t* call = ZELKTEST_LastCall("HostOpenUser");
    EXPECT_EQ(call[2], reinterpret_cast<uintptr_t>(&userProcs));
    EXPECT_EQ(call[3], 7u);
    EXPECT_EQ(call[4], 1u);

    EXPECT_EQ(host.HostFilePosition(file, kPosFileEnd), 64u);
    EXPECT_EQ(host.HostSeekFile(file, 60), 1u);
    // Refused by the callback itself, which leaves the position at 60; the read of 8 then gives
    // the last 4 bytes, the first of them 60.
    EXPECT_EQ(host.HostSeekFile(file, 65), 0u);
    uint8_t got[8] = {};
    EXPECT_EQ(host.HostReadFile(file, got, 8), 4u);
    EXPECT_EQ(got[0], 60);
    EXPECT_EQ(host.HostFilePosition(file, kPosCurrent), 64u);
    EXPECT_NE(host.HostFileAtEnd(file), 0u);
    // One callback for the short read: neither the read nor the HostFileAtEnd query asked the
    // source a second time.
    EXPECT_EQ(user.reads, 1);
    EXPECT_EQ(user.seeks, 2);

    host.HostCloseFile(file);
    // The handle is dead by now: the call is still recorded and sets the handle error, but the
    // user's close callback must not run again.
    host.HostCloseFile(file);
    EXPECT_EQ(user.closes, 1) << "a second close of the same handle does nothing";
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorHandle);
    EXPECT_EQ(ZELKTEST_CallCount("HostCloseFile", file), 2u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    // The same callbacks with 1 in place of 0 as the first argument are refused.
    EXPECT_EQ(host.HostOpenUser(1, 0, &userProcs, 7, 1), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorIllegalParam);
}

struct ReleaseCounter {
    int releases = 0;
};

TEST_F(Standin, StreamFreeReleasesAndClosesTheAttachedFileOnce) {
    UserSource user;
    source = &user;
    ReleaseCounter counter;
    // Value-initialised, so each slot not set below is null; the QueryInfo check relies on that.
    StreamFunctions functions{};
    functions.ReleaseStream = [](void* value) { ++static_cast<ReleaseCounter*>(value)->releases; };
    StreamProc* proc = [](StreamHandle, void*, uint32_t length, void*) -> uint32_t {
        return length | kStreamProcEnded;
    };
    const HostServices& host = Services();
    StreamHandle stream = host.HostCreateStream(48000, 2, 0x100, proc, &counter, &functions);
    ASSERT_NE(stream, 0u);
    HostFile file = ZELKTEST_OpenUser(&userProcs, 7, 0);
    // Attaching hands the file to the stream: nothing here closes it, yet ZELK_StreamFree must
    // bring closes to 1.
    host.HostAttachFile(file, stream);
    EXPECT_EQ(ZELKTEST_StreamFile(stream), file);

    uint8_t buffer[4];
    EXPECT_EQ(ZELK_ChannelGetData(stream, buffer, 4), 4u | kStreamProcEnded);
    ZELK_CHANNELINFO info{};
    // The call fails for want of the slot, but the host has already filled in the rate and flags
    // it knows from the stream's creation.
    EXPECT_EQ(ZELK_ChannelGetInfo(stream, &info), 0u) << "empty QueryInfo slot";
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorNotAvailable);
    EXPECT_EQ(info.freq, 48000u);
    EXPECT_EQ(info.flags, 0x100u);

    EXPECT_EQ(ZELK_StreamFree(stream), 1u);
    EXPECT_EQ(counter.releases, 1);
    EXPECT_EQ(user.closes, 1);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
    EXPECT_EQ(ZELKTEST_LiveStreamCount(), 0u);
    // A second free must fail on the handle without reaching the release function or the file, so
    // both counters stay at 1.
    EXPECT_EQ(ZELK_StreamFree(stream), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorHandle);
    EXPECT_EQ(counter.releases, 1);
    EXPECT_EQ(user.closes, 1);
}

TEST_F(Standin, PluginLoadingKeepsOneInstancePerPathUnlessFresh) {
    // A library that loads but lacks the entry point gives the file format error, while one that
    // cannot be opened gives the open error.
    EXPECT_EQ(ZELK_PluginLoad("libm.so.6"), 0u) << "no ZELKplugin";
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorFileFormat);
    EXPECT_STREQ(ZELKTEST_PluginLoadFailure(), "the library exports no ZELKplugin");
    EXPECT_EQ(ZELK_PluginLoad("/nonexistent/plugin.so"), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorOpen);
    // dlerror()'s text names the file and why it could not be opened.
    EXPECT_NE(std::string(ZELKTEST_PluginLoadFailure()).find("/nonexistent/plugin.so: "), std::string::npos)
        << ZELKTEST_PluginLoadFailure();

    uint32_t plugin = ZELK_PluginLoad(ZELK_FAKE_PLUGIN_PATH);
    ASSERT_NE(plugin, 0u) << ZELKTEST_PluginLoadFailure();
    EXPECT_STREQ(ZELKTEST_PluginLoadFailure(), "");
    // The first word of the fake plug-in's info record is its version.
    EXPECT_EQ(*static_cast<const uint32_t*>(ZELK_PluginGetInfo(plugin)), 0x01020304u);
    EXPECT_EQ(ZELK_PluginLoad(ZELK_FAKE_PLUGIN_PATH), plugin);

    // Clears the calls made by the first load, so the single ZELK_GetVersion below belongs to the
    // fresh copy's constructor.
    ZELKTEST_ResetCalls();
    uint32_t fresh = ZELKTEST_PluginLoadFresh(ZELK_FAKE_PLUGIN_PATH);
    EXPECT_NE(fresh, 0u) << ZELKTEST_PluginLoadFailure();
    EXPECT_NE(fresh, plugin);
    EXPECT_EQ(ZELKTEST_CallCount("ZELK_GetVersion", 0), 1u) << "the copy ran its start-up";

    // Set before the load, because the fake plug-in fetches the table once, in its constructor. An
    // instance already loaded would keep its pointer and still offer face 1.
    ZELKTEST_SetServicesMissing(1);
    void* inert = ZELKTEST_DlopenFresh(ZELK_FAKE_PLUGIN_PATH);
    ASSERT_NE(inert, nullptr) << ZELKTEST_PluginLoadFailure();
    auto entry = reinterpret_cast<uintptr_t (*)(uint32_t)>(dlsym(inert, "ZELKplugin"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(1), 0u);
}

TEST_F(Standin, StreamCreateFileClosesWhatNoPluginTakes) {
    // Some plug-in has to be loaded, or no one would look at the bytes offered below.
    ASSERT_NE(ZELK_PluginLoad(ZELK_FAKE_PLUGIN_PATH), 0u) << ZELKTEST_PluginLoadFailure();
    const char bad[] = "BAD!....";
    EXPECT_EQ(ZELK_StreamCreateFile(1, bad, 0, 8, 0), 0u);
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorFileFormat);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);

    const char good[] = "xxGOOD..";
    // Offset 2 skips the "xx", so the plug-in's first read sees "GOOD"; 2 + 6 covers the 8
    // characters without the terminator.
    StreamHandle stream = ZELK_StreamCreateFile(1, good, 2, 6, 0x100);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(ZELKTEST_LastCall("HostCreateStream")[2], 0x100u);
    // The null buffer is fine here: the fake procedure ignores its arguments and returns the end
    // flag alone.
    EXPECT_EQ(ZELK_ChannelGetData(stream, nullptr, 0), kStreamProcEnded);
    EXPECT_EQ(ZELK_ChannelGetLength(stream, 0), kNoPosition) << "empty slot";
    EXPECT_EQ(ZELK_ErrorGetCode(), kHostErrorNotAvailable);
    // The file stays open as long as the stream it is attached to, unlike the refused one above,
    // which was closed at once.
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 1u);
    EXPECT_EQ(ZELK_StreamFree(stream), 1u);
    EXPECT_EQ(ZELKTEST_OpenFileCount(), 0u);
}

}  // namespace
