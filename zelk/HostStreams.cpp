// The stand-in's streams: what HostCreateStream was given, the attached file
// and the lock state. The channel calls of the application API go straight
// to the stream's procedure and StreamFunctions slots, once per call.
#include "zelk/StandinState.h"

namespace zelkstandin {
namespace {

// Keeps created streams in one process-wide handle table and turns handle-based calls into calls
// on the callbacks stored with each stream. CreateStream fills an entry, AttachFile hands it a
// file to close later, and Free takes the entry out and releases both. In between, the
// ZELK_Channel functions look the entry up and pass its user pointer to the procedure or slot. A
// failure leaves its reason in the calling thread's last-error code, while the ZELKTEST queries
// leave that code alone.
struct StreamEntry {
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
    uint32_t flags = 0;
    StreamProc* proc = nullptr;
    void* user = nullptr;
    // Borrowed, not copied: the table must stay valid until ReleaseStream has run.
    const StreamFunctions* functions = nullptr;
    // 0 when none; otherwise the stream closes it when freed.
    HostFile attachedFile = 0;
    uint32_t locked = 1;  // a new channel is locked until the plug-in unlocks it
};

HandleTable<StreamEntry>& Streams() {
    static HandleTable<StreamEntry> streams;
    return streams;
}

StreamEntry* FindOrFail(StreamHandle handle) {
    StreamEntry* entry = Streams().Find(handle);
    if (!entry) SetLastError(kHostErrorHandle);
    return entry;
}

// The stream's functions table when it has the given slot, else null with
// error 37.
const StreamFunctions* TableWith(const StreamEntry& entry, bool (*has)(const StreamFunctions&)) {
    // The null test comes first because has dereferences the table.
    if (entry.functions && has(*entry.functions)) return entry.functions;
    SetLastError(kHostErrorNotAvailable);
    return nullptr;
}

bool Free(StreamHandle handle) {
    // Out of the table first, so a second free of the same handle fails instead of releasing
    // twice.
    std::unique_ptr<StreamEntry> entry = Streams().Remove(handle);
    if (!entry) {
        SetLastError(kHostErrorHandle);
        return false;
    }
    // The file is still open while ReleaseStream runs; it is closed only afterwards.
    if (entry->functions && entry->functions->ReleaseStream) entry->functions->ReleaseStream(entry->user);
    if (entry->attachedFile) CloseFile(entry->attachedFile);
    // Set last, since CloseFile leaves a handle error if the file was already closed.
    SetLastError(kHostOk);
    return true;
}

}  // namespace

StreamHandle CreateStream(uint32_t sampleRate, uint32_t channels, uint32_t flags, StreamProc* proc,
                          void* user, const StreamFunctions* functions) {
    // A refusal never calls ReleaseStream, so user still belongs to the caller.
    if (Faults().refuseStream || proc == nullptr || sampleRate == 0 || channels == 0) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    auto entry = std::make_unique<StreamEntry>();
    *entry = StreamEntry{sampleRate, channels, flags, proc, user, functions, 0, 1};
    StreamHandle handle = Streams().Add(std::move(entry));
    SetLastError(handle ? kHostOk : kHostErrorNoMemory);
    return handle;
}

bool AttachFile(HostFile file, StreamHandle handle) {
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return false;
    // Checked before the old file is touched, so a bad file handle leaves the present attachment
    // in place.
    if (!FileExists(file)) {
        SetLastError(kHostErrorHandle);
        return false;
    }
    // With file 3 attached, attaching 7 closes 3, but attaching 3 again closes nothing.
    if (entry->attachedFile && entry->attachedFile != file) CloseFile(entry->attachedFile);
    entry->attachedFile = file;
    return true;
}

void FreeAllStreams() {
    for (StreamHandle handle : Streams().Handles()) Free(handle);
}

}  // namespace zelkstandin

using namespace zelkstandin;

extern "C" {

uint32_t ZELK_StreamFree(StreamHandle handle) {
    // Recorded before the lookup, so calls with a bad handle count too.
    RecordCall("ZELK_StreamFree", 0, {handle});
    return Free(handle) ? 1 : 0;
}

uint32_t ZELK_ChannelLock(StreamHandle handle, uint32_t lock) {
    RecordCall("ZELK_ChannelLock", 0, {handle, lock});
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return 0;
    // Any nonzero lock is stored as 1, so 5 reads back as 1.
    entry->locked = lock != 0;
    SetLastError(kHostOk);
    return 1;
}

uint32_t ZELK_ChannelGetData(StreamHandle handle, void* buffer, uint32_t length) {
    StreamEntry* entry = FindOrFail(handle);
    // All ones marks failure here, because 0 can be a valid byte count.
    if (!entry) return ~uint32_t{0};
    return entry->proc(handle, buffer, length, entry->user);
}

uint64_t ZELK_ChannelGetLength(StreamHandle handle, uint32_t mode) {
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return kNoPosition;
    auto has = [](const StreamFunctions& f) { return f.QueryLength != nullptr; };
    const StreamFunctions* table = TableWith(*entry, has);
    return table ? table->QueryLength(entry->user, mode) : kNoPosition;
}

uint64_t ZELK_ChannelSetPosition(StreamHandle handle, uint64_t position, uint32_t mode) {
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return kNoPosition;
    auto has = [](const StreamFunctions& f) { return f.CheckSeek != nullptr && f.DoSeek != nullptr; };
    const StreamFunctions* table = TableWith(*entry, has);
    // When CheckSeek refuses, no code is set here, so the one it left reaches the caller;
    // alacdec's SeekAsAsked relies on that to tell a position that has not arrived from other
    // failures.
    if (!table || table->CheckSeek(entry->user, position, mode) == 0) return kNoPosition;
    return table->DoSeek(entry->user, position, mode);
}

uint32_t ZELK_ChannelGetInfo(StreamHandle handle, ZELK_CHANNELINFO* info) {
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return 0;
    if (info == nullptr) {
        SetLastError(kHostErrorIllegalParam);
        return 0;
    }
    *info = ZELK_CHANNELINFO{};
    // Creation values go in first, so QueryInfo can overwrite them. Without that slot the call
    // returns 0 with these fields already filled.
    info->freq = entry->sampleRate;
    info->chans = entry->channels;
    info->flags = entry->flags;
    auto has = [](const StreamFunctions& f) { return f.QueryInfo != nullptr; };
    const StreamFunctions* table = TableWith(*entry, has);
    if (!table) return 0;
    // Set before QueryInfo, so a code the slot sets survives.
    SetLastError(kHostOk);
    table->QueryInfo(entry->user, reinterpret_cast<uint32_t*>(info));
    return 1;
}

uint32_t ZELK_ChannelGetAttribute(StreamHandle handle, uint32_t attribute, float* value) {
    StreamEntry* entry = FindOrFail(handle);
    if (!entry) return 0;
    auto has = [](const StreamFunctions& f) { return f.QueryAttribute != nullptr; };
    const StreamFunctions* table = TableWith(*entry, has);
    return table ? table->QueryAttribute(entry->user, attribute, value, 0) : 0;
}

uint32_t ZELKTEST_ChannelLocked(StreamHandle handle) {
    // Find rather than FindOrFail keeps the error code under test intact; an unknown handle reads
    // as unlocked.
    StreamEntry* entry = Streams().Find(handle);
    return entry ? entry->locked : 0;
}

HostFile ZELKTEST_StreamFile(StreamHandle handle) {
    StreamEntry* entry = Streams().Find(handle);
    return entry ? entry->attachedFile : 0;
}

uint32_t ZELKTEST_LiveStreamCount() { return Streams().Count(); }

}  // extern "C"
