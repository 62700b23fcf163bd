#!/usr/bin/env python3
"""Byte-level helpers of make-fixtures.sh: raw PCM in the formats fed to the
encoders, and the .s32 expectation derived from exactly those bytes.

  s32 IN FORMAT BITS OUT       FORMAT s16|s24|s32 little-endian container;
                               writes each sample as the signed BITS-bit
                               integer it holds (container >> (width-BITS)),
                               failing when the dropped low bits are not 0
  noise FORMAT FRAMES CHANNELS SEED OUT
                               full-scale uniform white noise
  silence FORMAT FRAMES CHANNELS OUT
  clear-low IN FORMAT NBITS OUT
                               zeroes the low NBITS of every sample
  dither-low IN FORMAT NBITS SEED OUT
                               replaces the low NBITS of every sample by noise
  moov-first FILE              exit 0 when the top-level 'moov' precedes 'mdat'
  has-fragments FILE           exit 0 when the file has a top-level 'moof'
"""
import random
import struct
import sys
from array import array

WIDTH = {"s16": 2, "s24": 3, "s32": 4}


def fail(message):
    sys.stderr.write("fixture_pcm: %s\n" % message)
    sys.exit(1)


def read_samples(path, fmt):
    """Left-aligned signed 32-bit samples from a little-endian container."""
    data = open(path, "rb").read()
    width = WIDTH[fmt]
    if len(data) % width:
        fail("%s: %d bytes is not a whole number of %s samples" % (path, len(data), fmt))
    count = len(data) // width
    wide = bytearray(4 * count)
    for byte in range(width):
        wide[4 - width + byte::4] = data[byte::width]
    samples = array("i")
    samples.frombytes(bytes(wide))
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def write_samples(path, samples, fmt):
    """Left-aligned 32-bit samples back into a little-endian container."""
    out = array("i", samples)
    if sys.byteorder != "little":
        out.byteswap()
    wide = out.tobytes()
    width = WIDTH[fmt]
    data = bytearray(width * len(out))
    for byte in range(width):
        data[byte::width] = wide[4 - width + byte::4]
    open(path, "wb").write(data)


def to_s32(src, fmt, bits, dst):
    bits = int(bits)
    if not 1 <= bits <= 8 * WIDTH[fmt]:
        fail("%d bits do not fit a %s container" % (bits, fmt))
    shift = 32 - bits
    samples = read_samples(src, fmt)
    low_mask = (1 << shift) - 1
    if any(s & low_mask for s in samples):
        fail("%s holds more than %d significant bits" % (src, bits))
    values = array("i", (s >> shift for s in samples))
    if sys.byteorder != "little":
        values.byteswap()
    open(dst, "wb").write(values.tobytes())


def noise(fmt, frames, channels, seed, dst):
    rng = random.Random(int(seed))
    count = int(frames) * int(channels)
    top = 8 * WIDTH[fmt]
    lo, hi = -(1 << (top - 1)), (1 << (top - 1)) - 1
    shift = 32 - top
    write_samples(dst, (rng.randint(lo, hi) << shift for _ in range(count)), fmt)


def silence(fmt, frames, channels, dst):
    open(dst, "wb").write(bytes(WIDTH[fmt] * int(frames) * int(channels)))


def clear_low(src, fmt, nbits, dst):
    shift = 32 - 8 * WIDTH[fmt]
    mask = ~(((1 << int(nbits)) - 1) << shift)
    write_samples(dst, (s & mask for s in read_samples(src, fmt)), fmt)


def dither_low(src, fmt, nbits, seed, dst):
    rng = random.Random(int(seed))
    shift = 32 - 8 * WIDTH[fmt]
    low = (1 << int(nbits)) - 1
    mask = ~(low << shift)
    write_samples(dst, ((s & mask) | (rng.randint(0, low) << shift)
                        for s in read_samples(src, fmt)), fmt)


def top_level_kinds(path):
    data = open(path, "rb").read()
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        if size < 8:
            break
        at += size


def moov_first(path):
    for kind in top_level_kinds(path):
        if kind in (b"moov", b"mdat"):
            sys.exit(0 if kind == b"moov" else 1)
    sys.exit(1)


def has_fragments(path):
    sys.exit(0 if b"moof" in top_level_kinds(path) else 1)


COMMANDS = {
    "s32": (to_s32, 4),
    "noise": (noise, 5),
    "silence": (silence, 4),
    "clear-low": (clear_low, 4),
    "dither-low": (dither_low, 5),
    "moov-first": (moov_first, 1),
    "has-fragments": (has_fragments, 1),
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        fail("usage: see the head of this file")
    function, arity = COMMANDS[sys.argv[1]]
    if len(sys.argv) - 2 != arity:
        fail("%s takes %d arguments" % (sys.argv[1], arity))
    function(*sys.argv[2:])
