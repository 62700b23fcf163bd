/*
 * Pulls PCM from a stream in large blocks and passes each to a sink until the stream reports its
 * end. A block that comes back short makes the loop reveal one more step of a still-arriving
 * source before it asks again. Repeated empty calls that reveal nothing end the loop with an
 * error, and a throttled progress line is erased on the way out.
 */
#include "DecodeLoop.h"

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/HostInterface.h"

namespace {

// Large requests let whole frames go straight into the buffer.
constexpr uint32_t kRequestSampleFrames = 65536;
// Calls in a row that deliver nothing and reveal nothing before giving up.
constexpr uint32_t kIdleLimit = 4;
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

struct Progress {
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last = start;
};

void ShowProgress(Progress& progress, uint64_t done, uint64_t total) {
    if (!progress.enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // Nothing shows in the first second, so short decodes stay silent; after that at most one
    // update appears per interval.
    if (now - progress.start < std::chrono::seconds(1) || now - progress.last < kProgressInterval) return;
    progress.last = now;
    progress.shown = true;
    // Zero and all ones both count as an unknown length, which leaves only a byte count to show.
    if (total != 0 && total != ~uint64_t{0}) {
        std::fprintf(stderr, "\ralacdec: %5.1f%% decoded", 100.0 * double(done) / double(total));
    } else {
        std::fprintf(stderr, "\ralacdec: %llu bytes decoded", static_cast<unsigned long long>(done));
    }
}

void EndProgress(const Progress& progress) {
    if (progress.shown) std::fputs("\r\033[K", stderr);
}

uint64_t ReceivedEnd(HostFile file) {
    const auto* services = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    return services->HostFilePosition(file, kPosReceivedEnd);
}

}  // namespace

bool RevealMore(const StreamSource& source) {
    if (source.arrivingFile == 0) return false;
    // Progress is judged by whether the received end moves across the arrival step.
    const uint64_t before = ReceivedEnd(source.arrivingFile);
    ZELKTEST_Arrive(source.arrivingFile, source.arriveStep);
    return ReceivedEnd(source.arrivingFile) != before;
}

bool DecodeToEnd(StreamHandle stream, const StreamFacts& facts, StreamSource* source, const PcmSink& sink,
                 std::string* error) {
    const uint32_t request = kRequestSampleFrames * BytesPerSampleFrame(facts);
    std::vector<uint8_t> buffer(request);
    Progress progress{isatty(STDERR_FILENO) != 0};
    uint64_t done = 0;
    uint32_t idle = 0;
    for (;;) {
        const uint32_t result = ZELK_ChannelGetData(stream, buffer.data(), request);
        // The end flag shares the word with the byte count, so it is masked off first.
        const uint32_t bytes = result & ~kStreamProcEnded;
        if (bytes != 0 && !sink.write(sink.context, buffer.data(), bytes)) {
            // Saved now because the terminal output in EndProgress may change errno.
            const int cause = errno;  // of the failed write
            EndProgress(progress);
            *error = std::string("cannot write the output: ") + std::strerror(cause);
            return false;
        }
        done += bytes;
        ShowProgress(progress, done, facts.lengthBytes);
        // Tested only after the write, since the last bytes can come together with the flag.
        if ((result & kStreamProcEnded) != 0) break;
        if (bytes == request) continue;
        const bool revealed = RevealMore(*source);
        // Starting from zero, four empty calls in succession that reveal nothing count 1, 2, 3, 4,
        // and the fourth gives up.
        idle = (bytes != 0 || revealed) ? 0 : idle + 1;
        if (idle >= kIdleLimit) {
            EndProgress(progress);
            *error = "the stream stopped delivering before its end";
            return false;
        }
    }
    EndProgress(progress);
    return true;
}
