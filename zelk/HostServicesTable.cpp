// The HostServices table the plug-in reaches the host through, the version
// and configuration imports, and the version and table test controls. Every
// slot records its call before doing the stand-in's own operation.
#include <cstring>
#include <string>

#include "zelk/StandinState.h"

namespace zelkstandin {

// A URL's file is revealed this many bytes at first and per wait.
constexpr uint64_t kUrlArrivalStep = 4096;

// With mem 0, file is a path string and opening is left to OpenPathFile; otherwise file is the
// address of data already in memory. Either way a result of 0 means that no file was opened.
HostFile OpenSource(uint32_t mem, const void* file, uint64_t offset, uint64_t length) {
    if (mem == 0) return OpenPathFile(static_cast<const char*>(file), offset, length, 0);
    // The last test keeps file + offset from wrapping past the top of the address space. It
    // subtracts first because the sum itself could overflow: for data at 0x1000, the largest
    // offset let through is UINTPTR_MAX - 0x1000.
    if (file == nullptr || length == 0 || offset > UINTPTR_MAX - reinterpret_cast<uintptr_t>(file)) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    return OpenMemoryFile(static_cast<const uint8_t*>(file) + offset, length, 0);
}

HostFile OpenURLSource(const char* url, uint64_t offset) {
    if (url == nullptr) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    constexpr const char* kFileScheme = "file://";
    size_t schemeLength = std::strlen(kFileScheme);
    if (std::strncmp(url, kFileScheme, schemeLength) == 0) url += schemeLength;
    return OpenArrivingPath(url, offset, kUrlArrivalStep);
}

// Only system 0 is accepted; any other value fails before procs is looked at.
HostFile OpenUserSource(uint32_t system, const ZELK_FILEPROCS* procs, uint32_t user) {
    if (system != 0) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    return OpenUserFile(procs, user, 0);
}

namespace {

constexpr uint32_t kDefaultVersion = 0x02041000;

// Both controls are plain variables without a lock, so they must be set while no other thread is
// calling the version or configuration imports.
uint32_t hostVersion = kDefaultVersion;
bool servicesMissing = false;

void SlotSetError(uint32_t code) {
    RecordCall("HostSetError", 0, {code});
    SetLastError(code);
}

StreamHandle SlotCreateStream(uint32_t sampleRate, uint32_t channels, uint32_t flags, StreamProc* proc,
                              void* user, const StreamFunctions* functions) {
    // The file argument is 0 because no file is involved yet; the plug-in ties one to the stream
    // later through HostAttachFile.
    RecordCall("HostCreateStream", 0, {sampleRate, channels, flags, Word(proc), Word(user), Word(functions)});
    return CreateStream(sampleRate, channels, flags, proc, user, functions);
}

HostFile SlotOpenFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                      uint32_t one) {
    // The open slots run the operation first, since the record has to carry the handle it
    // produced; a failed open is recorded with file 0. flags and one are recorded but have no
    // effect on the opening.
    HostFile opened = OpenSource(mem, file, offset, length);
    RecordCall("HostOpenFile", opened, {mem, Word(file), offset, length, flags, one});
    return opened;
}

HostFile SlotOpenURL(const void* url, uint32_t offset, uint32_t flags, uint32_t value4, uint32_t value5,
                     uint32_t one) {
    HostFile opened = OpenURLSource(static_cast<const char*>(url), offset);
    // Six argument words is the most RecordCall takes, so this list is full.
    RecordCall("HostOpenURL", opened, {Word(url), offset, flags, value4, value5, one});
    return opened;
}

HostFile SlotOpenUser(uint32_t system, uint32_t flags, const void* procs, uint32_t user, uint32_t one) {
    HostFile opened = OpenUserSource(system, static_cast<const ZELK_FILEPROCS*>(procs), user);
    RecordCall("HostOpenUser", opened, {system, flags, Word(procs), user, one});
    return opened;
}

void SlotCloseFile(HostFile file) {
    RecordCall("HostCloseFile", file, {file});
    CloseFile(file);
}

void SlotAttachFile(HostFile file, StreamHandle handle) {
    RecordCall("HostAttachFile", file, {file, handle});
    // The slot returns nothing, so a failed attach shows only in the last-error code.
    AttachFile(file, handle);
}

uint32_t SlotFileFlags(HostFile file) {
    RecordCall("HostFileFlags", file, {file});
    return FileFlags(file);
}

uint32_t SlotReadFile(HostFile file, void* buffer, uint32_t count) {
    RecordCall("HostReadFile", file, {file, Word(buffer), count});
    return ReadFile(file, buffer, count);
}

uint32_t SlotSeekFile(HostFile file, uint64_t position) {
    RecordCall("HostSeekFile", file, {file, position});
    return SeekFile(file, position);
}

uint64_t SlotFilePosition(HostFile file, uint32_t kind) {
    RecordCall("HostFilePosition", file, {file, kind});
    return FilePosition(file, kind);
}

uint32_t SlotFileAtEnd(HostFile file) {
    RecordCall("HostFileAtEnd", file, {file});
    return FileAtEnd(file);
}

uint32_t SlotStartBuffering(HostFile file, uint32_t byteRate, uint32_t zero) {
    // zero is recorded so that a test can see what the plug-in passed, but it is not handed on.
    RecordCall("HostStartBuffering", file, {file, byteRate, zero});
    return StartBuffering(file, byteRate);
}

HostServices MakeServices() {
    // The braces zero the table first, so a slot without an assignment below would be null rather
    // than garbage.
    HostServices services{};
    services.HostSetError = SlotSetError;
    services.HostCreateStream = SlotCreateStream;
    services.HostOpenFile = SlotOpenFile;
    services.HostOpenURL = SlotOpenURL;
    services.HostOpenUser = SlotOpenUser;
    services.HostCloseFile = SlotCloseFile;
    services.HostAttachFile = SlotAttachFile;
    services.HostFileFlags = SlotFileFlags;
    services.HostReadFile = SlotReadFile;
    services.HostSeekFile = SlotSeekFile;
    services.HostFilePosition = SlotFilePosition;
    services.HostFileAtEnd = SlotFileAtEnd;
    services.HostStartBuffering = SlotStartBuffering;
    return services;
}

// One table serves every caller: ZELK_GetConfigPtr hands out its address, so it must stay in place
// and unchanged while plug-ins hold that pointer.
const HostServices services = MakeServices();

}  // namespace

void ResetVersionAndServices() {
    hostVersion = kDefaultVersion;
    servicesMissing = false;
}

}  // namespace zelkstandin

using namespace zelkstandin;

extern "C" {

uint32_t ZELK_GetVersion() {
    RecordCall("ZELK_GetVersion", 0, {});
    return hostVersion;
}

const void* ZELK_GetConfigPtr(uint32_t option) {
    RecordCall("ZELK_GetConfigPtr", 0, {option});
    // A null result is how a plug-in learns that the services are absent. No error code is set
    // here.
    if (option != kConfigHostServices || servicesMissing) return nullptr;
    return &services;
}

void ZELKTEST_SetVersion(uint32_t version) { hostVersion = version; }

void ZELKTEST_SetServicesMissing(uint32_t missing) { servicesMissing = missing != 0; }

}  // extern "C"
