// The stand-in's files: a window of a local file (read with pread through a
// read-ahead buffer, as a real host buffers its files), a copied memory
// block, user callbacks, and a still-arriving copy of some bytes.
//
// Positions are relative to the start of the window: a path opened at
// offset 100 reads its byte 100 at position 0. Kind 2 (end of the file) is
// the window's length; for user files it is what the length callback says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zelk/StandinState.h"

namespace zelkstandin {
namespace {

enum class FileKind { Path, Memory, User, Arriving };

struct FileEntry {
    FileKind kind = FileKind::Memory;
    uint32_t fileFlags = 0;
    uint64_t position = 0;
    // Path: descriptor, start of the window in the file and its length.
    int descriptor = -1;
    uint64_t windowStart = 0;
    // Path: the bytes read ahead, from window position aheadStart.
    std::vector<uint8_t> ahead;
    uint64_t aheadStart = 0;
    uint64_t size = 0;  // Path, Memory, Arriving: bytes in the file
    // Memory and Arriving.
    std::vector<uint8_t> bytes;
    // Arriving.
    uint64_t arrived = 0;
    uint64_t step = 0;
    uint32_t waits = 0;
    // User.
    ZELK_FILEPROCS procs{};
    uint32_t user = 0;
    // Background reading, as HostStartBuffering was asked for it.
    uint32_t bufferingRate = 0;
    bool buffering = false;
};

HandleTable<FileEntry>& Files() {
    static HandleTable<FileEntry> files;
    return files;
}

FileEntry* FindOrFail(HostFile file) {
    FileEntry* entry = Files().Find(file);
    if (!entry) SetLastError(kHostErrorHandle);
    return entry;
}

HostFile AddFile(std::unique_ptr<FileEntry> entry) {
    HostFile file = Files().Add(std::move(entry));
    SetLastError(file ? kHostOk : kHostErrorNoMemory);
    return file;
}

void ReleaseEntry(FileEntry& entry) {
    if (entry.kind == FileKind::Path && entry.descriptor >= 0) close(entry.descriptor);
    if (entry.kind == FileKind::User && entry.procs.close) entry.procs.close(entry.user);
}

bool StillArriving(const FileEntry& entry) {
    return entry.kind == FileKind::Arriving && entry.arrived < entry.size;
}

void Reveal(FileEntry& entry, uint64_t bytes) {
    entry.arrived = entry.size - entry.arrived <= bytes ? entry.size : entry.arrived + bytes;
}

// A read that needs bytes not yet arrived waits: step more arrive, again and
// again, until the read is satisfied or everything is there. A stalled
// arrival, or a step of 0, reveals nothing and the read takes what is there.
void WaitForBytes(FileEntry& entry, uint64_t wanted) {
    uint64_t end = std::min(entry.size, entry.position + wanted);
    if (end <= entry.arrived) return;
    ++entry.waits;
    if (Faults().stallArrival || entry.step == 0) return;
    while (entry.arrived < end) Reveal(entry, entry.step);
}

// Bytes the file could deliver to a read of count bytes from its position.
uint64_t Deliverable(FileEntry& entry, uint32_t count) {
    uint64_t limit = entry.kind == FileKind::Arriving ? entry.arrived : entry.size;
    uint64_t left = entry.position < limit ? limit - entry.position : 0;
    return std::min<uint64_t>(left, count);
}

// A real host reads its files in large blocks and serves small reads from
// memory; so does the stand-in, so that the plug-in's read calls cost what
// they would there. Reads of a block or more go to the file directly.
constexpr uint32_t kReadAheadBytes = 64 << 10;

uint32_t PreadAll(const FileEntry& entry, uint8_t* buffer, uint32_t count, uint64_t position) {
    uint32_t done = 0;
    while (done < count) {
        ssize_t got = pread(entry.descriptor, buffer + done, count - done,
                            static_cast<off_t>(entry.windowStart + position + done));
        if (got <= 0) break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

// count is at most what the window holds from the position on.
uint32_t ReadPath(FileEntry& entry, uint8_t* buffer, uint32_t count) {
    if (count == 0) return 0;
    if (count >= kReadAheadBytes) return PreadAll(entry, buffer, count, entry.position);
    const bool inside =
        entry.position >= entry.aheadStart && entry.position - entry.aheadStart + count <= entry.ahead.size();
    if (!inside) {
        const uint64_t left = entry.size - entry.position;
        entry.ahead.resize(static_cast<size_t>(std::min<uint64_t>(left, kReadAheadBytes)));
        entry.ahead.resize(
            PreadAll(entry, entry.ahead.data(), static_cast<uint32_t>(entry.ahead.size()), entry.position));
        entry.aheadStart = entry.position;
    }
    const uint64_t from = entry.position - entry.aheadStart;
    const uint32_t got = static_cast<uint32_t>(
        std::min<uint64_t>(count, entry.ahead.size() - std::min<uint64_t>(from, entry.ahead.size())));
    if (got != 0) std::memcpy(buffer, entry.ahead.data() + from, got);
    return got;
}

uint32_t ReadUser(FileEntry& entry, void* buffer, uint32_t count) {
    if (!entry.procs.read) return 0;
    uint32_t got = entry.procs.read(buffer, count, entry.user);
    return std::min(got, count);
}

uint64_t UserLength(const FileEntry& entry) {
    return entry.procs.length ? entry.procs.length(entry.user) : kNoPosition;
}

}  // namespace

HostFile OpenPathFile(const char* path, uint64_t offset, uint64_t length, uint32_t fileFlags) {
    if (path == nullptr) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (descriptor >= 0) close(descriptor);
        SetLastError(kHostErrorOpen);
        return 0;
    }
    uint64_t fileSize = static_cast<uint64_t>(info.st_size);
    if (offset > fileSize) {
        close(descriptor);
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    auto entry = std::make_unique<FileEntry>();
    entry->kind = FileKind::Path;
    entry->fileFlags = fileFlags;
    entry->descriptor = descriptor;
    entry->windowStart = offset;
    entry->size = (length == 0 || length > fileSize - offset) ? fileSize - offset : length;
    return AddFile(std::move(entry));
}

HostFile OpenMemoryFile(const void* data, uint64_t size, uint32_t fileFlags) {
    if ((data == nullptr && size != 0) || size > SIZE_MAX) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    auto entry = std::make_unique<FileEntry>();
    entry->kind = FileKind::Memory;
    entry->fileFlags = fileFlags;
    const uint8_t* first = static_cast<const uint8_t*>(data);
    if (size != 0) entry->bytes.assign(first, first + size);
    entry->size = size;
    return AddFile(std::move(entry));
}

HostFile OpenUserFile(const ZELK_FILEPROCS* procs, uint32_t user, uint32_t fileFlags) {
    if (procs == nullptr) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    auto entry = std::make_unique<FileEntry>();
    entry->kind = FileKind::User;
    entry->fileFlags = fileFlags;
    entry->procs = *procs;
    entry->user = user;
    return AddFile(std::move(entry));
}

HostFile OpenArrivingFile(const void* data, uint64_t size, uint64_t firstBytes, uint64_t step) {
    HostFile file = OpenMemoryFile(data, size, kFileFlagArriving);
    if (FileEntry* entry = Files().Find(file)) {
        entry->kind = FileKind::Arriving;
        entry->arrived = std::min(firstBytes, size);
        entry->step = step;
    }
    return file;
}

HostFile OpenArrivingPath(const char* path, uint64_t offset, uint64_t step) {
    HostFile source = OpenPathFile(path, offset, 0, 0);
    FileEntry* entry = Files().Find(source);
    if (!entry) return 0;
    std::vector<uint8_t> bytes;
    if (entry->size > SIZE_MAX) {
        CloseFile(source);
        SetLastError(kHostErrorNoMemory);
        return 0;
    }
    bytes.resize(static_cast<size_t>(entry->size));
    size_t got = 0;
    while (got < bytes.size()) {
        uint32_t part = static_cast<uint32_t>(std::min<size_t>(bytes.size() - got, 1u << 20));
        uint32_t read = ReadPath(*entry, bytes.data() + got, part);
        if (read == 0) break;
        got += read;
        entry->position += read;
    }
    CloseFile(source);
    return OpenArrivingFile(bytes.data(), got, step, step);
}

bool CloseFile(HostFile file) {
    std::unique_ptr<FileEntry> entry = Files().Remove(file);
    if (!entry) {
        SetLastError(kHostErrorHandle);
        return false;
    }
    ReleaseEntry(*entry);
    return true;
}

void CloseAllFiles() {
    for (HostFile file : Files().Handles()) CloseFile(file);
}

bool FileExists(HostFile file) { return Files().Find(file) != nullptr; }

uint32_t ReadFile(HostFile file, void* buffer, uint32_t count) {
    FileEntry* entry = FindOrFail(file);
    if (!entry || buffer == nullptr || count == 0) return 0;
    bool shortRead = TakeShortRead();
    if (entry->kind == FileKind::User) {
        uint32_t got = ReadUser(*entry, buffer, shortRead ? count / 2 : count);
        entry->position += got;
        return got;
    }
    if (entry->kind == FileKind::Arriving) WaitForBytes(*entry, count);
    uint32_t deliver = static_cast<uint32_t>(Deliverable(*entry, count));
    if (shortRead) deliver /= 2;
    uint32_t got = deliver;
    if (entry->kind == FileKind::Path) {
        got = ReadPath(*entry, static_cast<uint8_t*>(buffer), deliver);
    } else if (deliver != 0) {
        std::memcpy(buffer, entry->bytes.data() + entry->position, deliver);
    }
    entry->position += got;
    return got;
}

uint32_t SeekFile(HostFile file, uint64_t position) {
    FileEntry* entry = FindOrFail(file);
    if (!entry || Faults().refuseSeek) return 0;
    if (entry->kind == FileKind::User) {
        if (!entry->procs.seek || entry->procs.seek(position, entry->user) == 0) return 0;
        entry->position = position;
        return 1;
    }
    uint64_t limit = entry->kind == FileKind::Arriving ? entry->arrived : entry->size;
    if (position > limit) return 0;
    entry->position = position;
    return 1;
}

uint64_t FilePosition(HostFile file, uint32_t kind) {
    FileEntry* entry = FindOrFail(file);
    if (!entry) return kNoPosition;
    uint64_t size = entry->kind == FileKind::User ? UserLength(*entry) : entry->size;
    switch (kind) {
        case kPosCurrent: return entry->position;
        case kPosReceivedEnd: return entry->kind == FileKind::Arriving ? entry->arrived : size;
        case kPosFileEnd: return size;
        case kPosArriving: return StillArriving(*entry) ? 1 : 0;
        default: return kNoPosition;
    }
}

uint32_t FileAtEnd(HostFile file) {
    FileEntry* entry = FindOrFail(file);
    if (!entry) return 1;
    uint64_t size = entry->kind == FileKind::User ? UserLength(*entry) : entry->size;
    return entry->position >= size ? 1 : 0;
}

uint32_t FileFlags(HostFile file) {
    FileEntry* entry = FindOrFail(file);
    return entry ? entry->fileFlags : 0;
}

uint32_t StartBuffering(HostFile file, uint32_t byteRate) {
    FileEntry* entry = FindOrFail(file);
    if (!entry || Faults().refuseBuffering) return 0;
    entry->bufferingRate = byteRate;
    entry->buffering = true;
    return 1;
}

}  // namespace zelkstandin

using namespace zelkstandin;

extern "C" {

HostFile ZELKTEST_OpenPath(const char* path, uint32_t fileFlags) {
    return OpenPathFile(path, 0, 0, fileFlags);
}

HostFile ZELKTEST_OpenMemory(const void* data, uint64_t size, uint32_t fileFlags) {
    return OpenMemoryFile(data, size, fileFlags);
}

HostFile ZELKTEST_OpenUser(const ZELK_FILEPROCS* procs, uint32_t user, uint32_t fileFlags) {
    return OpenUserFile(procs, user, fileFlags);
}

HostFile ZELKTEST_OpenArriving(const void* data, uint64_t size, uint64_t firstBytes, uint64_t step) {
    return OpenArrivingFile(data, size, firstBytes, step);
}

void ZELKTEST_Arrive(HostFile file, uint64_t bytes) {
    FileEntry* entry = Files().Find(file);
    if (entry && entry->kind == FileKind::Arriving) Reveal(*entry, bytes);
}

uint32_t ZELKTEST_ArrivalWaits(HostFile file) {
    FileEntry* entry = Files().Find(file);
    return entry ? entry->waits : 0;
}

void ZELKTEST_SetFileFlags(HostFile file, uint32_t fileFlags) {
    if (FileEntry* entry = Files().Find(file)) entry->fileFlags = fileFlags;
}

uint32_t ZELKTEST_BufferingRate(HostFile file) {
    FileEntry* entry = Files().Find(file);
    return entry && entry->buffering ? entry->bufferingRate : 0;
}

uint32_t ZELKTEST_OpenFileCount() { return Files().Count(); }

}  // extern "C"
