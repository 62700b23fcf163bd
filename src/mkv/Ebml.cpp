/*
 * Sign-extends integers, tells apart the IDs that end a Cluster of unknown size, and steps through
 * elements held in memory, moving the caller's cursor only when a whole element fits.
 */
#include "mkv/Ebml.h"

int64_t SignedValue(const uint8_t* bytes, uint32_t length) {
    if (length == 0) return 0;
    if (length > 8) length = 8;
    // Sign-extended from the first byte's top bit.
    uint64_t value = (bytes[0] & 0x80) != 0 ? ~uint64_t{0} : 0;
    // The fill bits shift up as bytes come in: the single byte 0xFE gives -2, and eight bytes push
    // the fill out entirely.
    for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes[i];
    return int64_t(value);
}

bool IsTopLevelId(uint32_t id) {
    switch (id) {
        case ebml::kHeader:
        case ebml::kSegment:
        case ebml::kSeekHead:
        case ebml::kInfo:
        case ebml::kTracks:
        case ebml::kCluster:
        case ebml::kCues:
        case ebml::kTags:
        case ebml::kChapters:
        case ebml::kAttachments: return true;
        default: return false;
    }
}

bool NextMemoryElement(const uint8_t** at, const uint8_t* end, MemoryElement* element) {
    const uint8_t* p = *at;
    if (p >= end) return false;
    const uint32_t idLength = VintLength(p[0]);
    // Equality is refused too: at least one byte must follow the ID, because the size's first byte
    // is read next.
    if (idLength == 0 || idLength > 4 || uint64_t(end - p) <= idLength) return false;
    const uint32_t id = uint32_t(UnsignedValue(p, idLength));
    p += idLength;
    const uint32_t sizeLength = VintLength(p[0]);
    if (sizeLength == 0 || uint64_t(end - p) < sizeLength) return false;
    bool unknown = false;
    const uint64_t size = VintValue(p, sizeLength, &unknown);
    p += sizeLength;
    if (unknown || size > uint64_t(end - p)) return false;
    *element = MemoryElement{id, p, uint32_t(size)};
    *at = p + size;
    return true;
}
