// The tree descriptions of the container formats: MP4 and QuickTime boxes,
// CAF chunks (with the MP4 atoms a 'kuki' cookie may hold) and EBML
// elements (Matroska's masters).
#include <cstring>

#include "TreeMutator.h"

namespace {

uint64_t BE(const uint8_t* p, uint32_t bytes) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

void PutBE(std::vector<uint8_t>& out, uint64_t v, uint32_t bytes) {
    for (uint32_t i = bytes; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
}

bool TypeIs(const NodeHeader& h, const char* type) {
    return h.typeBytes == 4 && std::memcmp(h.type, type, 4) == 0;
}

bool TypeIn(const NodeHeader& h, const char* const* types, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (TypeIs(h, types[i])) return true;
    return false;
}

// MP4 boxes: a 32-bit size and a type; size 1: a 64-bit size follows; size
// 0: the box runs to the end of the file; a 'uuid' box's 16-byte user type
// is kept as part of its type. Forms: 0 a 32-bit size (64-bit when it does
// not fit), 1 a 64-bit size, 2 size 0.
bool ReadBox(const uint8_t* p, size_t size, NodeHeader* h) {
    if (size < 8) return false;
    const uint64_t size32 = BE(p, 4);
    uint32_t header = 8;
    uint64_t total = size32;
    h->form = 0;
    h->toEnd = false;
    if (size32 == 1) {
        if (size < 16) return false;
        total = BE(p + 8, 8);
        header = 16;
        h->form = 1;
    } else if (size32 == 0) {
        h->toEnd = true;
        h->form = 2;
    }
    const bool uuid = std::memcmp(p + 4, "uuid", 4) == 0 && size >= header + 16;
    h->typeBytes = uuid ? 20 : 4;
    std::memcpy(h->type, p + 4, 4);
    if (uuid) {
        std::memcpy(h->type + 4, p + header, 16);
        header += 16;
    }
    h->headerBytes = uint8_t(header);
    if (!h->toEnd && total < header) return false;
    h->bodyBytes = h->toEnd ? 0 : total - header;
    return true;
}

void WriteBox(const NodeHeader& h, uint64_t body, std::vector<uint8_t>& out) {
    const uint32_t extra = h.typeBytes > 4 ? h.typeBytes - 4 : 0;
    const uint64_t small = 8 + extra + body;
    if (h.form == 2) {
        PutBE(out, 0, 4);
        out.insert(out.end(), h.type, h.type + 4);
    } else if (h.form == 1 || small > 0xFFFFFFFFull) {
        PutBE(out, 1, 4);
        out.insert(out.end(), h.type, h.type + 4);
        PutBE(out, small + 8, 8);
    } else {
        PutBE(out, small, 4);
        out.insert(out.end(), h.type, h.type + 4);
    }
    out.insert(out.end(), h.type + 4, h.type + 4 + extra);
}

const NodeCodec kBoxCodec{ReadBox, WriteBox, 3};

// Boxes that hold only boxes.
const char* const kMp4Plain[] = {"moov", "trak", "mdia", "minf", "stbl", "dinf", "edts",
                                 "udta", "mvex", "moof", "traf", "mfra", "tref", "sinf",
                                 "schi", "rinf", "ilst", "wave", "mdra", "cmov"};
// Boxes that hold a version and flags, and a count, before their boxes.
const char* const kMp4Counted[] = {"stsd", "dref"};

// A sound sample entry's fields before its boxes: 28 bytes, then 16 more
// in version 1 and 36 in version 2 (the version is the entry's first field
// after the reserved bytes and data reference).
uint32_t SoundEntryFields(const uint8_t* body, size_t size) {
    if (size < 10) return 28;
    const uint64_t version = BE(body + 8, 2);
    return version == 1 ? 44 : version == 2 ? 64 : 28;
}

bool Mp4Children(const NodeHeader* parent, const NodeHeader& node, const uint8_t* body, size_t size,
                 ChildLayout* layout) {
    layout->codec = &kBoxCodec;
    layout->skipCount = 1;
    if (parent != nullptr && TypeIs(*parent, "stsd")) {
        // Every entry of a sample description; a sound entry's boxes follow
        // its fields ('alac' inside 'alac', 'esds' or 'wave' inside 'mp4a').
        layout->skips[0] = SoundEntryFields(body, size);
        layout->skips[1] = 28;
        layout->skipCount = 2;
        return true;
    }
    if (TypeIn(node, kMp4Plain, sizeof kMp4Plain / sizeof kMp4Plain[0])) {
        layout->skips[0] = 0;
        return true;
    }
    if (TypeIn(node, kMp4Counted, sizeof kMp4Counted / sizeof kMp4Counted[0])) {
        layout->skips[0] = 8;
        return true;
    }
    if (TypeIs(node, "meta")) {
        // A full box in MP4, a plain one in QuickTime.
        layout->skips[0] = 4;
        layout->skips[1] = 0;
        layout->skipCount = 2;
        return true;
    }
    return false;
}

bool IsMp4(const uint8_t* file, size_t size) {
    NodeHeader h{};
    return ReadBox(file, size, &h);
}

const uint8_t kMp4Types[][4] = {
    {'f', 't', 'y', 'p'}, {'m', 'o', 'o', 'v'}, {'m', 'd', 'a', 't'}, {'t', 'r', 'a', 'k'},
    {'m', 'd', 'i', 'a'}, {'m', 'i', 'n', 'f'}, {'s', 't', 'b', 'l'}, {'s', 't', 's', 'd'},
    {'s', 't', 't', 's'}, {'s', 't', 's', 'c'}, {'s', 't', 's', 'z'}, {'s', 't', 'c', 'o'},
    {'c', 'o', '6', '4'}, {'a', 'l', 'a', 'c'}, {'f', 'r', 'm', 'a'}, {'w', 'a', 'v', 'e'},
    {'c', 'h', 'a', 'n'}, {'m', 'v', 'h', 'd'}, {'t', 'k', 'h', 'd'}, {'m', 'd', 'h', 'd'},
    {'h', 'd', 'l', 'r'}, {'s', 'm', 'h', 'd'}, {'d', 'i', 'n', 'f'}, {'e', 'd', 't', 's'},
    {'e', 'l', 's', 't'}, {'u', 'd', 't', 'a'}, {'f', 'r', 'e', 'e'}, {'m', 'v', 'e', 'x'},
    {'t', 'r', 'e', 'x'}, {'m', 'e', 'h', 'd'}, {'m', 'o', 'o', 'f'}, {'m', 'f', 'h', 'd'},
    {'t', 'r', 'a', 'f'}, {'t', 'f', 'h', 'd'}, {'t', 'f', 'd', 't'}, {'t', 'r', 'u', 'n'},
    {'m', 'f', 'r', 'a'}, {'s', 'i', 'd', 'x'}, {'m', 'p', '4', 'a'}, {'e', 's', 'd', 's'},
    {'m', 'e', 't', 'a'}, {'s', 'k', 'i', 'p'}, {'w', 'i', 'd', 'e'}, {'s', 't', 's', 's'},
    {'s', 'g', 'p', 'd'},
};
const uint8_t kMp4TypeBytes[sizeof kMp4Types / 4] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                     4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

// CAF chunks: a type and a signed 64-bit size; -1 (form 1) runs to the end
// of the file, as a last 'data' chunk may.
bool ReadChunk(const uint8_t* p, size_t size, NodeHeader* h) {
    if (size < 12) return false;
    std::memcpy(h->type, p, 4);
    h->typeBytes = 4;
    h->headerBytes = 12;
    const uint64_t stated = BE(p + 4, 8);
    h->toEnd = stated == ~uint64_t{0};
    h->form = h->toEnd ? 1 : 0;
    if (!h->toEnd && stated > (uint64_t{1} << 62)) return false;
    h->bodyBytes = h->toEnd ? 0 : stated;
    return true;
}

void WriteChunk(const NodeHeader& h, uint64_t body, std::vector<uint8_t>& out) {
    out.insert(out.end(), h.type, h.type + 4);
    PutBE(out, h.form == 1 ? ~uint64_t{0} : body, 8);
}

const NodeCodec kChunkCodec{ReadChunk, WriteChunk, 2};

bool CafChildren(const NodeHeader* parent, const NodeHeader& node, const uint8_t*, size_t,
                 ChildLayout* layout) {
    // The cookie as Apple's tools and ffmpeg wrap it: 'frma' and 'alac'
    // atoms (a bare 24-byte record reads as no atoms and stays bytes).
    if (parent != nullptr || !TypeIs(node, "kuki")) return false;
    layout->codec = &kBoxCodec;
    layout->skips[0] = 0;
    layout->skipCount = 1;
    return true;
}

bool IsCaf(const uint8_t* file, size_t size) { return size >= 4 && std::memcmp(file, "caff", 4) == 0; }

const uint8_t kCafTypes[][4] = {
    {'d', 'e', 's', 'c'}, {'k', 'u', 'k', 'i'}, {'p', 'a', 'k', 't'}, {'d', 'a', 't', 'a'},
    {'c', 'h', 'a', 'n'}, {'i', 'n', 'f', 'o'}, {'f', 'r', 'e', 'e'}, {'u', 'u', 'i', 'd'},
    {'s', 't', 'r', 'g'}, {'f', 'r', 'm', 'a'}, {'a', 'l', 'a', 'c'},
};
const uint8_t kCafTypeBytes[sizeof kCafTypes / 4] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

// EBML elements: an ID of 1 to 4 bytes (its length in its first byte's
// leading zeros, kept as it is), then a size of 1 to 8 bytes in the same
// scheme, all its value bits set for an unknown size (which runs to the end
// of what encloses it here). The form is the size's width - 1, or 8 for an
// unknown size of 8 bytes; a size too large for its width takes the least
// width that holds it.
uint32_t VintWidth(uint8_t first) {
    for (uint32_t w = 1; w <= 8; ++w)
        if (first & (0x80 >> (w - 1))) return w;
    return 0;
}

bool ReadElement(const uint8_t* p, size_t size, NodeHeader* h) {
    if (size < 2) return false;
    const uint32_t idBytes = VintWidth(p[0]);
    if (idBytes == 0 || idBytes > 4 || size < idBytes + 1) return false;
    const uint32_t sizeBytes = VintWidth(p[idBytes]);
    if (sizeBytes == 0 || size < idBytes + sizeBytes) return false;
    uint64_t value = p[idBytes] & (0xFF >> sizeBytes);
    for (uint32_t i = 1; i < sizeBytes; ++i) value = (value << 8) | p[idBytes + i];
    const uint64_t allOnes = (uint64_t{1} << (7 * sizeBytes)) - 1;
    std::memcpy(h->type, p, idBytes);
    h->typeBytes = uint8_t(idBytes);
    h->headerBytes = uint8_t(idBytes + sizeBytes);
    h->toEnd = value == allOnes;
    h->form = h->toEnd ? 8 : uint8_t(sizeBytes - 1);
    h->bodyBytes = h->toEnd ? 0 : value;
    return true;
}

void WriteElement(const NodeHeader& h, uint64_t body, std::vector<uint8_t>& out) {
    out.insert(out.end(), h.type, h.type + h.typeBytes);
    if (h.form == 8) {
        PutBE(out, 0x01FFFFFFFFFFFFFFull, 8);
        return;
    }
    uint32_t width = h.form + 1u;
    while (width < 8 && body >= (uint64_t{1} << (7 * width)) - 1) ++width;
    PutBE(out, body | (uint64_t{1} << (7 * width)), width);
}

const NodeCodec kElementCodec{ReadElement, WriteElement, 9};

// Matroska's master elements (those whose body is elements).
const uint32_t kEbmlMasters[] = {
    0x1A45DFA3,          // EBML header
    0x18538067,          // Segment
    0x114D9B74, 0x4DBB,  // SeekHead, Seek
    0x1549A966,          // Info
    0x1654AE6B, 0xAE,   0xE1,   0xE0,   0xE2,
    0xE3,       0xE4,   0xE9,                  // Tracks, TrackEntry, Audio, Video, operations
    0x6D80,     0x6240, 0x5034, 0x5035,        // content encodings, compression, encryption
    0x1F43B675, 0xA0,   0x75A1, 0xA6,   0x8E,  // Cluster, BlockGroup, additions, slices
    0x1C53BB6B, 0xBB,   0xB7,   0xDB,          // Cues, CuePoint, CueTrackPositions, CueReference
    0x1043A770, 0x45B9, 0xB6,   0x80,          // Chapters, edition, atom, display
    0x1254C367, 0x7373, 0x63C0, 0x67C8,        // Tags, Tag, Targets, SimpleTag
    0x1941A469, 0x61A7,                        // Attachments, AttachedFile
};

bool EbmlChildren(const NodeHeader*, const NodeHeader& node, const uint8_t*, size_t, ChildLayout* layout) {
    const uint32_t id = uint32_t(BE(node.type, node.typeBytes));
    for (uint32_t master : kEbmlMasters) {
        if (master != id) continue;
        layout->codec = &kElementCodec;
        layout->skips[0] = 0;
        layout->skipCount = 1;
        return true;
    }
    return false;
}

bool IsEbml(const uint8_t* file, size_t size) {
    static const uint8_t kMagic[4] = {0x1A, 0x45, 0xDF, 0xA3};
    return size >= 4 && std::memcmp(file, kMagic, 4) == 0;
}

// The masters, and the leaves a reader of audio tracks looks at.
const uint8_t kEbmlTypes[][4] = {
    {0x1A, 0x45, 0xDF, 0xA3},
    {0x18, 0x53, 0x80, 0x67},
    {0x11, 0x4D, 0x9B, 0x74},
    {0x4D, 0xBB},
    {0x15, 0x49, 0xA9, 0x66},
    {0x16, 0x54, 0xAE, 0x6B},
    {0xAE},
    {0xE1},
    {0x6D, 0x80},
    {0x62, 0x40},
    {0x50, 0x34},
    {0x1F, 0x43, 0xB6, 0x75},
    {0xA0},
    {0x1C, 0x53, 0xBB, 0x6B},
    {0xBB},
    {0xB7},
    {0x42, 0x86},
    {0x42, 0x82},
    {0x42, 0x87},
    {0x42, 0x85},
    {0x42, 0xF2},
    {0x42, 0xF3},
    {0x53, 0xAB},
    {0x53, 0xAC},
    {0x2A, 0xD7, 0xB1},
    {0x44, 0x89},
    {0xD7},
    {0x73, 0xC5},
    {0x83},
    {0x86},
    {0x63, 0xA2},
    {0xB5},
    {0x9F},
    {0x62, 0x64},
    {0x23, 0xE3, 0x83},
    {0x56, 0xAA},
    {0x56, 0xBB},
    {0x42, 0x54},
    {0x42, 0x55},
    {0xE7},
    {0xA3},
    {0xA1},
    {0x9B},
    {0xFB},
    {0xB3},
    {0xF7},
    {0xF1},
    {0xEC},
    {0xBF},
    {0xB9},
    {0x9C},
    {0x88},
    {0x55, 0xAA},
};
const uint8_t kEbmlTypeBytes[sizeof kEbmlTypes / 4] = {
    4, 4, 4, 2, 4, 4, 1, 1, 2, 2, 2, 4, 1, 4, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1,
    2, 1, 1, 2, 1, 1, 2, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2,
};

}  // namespace

const TreeFormat kMp4Tree{
    "mp4", IsMp4, 0, &kBoxCodec, Mp4Children, kMp4Types, kMp4TypeBytes, sizeof kMp4Types / 4};
const TreeFormat kCafTree{
    "caf", IsCaf, 8, &kChunkCodec, CafChildren, kCafTypes, kCafTypeBytes, sizeof kCafTypes / 4};
const TreeFormat kEbmlTree{
    "ebml", IsEbml, 0, &kElementCodec, EbmlChildren, kEbmlTypes, kEbmlTypeBytes, sizeof kEbmlTypes / 4};
