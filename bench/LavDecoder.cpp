/*
 * Reads an audio file's packets into memory with libavformat and decodes them with libavcodec, so
 * that decoding can be timed or checked without file access. LavReadTrack fills a LavTrack, which
 * the decode functions only read, so one track serves many runs until LavFreeTrack empties it.
 * Each run opens its own decoder, and all go through DecodeFirst, differing only in what their
 * callback does with a frame.
 */
#include "LavDecoder.h"

#include <chrono>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Frees whatever was allocated when it goes out of scope, so OpenDecoder and its callers can
// return early at any step. Both free functions accept a pointer that is still null.
struct LavContext {
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    ~LavContext() {
        av_frame_free(&frame);
        avcodec_free_context(&codec);
    }
};

bool OpenDecoder(const LavTrack& track, LavContext& context) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    if (codec == nullptr) return false;
    context.codec = avcodec_alloc_context3(codec);
    context.frame = av_frame_alloc();
    if (context.codec == nullptr || context.frame == nullptr) return false;
    // Brings over the stream's extradata, which holds the ALAC configuration the decoder needs to
    // open.
    if (avcodec_parameters_to_context(context.codec, track.parameters) < 0) return false;
    // Must be set before the decoder is opened.
    context.codec->thread_count = 1;
    return avcodec_open2(context.codec, codec, nullptr) == 0;
}

// Feeds the first packetCount packets, then drains; onFrame sees each
// decoded frame.
template <typename OnFrame>
bool DecodeFirst(const LavTrack& track, size_t packetCount, LavContext& context, OnFrame&& onFrame) {
    // Takes frames until the decoder has none ready. EAGAIN means it wants another packet and EOF
    // that it is fully drained; both are normal ends, and other codes are failures. The one
    // AVFrame is reused, so a callback must copy what it wants to keep.
    auto drain = [&]() {
        for (;;) {
            int status = avcodec_receive_frame(context.codec, context.frame);
            if (status != 0) return status == AVERROR(EAGAIN) || status == AVERROR_EOF;
            onFrame(*context.frame);
        }
    };
    for (size_t i = 0; i < packetCount && i < track.packets.size(); ++i) {
        if (avcodec_send_packet(context.codec, track.packets[i]) != 0) return false;
        if (!drain()) return false;
    }
    // A null packet marks the end of input and releases any frames held back. The context accepts
    // no more packets after that, hence a new one for each run.
    avcodec_send_packet(context.codec, nullptr);
    return drain();
}

template <typename OnFrame>
bool DecodeAll(const LavTrack& track, LavContext& context, OnFrame&& onFrame) {
    return DecodeFirst(track, track.packets.size(), context, onFrame);
}

}  // namespace

bool LavReadTrack(const std::string& path, LavTrack& track) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    // Picks the audio stream libavformat ranks best; a negative result covers both a failed probe
    // and a file without audio.
    int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
    if (index < 0) {
        std::fprintf(stderr, "%s: no audio stream\n", path.c_str());
        avformat_close_input(&format);
        return false;
    }
    const AVCodecParameters* source = format->streams[index]->codecpar;
    // A copy, because the stream's own parameters go away when the file is closed below.
    track.parameters = avcodec_parameters_alloc();
    avcodec_parameters_copy(track.parameters, source);
    track.sampleRate = static_cast<uint32_t>(source->sample_rate);
    track.channelCount = static_cast<uint32_t>(source->ch_layout.nb_channels);
    track.bitDepth = static_cast<uint32_t>(source->bits_per_raw_sample);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) == 0) {
        if (packet->stream_index == index) {
            // The track now owns this packet, so the next read needs a new one. Packets of other
            // streams are only emptied and used again.
            track.packets.push_back(packet);
            packet = av_packet_alloc();
        } else {
            av_packet_unref(packet);
        }
    }
    // The packet from the final, failed read was never handed to the track.
    av_packet_free(&packet);
    avformat_close_input(&format);
    return true;
}

void LavFreeTrack(LavTrack& track) {
    for (AVPacket*& packet : track.packets) av_packet_free(&packet);
    track.packets.clear();
    avcodec_parameters_free(&track.parameters);
}

double LavTimeDecode(const LavTrack& track, uint64_t* sampleFrames) {
    LavContext context;
    if (!OpenDecoder(track, context)) return -1;
    uint64_t frames = 0;
    auto start = std::chrono::steady_clock::now();
    bool ok = DecodeAll(track, context, [&](const AVFrame& frame) { frames += frame.nb_samples; });
    auto stop = std::chrono::steady_clock::now();
    *sampleFrames = frames;
    // The negative value stands for failure, here as when the decoder cannot be opened. The frame
    // count is still written when decoding fails partway, but not when opening fails.
    return ok ? std::chrono::duration<double>(stop - start).count() : -1;
}

bool LavDecodePackets(const LavTrack& track, size_t packetCount, uint64_t* sampleFrames) {
    LavContext context;
    if (!OpenDecoder(track, context)) return false;
    uint64_t frames = 0;
    bool ok =
        DecodeFirst(track, packetCount, context, [&](const AVFrame& frame) { frames += frame.nb_samples; });
    *sampleFrames = frames;
    return ok;
}

bool LavDecodePcm16(const LavTrack& track, std::vector<std::vector<int16_t>>& channels) {
    LavContext context;
    if (!OpenDecoder(track, context)) return false;
    channels.assign(track.channelCount, {});
    bool formatKnown = true;
    bool ok = DecodeAll(track, context, [&](const AVFrame& frame) {
        for (uint32_t c = 0; c < track.channelCount; ++c) {
            auto& out = channels[c];
            if (frame.format == AV_SAMPLE_FMT_S16P) {
                // Planar formats keep one array per channel. extended_data reaches all of them,
                // while data stops at eight.
                const auto* in = reinterpret_cast<const int16_t*>(frame.extended_data[c]);
                out.insert(out.end(), in, in + frame.nb_samples);
            } else if (frame.format == AV_SAMPLE_FMT_S32P) {
                // Wider samples come left-aligned in 32 bits, so the top 16
                // bits are what a 16-bit output of them keeps.
                const auto* in = reinterpret_cast<const int32_t*>(frame.extended_data[c]);
                // A 24-bit sample 0x123456 arrives as 0x12345600 and is kept as 0x1234: cut off,
                // not rounded.
                for (int i = 0; i < frame.nb_samples; ++i) out.push_back(static_cast<int16_t>(in[i] >> 16));
            } else {
                // Decoding goes on, but the result is false, since samples of this frame are
                // missing from the output.
                formatKnown = false;
            }
        }
    });
    return ok && formatKnown;
}

// The text comes from the headers compiled against; the loaded library is not asked.
std::string LavVersion() { return LIBAVCODEC_IDENT; }
