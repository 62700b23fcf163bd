#include "stream/PacketBound.h"

namespace {

// Encoders store a channel element uncompressed whenever compression does
// not pay, so no encoder's frame is larger than its uncompressed form (at
// most 32 bits a sample: the decoder refuses wider ones) plus headers.
// The budget per sample is twice that, 8 bytes, which also holds the
// longest plain coding the decoder accepts: every residual escaped (9 + 32
// bits) with 16 low-order bits carried apart. Only contrived codings beyond
// that (escaped empty zero runs after escaped small values) are refused,
// and no encoder writes them.
constexpr uint64_t kBytesPerSample = 8;

// A channel element header is 55 bits; a compressed pair adds 16 bits of
// mixing and, per channel, 16 bits of parameters and up to 31 coefficients
// of 16 bits: 130 bytes a pair. 256 bytes a channel is twice the most.
constexpr uint64_t kHeaderBytesPerChannel = 256;

// Data stream and fill elements carry at most 513 and 271 bytes each, and
// encoders write one fill element a frame if any. 64 KiB holds over a
// hundred of the largest data stream elements, and the end element.
constexpr uint64_t kSkippedElementBytes = 64u << 10;

}  // namespace

// At most 65536 sample frames of 8 channels reach a stream (the decoder
// obtains no longer work arrays), so the sum is at most 4.1 MiB and the
// ceiling is reached only by a frame length no stream is built with. A
// maximum frame size the configuration states is taken when it is larger
// still, as long as it stays within the ceiling: 16 MiB a stream is still
// harmless on the boards this runs on, gigabytes are not.
uint32_t LargestPacketBytes(const AlacConfig& config) {
    const uint64_t frame = uint64_t(config.samplesPerFrame) * config.channelCount * kBytesPerSample +
                           config.channelCount * kHeaderBytesPerChannel + kSkippedElementBytes;
    const uint64_t stated = config.maxFrameBytes <= kLargestPacketCeiling ? config.maxFrameBytes : 0;
    const uint64_t largest = frame > stated ? frame : stated;
    return uint32_t(largest < kLargestPacketCeiling ? largest : kLargestPacketCeiling);
}
