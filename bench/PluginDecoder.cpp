/*
 * Drives the plug-in through the host's stream calls, either to time it or to collect its output.
 * LoadPlugin must succeed before a stream is opened. The decoding functions then open a stream on
 * the caller's bytes, drain it with PullAll and free it; they differ in what their callback does
 * with each request, counting the bytes or keeping them.
 */
#include "PluginDecoder.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "zelk/zelk.h"

namespace {

// Passes a pointer to the bytes, so the callers keep the vector alive until they have freed the
// stream. Gives 0 on failure, after printing the host's error code.
StreamHandle OpenStream(const std::vector<uint8_t>& file) {
    StreamHandle stream = ZELK_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    if (stream == 0) std::fprintf(stderr, "no stream: host error %u\n", ZELK_ErrorGetCode());
    return stream;
}

// Pulls requests until the stream ends; onData sees every filled request.
// A request that brings nothing without the end flag would repeat forever
// on a local file, so it ends the pull too.
template <typename OnData>
void PullAll(StreamHandle stream, uint8_t* buffer, OnData&& onData) {
    for (;;) {
        uint32_t result = ZELK_ChannelGetData(stream, buffer, kPullBytes);
        uint32_t bytes = result & ~kStreamProcEnded;
        // Comes before the end test because the request that carries the end flag can still bring
        // the last bytes.
        onData(buffer, bytes);
        if ((result & kStreamProcEnded) != 0 || bytes == 0) return;
    }
}

}  // namespace

bool LoadPlugin(const std::string& pluginPath) {
    if (ZELK_PluginLoad(pluginPath.c_str()) == 0) {
        std::fprintf(stderr, "cannot load %s: host error %u: %s\n", pluginPath.c_str(), ZELK_ErrorGetCode(),
                     ZELKTEST_PluginLoadFailure());
        return false;
    }
    return true;
}

double PluginTimeDecode(const std::vector<uint8_t>& file, uint64_t* bytesDelivered) {
    StreamHandle stream = OpenStream(file);
    if (stream == 0) return -1;
    std::vector<uint8_t> buffer(kPullBytes);
    uint64_t total = 0;
    // The stream and the buffer are ready before the clock starts, and the stream is freed after
    // it stops. The callback adds just a counter update to each request.
    auto start = std::chrono::steady_clock::now();
    PullAll(stream, buffer.data(), [&](const uint8_t*, uint32_t bytes) { total += bytes; });
    auto stop = std::chrono::steady_clock::now();
    ZELK_StreamFree(stream);
    *bytesDelivered = total;
    return std::chrono::duration<double>(stop - start).count();
}

bool PluginOpenOnly(const std::vector<uint8_t>& file) {
    StreamHandle stream = OpenStream(file);
    if (stream == 0) return false;
    std::vector<uint8_t> buffer(kPullBytes);  // as PluginTimeDecode obtains it
    ZELK_StreamFree(stream);
    return true;
}

bool PluginDecodePcm16(const std::vector<uint8_t>& file, std::vector<int16_t>& pcm) {
    StreamHandle stream = OpenStream(file);
    if (stream == 0) return false;
    std::vector<uint8_t> buffer(kPullBytes);
    std::vector<uint8_t> bytes;
    PullAll(stream, buffer.data(),
            [&](const uint8_t* data, uint32_t count) { bytes.insert(bytes.end(), data, data + count); });
    ZELK_StreamFree(stream);
    // Whole samples alone are kept: 5 bytes would give 2 samples. Requests are gathered as bytes
    // first, so a sample split between two of them is still joined correctly.
    pcm.resize(bytes.size() / sizeof(int16_t));
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * sizeof(int16_t));
    return true;
}

// Reads in 64 KiB pieces until fread gives 0: 150,000 bytes come as 65,536, 65,536 and 18,928. An
// empty file succeeds with an empty vector. If the file cannot be opened, bytes keeps its old
// content.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    // fread gives 0 both at the end and on an error; ferror tells them apart.
    bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}
