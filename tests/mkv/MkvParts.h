// A Matroska fixture taken apart by a reading of its own, independent of
// the plug-in's: the ALAC track's codec configuration and every frame of
// its blocks, so that tests can put them together again in other layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mkv/ElementBuilder.h"

struct MkvParts {
    std::vector<uint8_t> config;               // CodecPrivate
    std::vector<std::vector<uint8_t>> frames;  // in order

    std::vector<std::vector<uint8_t>> Frames(size_t first, size_t last) const {
        return {frames.begin() + long(first),
                frames.begin() + long(last < frames.size() ? last : frames.size())};
    }
};

// Empty string on success, else what did not fit. Reads files of known
// sizes whose blocks are SimpleBlocks of one frame, as ffmpeg writes them.
inline std::string ReadMkvParts(const std::vector<uint8_t>& file, MkvParts& parts) {
    struct Head {
        uint32_t id = 0;
        uint64_t size = 0;
        size_t data = 0;
    };
    auto head = [&](size_t at, Head& h) {
        if (at >= file.size()) return false;
        int idLength = 1;
        while (idLength <= 4 && (file[at] & (0x80 >> (idLength - 1))) == 0) ++idLength;
        if (idLength > 4 || at + idLength >= file.size()) return false;
        h.id = 0;
        for (int i = 0; i < idLength; ++i) h.id = (h.id << 8) | file[at + i];
        at += idLength;
        int sizeLength = 1;
        while (sizeLength <= 8 && (file[at] & (0x80 >> (sizeLength - 1))) == 0) ++sizeLength;
        if (sizeLength > 8 || at + sizeLength > file.size()) return false;
        h.size = file[at] & (0xFF >> sizeLength);
        for (int i = 1; i < sizeLength; ++i) h.size = (h.size << 8) | file[at + i];
        h.data = at + sizeLength;
        return h.size <= file.size() - h.data;
    };
    using namespace elements;
    Head h;
    if (!head(0, h) || h.id != kEbml) return "no EBML header";
    if (!head(h.data + h.size, h) || h.id != kSegment) return "no Segment";
    const size_t segmentEnd = h.data + h.size;
    for (size_t at = h.data; at < segmentEnd;) {
        Head top;
        if (!head(at, top)) return "element beyond the file";
        if (top.id == kTracks) {
            // ffmpeg puts a CRC-32 element first.
            Head entry;
            size_t e = top.data;
            while (head(e, entry) && entry.id != kTrackEntry) e = entry.data + entry.size;
            if (entry.id != kTrackEntry) return "no track entry";
            for (size_t p = entry.data; p < entry.data + entry.size;) {
                Head field;
                if (!head(p, field)) return "bad track entry";
                if (field.id == kCodecPrivate)
                    parts.config.assign(file.begin() + long(field.data),
                                        file.begin() + long(field.data + field.size));
                p = field.data + field.size;
            }
        } else if (top.id == kCluster) {
            for (size_t p = top.data; p < top.data + top.size;) {
                Head child;
                if (!head(p, child)) return "bad cluster";
                if (child.id == kSimpleBlock) {
                    if (file[child.data] != 0x81 || (file[child.data + 3] & 0x06) != 0) return "laced block";
                    parts.frames.emplace_back(file.begin() + long(child.data + 4),
                                              file.begin() + long(child.data + child.size));
                }
                p = child.data + child.size;
            }
        }
        at = top.data + top.size;
    }
    if (parts.config.empty() || parts.frames.empty()) return "no configuration or frames";
    return "";
}
