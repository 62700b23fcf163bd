#include "StreamHarness.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include "zelk/zelk.h"

namespace {

uint32_t LoadBE32(const std::vector<uint8_t>& bytes, uint64_t at) {
    if (at + 4 > bytes.size()) return 0;
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
           (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

struct BoxSpan {
    uint64_t start;  // first byte of the header
    uint64_t size;
    bool found;
};

BoxSpan FindChild(const std::vector<uint8_t>& bytes, uint64_t from, uint64_t to, const char* type) {
    uint64_t at = from;
    while (at + 8 <= to) {
        uint64_t size = LoadBE32(bytes, at);
        if (size < 8 || at + size > to) break;
        if (std::memcmp(&bytes[at + 4], type, 4) == 0) return {at, size, true};
        at += size;
    }
    return {0, 0, false};
}

BoxSpan FindPath(const std::vector<uint8_t>& bytes, std::initializer_list<const char*> path) {
    BoxSpan span{0, bytes.size(), true};
    bool top = true;
    for (const char* type : path) {
        uint64_t from = top ? 0 : span.start + 8;
        span = FindChild(bytes, from, span.start + span.size, type);
        if (!span.found) return span;
        top = false;
    }
    return span;
}

std::vector<uint32_t> ReadTable(const std::vector<uint8_t>& bytes, uint64_t at, uint32_t count,
                                uint32_t stride, uint32_t field) {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < count && at + uint64_t{i} * stride + 4 <= bytes.size(); ++i)
        values.push_back(LoadBE32(bytes, at + uint64_t{i} * stride + field));
    return values;
}

}  // namespace

bool ReadFileLayout(const std::vector<uint8_t>& file, FileLayout* layout) {
    BoxSpan moov = FindPath(file, {"moov"});
    BoxSpan mdat = FindPath(file, {"mdat"});
    BoxSpan stbl = FindPath(file, {"moov", "trak", "mdia", "minf", "stbl"});
    if (!moov.found || !mdat.found || !stbl.found) return false;
    layout->moovFirst = moov.start < mdat.start;
    layout->moovEnd = moov.start + moov.size;
    uint64_t from = stbl.start + 8, to = stbl.start + stbl.size;
    BoxSpan stsd = FindChild(file, from, to, "stsd");
    BoxSpan stts = FindChild(file, from, to, "stts");
    BoxSpan stsc = FindChild(file, from, to, "stsc");
    BoxSpan stsz = FindChild(file, from, to, "stsz");
    BoxSpan stco = FindChild(file, from, to, "stco");
    if (!stsd.found || !stts.found || !stsc.found || !stsz.found || !stco.found) return false;
    // The codec record follows the 36-byte entry head, behind an optional
    // 12-byte 'alac' header.
    uint64_t record = stsd.start + 16 + 36;
    if (record + 8 <= file.size() && std::memcmp(&file[record + 4], "alac", 4) == 0) record += 12;
    layout->configOffset = record;
    layout->stsdAt = stsd.start;
    layout->sttsAt = stts.start;
    layout->stscAt = stsc.start;
    layout->stszAt = stsz.start;
    layout->stcoAt = stco.start;
    layout->samplesPerFrame = LoadBE32(file, record);

    uint32_t packetCount = LoadBE32(file, stsz.start + 16);
    std::vector<uint32_t> sizes = ReadTable(file, stsz.start + 20, packetCount, 4, 0);
    uint32_t runs = LoadBE32(file, stts.start + 12);
    std::vector<uint32_t> runCounts = ReadTable(file, stts.start + 16, runs, 8, 0);
    std::vector<uint32_t> runDurations = ReadTable(file, stts.start + 16, runs, 8, 4);
    uint32_t chunkRuns = LoadBE32(file, stsc.start + 12);
    std::vector<uint32_t> firstChunks = ReadTable(file, stsc.start + 16, chunkRuns, 12, 0);
    std::vector<uint32_t> perChunk = ReadTable(file, stsc.start + 16, chunkRuns, 12, 4);
    uint32_t chunks = LoadBE32(file, stco.start + 12);
    std::vector<uint32_t> offsets = ReadTable(file, stco.start + 16, chunks, 4, 0);
    if (sizes.size() != packetCount || offsets.size() != chunks || firstChunks.empty()) return false;

    layout->packets.clear();
    size_t run = 0, runUsed = 0, packet = 0;
    for (uint32_t chunk = 1; chunk <= chunks && packet < packetCount; ++chunk) {
        size_t pair = 0;
        while (pair + 1 < firstChunks.size() && firstChunks[pair + 1] <= chunk) ++pair;
        uint64_t offset = offsets[chunk - 1];
        for (uint32_t i = 0; i < perChunk[pair] && packet < packetCount; ++i, ++packet) {
            while (run < runCounts.size() && runUsed == runCounts[run]) ++run, runUsed = 0;
            if (run == runCounts.size()) return false;
            ++runUsed;
            layout->packets.push_back({offset, sizes[packet], runDurations[run]});
            offset += sizes[packet];
        }
    }
    return layout->packets.size() == packetCount;
}

const HostServices& Host() {
    return *static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
}

StreamCreateFn PluginStreamCreate() {
    static StreamCreateFn create = [] {
        uint32_t plugin = ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH);
        void* library = ZELK_PluginHandle(plugin);
        auto entry = reinterpret_cast<uintptr_t (*)(uint32_t)>(
            library ? dlsym(library, "ZELKplugin") : nullptr);
        return entry ? reinterpret_cast<StreamCreateFn>(entry(1)) : nullptr;
    }();
    return create;
}

namespace {

int FindCodeRange(dl_phdr_info* info, size_t, void* data) {
    auto* range = static_cast<CodeRange*>(data);
    Dl_info owner{};
    if (dladdr(reinterpret_cast<void*>(PluginStreamCreate()), &owner) == 0) return 1;
    if (reinterpret_cast<uintptr_t>(owner.dli_fbase) != info->dlpi_addr) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
        range->begin = info->dlpi_addr + segment.p_vaddr;
        range->end = range->begin + segment.p_memsz;
        return 1;
    }
    return 0;
}

}  // namespace

CodeRange PluginCodeRange() {
    CodeRange range{0, 0};
    if (PluginStreamCreate() != nullptr) dl_iterate_phdr(FindCodeRange, &range);
    return range;
}

PlayResult PlayStream(StreamHandle stream, uint32_t requestBytes, uint32_t maxCalls) {
    PlayResult result;
    std::vector<uint8_t> buffer(requestBytes);
    while (result.calls < maxCalls) {
        uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), requestBytes);
        ++result.calls;
        uint32_t written = answer & ~kStreamProcEnded;
        if (written > requestBytes) written = requestBytes;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + written);
        if (answer & kStreamProcEnded) {
            result.ended = true;
            break;
        }
        if (written == 0) result.idleCall = true;
    }
    return result;
}

PlayResult PlayArriving(StreamHandle stream, HostFile file, uint32_t requestBytes, uint64_t step,
                        uint32_t maxCalls) {
    PlayResult result;
    std::vector<uint8_t> buffer(requestBytes);
    while (result.calls < maxCalls) {
        uint32_t answer = ZELK_ChannelGetData(stream, buffer.data(), requestBytes);
        ++result.calls;
        uint32_t written = answer & ~kStreamProcEnded;
        if (written > requestBytes) written = requestBytes;
        result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + written);
        if (answer & kStreamProcEnded) {
            result.ended = true;
            break;
        }
        if (written == 0) ZELKTEST_Arrive(file, step);
    }
    return result;
}
