/*
 * Finds where two byte strings part for a failure message, and cuts out ranges without running
 * past the end.
 */
#include "support/ByteCompare.h"

testing::AssertionResult SameBytes(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    const size_t common = actual.size() < expected.size() ? actual.size() : expected.size();
    size_t i = 0;
    while (i < common && actual[i] == expected[i]) ++i;
    // A string that is a prefix of the other also gets here with i == common, so the sizes decide:
    // 2 bytes against the same 2 plus one more differ at byte 2.
    if (i == common && actual.size() == expected.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << i;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t first, size_t last) {
    if (last > bytes.size()) last = bytes.size();
    // Comes after last is clamped: [5, 9) of 4 bytes becomes [4, 4), which is empty.
    if (first > last) first = last;
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(first), bytes.begin() + std::ptrdiff_t(last));
}
