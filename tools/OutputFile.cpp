#include "OutputFile.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary file being written, for removal when the program is
// interrupted; only async-signal-safe calls touch it there.
char interruptedPath[4096];

void RemoveOnSignal(int signal) {
    if (interruptedPath[0] != '\0') unlink(interruptedPath);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void RemoveWhenInterrupted(const std::string& tempPath) {
    if (tempPath.size() >= sizeof interruptedPath) return;
    std::memcpy(interruptedPath, tempPath.c_str(), tempPath.size() + 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, RemoveOnSignal);
}

void ForgetInterruptPath() {
    interruptedPath[0] = '\0';
}

}  // namespace

bool OutputOpen(OutputFile* output, const std::string& path) {
    output->path = path;
    if (path == "-") {
        output->file = stdout;
        return true;
    }
    std::string pattern = path + ".partXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; the result gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    output->tempPath = name.data();
    RemoveWhenInterrupted(output->tempPath);
    output->file = fdopen(fd, "wb");
    if (output->file == nullptr) {
        close(fd);
        unlink(output->tempPath.c_str());
        return false;
    }
    return true;
}

bool OutputCommit(OutputFile* output) {
    if (output->tempPath.empty()) return std::fflush(output->file) == 0;
    const bool closed = std::fclose(output->file) == 0;
    output->file = nullptr;
    const bool renamed = closed && std::rename(output->tempPath.c_str(), output->path.c_str()) == 0;
    if (!renamed) unlink(output->tempPath.c_str());
    ForgetInterruptPath();
    return renamed;
}

void OutputDiscard(OutputFile* output) {
    if (output->tempPath.empty()) return;
    if (output->file != nullptr) std::fclose(output->file);
    output->file = nullptr;
    unlink(output->tempPath.c_str());
    ForgetInterruptPath();
}
