// Internal state of the stand-in host, shared by its source files. Nothing
// here is exported: the library's face is zelk.h.
//
// Threads: the handle tables and the loaded plug-ins are shared and locked;
// the last-error code and the call record are kept per thread; a file or a
// stream entry is used by one thread at a time (its owner's), as the
// plug-in's streams are. Version, service-table and fault controls are set
// while no other thread uses the host.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "zelk/zelk.h"

namespace zelkstandin {

// ---- Error code and call record ------------------------------------------
void SetLastError(uint32_t code);

// Records one call of a host operation from outside the stand-in (the
// plug-in or a program), with up to six argument words.
void RecordCall(const char* operation, HostFile file, std::initializer_list<uint64_t> args);
void ClearCallRecord();

template <typename T>
uint64_t Word(T* pointer) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// ---- Faults ----------------------------------------------------------------
struct FaultState {
    uint32_t shortReadCountdown = 0;  // 0 = off; else reads left until the short one
    bool refuseSeek = false;
    bool refuseStream = false;
    bool refuseBuffering = false;
    bool stallArrival = false;
};
FaultState& Faults();
// True when this HostReadFile is the one the short-read fault hits.
bool TakeShortRead();

// ---- Handles -----------------------------------------------------------------
// A handle is (generation << 16) | (slot + 1): never 0, and a handle of a
// closed slot stops matching once the slot is reused.
//
// Adding and removing take the lock alone; finding shares it, so threads
// that only use their own entries do not order one another (and a race
// between them stays visible to a thread checker). An entry lives on the
// heap: the pointer Find gives stays valid while slots are added.
template <typename Entry>
struct HandleTable {
    struct Slot {
        std::unique_ptr<Entry> entry;
        uint32_t generation = 0;
    };
    std::vector<Slot> slots;
    mutable std::shared_mutex lock;

    uint32_t Add(std::unique_ptr<Entry> entry) {
        std::unique_lock<std::shared_mutex> held(lock);
        size_t index = 0;
        while (index < slots.size() && slots[index].entry) ++index;
        if (index >= 0xFFFF) return 0;
        if (index == slots.size()) slots.emplace_back();
        Slot& slot = slots[index];
        slot.generation = (slot.generation % 0xFFFF) + 1;
        slot.entry = std::move(entry);
        return (slot.generation << 16) | static_cast<uint32_t>(index + 1);
    }
    Entry* Find(uint32_t handle) {
        std::shared_lock<std::shared_mutex> held(lock);
        return FindHeld(handle);
    }
    std::unique_ptr<Entry> Remove(uint32_t handle) {
        std::unique_lock<std::shared_mutex> held(lock);
        if (!FindHeld(handle)) return nullptr;
        return std::move(slots[(handle & 0xFFFF) - 1].entry);
    }
    uint32_t Count() const {
        std::shared_lock<std::shared_mutex> held(lock);
        uint32_t count = 0;
        for (const Slot& slot : slots) count += slot.entry ? 1 : 0;
        return count;
    }
    std::vector<uint32_t> Handles() const {
        std::shared_lock<std::shared_mutex> held(lock);
        std::vector<uint32_t> handles;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].entry) handles.push_back((slots[i].generation << 16) | uint32_t(i + 1));
        return handles;
    }

private:
    Entry* FindHeld(uint32_t handle) {
        uint32_t index = (handle & 0xFFFF);
        if (index == 0 || index > slots.size()) return nullptr;
        Slot& slot = slots[index - 1];
        if (!slot.entry || slot.generation != (handle >> 16)) return nullptr;
        return slot.entry.get();
    }
};

// ---- Files -----------------------------------------------------------------
// The stand-in's own opening and closing, used by the services table, the
// application API and the test controls alike. Errors are set as the host
// sets them; nothing here is recorded as a call.
HostFile OpenPathFile(const char* path, uint64_t offset, uint64_t length, uint32_t fileFlags);
HostFile OpenMemoryFile(const void* data, uint64_t size, uint32_t fileFlags);
HostFile OpenUserFile(const ZELK_FILEPROCS* procs, uint32_t user, uint32_t fileFlags);
HostFile OpenArrivingFile(const void* data, uint64_t size, uint64_t firstBytes, uint64_t step);
HostFile OpenArrivingPath(const char* path, uint64_t offset, uint64_t step);
// The host's three ways of opening a source, as its open slots and the
// application API use them.
HostFile OpenSource(uint32_t mem, const void* file, uint64_t offset, uint64_t length);
HostFile OpenURLSource(const char* url, uint64_t offset);
HostFile OpenUserSource(uint32_t system, const ZELK_FILEPROCS* procs, uint32_t user);
// Closes the file; false (error 5) when there is no such file.
bool CloseFile(HostFile file);
void CloseAllFiles();
bool FileExists(HostFile file);

uint32_t ReadFile(HostFile file, void* buffer, uint32_t count);
uint32_t SeekFile(HostFile file, uint64_t position);
uint64_t FilePosition(HostFile file, uint32_t kind);
uint32_t FileAtEnd(HostFile file);
uint32_t FileFlags(HostFile file);
uint32_t StartBuffering(HostFile file, uint32_t byteRate);

// ---- Streams ---------------------------------------------------------------
StreamHandle CreateStream(uint32_t sampleRate, uint32_t channels, uint32_t flags, StreamProc* proc,
                          void* user, const StreamFunctions* functions);
bool AttachFile(HostFile file, StreamHandle handle);
void FreeAllStreams();

void ResetVersionAndServices();

// ---- Plug-ins ----------------------------------------------------------------
// Offers an open file to every loaded plug-in's face 1; closes it and keeps
// the last plug-in's error when none builds a stream.
StreamHandle OfferToPlugins(HostFile file, uint32_t flags);

}  // namespace zelkstandin
