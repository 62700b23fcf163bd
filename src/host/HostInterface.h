// What the plug-in relies on in the ZELK host audio library, libzelk.so 2.4.
//
// The host hands out one table of function pointers (HostServices) and calls
// back through a stream procedure and a constant table of stream operations
// (StreamFunctions). Both tables are arrays of pointer-sized words: 32-bit
// on the ARM target, 64-bit on a 64-bit build. Slots are counted in words
// from 0; slots the plug-in never calls are kept as placeholders so that
// every named slot sits at its word position.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/NoPosition.h"

// Handles are 32-bit numbers handed out by the host; 0 means none.
using HostFile = uint32_t;
using StreamHandle = uint32_t;

// Stream flag: set = 32-bit float samples, clear = 16-bit integers.
constexpr uint32_t kStreamFlagFloat = 0x100;

// HostFileFlags bits.
constexpr uint32_t kFileFlagArriving = 0x1;  // still arriving: only data up to kPosReceivedEnd is there
constexpr uint32_t kFileFlagCopiedToStream = 0x100000;

// End-of-stream flag added to the stream procedure's result.
constexpr uint32_t kStreamProcEnded = 0x80000000u;

// HostFilePosition kinds.
enum FilePositionKind : uint32_t {
    kPosCurrent = 0,      // current read position
    kPosReceivedEnd = 1,  // end of the data received so far
    kPosFileEnd = 2,      // end of the file
    kPosArriving = 4,     // non-zero while the file is still arriving
};
// HostFilePosition answers kNoPosition for a position it cannot give.

// Host error codes the plug-in sets or relies on.
enum HostErrorCode : uint32_t {
    kHostOk = 0,
    kHostErrorBuffering = 1,      // background reading cannot start
    kHostErrorPosition = 7,       // the position cannot be reached
    kHostErrorNoAttribute = 19,   // no such attribute
    kHostErrorIllegalParam = 20,  // invalid argument
    kHostErrorNotAvailable = 37,  // operation not available
    kHostErrorFileFormat = 41,    // not an MP4 file with a usable ALAC track
    kHostErrorNotStarted = 43,    // the plug-in did not start
    kHostErrorMediaFirst = 47,    // arriving file with its media data before the track description
};

// The stream procedure: bytes written to buffer, plus kStreamProcEnded once
// the stream has ended. user is the value given to HostCreateStream.
using StreamProc = uint32_t(StreamHandle handle, void* buffer, uint32_t length, void* user);

// Constant table of stream operations, 15 words. Every slot is called with
// the user value given to HostCreateStream.
struct StreamFunctions {
    uintptr_t options;                                                    // 0: host-defined option word
    void (*ReleaseStream)(void* user);                                    // 1
    uint64_t (*QueryLength)(void* user, uint32_t mode);                   // 2
    void* reserved3;                                                      // 3
    void* reserved4;                                                      // 4
    void (*QueryInfo)(void* user, uint32_t* channelInfo);                 // 5: writes words 3 and 4
    uint32_t (*CheckSeek)(void* user, uint64_t position, uint32_t mode);  // 6
    uint64_t (*DoSeek)(void* user, uint64_t position, uint32_t mode);     // 7
    void* reserved8;
    void* reserved9;
    void* reserved10;
    void* reserved11;
    void* reserved12;
    uint32_t (*QueryAttribute)(void* user, uint32_t attribute, float* value, uint32_t set);  // 13
    void* reserved14;
};

// The host's service table, obtained with ZELK_GetConfigPtr(0x8000).
struct HostServices {
    void (*HostSetError)(uint32_t code);  // 0
    void* slot1;
    StreamHandle (*HostCreateStream)(uint32_t sampleRate, uint32_t channels, uint32_t flags, StreamProc* proc,
                                     void* user,
                                     const StreamFunctions* functions);  // 2
    void* slot3;
    void* slot4;
    void* slot5;
    void* slot6;
    void* slot7;
    void* slot8;
    void* slot9;
    HostFile (*HostOpenFile)(uint32_t mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags,
                             uint32_t one);  // 10
    HostFile (*HostOpenURL)(const void* url, uint32_t offset, uint32_t flags, uint32_t value4,
                            uint32_t value5, uint32_t one);  // 11
    HostFile (*HostOpenUser)(uint32_t system, uint32_t flags, const void* procs, uint32_t user,
                             uint32_t one);  // 12
    void (*HostCloseFile)(HostFile file);    // 13
    void* slot14;
    void (*HostAttachFile)(HostFile file, StreamHandle handle);  // 15
    uint32_t (*HostFileFlags)(HostFile file);                    // 16
    void* slot17;
    uint32_t (*HostReadFile)(HostFile file, void* buffer, uint32_t count);  // 18: bytes read
    uint32_t (*HostSeekFile)(HostFile file, uint64_t position);             // 19: non-zero when positioned
    uint64_t (*HostFilePosition)(HostFile file, uint32_t kind);             // 20: all ones = unavailable
    uint32_t (*HostFileAtEnd)(HostFile file);                               // 21: non-zero at the end
    void* slot22;
    uint32_t (*HostStartBuffering)(HostFile file, uint32_t byteRate, uint32_t zero);  // 23: zero = failed
};

constexpr size_t kHostWord = sizeof(void*);
static_assert(offsetof(HostServices, HostSetError) == 0 * kHostWord);
static_assert(offsetof(HostServices, HostCreateStream) == 2 * kHostWord);
static_assert(offsetof(HostServices, HostOpenFile) == 10 * kHostWord);
static_assert(offsetof(HostServices, HostOpenURL) == 11 * kHostWord);
static_assert(offsetof(HostServices, HostOpenUser) == 12 * kHostWord);
static_assert(offsetof(HostServices, HostCloseFile) == 13 * kHostWord);
static_assert(offsetof(HostServices, HostAttachFile) == 15 * kHostWord);
static_assert(offsetof(HostServices, HostFileFlags) == 16 * kHostWord);
static_assert(offsetof(HostServices, HostReadFile) == 18 * kHostWord);
static_assert(offsetof(HostServices, HostSeekFile) == 19 * kHostWord);
static_assert(offsetof(HostServices, HostFilePosition) == 20 * kHostWord);
static_assert(offsetof(HostServices, HostFileAtEnd) == 21 * kHostWord);
static_assert(offsetof(HostServices, HostStartBuffering) == 23 * kHostWord);
static_assert(sizeof(HostServices) == 24 * kHostWord);
static_assert(offsetof(StreamFunctions, ReleaseStream) == 1 * kHostWord);
static_assert(offsetof(StreamFunctions, QueryLength) == 2 * kHostWord);
static_assert(offsetof(StreamFunctions, QueryInfo) == 5 * kHostWord);
static_assert(offsetof(StreamFunctions, CheckSeek) == 6 * kHostWord);
static_assert(offsetof(StreamFunctions, DoSeek) == 7 * kHostWord);
static_assert(offsetof(StreamFunctions, QueryAttribute) == 13 * kHostWord);
static_assert(sizeof(StreamFunctions) == 15 * kHostWord);

// Imports from libzelk.so, resolved by the dynamic linker.
extern "C" {
uint32_t ZELK_GetVersion();
const void* ZELK_GetConfigPtr(uint32_t option);  // 0x8000: the HostServices table, or null
uint32_t ZELK_StreamFree(StreamHandle handle);
uint32_t ZELK_ChannelLock(StreamHandle handle, uint32_t lock);
}
constexpr uint32_t kConfigHostServices = 0x8000;
