#include "stream/StreamProc.h"

#include <cstdlib>
#include <cstring>

#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "host/PluginGlobals.h"
#include "source/FilePrimitives.h"
#include "stream/ChannelOrder.h"
#include "stream/PacketBound.h"
#include "stream/StreamFormat.h"
#include "stream/StreamLength.h"

namespace {

// What one call of the procedure works with. length is rounded down to
// whole sample frames: only whole sample frames are ever delivered, so a
// remainder smaller than one sample frame is never written.
struct Request {
    uint8_t* buffer;
    uint32_t usable;
    uint32_t written;
};

enum class PacketOutcome {
    kContinue,  // go on filling the request
    kReturn,    // return what was written
    kEnded,     // return what was written with the end flag
};

uint32_t RoomLeft(const Request& request) { return request.usable - request.written; }

// Copies as many whole staged sample frames as fit into the request; they
// are staged in delivery order already.
void DeliverStaged(StreamRecord& record, Request& request) {
    const uint32_t channels = record.decoder->config.channelCount;
    const uint32_t bytesPerSample = BytesPerSample(record);
    const uint32_t framesLeft = (record.deliverCount - record.deliverPos) / channels;
    const uint32_t framesRoom = RoomLeft(request) / (channels * bytesPerSample);
    const uint32_t frames = framesLeft < framesRoom ? framesLeft : framesRoom;
    const uint8_t* from = record.stagingBuffer + size_t(record.deliverPos) * bytesPerSample;
    std::memcpy(request.buffer + request.written, from, size_t(frames) * channels * bytesPerSample);
    record.deliverPos += frames * channels;
    request.written += frames * channels * bytesPerSample;
    // A staged remainder smaller than one sample frame cannot arise (frames
    // are staged whole), but never let it stall the procedure.
    if (record.deliverCount - record.deliverPos < channels) record.deliverPos = record.deliverCount;
}

// A packet that runs past the end of the file would be read short and end
// the stream, so it is not obtained either. A host that does not know where
// the file ends cannot answer; the size has then been held to what the
// configuration allows (ReadNextPacket).
bool PacketFitsInFile(HostFile file, uint32_t size) {
    const uint64_t end = hostServices->HostFilePosition(file, kPosFileEnd);
    if (end == kNoPosition) return true;
    const uint64_t current = hostServices->HostFilePosition(file, kPosCurrent);
    return current <= end && size <= end - current;
}

// Makes the read buffer hold size bytes plus zero-filled padding. The old
// contents need not survive, so a larger buffer replaces the old one
// without copying; on failure the old buffer stays as it was.
bool ReserveReadBuffer(StreamRecord& record, uint32_t size) {
    if (record.readBuffer != nullptr && record.readBufferSize >= size) return true;
    if (size > UINT32_MAX - kPacketPadding || !PacketFitsInFile(record.file, size)) return false;
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(size) + kPacketPadding));
    if (grown == nullptr) return false;
    std::free(record.readBuffer);
    record.readBuffer = grown;
    record.readBufferSize = size;
    return true;
}

// On a file that is still arriving, true when the whole packet is there.
bool PacketHasArrived(HostFile file, uint32_t size) {
    if (hostServices->HostFilePosition(file, kPosArriving) == 0) return true;
    const auto received = uint32_t(hostServices->HostFilePosition(file, kPosReceivedEnd));
    const auto current = uint32_t(hostServices->HostFilePosition(file, kPosCurrent));
    return size <= received - current;
}

// The packet index has no packet nextPacket: on a file still arriving it
// may come with what arrives next.
PacketOutcome AfterLastIndexedPacket(StreamRecord& record) {
    switch (ExtendStreamIndex(record)) {
        case IndexGrowth::kGrew: return PacketOutcome::kContinue;
        case IndexGrowth::kWaiting: return PacketOutcome::kReturn;
        case IndexGrowth::kFinished: break;
    }
    return PacketOutcome::kEnded;
}

// Moves the file to the packet. Packets usually follow one another: the
// file then stands at the packet already, and a seek there is saved. On a
// file still arriving, a packet beyond what has arrived is waited for.
PacketOutcome MoveToPacket(StreamRecord& record, uint64_t offset) {
    if (offset == kNoPosition) return PacketOutcome::kEnded;
    if (FilePos(record.file) == offset) return PacketOutcome::kContinue;
    if (NotYetArrived(record.file, offset)) return PacketOutcome::kReturn;
    return SeekOrReadForward(record.file, offset) == 0 ? PacketOutcome::kContinue : PacketOutcome::kEnded;
}

// True while the played range may still change in a way that changes what
// packet n, which starts at frame start and lasts duration frames, plays
// (see IndexExtender::rangeEndSlack): before the index holds a frame beyond
// the range's start, and, for a packet that reaches the range's end, before
// it holds one beyond that end and its slack.
bool RangeUnsettledFor(const StreamRecord& record, uint64_t start, uint32_t duration) {
    if (record.extender == nullptr || record.extender->rangeEndSlack == kNoPosition) return false;
    const PacketIndex& index = record.index;
    if (index.indexedFrames <= index.playedStart) return true;
    if (index.playedEnd == kNoPosition || start + duration < index.playedEnd) return false;
    const uint64_t slack = record.extender->rangeEndSlack;
    return index.playedEnd >= kNoPosition - slack || index.indexedFrames <= index.playedEnd + slack;
}

// Finds packet nextPacket in the index, indexing what has arrived when it
// is not there yet or when the played range is not settled for it, and
// passes over packets that hold no played frame: those wholly before the
// range are not read, and one at or after its end ends the stream.
PacketOutcome FindNextPlayedPacket(StreamRecord& record, uint32_t* size) {
    for (;;) {
        uint32_t duration = 0;
        if (!GetPacketInfo(record.index, record.nextPacket, &duration, size)) {
            const PacketOutcome more = AfterLastIndexedPacket(record);
            if (more != PacketOutcome::kContinue) return more;
            continue;
        }
        const uint64_t start = GetPacketStartFrame(record.index, record.nextPacket);
        if (RangeUnsettledFor(record, start, duration)) {
            if (ExtendStreamIndex(record) == IndexGrowth::kWaiting) return PacketOutcome::kReturn;
            continue;
        }
        if (start >= record.index.playedEnd) return PacketOutcome::kEnded;
        // A packet that lasts no time is read: what it holds is played
        // (the last packet of some remuxed files).
        if (duration == 0 || start + duration > record.index.playedStart) return PacketOutcome::kContinue;
        ++record.nextPacket;
    }
}

// Reads packet nextPacket into the read buffer. kContinue means it is there.
PacketOutcome ReadNextPacket(StreamRecord& record, uint32_t* size) {
    const PacketOutcome found = FindNextPlayedPacket(record, size);
    if (found != PacketOutcome::kContinue) return found;
    const PacketOutcome moved = MoveToPacket(record, GetPacketOffset(record.index, record.nextPacket));
    if (moved != PacketOutcome::kContinue) return moved;
    // The size comes from the file's tables: one larger than any frame of
    // this stream is damage, and neither waited for nor obtained, on every
    // kind of source.
    if (*size > LargestPacketBytes(record.decoder->config)) return PacketOutcome::kEnded;
    // The wait comes first: on a file still arriving, the size is then
    // bounded by bytes that are really there before a buffer is obtained,
    // whatever the host says of the file's end.
    if (!PacketHasArrived(record.file, *size)) return PacketOutcome::kReturn;
    if (!ReserveReadBuffer(record, *size)) return PacketOutcome::kEnded;
    if (*size != 0 && hostServices->HostReadFile(record.file, record.readBuffer, *size) < *size) {
        return PacketOutcome::kEnded;
    }
    std::memset(record.readBuffer + *size, 0, kPacketPadding);
    ++record.nextPacket;
    return PacketOutcome::kContinue;
}

// Reads and decodes one packet, in delivery order (each channel element is
// written at its delivered positions, so no copy reorders channels):
// straight into the request when the whole frame fits there, else into the
// staging buffer.
PacketOutcome DecodeNextPacket(StreamRecord& record, Request& request) {
    uint32_t size = 0;
    const PacketOutcome read = ReadNextPacket(record, &size);
    if (read != PacketOutcome::kContinue) return read;

    AlacDecoder& decoder = *record.decoder;
    const uint32_t channels = decoder.config.channelCount;
    const bool floatOutput = (record.flags & kStreamFlagFloat) != 0;
    const bool direct = RoomLeft(request) >= BytesPerWholeFrame(decoder.config, record.flags);
    void* target = direct ? static_cast<void*>(request.buffer + request.written)
                          : static_cast<void*>(record.stagingBuffer);

    BitReader reader = MakeBitReader(record.readBuffer, size);
    uint32_t frames = 0;
    record.deliverPos = 0;
    record.deliverCount = 0;
    if (DecodeFrame(decoder, reader, target, floatOutput, &frames, DecodedPositions(channels)) != kAlacOk ||
        frames > decoder.config.samplesPerFrame) {
        return PacketOutcome::kContinue;  // the frame is dropped
    }
    // Leading and trailing frames the container records are decoded with
    // their packet and then left out.
    uint32_t first = 0;
    uint32_t end = frames;
    PlayedPartOfPacket(record.index, record.nextPacket - 1, frames, &first, &end);
    if (direct) {
        const uint32_t frameBytes = channels * BytesPerSample(record);
        uint8_t* decoded = request.buffer + request.written;
        if (first != 0)
            std::memmove(decoded, decoded + size_t(first) * frameBytes, size_t(end - first) * frameBytes);
        request.written += (end - first) * frameBytes;
    } else {
        record.deliverPos = first * channels;
        record.deliverCount = end * channels;
    }
    return PacketOutcome::kContinue;
}

}  // namespace

uint32_t AlacStreamProc(StreamHandle, void* buffer, uint32_t length, void* user) {
    if (length == 0) return 0;
    StreamRecord& record = *static_cast<StreamRecord*>(user);
    const uint32_t bytesPerFrame = BytesPerSampleFrame(record);
    Request request{static_cast<uint8_t*>(buffer), length - length % bytesPerFrame, 0};
    for (;;) {
        if (record.deliverPos != record.deliverCount) {
            if (RoomLeft(request) == 0) return request.written;
            DeliverStaged(record, request);
            continue;
        }
        if (RoomLeft(request) == 0 && request.usable != 0) return request.written;
        const PacketOutcome outcome = DecodeNextPacket(record, request);
        if (outcome == PacketOutcome::kEnded) return request.written | kStreamProcEnded;
        if (outcome == PacketOutcome::kReturn) return request.written;
    }
}
