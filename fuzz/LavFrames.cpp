/*
 * Feeds single ALAC packets to libavcodec and returns the samples interleaved as 32-bit integers.
 * Opening prepares a context plus one packet and one frame, which every decode reuses, so a handle
 * serves one decode at a time until it is closed. Failure shows as a null handle or as an output
 * whose decoded flag is false.
 */
#include "LavFrames.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

struct LavFrames {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
};

void LavFramesClose(LavFrames* lav) {
    if (lav == nullptr) return;
    av_packet_free(&lav->packet);
    av_frame_free(&lav->frame);
    avcodec_free_context(&lav->codec);
    delete lav;
}

LavFrames* LavFramesOpen(const std::vector<uint8_t>& record) {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    if (codec == nullptr) return nullptr;
    auto* lav = new LavFrames;
    lav->codec = avcodec_alloc_context3(codec);
    lav->frame = av_frame_alloc();
    lav->packet = av_packet_alloc();
    const size_t size = 12 + record.size();
    auto* extra = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    // The context does not own the extradata yet, so it is freed separately; LavFramesClose
    // accepts members that are still null.
    if (lav->codec == nullptr || lav->frame == nullptr || lav->packet == nullptr || extra == nullptr) {
        av_free(extra);
        LavFramesClose(lav);
        return nullptr;
    }
    // The length is big-endian: a 24-byte record gives 36, which fits the last byte.
    const uint8_t header[12] = {0, 0, 0, uint8_t(size), 'a', 'l', 'a', 'c', 0, 0, 0, 0};
    std::memcpy(extra, header, 12);
    std::memcpy(extra + 12, record.data(), record.size());
    // From here avcodec_free_context releases the buffer, which therefore has to come from
    // libavutil's allocator.
    lav->codec->extradata = extra;
    lav->codec->extradata_size = int(size);
    // Frame threading would delay output, and the single receive after each send would find no
    // frame.
    lav->codec->thread_count = 1;
    if (avcodec_open2(lav->codec, codec, nullptr) != 0) {
        LavFramesClose(lav);
        return nullptr;
    }
    return lav;
}

LavOutput LavFramesDecode(LavFrames* lav, const std::vector<uint8_t>& packet) {
    LavOutput out;
    if (av_new_packet(lav->packet, int(packet.size())) != 0) return out;
    if (!packet.empty()) std::memcpy(lav->packet->data, packet.data(), packet.size());
    const int sent = avcodec_send_packet(lav->codec, lav->packet);
    av_packet_unref(lav->packet);
    if (sent != 0) return out;
    if (avcodec_receive_frame(lav->codec, lav->frame) != 0) return out;
    const AVFrame& f = *lav->frame;
    out.decoded = true;
    out.sampleCount = uint32_t(f.nb_samples);
    out.channels = uint32_t(f.ch_layout.nb_channels);
    const bool wide = f.format == AV_SAMPLE_FMT_S32P;
    out.bitsPerSample = wide ? 32 : 16;
    if (wide || f.format == AV_SAMPLE_FMT_S16P) {
        out.samples.resize(size_t(out.sampleCount) * out.channels);
        // Planes become interleaved: with two channels, sample 3 of channel 1 lands at index 7.
        for (uint32_t c = 0; c < out.channels; ++c)
            for (uint32_t i = 0; i < out.sampleCount; ++i)
                out.samples[size_t(i) * out.channels + c] =
                    wide ? reinterpret_cast<const int32_t*>(f.extended_data[c])[i]
                         : reinterpret_cast<const int16_t*>(f.extended_data[c])[i];
    } else {
        // The counts are already set but samples is empty, so the success flag is withdrawn.
        out.decoded = false;
    }
    av_frame_unref(lav->frame);
    return out;
}
