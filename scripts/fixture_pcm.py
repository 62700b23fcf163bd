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
  set-edits IN OUT EDITS       IN with the ALAC track's edit list replaced:
                               EDITS is "DURATION:MEDIATIME[:RATE],..." (the
                               rate a 16.16 number, 65536 by default), or
                               "none" to remove it; written as version 0
                               when every value fits 32 bits, else version 1
  edit-range FILE RATE         prints "START END TICK" of the track's edit
                               (its first played sample frame, the frame
                               after its end, one tick of the movie
                               timescale in whole frames), or "unedited"
  edit-expect FILE SRC FORMAT CHANNELS RATE UNEDITED DECODED CHECK OUT
                               OUT: the source PCM the edited FILE presents;
                               UNEDITED and DECODED are ffmpeg's decodes of
                               it with and without its edits ignored; see
                               edit_expect; prints a summary, then the
                               frames played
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


CONTAINERS = (b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"moof", b"traf", b"mvex")


def boxes(data, start, end):
    """(kind, start, header size, end) of each box in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            fail("box %r at %d does not fit its parent" % (kind, at))
        yield kind, at, header, at + size
        at += size


def find_path(data, path, start=0, end=None):
    """The box at path (a list of kinds, first match at each level), or None."""
    end = len(data) if end is None else end
    for kind, at, header, stop in boxes(data, start, end):
        if kind == path[0]:
            if len(path) == 1:
                return at, header, stop
            return find_path(data, path[1:], at + header, stop)
    return None


def full_box_field(data, box, after_times):
    """The 32-bit field after version, flags and two times (mvhd, mdhd)."""
    at, header, _ = box
    version = data[at + header]
    offset = at + header + 4 + (16 if version == 1 else 8)
    return struct.unpack(">I", data[offset:offset + 4])[0] if after_times else version


def edit_entries(data):
    box = find_path(data, [b"moov", b"trak", b"edts", b"elst"])
    if box is None:
        return None
    at, header, stop = box
    version = data[at + header]
    count = struct.unpack(">I", data[at + header + 4:at + header + 8])[0]
    width = 20 if version == 1 else 12
    if at + header + 8 + count * width > stop:
        fail("elst entries do not fit the box")
    entries = []
    q = at + header + 8
    for _ in range(count):
        if version == 1:
            duration, media_time = struct.unpack(">Qq", data[q:q + 16])
        else:
            duration, media_time = struct.unpack(">Ii", data[q:q + 8])
        rate = struct.unpack(">i", data[q + width - 4:q + width])[0]
        entries.append((duration, media_time, rate))
        q += width
    return entries


def safe_to_resize(data):
    """Growing 'moov' moves what follows it: allowed only when no absolute
    offset points past it (media data first, or fragments whose data
    offsets count from their 'moof')."""
    kinds = [kind for kind, _, _, _ in boxes(data, 0, len(data))]
    if kinds.index(b"moov") > kinds.index(b"mdat"):
        return True
    if b"moof" not in kinds:
        return False
    for kind, at, header, stop in boxes(data, 0, len(data)):
        if kind != b"moof":
            continue
        for child, cat, cheader, cstop in boxes(data, at + header, stop):
            if child != b"traf":
                continue
            tfhd = find_path(data, [b"tfhd"], cat + cheader, cstop)
            if tfhd is None or struct.unpack(">I", data[tfhd[0] + 8:tfhd[0] + 12])[0] & 1:
                return False
    return True


def set_edits(src, dst, edits):
    data = bytearray(open(src, "rb").read())
    if not safe_to_resize(data):
        fail("%s: growing 'moov' would move media data that absolute offsets point at" % src)
    entries = []
    if edits != "none":
        for item in edits.split(","):
            parts = [int(v) for v in item.split(":")]
            entries.append((parts[0], parts[1], parts[2] if len(parts) > 2 else 65536))
    wide = any(d > 0xFFFFFFFF or not -2**31 <= m < 2**31 for d, m, _ in entries)
    body = struct.pack(">B3xI", 1 if wide else 0, len(entries))
    for duration, media_time, rate in entries:
        body += struct.pack(">Qqi" if wide else ">Iii", duration, media_time, rate)
    edts = struct.pack(">I4s", 8 + 8 + len(body), b"edts") + struct.pack(">I4s", 8 + len(body), b"elst") + body
    if edits == "none":
        edts = b""
    moov = find_path(data, [b"moov"])
    trak = find_path(data, [b"moov", b"trak"])
    old = find_path(data, [b"moov", b"trak", b"edts"])
    if old is not None:
        cut_at, cut_end = old[0], old[2]
    else:  # a new 'edts' goes right after the 'tkhd'
        tkhd = find_path(data, [b"tkhd"], trak[0] + trak[1], trak[2])
        cut_at = cut_end = tkhd[2]
    grow = len(edts) - (cut_end - cut_at)
    for box in (moov, trak):
        if box[1] != 8:
            fail("64-bit box sizes are not rewritten")
        size = struct.unpack(">I", data[box[0]:box[0] + 4])[0]
        data[box[0]:box[0] + 4] = struct.pack(">I", size + grow)
    data[cut_at:cut_end] = edts
    open(dst, "wb").write(bytes(data))


def nearest(value, num, den):
    return (value * num * 2 + den) // (2 * den)


def stated_edit(path, rate):
    """(start, end, tick) in sample frames of the track's media, as its edit
    list states them, or None when the track plays unedited: leading and
    trailing empty edits skipped; one non-empty edit at rate 1 honoured;
    the end the start plus the duration in frames (nearest); tick one
    movie tick in whole frames."""
    data = open(path, "rb").read()
    entries = edit_entries(data)
    movie_scale = full_box_field(data, find_path(data, [b"moov", b"mvhd"]), True)
    media_scale = full_box_field(data, find_path(data, [b"moov", b"trak", b"mdia", b"mdhd"]), True)
    played = [e for e in entries or [] if e[1] != -1]
    if len(played) != 1 or played[0][2] != 65536 or played[0][0] == 0 or played[0][1] < -1:
        return None
    duration, media_time, _ = played[0]
    start = media_time if media_scale in (0, rate) else nearest(media_time, rate, media_scale)
    per_second = rate or media_scale
    return start, start + nearest(duration, per_second, movie_scale), per_second // movie_scale


def edit_range(path, rate):
    edit = stated_edit(path, int(rate))
    print("unedited" if edit is None else "%d %d %d" % edit)


def edit_expect(path, src, fmt, channels, rate, unedited, decoded, check, dst):
    """The PCM an edited file presents, cut from the encoder's source: the
    media (the file decoded with its edits ignored) is found in the source,
    and the edit's range taken from there; an end within one movie tick of
    the media's end is rounding. Then ffmpeg's own decode of the file is
    compared with it as CHECK says: "equal", "prefix" (ffmpeg plays whole
    packets to the end), "unedited" (ffmpeg plays the media unedited) or
    "none"."""
    frame = WIDTH[fmt] * int(channels)
    source = open(src, "rb").read()
    media = open(unedited, "rb").read()
    ours = open(decoded, "rb").read()
    if not media or len(media) % frame:
        fail("%s: unedited decode of %d bytes" % (path, len(media)))
    base = source.find(media[:4096 * frame])
    while base >= 0 and base % frame:
        base = source.find(media[:4096 * frame], base + 1)
    if base < 0 or source[base:base + len(media)] != media:
        fail("%s: its media is not a stretch of the source" % path)
    base //= frame
    frames = len(media) // frame
    edit = stated_edit(path, int(rate))
    start, end = 0, frames
    if edit is not None and edit[0] < frames:
        start, end = edit[0], edit[1]
        if end >= frames or frames - end <= edit[2]:
            end = frames
    expected = source[(base + start) * frame:(base + end) * frame]
    agrees = {
        "equal": ours == expected,
        "prefix": ours.startswith(expected) and len(ours) > len(expected),
        "unedited": ours == media,
        "none": True,
    }[check]
    if not agrees:
        fail("%s: ffmpeg's decode (%d bytes) does not relate to the edit's PCM (%d bytes) as '%s'"
             % (path, len(ours), len(expected), check))
    open(dst, "wb").write(expected)
    print("%s: media %d frames from source frame %d; plays [%d, %d) of it, %d bytes; ffmpeg %d bytes (%s)"
          % (path.rsplit("/", 1)[-1], frames, base, start, end, len(expected), len(ours), check))
    print(end - start)


COMMANDS = {
    "s32": (to_s32, 4),
    "noise": (noise, 5),
    "silence": (silence, 4),
    "clear-low": (clear_low, 4),
    "dither-low": (dither_low, 5),
    "moov-first": (moov_first, 1),
    "has-fragments": (has_fragments, 1),
    "set-edits": (set_edits, 3),
    "edit-range": (edit_range, 2),
    "edit-expect": (edit_expect, 9),
}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        fail("usage: see the head of this file")
    function, arity = COMMANDS[sys.argv[1]]
    if len(sys.argv) - 2 != arity:
        fail("%s takes %d arguments" % (sys.argv[1], arity))
    function(*sys.argv[2:])
