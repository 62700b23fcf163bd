/*
 * Replaces characters gtest refuses: "caf-ffmpeg16-5.0" becomes "caf_ffmpeg16_5_0".
 */
#include "support/TestNames.h"

#include <cctype>

std::string CaseName(const std::string& description) {
    std::string name;
    for (char c : description) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}
