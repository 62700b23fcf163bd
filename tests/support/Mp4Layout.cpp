#include "support/Mp4Layout.h"

#include <string>

bool MoovBeforeMdat(const std::vector<uint8_t>& file) {
    uint64_t at = 0;
    while (at + 8 <= file.size()) {
        uint64_t size = (uint64_t(file[at]) << 24) | (uint64_t(file[at + 1]) << 16) |
                        (uint64_t(file[at + 2]) << 8) | file[at + 3];
        const std::string type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (type == "moov") return true;
        if (type == "mdat") return false;
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | file[at + i];
        }
        if (size < 8) return false;
        at += size;
    }
    return false;
}
