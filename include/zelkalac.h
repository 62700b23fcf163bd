/* zelkalac: Apple Lossless (ALAC) in MP4/M4A (and QuickTime) files and in
 * CAF (Core Audio Format) files for the ZELK host audio library 2.4.
 *
 * Loaded as a plug-in, the host plays ALAC files by itself. The plug-in
 * registers one format, "Apple Lossless Audio Codec", with the file filter
 * "*.m4a"; a CAF file plays all the same when it is opened, by the host or
 * by the constructors below, as the file's first bytes tell which it is. An application
 * may also create an ALAC stream directly with one of the three
 * constructors below. Each has the host open the source with the host's
 * matching open operation (the parameters are handed on unchanged and mean
 * what they mean there), builds the stream and closes the source again when
 * no stream results.
 *
 * Streams deliver interleaved 16-bit signed samples, or 32-bit floats in
 * -1..1 when created with ZELKALAC_SAMPLE_FLOAT. Multichannel order per
 * sample frame, by channel count:
 *   1 C; 2 L R; 3 L R C; 4 C L R Cs; 5 L R C Ls Rs; 6 L R C LFE Ls Rs;
 *   7 L R C LFE Ls Rs Cs; 8 L R C LFE Ls Rs Lc Rc.
 * Positions and lengths are bytes of decoded output.
 *
 * Every constructor returns the stream handle, or 0 with the host's error
 * code set (ZELK_ErrorGetCode in the host's API) to one of the codes below
 * or to the host's own code when the host could not open the source or
 * create the stream.
 *
 * Threads. The plug-in starts no threads and takes no locks. Different
 * streams share nothing but constant tables and what the plug-in sets once
 * while it loads, so any calls on different streams may run at once on
 * different threads: the constructors, reading, seeking, queries and
 * freeing. One stream takes one call at a time: its reading, seeking,
 * queries and freeing must not overlap (the host serialises them for
 * streams it plays itself). A stream's calls reach only its own file
 * through the host's file services. Errors are reported through the host's
 * error code, which the host keeps per thread: a constructor's code is
 * read on the thread that called it.
 */
#ifndef ZELKALAC_H
#define ZELKALAC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZELKALAC_EXPORT __attribute__((visibility("default")))

/* Stream flag: 32-bit float samples instead of 16-bit integers. */
#define ZELKALAC_SAMPLE_FLOAT 0x100u

/* Format code reported in the host's channel information. */
#define ZELKALAC_FORMAT_CODE 0x00010E00u

/* Host error codes the plug-in sets. */
#define ZELKALAC_OK 0                   /* success */
#define ZELKALAC_ERROR_BUFFERING 1      /* background reading of a still-arriving source cannot start */
#define ZELKALAC_ERROR_POSITION 7       /* the position cannot be reached (seeking) */
#define ZELKALAC_ERROR_NO_ATTRIBUTE 19  /* no such attribute; only the bit rate is known */
#define ZELKALAC_ERROR_ILLEGAL_PARAM 20 /* invalid argument */
#define ZELKALAC_ERROR_NOT_AVAILABLE 37 /* operation or mode not available */
#define ZELKALAC_ERROR_FILE_FORMAT 41   /* not an MP4 or CAF file with a usable ALAC track */
#define ZELKALAC_ERROR_NOT_STARTED 43   /* the plug-in did not start: not a 2.4 host */
#define ZELKALAC_ERROR_MEDIA_FIRST \
    47 /* a still-arriving file has its media data before the track (MP4) or packet table (CAF) */

/* A stream over a file (mem 0: file is a path) or a memory block (mem
 * non-zero: file points at it), from offset for length bytes, as the host's
 * file open takes them. flags: stream flags, ZELKALAC_SAMPLE_FLOAT among
 * them. */
ZELKALAC_EXPORT uint32_t ZELK_ALAC_StreamCreateFile(uint32_t mem, const void* file, uint64_t offset,
                                                    uint64_t length, uint32_t flags);

/* A stream over a URL, read while it arrives. offset, value4 and value5 are
 * handed to the host's URL open unchanged. */
ZELKALAC_EXPORT uint32_t ZELK_ALAC_StreamCreateURL(const void* url, uint32_t offset, uint32_t flags,
                                                   uint32_t value4, uint32_t value5);

/* A stream over the application's file callbacks (procs, with user handed
 * back to them). system must be 0, else error ZELKALAC_ERROR_ILLEGAL_PARAM. */
ZELKALAC_EXPORT uint32_t ZELK_ALAC_StreamCreateFileUser(uint32_t system, uint32_t flags, const void* procs,
                                                        uint32_t user);

#ifdef __cplusplus
}
#endif

#endif /* ZELKALAC_H */
