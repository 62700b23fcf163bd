// Stand-in for the ZELK host audio library (libzelk.so 2.4).
//
// The real host is not on this machine. This library provides only what the
// plug-in relies on (the four imports and the HostServices table), a small
// application API in the host's style so that programs can load the plug-in
// and play files through it, and test controls. It is test and demo
// infrastructure, not a host: single-threaded, no devices, no downloads.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

extern "C" {

// ---- What the plug-in imports -------------------------------------------
uint32_t ZELK_GetVersion();
const void* ZELK_GetConfigPtr(uint32_t option);
uint32_t ZELK_StreamFree(StreamHandle handle);
uint32_t ZELK_ChannelLock(StreamHandle handle, uint32_t lock);

// ---- Application API -----------------------------------------------------
// Last error code of the calling program (set by the host and by plug-ins).
uint32_t ZELK_ErrorGetCode();

// Loads a plug-in by path (dlopen), asks ZELKplugin for faces 0 and 1 and
// keeps it for ZELK_StreamCreate*. Returns a plug-in number (1, 2, ...) or
// 0 with the error set (kHostErrorFileFormat when it is not a plug-in).
uint32_t ZELK_PluginLoad(const char* path);
// The dlopen handle of a loaded plug-in, for calling its exports.
void* ZELK_PluginHandle(uint32_t plugin);
// Face 0 record of a loaded plug-in (its PluginInfo), or null.
const void* ZELK_PluginGetInfo(uint32_t plugin);

// Opens a source the way the host does and offers it to each loaded
// plug-in's face 1 until one builds a stream; the file is closed when none
// does. mem non-zero: file points at length bytes of memory (offset is
// added); else file is a path. Returns the stream or 0 with the error set.
StreamHandle ZELK_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset,
                                   uint64_t length, uint32_t flags);

// Calls the stream procedure once for up to length bytes. Returns the
// procedure's result as it stands: bytes written, plus kStreamProcEnded at
// the end of the stream.
uint32_t ZELK_ChannelGetData(StreamHandle handle, void* buffer, uint32_t length);
// QueryLength of the stream (mode 0 = bytes); all ones when unavailable.
uint64_t ZELK_ChannelGetLength(StreamHandle handle, uint32_t mode);
// CheckSeek, then DoSeek when it allows. Returns the byte position reached
// or all ones (error set) when either refuses.
uint64_t ZELK_ChannelSetPosition(StreamHandle handle, uint64_t position, uint32_t mode);

// Channel information record: words of 32 bits. The host fills freq, chans
// and flags; the plug-in's QueryInfo fills formatCode and origRes.
struct ZELK_CHANNELINFO {
    uint32_t freq;
    uint32_t chans;
    uint32_t flags;
    uint32_t formatCode;  // word 3
    uint32_t origRes;     // word 4: bit width of the encoded samples
    uint32_t reserved[3];
};
uint32_t ZELK_ChannelGetInfo(StreamHandle handle, ZELK_CHANNELINFO* info);
// QueryAttribute(attribute, value, set = 0). Returns 1 or 0 (error set).
uint32_t ZELK_ChannelGetAttribute(StreamHandle handle, uint32_t attribute, float* value);

// ---- Files, for tests and tools -------------------------------------------
// These create host files directly, as the host would before calling a
// plug-in's face 1. fileFlags is what HostFileFlags reports (bit 0 is set
// by the arriving kind itself).
HostFile ZELKTEST_OpenPath(const char* path, uint32_t fileFlags);
// The bytes are copied.
HostFile ZELKTEST_OpenMemory(const void* data, uint64_t size, uint32_t fileFlags);

// User file callbacks, the table HostOpenUser receives (procs).
struct ZELK_FILEPROCS {
    void (*close)(uint32_t user);
    uint64_t (*length)(uint32_t user);
    uint32_t (*read)(void* buffer, uint32_t length, uint32_t user);
    uint32_t (*seek)(uint64_t offset, uint32_t user);  // non-zero when positioned
};
HostFile ZELKTEST_OpenUser(const ZELK_FILEPROCS* procs, uint32_t user, uint32_t fileFlags);

// A still-arriving source over a copy of the bytes: firstBytes are there at
// once; each time a read asks for bytes not yet arrived, or the stand-in's
// ZELKTEST_Arrive is called, step more arrive. HostFileFlags has bit 0 set,
// kind 1 is the end of what has arrived, kind 4 is non-zero until all has
// arrived, and seeks beyond the arrived data are refused.
HostFile ZELKTEST_OpenArriving(const void* data, uint64_t size, uint64_t firstBytes,
                               uint64_t step);
void ZELKTEST_Arrive(HostFile file, uint64_t bytes);
// How many times a read had to wait for bytes not yet arrived.
uint32_t ZELKTEST_ArrivalWaits(HostFile file);

// A stand-in HostCreateStream target for plug-in code linked into a test:
// ZELKTEST_OpenArriving etc. are real host files; streams made by the
// plug-in through HostCreateStream are real host streams.

// ---- Test controls --------------------------------------------------------
// Version ZELK_GetVersion reports (default 0x02041000).
void ZELKTEST_SetVersion(uint32_t version);
// When set, ZELK_GetConfigPtr(0x8000) gives null.
void ZELKTEST_SetServicesMissing(uint32_t missing);

enum ZELKTEST_Fault : uint32_t {
    ZELKTEST_FAULT_NONE = 0,
    ZELKTEST_FAULT_SHORT_READ = 1,       // the n-th HostReadFile (param) from now delivers half
    ZELKTEST_FAULT_REFUSE_SEEK = 2,      // every HostSeekFile fails
    ZELKTEST_FAULT_REFUSE_STREAM = 3,    // HostCreateStream returns 0 with error 20
    ZELKTEST_FAULT_REFUSE_BUFFERING = 4, // HostStartBuffering returns 0
    ZELKTEST_FAULT_STALL_ARRIVAL = 5,    // arriving files stop arriving (reads return short)
};
// Sets (param non-zero) or clears (param 0) one fault; ZELKTEST_FAULT_NONE clears all.
void ZELKTEST_SetFault(uint32_t fault, uint32_t param);

// Record of calls: how many times a host operation was called, by its name
// as in HostServices ("HostCloseFile", "HostReadFile", ...) or import name
// ("ZELK_ChannelLock"), optionally for one file (0 = any file).
uint32_t ZELKTEST_CallCount(const char* operation, HostFile file);
// Arguments of the last call of an operation (up to 6 words), or null.
const uint64_t* ZELKTEST_LastCall(const char* operation);
void ZELKTEST_ResetCalls();
// Number of open files and live streams, for leak checks.
uint32_t ZELKTEST_OpenFileCount();
uint32_t ZELKTEST_LiveStreamCount();
// Resets everything: closes files, frees streams, forgets plug-ins' state
// (loaded plug-ins stay loaded), clears faults and the call record.
void ZELKTEST_Reset();

}  // extern "C"
