#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// As the kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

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

void ForgetInterruptPath() { interruptedPath[0] = '\0'; }

// Clean-up after a failure keeps the failure's errno for the message.
void CloseKeepingErrno(int fd) {
    const int cause = errno;
    close(fd);
    errno = cause;
}

void DiscardKeepingErrno(OutputFile* output) {
    const int cause = errno;
    OutputDiscard(output);
    errno = cause;
}

bool Failed(std::string* error, const std::string& what) {
    *error = what + ": " + std::strerror(errno);
    return false;
}

// The folder part of path, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The contents of the symbolic link at path.
bool ReadLink(const std::string& path, std::string* contents) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) return false;
        if (size_t(length) < buffer.size()) {
            contents->assign(buffer.data(), size_t(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The path a rename must replace so that path shows the new file: symbolic
// links at its end are followed, a dangling one to the file it would name.
// Links among the folders need no resolving; rename goes through them.
bool FollowFinalLinks(const std::string& path, std::string* target) {
    std::string at = path;
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat entry;
        if (lstat(at.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            *target = at;
            return true;
        }
        std::string link;
        if (!ReadLink(at, &link)) return false;
        if (link.empty() || link[0] == '/') {
            at = link;
        } else {
            at = FolderOf(at);
            at += link;
        }
    }
    errno = ELOOP;
    return false;
}

// In-place output needs no cleanup, so a reader that goes away is reported
// as a write error (EPIPE) instead of ending the program unannounced.
bool UseInPlace(OutputFile* output, std::FILE* file) {
    std::signal(SIGPIPE, SIG_IGN);
    output->file = file;
    return true;
}

bool OpenInPlace(OutputFile* output, const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Failed(error, "cannot open the output " + path);
    // Only what was found not to be a regular file is written in place; one
    // that has become a regular file meanwhile would be overwritten partly.
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        close(fd);
        *error = "the output " + path + " became a regular file while it was opened";
        return false;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        CloseKeepingErrno(fd);
        return Failed(error, "cannot open the output " + path);
    }
    return UseInPlace(output, file);
}

// mkstemp makes the file private. A new file gets the usual permissions;
// an existing one keeps its own, and its owner when that may be given (the
// owner first: a change of owner clears set-user-id bits).
void TakePermissions(int fd, const struct stat* existing) {
    if (existing == nullptr) {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
        // Not the user's to give: the file becomes the user's own.
    }
    fchmod(fd, existing->st_mode & 07777);
}

bool OpenTemporary(OutputFile* output, const std::string& target, const struct stat* existing,
                   std::string* error) {
    std::string pattern = target + ".partXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return Failed(error, "cannot create a temporary file beside " + target);
    TakePermissions(fd, existing);
    output->target = target;
    output->tempPath = name.data();
    RemoveWhenInterrupted(output->tempPath);
    output->file = fdopen(fd, "wb");
    if (output->file == nullptr) {
        CloseKeepingErrno(fd);
        DiscardKeepingErrno(output);
        return Failed(error, "cannot write the temporary file " + std::string(name.data()));
    }
    return true;
}

}  // namespace

bool OutputOpen(OutputFile* output, const std::string& path, std::string* error) {
    if (path == "-") return UseInPlace(output, stdout);
    // The kernel's own lookup first: some links lead to no path at all
    // (/dev/stdout on a pipe: /proc/self/fd/1 reads "pipe:[...]"), yet what
    // they lead to exists and is no regular file, so it is written in place.
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return OpenInPlace(output, path, error);
    std::string target;
    if (!FollowFinalLinks(path, &target)) return Failed(error, "cannot follow the links of " + path);
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) return OpenInPlace(output, path, error);
    return OpenTemporary(output, target, exists ? &existing : nullptr, error);
}

bool OutputCommit(OutputFile* output, std::string* error) {
    std::FILE* file = output->file;
    output->file = nullptr;
    if (output->tempPath.empty()) {
        const bool written = file == stdout ? std::fflush(file) == 0 : std::fclose(file) == 0;
        return written || Failed(error, "cannot write the output");
    }
    if (std::fclose(file) != 0) {
        DiscardKeepingErrno(output);
        return Failed(error, "cannot write the output " + output->target);
    }
    if (std::rename(output->tempPath.c_str(), output->target.c_str()) != 0) {
        DiscardKeepingErrno(output);
        return Failed(error, "cannot put the output in place as " + output->target);
    }
    output->tempPath.clear();
    ForgetInterruptPath();
    return true;
}

void OutputDiscard(OutputFile* output) {
    if (output->file != nullptr && output->file != stdout) std::fclose(output->file);
    output->file = nullptr;
    if (output->tempPath.empty()) return;
    unlink(output->tempPath.c_str());
    output->tempPath.clear();
    ForgetInterruptPath();
}
