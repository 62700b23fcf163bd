/*
 * Compares interleaved samples with per-channel ones and describes the first difference as text.
 * ComparePcm checks the total length before it indexes anything, taking all of their channels to
 * be as long as the first. It finishes one output channel before the next, so the frame it reports
 * is the first in the lowest differing channel, not necessarily the earliest in time.
 */
#include "PcmCompare.h"

#include <cstdio>

uint32_t TheirChannelAt(uint32_t, uint32_t position) { return position; }

std::string ComparePcm(const std::vector<int16_t>& ours, const std::vector<std::vector<int16_t>>& theirs) {
    char text[160];
    const size_t channels = theirs.size();
    if (channels == 0) return "libavcodec decoded no channels";
    const size_t frames = theirs[0].size();
    if (ours.size() != frames * channels) {
        std::snprintf(text, sizeof text, "length differs: ours %zu samples, libavcodec %zu", ours.size(),
                      frames * channels);
        return text;
    }
    for (size_t k = 0; k < channels; ++k) {
        const std::vector<int16_t>& their = theirs[TheirChannelAt(channels, k)];
        for (size_t i = 0; i < frames; ++i) {
            if (ours[i * channels + k] != their[i]) {
                std::snprintf(text, sizeof text,
                              "output channel %zu differs first at sample frame %zu: ours %d, "
                              "libavcodec %d",
                              k, i, ours[i * channels + k], their[i]);
                return text;
            }
        }
    }
    return "";
}
