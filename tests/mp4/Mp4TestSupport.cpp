/*
 * Opens a byte vector as a host file that behaves like the chosen Source, and finds box types in
 * such bytes.
 */
#include "mp4/Mp4TestSupport.h"

#include <algorithm>
#include <cstring>

#include "support/UnsizedSource.h"


HostFile OpenSource(const std::vector<uint8_t>& bytes, Source source) {
    switch (source) {
        case Source::kLocal: return ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        case Source::kArrivingAll: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), bytes.size(), 0);
        case Source::kArrivingTrickle: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 40, 64);
        case Source::kUnsized: return OpenUnsizedSource(bytes);
    }
    return 0;
}

uint64_t MarkerOffset(const std::vector<uint8_t>& bytes, const char* marker) {
    auto at = std::search(bytes.begin(), bytes.end(), marker, marker + std::strlen(marker));
    // EXPECT_NE does not end the function, so a missing marker still returns bytes.size(), which
    // is no valid index.
    EXPECT_NE(at, bytes.end()) << "marker " << marker << " missing";
    return uint64_t(at - bytes.begin());
}
