#include "support/StreamReading.h"

#include <algorithm>

#include "host/HostInterface.h"

namespace {

constexpr uint32_t kEnded = 0x80000000u;
constexpr uint32_t kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kIdleLimit = 8;

}  // namespace

ReadOutcome ReadToEndInPattern(StreamHandle stream, const std::vector<uint32_t>& pattern,
                               HostFile arrivingFile, uint64_t step) {
    ReadOutcome outcome;
    // One buffer per request size, each exactly the request and its guard,
    // so a write past the guard is still outside the allocation (the
    // sanitizer builds catch it). Only the guard is laid again before each
    // call: refilling whole buffers on every call made small arrival steps
    // (a million calls on a 1 MB file) cost minutes under qemu.
    std::vector<std::vector<uint8_t>> buffers(pattern.size());
    uint32_t idle = 0;
    for (size_t call = 0;; ++call) {
        const uint32_t request = pattern[call % pattern.size()];
        std::vector<uint8_t>& buffer = buffers[call % pattern.size()];
        if (buffer.empty()) buffer.resize(size_t(request) + kGuard);
        std::fill(buffer.begin() + request, buffer.end(), kGuardByte);
        const uint32_t result = ZELK_ChannelGetData(stream, buffer.data(), request);
        const uint32_t got = result & ~kEnded;
        if (got > request) {
            outcome.overran = true;
            return outcome;
        }
        for (uint32_t i = request; i < request + kGuard; ++i) {
            if (buffer[i] != kGuardByte) outcome.overran = true;
        }
        outcome.bytes.insert(outcome.bytes.end(), buffer.begin(), buffer.begin() + got);
        if ((result & kEnded) != 0) {
            outcome.ended = true;
            return outcome;
        }
        if (got == request) continue;
        ++outcome.waits;
        if (arrivingFile != 0) ZELKTEST_Arrive(arrivingFile, step);
        idle = got == 0 ? idle + 1 : 0;
        // Arrivals may need many calls when steps are small; a stream that
        // cannot be fed stops after a few empty calls.
        if (idle >= (arrivingFile != 0 ? 1u << 20 : kIdleLimit)) return outcome;
    }
}

ReadOutcome ReadToEnd(StreamHandle stream, uint32_t request, HostFile arrivingFile, uint64_t step) {
    return ReadToEndInPattern(stream, {request}, arrivingFile, step);
}

std::vector<uint8_t> ReadBytes(StreamHandle stream, uint64_t bytes) {
    std::vector<uint8_t> out(bytes);
    uint64_t done = 0;
    while (done < bytes) {
        const uint32_t result = ZELK_ChannelGetData(stream, out.data() + done, uint32_t(bytes - done));
        done += result & ~kEnded;
        if ((result & kEnded) != 0 || (result & ~kEnded) == 0) break;
    }
    out.resize(done);
    return out;
}

HostFile AttachedFile(StreamHandle stream) { return ZELKTEST_StreamFile(stream); }

PlayResult PlayStream(StreamHandle stream, uint32_t requestBytes, uint32_t maxCalls, HostFile arrivingFile,
                      uint64_t step) {
    PlayResult result;
    std::vector<uint8_t> buffer(requestBytes);
    while (result.calls < maxCalls) {
        const uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), requestBytes);
        ++result.calls;
        uint32_t written = answer & ~kStreamProcEnded;
        if (written > requestBytes) written = requestBytes;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + written);
        if (answer & kStreamProcEnded) {
            result.ended = true;
            break;
        }
        if (written != 0) continue;
        result.idleCall = true;
        if (arrivingFile != 0) ZELKTEST_Arrive(arrivingFile, step);
    }
    return result;
}
