// Where alacdec writes: regular files through a temporary file and a
// rename, everything else that exists (devices, FIFOs) in place, never
// replaced. The tests run as root, where a rename over a device succeeds,
// so /dev/null itself is written only once a device node made here has
// been shown to stay a device.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "AlacdecRun.h"
#include "support/ByteCompare.h"
#include "support/Fixtures.h"

namespace {

bool LStat(const std::string& path, struct stat* entry) { return lstat(path.c_str(), entry) == 0; }

bool IsCharacterDevice(const std::string& path, dev_t device) {
    struct stat entry;
    return LStat(path, &entry) && S_ISCHR(entry.st_mode) && entry.st_rdev == device;
}

// Reads a FIFO into a file while alacdec writes it, through cat (or head,
// up to a limit after which it closes the FIFO as a reader that goes away)
// started with posix_spawn: a program of the build machine, so that under
// an emulator the test itself stays one plain process.
class FifoReader {
public:
    FifoReader(const std::string& fifo, const std::string& into, const std::string& limit)
        : fifo_(fifo), into_(into) {
        const std::string reader = limit.empty() ? "cat" : "head -c " + limit;
        const std::string command = reader + " '" + fifo + "' >'" + into + "'";
        char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
                        nullptr};
        if (posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    // The bytes read. Unblocks the reader first in case alacdec never
    // opened the FIFO: a writer that comes and goes ends its wait.
    std::vector<uint8_t> Finish() {
        const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        return ReadFileBytes(into_);
    }

private:
    std::string fifo_;
    std::string into_;
    pid_t pid_ = -1;
};

class AlacdecOutputTest : public AlacdecTest {
protected:
    void SetUp() override {
        AlacdecTest::SetUp();
        fixture_ = FixtureWith(2, 16);
        ASSERT_NE(fixture_, nullptr);
        // The WAV file as a regular output gets it: the reference.
        const ToolRun run = Alacdec(Quoted(*fixture_) + " -o '" + dir_ + "/reference.wav'");
        ASSERT_EQ(run.status, 0) << run.err;
        reference_ = ReadFileBytes(dir_ + "/reference.wav");
        ASSERT_GT(reference_.size(), 44u);
        ASSERT_EQ(unlink((dir_ + "/reference.wav").c_str()), 0);
    }
    ToolRun DecodeTo(const std::string& output) {
        return Alacdec(Quoted(*fixture_) + " -o '" + output + "'");
    }
    // Entries of the folder other than the named ones: leftovers such as
    // temporary files.
    std::vector<std::string> Others(const std::vector<std::string>& expected) {
        std::vector<std::string> others;
        for (const std::string& name : FilesInDir()) {
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
        }
        return others;
    }

    const Fixture* fixture_ = nullptr;
    std::vector<uint8_t> reference_;
};

TEST_F(AlacdecOutputTest, AFifoIsWrittenInPlaceWithTheWholeWavFile) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo, dir_ + "/read", "");
    const ToolRun run = DecodeTo(fifo);
    const std::vector<uint8_t> got = reader.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    // The header cannot be patched in a FIFO: it went out right at once.
    EXPECT_TRUE(SameBytes(got, reference_));
    struct stat entry;
    ASSERT_TRUE(LStat(fifo, &entry));
    EXPECT_TRUE(S_ISFIFO(entry.st_mode));
    EXPECT_TRUE(Others({"fifo", "read"}).empty());
}

TEST_F(AlacdecOutputTest, AFifoWhoseReaderLeavesIsAFailureAndStaysAFifo) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo, dir_ + "/read", "16");
    const ToolRun run = DecodeTo(fifo);
    EXPECT_EQ(reader.Finish().size(), 16u);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::strerror(EPIPE)), std::string::npos) << run.err;
    struct stat entry;
    ASSERT_TRUE(LStat(fifo, &entry));
    EXPECT_TRUE(S_ISFIFO(entry.st_mode));
    EXPECT_TRUE(Others({"fifo", "read"}).empty());
}

// Links are followed to the file they lead to, dangling ones included; the
// links stay links, and an existing file keeps its permission bits.
TEST_F(AlacdecOutputTest, SymbolicLinksLeadToTheFileWritten) {
    const std::string existing = dir_ + "/existing.wav";
    ASSERT_EQ(close(open(existing.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
    ASSERT_EQ(symlink("existing.wav", (dir_ + "/link").c_str()), 0);
    ASSERT_EQ(symlink((dir_ + "/link").c_str(), (dir_ + "/link-to-link").c_str()), 0);
    ASSERT_EQ(symlink("new.wav", (dir_ + "/dangling").c_str()), 0);

    for (const char* link : {"link-to-link", "dangling"}) {
        SCOPED_TRACE(link);
        const ToolRun run = DecodeTo(dir_ + "/" + link);
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat entry;
        ASSERT_TRUE(LStat(dir_ + "/" + link, &entry));
        EXPECT_TRUE(S_ISLNK(entry.st_mode));
    }
    EXPECT_TRUE(SameBytes(ReadFileBytes(existing), reference_));
    EXPECT_TRUE(SameBytes(ReadFileBytes(dir_ + "/new.wav"), reference_));
    struct stat entry;
    ASSERT_TRUE(LStat(existing, &entry));
    EXPECT_EQ(entry.st_mode & 07777, 0640u);
    EXPECT_TRUE(Others({"existing.wav", "new.wav", "link", "link-to-link", "dangling"}).empty());
}

// /dev/stdout on a pipe leads through a link whose text names no path
// ("pipe:[...]"); what the kernel's lookup finds there is written in place.
TEST_F(AlacdecOutputTest, StandardOutputNamedAsAPathOnAPipeIsWrittenInPlace) {
    const std::string err = dir_ + "/alacdec-stderr";
    const ToolRun run = Alacdec(Quoted(*fixture_) + " -o /dev/stdout 2>'" + err + "' | cat");
    EXPECT_EQ(ReadText(err), "");
    EXPECT_TRUE(SameBytes(std::vector<uint8_t>(run.out.begin(), run.out.end()), reference_));
    EXPECT_TRUE(Others({"alacdec-stderr"}).empty());
}

// A device node made here first; /dev/null only when that stayed a device.
TEST_F(AlacdecOutputTest, DevicesAreWrittenInPlaceAndStayDevices) {
    struct Case {
        const char* name;
        unsigned minor;  // of the memory devices, major 1
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"null", 3, 0, ""},
        {"full", 7, 1, std::strerror(ENOSPC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string node = dir_ + "/" + c.name;
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0) {
            GTEST_SKIP() << "cannot make device nodes here: " << std::strerror(errno);
        }
        const ToolRun run = DecodeTo(node);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        ASSERT_TRUE(IsCharacterDevice(node, makedev(1, c.minor)));
    }
    EXPECT_TRUE(Others({"null", "full"}).empty());

    ASSERT_TRUE(IsCharacterDevice("/dev/null", makedev(1, 3)))
        << "/dev/null is not the null device before the run";
    const ToolRun run = DecodeTo("/dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsCharacterDevice("/dev/null", makedev(1, 3))) << "alacdec replaced /dev/null";
}

}  // namespace
