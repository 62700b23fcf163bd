// The alacdec command run as a user would run it, in a fresh folder that
// holds its output.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "support/Fixtures.h"

namespace {

// Runs the command line tool through the shell and hands back its exit status with both output
// streams as text. SetUp makes a temporary folder for each test, Alacdec sends the streams into it
// and reads them back, and TearDown deletes it. A derived fixture with its own SetUp must call
// this one before using dir_.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class AlacdecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/alacdec-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_FALSE(AllFixtures().empty()) << "no fixtures in " ZELKALAC_FIXTURE_DIR;
    }
    void TearDown() override {
        EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0) << "could not remove " << dir_;
    }

    ToolRun Alacdec(const std::string& arguments) {
        // The redirections come last, so when the arguments end in a pipe such as "| cat" they
        // apply to cat, and the status is cat's too.
        const std::string command = std::string(ZELKALAC_TOOL_LAUNCHER " '") + ZELKALAC_ALACDEC_PATH +
                                    "' --plugin '" + ZELKALAC_PLUGIN_PATH + "' " + arguments + " >'" + dir_ +
                                    "/stdout' 2>'" + dir_ + "/stderr'";
        const int status = std::system(command.c_str());
        // Exit code 1 arrives from system as 256 and is unpacked to 1; an abnormal end gives -1.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ + "/stdout"),
                ReadText(dir_ + "/stderr")};
    }
    // Built by appending: GCC 12 at -O3 warns of an overlap inside the
    // "'" + string operator that cannot happen.
    std::string Quoted(const Fixture& fixture) {
        std::string quoted(1, '\'');
        quoted += FixtureFilePath(fixture);
        quoted += '\'';
        return quoted;
    }
    std::vector<std::string> FilesInDir() {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        while (dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            // Leaves out Alacdec's own capture files.
            if (name != "." && name != ".." && name != "stdout" && name != "stderr") names.push_back(name);
        }
        closedir(d);
        return names;
    }

    std::string dir_;
};

}  // namespace
