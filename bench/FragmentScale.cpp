// Ten hours of audio as 36,000 one-second movie fragments against the same
// packets as a plain file, as CAF files (the packet table before the
// audio, as libsndfile writes it, and after it, as ffmpeg does) and as
// Matroska files (one frame a SimpleBlock as ffmpeg writes them, eight
// frames a block with EBML lacing as mkvmerge does): the time to
// open and the host reads and calls of every kind it makes, the time to seek
// near the end and play on from there, and to play everything, and the
// packet index's bytes per packet.
//
// usage: zelkalac_fragments [--write DIR]
// --write also saves the files as DIR/ten-hours-plain.m4a,
// DIR/ten-hours-fragmented.m4a, DIR/ten-hours.caf and DIR/ten-hours.mka, for timing other
// programs on them. The packets are real encoder output (a fixture's first packet,
// repeated), so both files decode the same frames and differ only in how
// the container lists them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/PluginGlobals.h"
#include "index/ContainerTrack.h"
#include "stream/ContainerChoice.h"
#include "zelk/zelk.h"

namespace {

// 36,000 fragments of 11 packets make 396,000 packets, or 1,622,016,000 sample frames. At 44.1 kHz
// that is about 36,780 seconds, a little over ten hours.
constexpr uint32_t kFragments = 36000;
constexpr uint32_t kPacketsPerFragment = 11;  // 11 x 4096 frames: about a second at 44.1 kHz
// Written as a constant into all three container formats, so ReadSource accepts a fixture only
// when its first packet has exactly this duration.
constexpr uint32_t kFramesPerPacket = 4096;

using Bytes = std::vector<uint8_t>;

// Big-endian, as MP4 and CAF store integers: 44100 (0xAC44) becomes 00 00 AC 44.
void Put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void Put64(Bytes& out, uint64_t v) {
    Put32(out, uint32_t(v >> 32));
    Put32(out, uint32_t(v));
}
// Appends exactly four characters and no terminator, so a shorter name needs its trailing space,
// as in "M4A ".
void PutTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Writes a box around what fill appends.
template <typename Fill>
void PutBox(Bytes& out, const char* type, Fill fill) {
    // Kept as an index, not a pointer, because fill grows the vector and may move its storage. The
    // size is written as 0 first and patched once fill has returned, so nested boxes are complete
    // before the outer one is measured. It includes the 8 header bytes and has 32 bits, which is
    // why PlainFile writes its large 'mdat' header by hand.
    const size_t start = out.size();
    Put32(out, 0);
    PutTag(out, type);
    fill();
    const uint32_t size = uint32_t(out.size() - start);
    for (int i = 0; i < 4; ++i) out[start + i] = uint8_t(size >> (24 - 8 * i));
}
void PutZeros(Bytes& out, size_t n) { out.insert(out.end(), n, 0); }

// Both members are copies, so they outlive the fixture's bytes and the track they were taken from.
struct Source {
    Bytes packet;
    Bytes config;  // the sample entry's configuration bytes
};

// Finds the first packet with the project's own container reader over an in-memory copy of the
// fixture. Gives false when the file cannot be opened, has no readable track, or starts with a
// packet that is not 4096 frames long.
bool ReadSource(const std::string& path, Source* source) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    Bytes bytes;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(f);
    HostFile file = ZELKTEST_OpenMemory(bytes.data(), bytes.size(), 0);
    ContainerTrack track;
    if (OpenContainerTrack(file, &track) != kHostOk) return false;
    uint32_t duration = 0, size = 0;
    const bool ok = GetPacketInfo(track.index, 0, &duration, &size) && duration == kFramesPerPacket;
    const uint64_t offset = GetPacketOffset(track.index, 0);
    if (ok) {
        // The packet's offset counts from the start of the file, so it indexes the in-memory copy
        // directly. Packet and configuration are both copied before the track is released.
        source->packet.assign(bytes.begin() + std::ptrdiff_t(offset),
                              bytes.begin() + std::ptrdiff_t(offset + size));
        source->config.assign(track.configBytes, track.configBytes + track.configSize);
    }
    ReleaseContainerTrack(track);
    hostServices->HostCloseFile(file);
    return ok;
}

// ftyp, then moov → trak (track 1) → mdia → minf → stbl with the given
// tables, and mvex when fragmented.
template <typename Tables>
void PutMoov(Bytes& out, const Source& source, bool fragmented, Tables tables) {
    PutBox(out, "ftyp", [&] {
        PutTag(out, "M4A ");
        Put32(out, 0);
        PutTag(out, "isom");
    });
    PutBox(out, "moov", [&] {
        // Version 0 layout: flags, two times, then 44100 ticks per second. The 84 zeros cover the
        // duration and the remaining fields, so the header itself states no length.
        PutBox(out, "mvhd", [&] {
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, 44100);
            PutZeros(out, 84);
        });
        PutBox(out, "trak", [&] {
            // Flags 3 mark the track as enabled and used in the movie. Its ID, 1, must match the
            // one in 'trex' and in each fragment's 'tfhd'.
            PutBox(out, "tkhd", [&] {
                Put32(out, 3);
                Put32(out, 0);
                Put32(out, 0);
                Put32(out, 1);
                PutZeros(out, 68);
            });
            PutBox(out, "mdia", [&] {
                // With 44100 ticks per second one tick is one sample frame, so the packet
                // durations in the tables can be given as 4096.
                PutBox(out, "mdhd", [&] {
                    Put32(out, 0);
                    Put32(out, 0);
                    Put32(out, 0);
                    Put32(out, 44100);
                    PutZeros(out, 8);
                });
                PutBox(out, "hdlr", [&] {
                    PutZeros(out, 8);
                    PutTag(out, "soun");
                    PutZeros(out, 13);
                });
                PutBox(out, "minf", [&] {
                    PutBox(out, "stbl", [&] {
                        PutBox(out, "stsd", [&] {
                            Put32(out, 0);
                            Put32(out, 1);
                            // Fixed part of an audio sample entry: data reference 1, two channels,
                            // 16 bits, and the rate as 16.16 fixed point. The u suffix matters,
                            // because 44100 << 16 is 2,890,137,600, more than a signed 32-bit int
                            // holds.
                            PutBox(out, "alac", [&] {
                                PutZeros(out, 6);
                                out.push_back(0), out.push_back(1);
                                PutZeros(out, 8);
                                out.push_back(0), out.push_back(2), out.push_back(0), out.push_back(16);
                                PutZeros(out, 4);
                                Put32(out, 44100u << 16);
                                // The same configuration bytes go unchanged into the CAF 'kuki'
                                // chunk and the Matroska track entry.
                                out.insert(out.end(), source.config.begin(), source.config.end());
                            });
                        });
                        // Runs inside 'stbl', so the caller's boxes land there. Positions the
                        // caller notes stay valid afterwards, because enclosing boxes only
                        // overwrite their size fields and insert nothing.
                        tables();
                    });
                });
            });
        });
        // Declares that fragments follow and gives track 1's defaults: sample description 1, 4096
        // frames a packet, size and flags 0. The fragments' own 'tfhd' and 'trun' then supply the
        // sizes.
        if (fragmented) {
            PutBox(out, "mvex", [&] {
                PutBox(out, "trex", [&] {
                    Put32(out, 0);
                    Put32(out, 1);
                    Put32(out, 1);
                    Put32(out, kFramesPerPacket);
                    Put32(out, 0);
                    Put32(out, 0);
                });
            });
        }
    });
}

// The index comes before the audio, with one chunk for each fragment's worth of 11 packets, so
// both MP4 variants group the packets alike.
Bytes PlainFile(const Source& s) {
    const uint32_t packets = kFragments * kPacketsPerFragment;
    Bytes out;
    size_t stcoAt = 0;
    PutMoov(out, s, false, [&] {
        PutBox(out, "stts", [&] {
            Put32(out, 0);
            Put32(out, 1);
            Put32(out, packets);
            Put32(out, kFramesPerPacket);
        });
        // A single entry starting at chunk 1 holds for all later chunks too: 11 packets each,
        // sample description 1.
        PutBox(out, "stsc", [&] {
            Put32(out, 0);
            Put32(out, 1);
            Put32(out, 1);
            Put32(out, kPacketsPerFragment);
            Put32(out, 1);
        });
        // The first 0 after the flags says there is no common size, so one entry per packet
        // follows although all are equal. That gives the reader 396,000 entries, 1,584,000 bytes,
        // to deal with.
        PutBox(out, "stsz", [&] {
            Put32(out, 0);
            Put32(out, 0);
            Put32(out, packets);
            for (uint32_t i = 0; i < packets; ++i) Put32(out, uint32_t(s.packet.size()));
        });
        // Chunk offsets depend on the finished length of 'moov', so the table is reserved as zeros
        // here and filled in while the audio is appended. Offsets have 64 bits, 288,000 bytes in
        // all.
        PutBox(out, "co64", [&] {
            Put32(out, 0);
            Put32(out, kFragments);
            stcoAt = out.size();
            PutZeros(out, 8 * size_t(kFragments));
        });
    });
    // A size field of 1 means that the real size follows the type in 64 bits. The header is then
    // 16 bytes long, and the size includes it.
    Put32(out, 1);
    PutTag(out, "mdat");
    const uint64_t chunkBytes = uint64_t(kPacketsPerFragment) * s.packet.size();
    Put64(out, 16 + chunkBytes * kFragments);
    for (uint32_t c = 0; c < kFragments; ++c) {
        // The vector starts at the file's first byte, so its length now is the chunk's absolute
        // file offset. It goes big-endian into entry c of the reserved table.
        const uint64_t at = out.size();
        for (int i = 0; i < 8; ++i) out[stcoAt + 8 * c + i] = uint8_t(at >> (56 - 8 * i));
        for (uint32_t p = 0; p < kPacketsPerFragment; ++p)
            out.insert(out.end(), s.packet.begin(), s.packet.end());
    }
    return out;
}

// Each fragment as ffmpeg writes them: 'tfhd' with a base offset and
// defaults, 'trun' with a data offset and per-sample sizes.
Bytes FragmentedFile(const Source& s) {
    Bytes out;
    PutMoov(out, s, true, [&] {
        // The sample tables must be present but list nothing, since all packets are in fragments.
        // 'stsz' gets one more zero because its common-size field comes before the count.
        for (const char* table : {"stts", "stsc", "stsz", "stco"}) {
            PutBox(out, table, [&] {
                Put32(out, 0);
                Put32(out, 0);
                if (std::strcmp(table, "stsz") == 0) Put32(out, 0);
            });
        }
    });
    for (uint32_t f = 0; f < kFragments; ++f) {
        // Serves as the fragment's base offset in 'tfhd', so the data offset in 'trun' counts from
        // the first byte of this 'moof'.
        const uint64_t moofAt = out.size();
        size_t dataOffsetAt = 0;
        PutBox(out, "moof", [&] {
            PutBox(out, "mfhd", [&] {
                Put32(out, 0);
                Put32(out, f + 1);
            });
            PutBox(out, "traf", [&] {
                PutBox(out, "tfhd", [&] {
                    // Flags 0x39 announce four optional fields, which must follow in this order:
                    // base offset (0x01), default duration (0x08), default size (0x10) and default
                    // flags (0x20).
                    Put32(out, 0x000039);
                    Put32(out, 1);
                    Put64(out, moofAt);
                    Put32(out, kFramesPerPacket);
                    Put32(out, uint32_t(s.packet.size()));
                    Put32(out, 0);
                });
                PutBox(out, "trun", [&] {
                    // Flags 0x201 announce a data offset (0x001) and a size for each packet
                    // (0x200). Durations are left to the default in 'tfhd'.
                    Put32(out, 0x000201);
                    Put32(out, kPacketsPerFragment);
                    dataOffsetAt = out.size();
                    Put32(out, 0);
                    for (uint32_t p = 0; p < kPacketsPerFragment; ++p) Put32(out, uint32_t(s.packet.size()));
                });
            });
        });
        // Can be computed only once 'moof' is closed, since it is the length of 'moof' plus the
        // 8-byte 'mdat' header. With 11 packets 'moof' takes 132 bytes, so the value is 140. It is
        // patched in before the audio is appended.
        const uint32_t dataOffset = uint32_t(out.size() - moofAt + 8);
        for (int i = 0; i < 4; ++i) out[dataOffsetAt + i] = uint8_t(dataOffset >> (24 - 8 * i));
        PutBox(out, "mdat", [&] {
            for (uint32_t p = 0; p < kPacketsPerFragment; ++p)
                out.insert(out.end(), s.packet.begin(), s.packet.end());
        });
    }
    return out;
}

// Seven bits a byte, highest group first, with the top bit set on every byte but the last. The
// groups are collected lowest first and written backwards: 300 gives 0x2C and 0x02 and is stored
// as 82 2C. The do loop makes 0 one byte, and ten groups cover 64 bits.
void PutVarint(Bytes& out, uint64_t v) {
    uint8_t groups[10];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(uint8_t(0x80 | groups[--n]));
    out.push_back(groups[0]);
}

// A CAF chunk around what fill appends.
template <typename Fill>
void PutChunk(Bytes& out, const char* type, Fill fill) {
    // Unlike a box, a chunk has its type first and a 64-bit size that leaves out the 12 header
    // bytes. The 8 subtracted below are the size field itself.
    PutTag(out, type);
    const size_t sizeAt = out.size();
    Put64(out, 0);
    fill();
    const uint64_t size = out.size() - sizeAt - 8;
    for (int i = 0; i < 8; ++i) out[sizeAt + i] = uint8_t(size >> (56 - 8 * i));
}

// The same packets in one CAF 'data' chunk, described by a 'pakt' before
// or after it.
Bytes CafFile(const Source& s, bool tableFirst) {
    const uint64_t packets = uint64_t(kFragments) * kPacketsPerFragment;
    Bytes out;
    PutTag(out, "caff");
    Put32(out, 0x00010000);
    PutChunk(out, "desc", [&] {
        Put64(out, 0x40E5888000000000);  // 44100.0
        // Format 'alac' with flags 1 (16-bit source), 4096 frames a packet and two channels. Bytes
        // per packet is 0, meaning that sizes vary, so a reader needs the packet table to find
        // packet boundaries.
        PutTag(out, "alac");
        Put32(out, 1);
        Put32(out, 0);
        Put32(out, kFramesPerPacket);
        Put32(out, 2);
        Put32(out, 0);
    });
    PutChunk(out, "kuki", [&] { out.insert(out.end(), s.config.begin(), s.config.end()); });
    // Packet count, valid frames, no priming and no remainder frames, then one variable-length
    // size for each packet. Exactly one of the two calls below runs, so the table is written once,
    // on one side of the audio.
    auto table = [&] {
        PutChunk(out, "pakt", [&] {
            Put64(out, packets);
            Put64(out, packets * kFramesPerPacket);
            Put32(out, 0);
            Put32(out, 0);
            for (uint64_t p = 0; p < packets; ++p) PutVarint(out, s.packet.size());
        });
    };
    if (tableFirst) table();
    PutChunk(out, "data", [&] {
        // The edit count, four bytes that belong to the chunk but come before the first packet.
        Put32(out, 0);
        for (uint64_t p = 0; p < packets; ++p) out.insert(out.end(), s.packet.begin(), s.packet.end());
    });
    if (!tableFirst) table();
    return out;
}

// A Matroska element around what fill appends, its size in 8 bytes (as
// writers that patch sizes afterwards write them).
template <typename Fill>
void PutElement(Bytes& out, uint32_t id, Fill fill) {
    // Leading zero bytes of the ID are dropped, as its own first bits give its length: 0xAE is
    // written as one byte, 0x1654AE6B as four. Once a nonzero byte has been met, later ones are
    // kept even if zero.
    for (int shift = 24; shift >= 0; shift -= 8) {
        if ((id >> shift) != 0) out.push_back(uint8_t(id >> shift));
    }
    const size_t sizeAt = out.size();
    Put64(out, 0);
    fill();
    const uint64_t size = out.size() - sizeAt - 8;
    for (int i = 0; i < 8; ++i) out[sizeAt + i] = uint8_t(size >> (56 - 8 * i));
    // The marker of an eight-byte size, which leaves 56 bits for the value. It must be set after
    // the loop above, which writes 0 to this byte for any size below 2^56.
    out[sizeAt] = 0x01;
}

// A variable-length integer in the fewest bytes.
void PutVint(Bytes& out, uint64_t v) {
    // Each byte adds 7 value bits. The pattern with all value bits set is reserved for an unknown
    // size, hence the - 1: 126 fits one byte (FE), while 127 takes two (40 7F).
    int length = 1;
    while (length < 8 && v >= (uint64_t{1} << (7 * length)) - 1) ++length;
    for (int i = length - 1; i >= 0; --i) {
        uint8_t byte = uint8_t(v >> (8 * i));
        if (i == length - 1) byte |= uint8_t(0x80 >> (length - 1));
        out.push_back(byte);
    }
}

// The same packets in Matroska: clusters of five seconds (as ffmpeg's
// muxer makes them for audio), `perBlock` frames a SimpleBlock (EBML
// lacing when more than one), Cues after the clusters.
Bytes MkvFile(const Source& s, uint32_t perBlock) {
    const uint64_t packets = uint64_t(kFragments) * kPacketsPerFragment;
    const uint64_t perCluster = 5 * kPacketsPerFragment;
    Bytes out;
    PutElement(out, 0x1A45DFA3, [&] {
        out.insert(out.end(), {0x42, 0x82, 0x88});
        out.insert(out.end(), {'m', 'a', 't', 'r', 'o', 's', 'k', 'a'});
    });
    PutElement(out, 0x18538067, [&] {
        PutElement(out, 0x1549A966, [&] {
            // Timestamp scale of 1,000,000 ns, so one timestamp unit is a millisecond.
            out.insert(out.end(), {0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40});
        });
        PutElement(out, 0x1654AE6B, [&] {
            PutElement(out, 0xAE, [&] {
                // Track number 1, type 2 (audio), codec "A_ALAC". Sampling rate and channel count
                // are not stated here; the codec configuration that follows is what describes the
                // audio.
                out.insert(out.end(),
                           {0xD7, 0x81, 0x01, 0x83, 0x81, 0x02, 0x86, 0x86, 'A', '_', 'A', 'L', 'A', 'C'});
                out.insert(out.end(), {0x63, 0xA2});
                PutVint(out, s.config.size());
                out.insert(out.end(), s.config.begin(), s.config.end());
            });
        });
        for (uint64_t first = 0; first < packets; first += perCluster) {
            const uint64_t end = first + perCluster < packets ? first + perCluster : packets;
            PutElement(out, 0x1F43B675, [&] {
                out.insert(out.end(), {0xE7, 0x81, 0x00});
                for (uint64_t p = first; p < end; p += perBlock) {
                    // The last block of a cluster may be shorter. A cluster has 55 packets, so
                    // with 8 a block it gets six full blocks and one of 7.
                    const uint64_t count = end - p < perBlock ? end - p : perBlock;
                    // Block header: track 1, a 16-bit relative timestamp of 0, and flags. 0x80
                    // marks a key frame, and 0x06 added to it selects EBML lacing.
                    Bytes block{0x81, 0x00, 0x00, uint8_t(count > 1 ? 0x86 : 0x80)};
                    if (count > 1) {
                        block.push_back(uint8_t(count - 1));
                        // Lacing gives the first size in full and later ones as signed
                        // differences. The last size is never written, as it is what remains of
                        // the block, so 8 frames need one size and six differences.
                        PutVint(block, s.packet.size());
                        for (uint64_t i = 2; i < count; ++i) block.push_back(0xBF);  // a difference of 0
                    }
                    for (uint64_t i = 0; i < count; ++i)
                        block.insert(block.end(), s.packet.begin(), s.packet.end());
                    out.push_back(0xA3);
                    // The size comes before the content in its shortest form, so its own length
                    // depends on it. That is why the block is built separately first.
                    PutVint(out, block.size());
                    out.insert(out.end(), block.begin(), block.end());
                }
            });
        }
        // One cue point for each of the 7,200 clusters, each holding time 0 and track 1.
        PutElement(out, 0x1C53BB6B, [&] {
            for (uint64_t first = 0; first < packets; first += perCluster) {
                PutElement(out, 0xBB, [&] {
                    out.insert(out.end(), {0xB3, 0x81, 0x00, 0xB7, 0x83, 0xF7, 0x81, 0x01});
                });
            }
        });
    });
    return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Pulls decoded bytes in requests of 1 MiB from the current position and gives their total. A
// decoding error also ends the loop, so it shows only as a total that is too small, which Measure
// checks. The buffer is static, so later calls do not allocate it again.
uint64_t PlayToEnd(StreamHandle stream) {
    static std::vector<uint8_t> buffer(1 << 20);
    uint64_t total = 0;
    for (;;) {
        const uint32_t got = ZELK_ChannelGetData(stream, buffer.data(), uint32_t(buffer.size()));
        // Has to be tested before the end flag: the error value has all bits set and would
        // otherwise be taken for a final piece of data.
        if (got == ~uint32_t{0}) return total;
        total += got & ~kStreamProcEnded;
        if ((got & kStreamProcEnded) != 0) return total;
    }
}

// Opens the file again with the container reader linked into this program and adds up the index
// arrays by allocated capacity, not by entries used. Gives 0 when the file cannot be opened or has
// no packets.
double IndexBytesPerPacket(const Bytes& file) {
    HostFile f = ZELKTEST_OpenMemory(file.data(), file.size(), 0);
    ContainerTrack track;
    const bool opened = OpenContainerTrack(f, &track) == kHostOk;
    double perPacket = 0;
    if (opened && track.index.packetCount != 0) {
        const PacketIndex& r = track.index;
        // Two bytes a packet when the narrow size array exists, otherwise four for each packet of
        // capacity. Stretches cost 12 bytes each, or 14 when gaps are stored too.
        const double sizes = r.narrowPacketSizes != nullptr ? 2.0 * r.packetCount : 4.0 * r.packetCapacity;
        const double bytes = sizes + (r.stretchGaps != nullptr ? 14.0 : 12.0) * r.stretchCapacity +
                             double(sizeof(DurationRun)) * r.durationRunCapacity;
        perPacket = bytes / r.packetCount;
    }
    ReleaseContainerTrack(track);
    hostServices->HostCloseFile(f);
    return perPacket;
}

void Measure(const char* name, const Bytes& file) {
    // Counting starts afresh here, and both counts are read right after the stream is made, so
    // they cover opening alone.
    ZELKTEST_ResetCalls();
    auto start = std::chrono::steady_clock::now();
    const StreamHandle stream = ZELK_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    const double open = Seconds(start);
    const uint32_t openReads = ZELKTEST_CallCount("HostReadFile", 0);
    const uint32_t openCalls = ZELKTEST_CallCount(nullptr, 0);
    if (stream == 0) {
        std::printf("%-14s cannot be opened: error %u\n", name, ZELK_ErrorGetCode());
        return;
    }
    const uint64_t length = ZELK_ChannelGetLength(stream, 0);
    // 16-bit stereo, 176,400 bytes a second. Ten hours come to about 6.5 GB of output, so
    // positions and totals need 64 bits.
    const uint64_t bytesPerSecond = 44100 * 4;
    start = std::chrono::steady_clock::now();
    const uint64_t reached = ZELK_ChannelSetPosition(stream, length - 5 * bytesPerSecond, 0);
    const double seek = Seconds(start);
    start = std::chrono::steady_clock::now();
    const uint64_t tail = PlayToEnd(stream);
    const double playOn = Seconds(start);
    // The stream stands at its end after the tail, so it must be rewound before the full run. This
    // seek is left out of the timing.
    ZELK_ChannelSetPosition(stream, 0, 0);
    start = std::chrono::steady_clock::now();
    const uint64_t whole = PlayToEnd(stream);
    const double playAll = Seconds(start);
    ZELK_StreamFree(stream);
    std::printf("%-14s %8.1f MB %8.2f h %9.4f s %10u %10u %9.4f s %9.4f s %9.3f s %8.2f B\n", name,
                file.size() / 1e6, length / double(bytesPerSecond) / 3600, open, openReads, openCalls, seek,
                playOn, playAll, IndexBytesPerPacket(file));
    // The tail must begin exactly where the seek claims to have landed, and the full run must give
    // the whole length. A lost or repeated packet therefore shows as a FAILED line below the
    // figures.
    if (reached == ~uint64_t{0} || reached + tail != length || whole != length) {
        std::printf("%-14s FAILED: reached %llu, tail %llu, whole %llu of %llu\n", name,
                    (unsigned long long)reached, (unsigned long long)tail, (unsigned long long)whole,
                    (unsigned long long)length);
    }
}

}  // namespace

bool Write(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // Closing flushes buffered data and can fail by itself, so its result counts too. The file is
    // closed even after a short write.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

int main(int argc, char** argv) {
    std::string writeDir;
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        writeDir = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--write DIR]\n", argv[0]);
        return 2;
    }
    // ReadSource and IndexBytesPerPacket call the host through this pointer in the benchmark
    // program itself, so it must be set before either runs.
    hostServices = static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices));
    Source source;
    const std::string fixture = std::string(ZELKALAC_FIXTURE_DIR) + "/silence16-stereo.m4a";
    if (!ReadSource(fixture, &source)) {
        std::fprintf(stderr, "cannot read a 4096-frame packet from %s (make fixtures)\n", fixture.c_str());
        return 1;
    }
    // Needed before the first Measure, whose streams come from the plug-in. Building the files
    // does not depend on it.
    if (ZELK_PluginLoad(ZELKALAC_PLUGIN_PATH) == 0) {
        std::fprintf(stderr, "cannot load %s: host error %u: %s\n", ZELKALAC_PLUGIN_PATH, ZELK_ErrorGetCode(),
                     ZELKTEST_PluginLoadFailure());
        return 1;
    }
    // All six files are built up front and stay in memory together until the end, so no building
    // falls within a timed span.
    const Bytes plain = PlainFile(source);
    const Bytes fragmented = FragmentedFile(source);
    const Bytes cafTableFirst = CafFile(source, true);
    const Bytes cafTableLast = CafFile(source, false);
    const Bytes mkvFfmpeg = MkvFile(source, 1);
    const Bytes mkvLaced = MkvFile(source, 8);
    if (!writeDir.empty()) {
        // Pairs a file name ending with a pointer, which avoids copying the large buffers. The CAF
        // with its table last and the laced Matroska file are measured but not saved.
        for (auto [name, bytes] : {std::pair{"-plain.m4a", &plain}, std::pair{"-fragmented.m4a", &fragmented},
                                   std::pair{".caf", &cafTableFirst}, std::pair{".mka", &mkvFfmpeg}}) {
            const std::string path = writeDir + "/ten-hours" + name;
            if (!Write(path, *bytes)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    std::printf("%u packets of %zu bytes, %u per second; seek to 5 s before the end and play on\n",
                kFragments * kPacketsPerFragment, source.packet.size(), kPacketsPerFragment);
    std::printf("%-14s %11s %10s %11s %10s %10s %11s %11s %11s %10s\n", "file", "size", "audio", "open",
                "open reads", "open calls", "seek", "play on", "play all", "index/pkt");
    Measure("plain", plain);
    Measure("fragmented", fragmented);
    Measure("caf", cafTableFirst);
    Measure("caf, pakt last", cafTableLast);
    Measure("mkv, 1/block", mkvFfmpeg);
    Measure("mkv, 8 laced", mkvLaced);
    return 0;
}
