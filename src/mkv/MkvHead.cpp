#include "mkv/MkvHead.h"

#include <cstdlib>
#include <cstring>

#include "host/PluginGlobals.h"
#include "mkv/Ebml.h"
#include "source/BlockReader.h"
#include "source/FilePrimitives.h"

namespace {

// Bounds on what is read whole. An EBML header holds a few short fields;
// Info a few numbers and strings; Tracks one entry per track, whose codec
// data (a video track's, say) stays well below this. A codec configuration
// is a 24-byte record, perhaps behind 24 bytes of box headers.
constexpr uint64_t kMaxEbmlHeaderBytes = 4096;
constexpr uint64_t kMaxInfoBytes = 64u << 10;
constexpr uint64_t kMaxTracksBytes = 256u << 10;
constexpr uint32_t kMaxConfigBytes = 64u << 10;
constexpr uint32_t kConfigRecordBytes = 24;
constexpr uint32_t kConfigPrefixBytes = 12;
constexpr uint64_t kDefaultTimestampScale = 1000000;
constexpr uint64_t kAudioTrackType = 2;

struct FileHead {
    uint32_t id;
    uint64_t size;  // kUnknownElementSize when unknown
    uint64_t dataStart;
};

// Moves the file to `at`: seeking, or reading forward where the host cannot
// seek there (a file still arriving, whose reads wait for its bytes).
bool MoveTo(HostFile file, uint64_t at) {
    if (SeekOrReadForward(file, at) == 0) return true;
    const uint64_t here = FilePos(file);
    return (hostServices->HostFileFlags(file) & kFileFlagArriving) != 0 && here != kNoPosition &&
           here <= at && ReadForward(file, at - here) == 0;
}

// The element head at `at`, read with host reads of at most 8 bytes.
bool ReadHeadAt(HostFile file, uint64_t at, uint64_t end, FileHead* head) {
    if (end != kUnknownElementSize && at >= end) return false;
    if (!MoveTo(file, at)) return false;
    uint8_t bytes[8];
    if (ReadBytes(file, 1, bytes) != 1) return false;
    const uint32_t idLength = VintLength(bytes[0]);
    if (idLength == 0 || idLength > 4) return false;
    if (idLength > 1 && ReadBytes(file, idLength - 1, bytes + 1) != idLength - 1) return false;
    head->id = uint32_t(UnsignedValue(bytes, idLength));
    if (ReadBytes(file, 1, bytes) != 1) return false;
    const uint32_t sizeLength = VintLength(bytes[0]);
    if (sizeLength == 0) return false;
    if (sizeLength > 1 && ReadBytes(file, sizeLength - 1, bytes + 1) != sizeLength - 1) return false;
    bool unknown = false;
    const uint64_t size = VintValue(bytes, sizeLength, &unknown);
    head->size = unknown ? kUnknownElementSize : size;
    head->dataStart = at + idLength + sizeLength;
    if (end != kUnknownElementSize && head->dataStart > end) return false;
    return true;
}

// An element's data read whole into memory from the C allocator: no more
// than the bound, nor than the bytes before `end` (when it is known).
uint8_t* ReadWhole(HostFile file, const FileHead& head, uint64_t bound, uint64_t end) {
    if (head.size == kUnknownElementSize || head.size > bound) return nullptr;
    if (end != kUnknownElementSize && head.size > end - head.dataStart) return nullptr;
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(head.size != 0 ? size_t(head.size) : 1));
    if (bytes == nullptr) return nullptr;
    if (ReadBytes(file, uint32_t(head.size), bytes) != head.size) {
        std::free(bytes);
        return nullptr;
    }
    return bytes;
}

// A string element's text without the zero bytes that may pad it.
bool StringIs(const MemoryElement& element, const char* text) {
    uint32_t length = element.size;
    while (length != 0 && element.data[length - 1] == 0) --length;
    return length == std::strlen(text) && std::memcmp(element.data, text, length) == 0;
}

// DocType matroska or webm, and IDs and sizes no longer than read here.
bool EbmlHeaderIsMatroska(const uint8_t* bytes, uint32_t size) {
    bool docTypeKnown = false;
    const uint8_t* at = bytes;
    MemoryElement child{};
    while (NextMemoryElement(&at, bytes + size, &child)) {
        if (child.id == ebml::kDocType) docTypeKnown = StringIs(child, "matroska") || StringIs(child, "webm");
        if (child.id == ebml::kMaxIdLength && UnsignedValue(child.data, child.size) > 4) return false;
        if (child.id == ebml::kMaxSizeLength && UnsignedValue(child.data, child.size) > 8) return false;
    }
    return at == bytes + size && docTypeKnown;
}

void ReadInfo(const uint8_t* bytes, uint32_t size, MkvHead* head) {
    const uint8_t* at = bytes;
    MemoryElement child{};
    while (NextMemoryElement(&at, bytes + size, &child)) {
        if (child.id == ebml::kTimestampScale && child.size <= 8) {
            const uint64_t scale = UnsignedValue(child.data, child.size);
            if (scale != 0) head->timestampScale = scale;
        }
        if (child.id == 0x4489) {  // Duration, a float of 4 or 8 bytes
            if (child.size == 4) {
                const uint32_t bits = uint32_t(UnsignedValue(child.data, 4));
                float value;
                std::memcpy(&value, &bits, 4);
                head->duration = double(value);
            } else if (child.size == 8) {
                const uint64_t bits = UnsignedValue(child.data, 8);
                std::memcpy(&head->duration, &bits, 8);
            }
        }
    }
}

enum class TrackChoice { kNone, kAlac, kCompressed, kBadConfig, kNoMemory };

// The first TrackEntry whose CodecID is A_ALAC, its configuration copied.
TrackChoice ReadTracks(const uint8_t* bytes, uint32_t size, MkvHead* head) {
    const uint8_t* at = bytes;
    MemoryElement entry{};
    while (NextMemoryElement(&at, bytes + size, &entry)) {
        if (entry.id != ebml::kTrackEntry) continue;
        bool alac = false, encoded = false;
        uint64_t number = 0, type = kAudioTrackType;
        MemoryElement config{ebml::kCodecPrivate, nullptr, 0};
        const uint8_t* field = entry.data;
        MemoryElement child{};
        while (NextMemoryElement(&field, entry.data + entry.size, &child)) {
            switch (child.id) {
                case ebml::kCodecId: alac = StringIs(child, "A_ALAC"); break;
                case ebml::kTrackNumber: number = UnsignedValue(child.data, child.size); break;
                case ebml::kTrackType: type = UnsignedValue(child.data, child.size); break;
                case ebml::kCodecPrivate: config = child; break;
                case ebml::kContentEncodings: encoded = true; break;
                default: break;
            }
        }
        if (!alac || type != kAudioTrackType || number == 0) continue;
        if (encoded) return TrackChoice::kCompressed;
        if (config.data == nullptr) return TrackChoice::kBadConfig;
        const uint32_t kept = config.size < kMaxConfigBytes ? config.size : kMaxConfigBytes;
        if (!PeekConfigRecord(config.data, kept, &head->samplesPerFrame, &head->sampleRate) ||
            head->samplesPerFrame == 0) {
            return TrackChoice::kBadConfig;
        }
        head->configBytes = static_cast<uint8_t*>(std::malloc(kept));
        if (head->configBytes == nullptr) return TrackChoice::kNoMemory;
        std::memcpy(head->configBytes, config.data, kept);
        head->configSize = kept;
        head->trackNumber = number;
        return TrackChoice::kAlac;
    }
    return TrackChoice::kNone;
}

uint32_t ReadHead(HostFile file, uint32_t fileFlags, MkvHead* head) {
    const uint64_t fileEnd = hostServices->HostFilePosition(file, kPosFileEnd);
    const uint64_t end = fileEnd == kNoPosition ? kUnknownElementSize : fileEnd;
    FileHead element{};
    if (!ReadHeadAt(file, 0, end, &element) || element.id != ebml::kHeader ||
        element.size > kMaxEbmlHeaderBytes) {
        return kHostErrorFileFormat;
    }
    uint8_t header[kMaxEbmlHeaderBytes];
    if (ReadBytes(file, uint32_t(element.size), header) != element.size ||
        !EbmlHeaderIsMatroska(header, uint32_t(element.size))) {
        return kHostErrorFileFormat;
    }
    // The Segment: the first top-level element that is one; Void and the
    // like may stand before it.
    uint64_t at = element.dataStart + element.size;
    for (;;) {
        if (!ReadHeadAt(file, at, end, &element) || element.size == kUnknownElementSize) break;
        if (element.id == ebml::kSegment) break;
        if (element.size > kUnknownElementSize - 1 - element.dataStart) return kHostErrorFileFormat;
        at = element.dataStart + element.size;
    }
    if (element.id != ebml::kSegment) return kHostErrorFileFormat;
    head->segmentDataStart = element.dataStart;
    head->segmentEnd = end;
    if (element.size != kUnknownElementSize && element.size <= kUnknownElementSize - 1 - element.dataStart &&
        (end == kUnknownElementSize || element.dataStart + element.size < end)) {
        head->segmentEnd = element.dataStart + element.size;
    }
    const bool arriving = (fileFlags & kFileFlagArriving) != 0;
    bool haveTrack = false;
    head->firstCluster = kUnknownElementSize;
    for (at = head->segmentDataStart;;) {
        if (!ReadHeadAt(file, at, head->segmentEnd, &element)) break;
        if (element.id == ebml::kCluster) {
            if (head->firstCluster == kUnknownElementSize) head->firstCluster = at;
            if (haveTrack) return kHostOk;
            // The clusters are read only once the track is known; a file
            // still arriving cannot be read past them without its data.
            if (arriving) return kHostErrorMediaFirst;
        }
        if (element.size == kUnknownElementSize) break;
        if (element.id == ebml::kInfo || (element.id == ebml::kTracks && !haveTrack)) {
            uint8_t* bytes = ReadWhole(
                file, element, element.id == ebml::kInfo ? kMaxInfoBytes : kMaxTracksBytes, head->segmentEnd);
            if (bytes == nullptr) break;
            TrackChoice choice = TrackChoice::kNone;
            if (element.id == ebml::kInfo) {
                ReadInfo(bytes, uint32_t(element.size), head);
            } else {
                choice = ReadTracks(bytes, uint32_t(element.size), head);
            }
            std::free(bytes);
            if (choice == TrackChoice::kAlac) haveTrack = true;
            if (choice != TrackChoice::kAlac && choice != TrackChoice::kNone) return kHostErrorFileFormat;
            if (element.id == ebml::kTracks && !haveTrack) return kHostErrorFileFormat;
        }
        if (element.size > kUnknownElementSize - 1 - element.dataStart) break;
        at = element.dataStart + element.size;
        // The cluster walk passes over whatever else comes before the
        // clusters, so the head ends with the track (and waits for no more).
        if (haveTrack) {
            if (head->firstCluster == kUnknownElementSize) head->firstCluster = at;
            return kHostOk;
        }
    }
    return kHostErrorFileFormat;
}

bool HasPrefix(const uint8_t* bytes, uint32_t size, uint32_t at, const char* type) {
    return size - at >= kConfigPrefixBytes && std::memcmp(bytes + at + 4, type, 4) == 0;
}

}  // namespace

bool PeekConfigRecord(const uint8_t* bytes, uint32_t size, uint32_t* samplesPerFrame, uint32_t* sampleRate) {
    uint32_t at = 0;
    if (HasPrefix(bytes, size, at, "frma")) at += kConfigPrefixBytes;
    if (HasPrefix(bytes, size, at, "alac")) at += kConfigPrefixBytes;
    if (size - at < kConfigRecordBytes) return false;
    *samplesPerFrame = BE32At(bytes + at);
    *sampleRate = BE32At(bytes + at + 20);
    return true;
}

uint32_t ReadMkvHead(HostFile file, uint32_t fileFlags, MkvHead* head) {
    *head = MkvHead{};
    head->timestampScale = kDefaultTimestampScale;
    const uint32_t error = ReadHead(file, fileFlags, head);
    if (error != kHostOk) {
        std::free(head->configBytes);
        head->configBytes = nullptr;
        head->configSize = 0;
    }
    return error;
}
