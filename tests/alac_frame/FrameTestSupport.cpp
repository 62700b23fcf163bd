/*
 * Turns plain configuration fields into an initialised ALAC decoder and runs single packets
 * through it. The fields pass through the stored record and the decoder's own parser. Output
 * buffers are sized from the parsed result, so a decoder must be initialised before it decodes.
 */
#include "alac_frame/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "alac/BitReader.h"
#include "alac/FrameDecoder.h"
#include "support/BigEndian.h"

std::vector<uint8_t> ConfigRecord(const ConfigFields& f) {
    std::vector<uint8_t> out;
    out.reserve(24);  // GCC 12 at -O3 warns of reads in the growth of an empty vector
    PutBE32(out, f.samplesPerFrame);
    out.insert(out.end(), {f.compatVersion, f.bitDepth, f.historyMult, f.initialHistory, f.kLimit,
                           f.channelCount, 0x00, 0xFF});  // maxRun 255
    PutBE32(out, 0);                                      // maxFrameBytes
    PutBE32(out, 0);                                      // avgBitRate
    PutBE32(out, f.sampleRate);
    return out;
}

DecoderPtr MakeDecoder(const ConfigFields& fields) {
    DecoderPtr decoder(AlacDecoderCreate());
    const std::vector<uint8_t> record = ConfigRecord(fields);
    // An ASSERT cannot be used in a function that returns a value, so a refused record marks the
    // test failed and the decoder is still returned.
    EXPECT_EQ(AlacDecoderInit(*decoder, record.data(), uint32_t(record.size())), kAlacOk);
    return decoder;
}

DecodedFrame DecodePacket(AlacDecoder& decoder, const std::vector<uint8_t>& packet, bool floatOutput,
                          const uint8_t* positions) {
    std::vector<uint8_t> buffer(packet);
    buffer.resize(packet.size() + kPacketPadding, 0);
    const size_t samples = size_t{decoder.config.samplesPerFrame} * decoder.config.channelCount;
    DecodedFrame frame;
    void* output = nullptr;
    if (floatOutput) {
        frame.pcmFloat.assign(samples, kUntouchedFloat);
        output = frame.pcmFloat.data();
    } else {
        frame.pcm16.assign(samples, kUntouched16);
        output = frame.pcm16.data();
    }
    // The reader is told the packet's own length, so the zero padding is readable memory but not
    // packet data.
    BitReader reader = MakeBitReader(buffer.data(), uint32_t(packet.size()));
    frame.status = DecodeFrame(decoder, reader, output, floatOutput, &frame.sampleCount, positions);
    return frame;
}
