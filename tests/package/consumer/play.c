/* play FILE.m4a SOURCE.s32: an application of the plug-in, written in C.
 * Creates a stream with the plug-in's exported constructor, reads it to
 * the end through the host and compares the 16-bit samples with the
 * source the file was encoded from (32-bit little-endian samples of a
 * 16-bit stereo source). Exits 0 when every sample is there and equal. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <zelkalac.h>

/* The host's application functions this program uses. */
uint32_t ZELK_ErrorGetCode(void);
uint32_t ZELK_ChannelGetData(uint32_t handle, void* buffer, uint32_t length);
uint32_t ZELK_StreamFree(uint32_t handle);

#define END_OF_STREAM 0x80000000u

static int32_t ReadSourceSample(FILE* source, int* ok) {
    unsigned char b[4];
    if (fread(b, 1, 4, source) != 4) {
        *ok = 0;
        return 0;
    }
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                     ((uint32_t)b[3] << 24));
}

/* Compares count samples of pcm with the next ones of the source; returns
 * the number that differ, or count when the source ran out. */
static unsigned long CompareWithSource(const int16_t* pcm, uint32_t count, FILE* source) {
    unsigned long differing = 0;
    uint32_t i;
    for (i = 0; i < count; ++i) {
        int ok = 1;
        const int32_t want = ReadSourceSample(source, &ok);
        if (!ok) return count;
        if (pcm[i] != want) ++differing;
    }
    return differing;
}

int main(int argc, char** argv) {
    int16_t pcm[3000]; /* an odd size on purpose: frames end mid-buffer */
    unsigned long samples = 0, differing = 0;
    uint32_t stream, got;
    FILE* source;
    int ok = 1;

    if (argc != 3) {
        fprintf(stderr, "usage: play FILE.m4a SOURCE.s32\n");
        return 2;
    }
    source = fopen(argv[2], "rb");
    if (source == NULL) {
        perror(argv[2]);
        return 1;
    }
    stream = ZELK_ALAC_StreamCreateFile(0, argv[1], 0, 0, 0);
    if (stream == 0) {
        fprintf(stderr, "play: %s: no stream (host error %u)\n", argv[1], (unsigned)ZELK_ErrorGetCode());
        return 1;
    }
    do {
        got = ZELK_ChannelGetData(stream, pcm, sizeof pcm);
        if (got == 0xFFFFFFFFu) break;
        differing += CompareWithSource(pcm, (got & ~END_OF_STREAM) / 2, source);
        samples += (got & ~END_OF_STREAM) / 2;
    } while ((got & END_OF_STREAM) == 0);
    ZELK_StreamFree(stream);
    ReadSourceSample(source, &ok);
    fclose(source);

    if (got == 0xFFFFFFFFu || differing != 0 || ok || samples == 0) {
        fprintf(stderr, "play: %s: %lu samples, %lu differ from the source%s%s\n", argv[1], samples,
                differing, ok ? ", the source is longer" : "", got == 0xFFFFFFFFu ? ", read failed" : "");
        return 1;
    }
    printf("play: %s: %lu samples equal to the source\n", argv[1], samples);
    return 0;
}
