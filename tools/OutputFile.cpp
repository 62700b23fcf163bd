#include "OutputFile.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    if (closed && std::rename(output->tempPath.c_str(), output->path.c_str()) == 0) return true;
    unlink(output->tempPath.c_str());
    return false;
}

void OutputDiscard(OutputFile* output) {
    if (output->tempPath.empty()) return;
    if (output->file != nullptr) std::fclose(output->file);
    output->file = nullptr;
    unlink(output->tempPath.c_str());
}
