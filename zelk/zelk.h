// Stand-in for the ZELK host audio library (libzelk.so 2.4).
//
// The real host is not on this machine. This library provides only what the
// plug-in relies on (the four imports and the HostServices table), a small
// application API in the host's style so that programs can load the plug-in
// and play files through it, and test controls. It is test and demo
// infrastructure, not a host: no devices, no downloads.
//
// Threads. Different threads may open, play, seek and free their own files
// and streams at once, and create streams through loaded plug-ins; one file
// or stream is used by one thread at a time. The last-error code and the
// call record (ZELKTEST_CallCount, ZELKTEST_LastCall) are kept per thread,
// as a real host keeps its error code: a thread sees what its own calls
// set and made. Loading plug-ins may happen at any time. The other test
// controls (version, service table, faults, ZELKTEST_Reset) are for a
// moment when no other thread uses the host.
//
// Error codes the stand-in itself sets, besides those of HostInterface.h:
//   0  success of an open, stream creation or free, channel lock or query
//   2  a path cannot be opened (missing, not a regular file)
//   5  a file or stream handle that is not (or no longer) valid
//   8  the stand-in's handle table is full
//  20  an invalid argument: null path/procs/URL, a memory block of length 0,
//      a path offset beyond the file's end, HostOpenUser with system not 0,
//      HostCreateStream without procedure/rate/channels or refused by the
//      ZELKTEST_FAULT_REFUSE_STREAM fault
//  37  a channel call whose StreamFunctions slot is empty
//  41  ZELK_PluginLoad of a library without ZELKplugin or whose face 1 is 0;
//      ZELK_StreamCreate* with no plug-in loaded
// File reads, seeks and position queries never change the code except for
// a bad handle (5); a refused seek or a short read sets nothing.
//
// Calls are recorded (ZELKTEST_CallCount, ZELKTEST_LastCall) only when they
// come in through the HostServices table or the four imports, i.e. from the
// plug-in or the program; the stand-in's own opening and closing (the
// application API, ZELK_StreamFree closing an attached file, ZELKTEST_*) is
// not recorded.
#pragma once

#include <cstdint>

#include "host/HostInterface.h"

constexpr uint32_t kHostErrorOpen = 2;
constexpr uint32_t kHostErrorHandle = 5;
constexpr uint32_t kHostErrorNoMemory = 8;

extern "C" {

// ---- What the plug-in imports -------------------------------------------
uint32_t ZELK_GetVersion();
const void* ZELK_GetConfigPtr(uint32_t option);
uint32_t ZELK_StreamFree(StreamHandle handle);
uint32_t ZELK_ChannelLock(StreamHandle handle, uint32_t lock);

// ---- Application API -----------------------------------------------------
// Last error code of the calling thread (set by the host and by plug-ins).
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
StreamHandle ZELK_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset, uint64_t length,
                                   uint32_t flags);

// Calls the stream procedure once for up to length bytes. Returns the
// procedure's result as it stands: bytes written, plus kStreamProcEnded at
// the end of the stream. A bad handle gives all ones (error 5).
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

// The same for a URL: the stand-in has no network, so the URL is the path of
// a local file (an optional "file://" prefix is dropped), read from offset
// on and opened as a still-arriving file that reveals 4096 bytes at first
// and 4096 more per wait (see ZELKTEST_OpenArriving).
StreamHandle ZELK_StreamCreateURL(const char* url, uint32_t offset, uint32_t flags);
// The same for user callbacks; system must be 0.
struct ZELK_FILEPROCS;
StreamHandle ZELK_StreamCreateFileUser(uint32_t system, uint32_t flags, const ZELK_FILEPROCS* procs,
                                       uint32_t user);

// ---- Files, for tests and tools -------------------------------------------
// These create host files directly, as the host would before calling a
// plug-in's face 1. fileFlags is what HostFileFlags reports (bit 0 is set
// by the arriving kind itself). Files the host's open slots create report
// 0, URL files kFileFlagArriving.
//
// HostOpenFile(mem, file, offset, length, flags, 1): mem non-zero opens a
// copy of length bytes at file + offset (length 0 is error 20); else file
// is a path whose bytes from offset on form the file (length 0 = to the
// end, a longer length is cut at the end), positions counted from offset.
// Kinds 1 and 2 give the size and kind 4 gives 0 for every kind but the
// arriving one; user files ask their length callback for kinds 1 and 2.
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
// once. A read that asks for bytes not yet arrived waits: step more arrive,
// again and again, until the read is satisfied or all has arrived (step 0:
// nothing arrives by reading). ZELKTEST_Arrive reveals more by hand, also
// while ZELKTEST_FAULT_STALL_ARRIVAL stops reads from revealing any.
// HostFileFlags has bit 0 set, kind 1 is the end of what has arrived, kind 2
// the total size, kind 4 is non-zero until all has arrived, seeks beyond the
// arrived data are refused (to exactly its end is allowed), and
// HostFileAtEnd is non-zero only at the end of all the data.
HostFile ZELKTEST_OpenArriving(const void* data, uint64_t size, uint64_t firstBytes, uint64_t step);
void ZELKTEST_Arrive(HostFile file, uint64_t bytes);
// How many reads had to wait for bytes not yet arrived (one per read,
// however many steps it took; stalled waits count too).
uint32_t ZELKTEST_ArrivalWaits(HostFile file);
// Changes what HostFileFlags reports for an open file.
void ZELKTEST_SetFileFlags(HostFile file, uint32_t fileFlags);
// The byte rate HostStartBuffering accepted for a file, 0 when not started.
uint32_t ZELKTEST_BufferingRate(HostFile file);
// The file attached to a stream (0 = none), and whether the channel is
// still locked (new channels are locked until ZELK_ChannelLock(h, 0)).
HostFile ZELKTEST_StreamFile(StreamHandle handle);
uint32_t ZELKTEST_ChannelLocked(StreamHandle handle);

// Loads a fresh instance of a plug-in: the library is copied to a new
// temporary file first, so its start-up runs again under the current test
// controls (version, missing table). Returns the plug-in number or 0 as
// ZELK_PluginLoad does.
uint32_t ZELKTEST_PluginLoadFresh(const char* path);
// The same copy, dlopen-ed and returned as is without asking ZELKplugin:
// for a plug-in whose start-up is meant to fail.
void* ZELKTEST_DlopenFresh(const char* path);
// Why the calling thread's last ZELK_PluginLoad, ZELKTEST_PluginLoadFresh
// or ZELKTEST_DlopenFresh failed: dlerror()'s text, the copying step that
// failed with its errno text, or a library that is no plug-in or whose
// start-up refused the host. Empty after a load that succeeded. Valid
// until the thread's next load.
const char* ZELKTEST_PluginLoadFailure();

// ---- Test controls --------------------------------------------------------
// Version ZELK_GetVersion reports (default 0x02041000).
void ZELKTEST_SetVersion(uint32_t version);
// When set, ZELK_GetConfigPtr(0x8000) gives null.
void ZELKTEST_SetServicesMissing(uint32_t missing);

enum ZELKTEST_Fault : uint32_t {
    ZELKTEST_FAULT_NONE = 0,
    // The param-th HostReadFile from now (1 = the next) delivers half of what
    // it could, rounded down (a 1-byte read then gives 0); once.
    ZELKTEST_FAULT_SHORT_READ = 1,
    ZELKTEST_FAULT_REFUSE_SEEK = 2,       // every HostSeekFile fails
    ZELKTEST_FAULT_REFUSE_STREAM = 3,     // HostCreateStream returns 0 with error 20
    ZELKTEST_FAULT_REFUSE_BUFFERING = 4,  // HostStartBuffering returns 0
    ZELKTEST_FAULT_STALL_ARRIVAL = 5,     // arriving files stop arriving (reads return short)
};
// Sets (param non-zero) or clears (param 0) one fault; ZELKTEST_FAULT_NONE clears all.
void ZELKTEST_SetFault(uint32_t fault, uint32_t param);

// Record of calls: how many times a host operation was called, by its name
// as in HostServices ("HostCloseFile", "HostReadFile", ...) or import name
// ("ZELK_ChannelLock"), optionally for one file (0 = any file). For the open
// slots the file is the one they returned. A null operation counts every
// recorded call.
uint32_t ZELKTEST_CallCount(const char* operation, HostFile file);
// Arguments of the last call of an operation (up to 6 words), or null.
const uint64_t* ZELKTEST_LastCall(const char* operation);
void ZELKTEST_ResetCalls();
// Number of open files and live streams, for leak checks.
uint32_t ZELKTEST_OpenFileCount();
uint32_t ZELKTEST_LiveStreamCount();
// Resets everything: frees streams (each through its ReleaseStream), closes
// files, clears faults and the call record, restores the default version
// and the service table, sets the error to 0. Loaded plug-ins stay loaded.
void ZELKTEST_Reset();

}  // extern "C"
