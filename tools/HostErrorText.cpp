/*
 * Maps numeric host error codes to short phrases and appends the number, so a message can be
 * traced back to its code even where the phrase is general.
 */
#include "HostErrorText.h"

namespace {

const char* HostErrorWords(uint32_t code) {
    switch (code) {
        case 0: return "no error";
        case 1: return "background reading cannot start";
        case 2: return "cannot open the file";
        case 5: return "invalid handle";
        case 7: return "the position cannot be reached";
        case 19: return "no such attribute";
        case 20: return "invalid argument";
        case 37: return "operation not available";
        case 41: return "not an MP4, CAF or Matroska file with a usable ALAC track";
        case 43: return "the plug-in did not start (a 2.4 host is required)";
        case 47:
            return "a still-arriving file has its media data before its track description or packet table";
        // A code without its own case still gets a phrase, never null, so the caller can build a
        // string from it: 8 reads "host error (host error 8)".
        default: return "host error";
    }
}

}  // namespace

std::string DescribeHostError(uint32_t code) {
    return std::string(HostErrorWords(code)) + " (host error " + std::to_string(code) + ")";
}
