#include "mp4/Mp4TestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/PluginGlobals.h"

void HostTest::SetUp() {
    hostServices = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    ASSERT_NE(hostServices, nullptr);
    ZELKTEST_Reset();
}

void HostTest::TearDown() {
    ZELKTEST_Reset();
}

std::string CaseName(const std::string& description) {
    std::string name;
    for (char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

HostFile OpenSource(const std::vector<uint8_t>& bytes, Source source) {
    switch (source) {
        case Source::kLocal: return ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
        case Source::kArrivingAll: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), bytes.size(), 0);
        case Source::kArrivingTrickle: return ZELKTEST_OpenArriving(bytes.data(), bytes.size(), 40, 64);
    }
    return 0;
}

uint64_t MarkerOffset(const std::vector<uint8_t>& bytes, const char* marker) {
    auto at = std::search(bytes.begin(), bytes.end(), marker, marker + std::strlen(marker));
    EXPECT_NE(at, bytes.end()) << "marker " << marker << " missing";
    return uint64_t(at - bytes.begin());
}
