#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

Real files come from ffmpeg's ALAC encoder (tiny, low-rate signals so the
corpus stays small); hand-made box trees and frames reach the shapes an
encoder never writes. Run from anywhere; needs ffmpeg. The output is
committed, so this only runs when the seeds should change.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# name: (lavfi source, extra encoder options)
SINES = "|".join("0.1*sin(2*PI*%d*t)" % (300 + 200 * i) for i in range(8))


def sines(n):
    return "|".join(SINES.split("|")[:n])


ENCODED = {
    "mono16": ("aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=0.6", ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "mono16-moovlast": ("aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=0.6", ["-sample_fmt", "s16p"]),
    "st16": ("aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*440*t+1):s=8000:d=0.1", ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "st24": ("aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=8000:d=0.05", ["-sample_fmt", "s32p", "-movflags", "+faststart"]),
    "c3": ("aevalsrc=%s:s=8000:d=0.05:c=3.0" % sines(3), ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "c6": ("aevalsrc=%s:s=8000:d=0.03:c=5.1" % sines(6), ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "c8": ("aevalsrc=%s:s=8000:d=0.02:c=7.1(wide)" % sines(8), ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "noise": ("anoisesrc=a=0.9:r=8000:d=0.03:seed=7", ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    "silence": ("aevalsrc=0:s=8000:d=0.6", ["-sample_fmt", "s16p", "-movflags", "+faststart"]),
    # QuickTime: a version 1 sound entry, and a version 2 one (a rate above
    # 65535), each with its configuration inside 'wave'.
    "mov16": ("aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*550*t):s=8000:d=0.1",
              ["-sample_fmt", "s16p", "-f", "mov", "-movflags", "+faststart"]),
    "mov24-96k": ("aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=96000:d=0.02",
                  ["-sample_fmt", "s32p", "-f", "mov", "-movflags", "+faststart"]),
    # Movie fragments as ffmpeg's muxer writes them.
    "mono16-frag": ("aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=0.6", ["-sample_fmt", "s16p", "-movflags", "frag_keyframe+empty_moov"]),
    "st16-frag-short": ("aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*440*t+1):s=8000:d=1.6",
                        ["-sample_fmt", "s16p", "-movflags", "empty_moov", "-frag_duration", "500000"]),
    "c6-frag-base-moof": ("aevalsrc=%s:s=8000:d=1.1:c=5.1" % sines(6),
                          ["-sample_fmt", "s32p", "-movflags", "empty_moov+default_base_moof", "-frag_duration", "500000"]),
    "mono16-frag-every-frame": ("aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=1.1", ["-sample_fmt", "s16p", "-movflags", "frag_every_frame"]),
}


def encode(name, source, options, folder):
    path = os.path.join(folder, name + ".m4a")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "alac", *options, "-map_metadata", "-1", "-fflags", "+bitexact", path],
                   check=True)
    with open(path, "rb") as f:
        return f.read()


# ---- MP4 reading, just enough to pull configurations and packets out ----

def boxes(data, start, end):
    pos = start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size < 8 or pos + size > end:
            return
        yield kind, pos, size
        pos += size


def find(data, path, start=0, end=None):
    end = len(data) if end is None else end
    for kind, pos, size in boxes(data, start, end):
        if kind == path[0]:
            if len(path) == 1:
                return pos, size
            return find(data, path[1:], pos + 8, pos + size)
    return None


def track_parts(data):
    stbl = find(data, [b"moov", b"trak", b"mdia", b"minf", b"stbl"])
    pos, size = stbl
    stsd = find(data, [b"stsd"], pos + 8, pos + size)
    entry = stsd[0] + 16
    entry_size = struct.unpack(">I", data[entry:entry + 4])[0]
    config = data[entry + 36:entry + entry_size]
    stsz = find(data, [b"stsz"], pos + 8, pos + size)
    count = struct.unpack(">I", data[stsz[0] + 16:stsz[0] + 20])[0]
    sizes = struct.unpack(">%dI" % count, data[stsz[0] + 20:stsz[0] + 20 + 4 * count])
    stco = find(data, [b"stco"], pos + 8, pos + size)
    offset = struct.unpack(">I", data[stco[0] + 16:stco[0] + 20])[0]
    packets = []
    for s in sizes:  # ffmpeg writes one chunk per file at this size
        packets.append(data[offset:offset + s])
        offset += s
    return config, packets


# ---- Hand-made boxes ----

def box(kind, payload=b""):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full(kind, payload):
    return box(kind, b"\0\0\0\0" + payload)


def alac_config(spf=4096, depth=16, channels=1, rate=8000, kl=14):
    return struct.pack(">IBBBBBBHIII", spf, 0, depth, 40, 10, kl, channels, 255, 0, 0, rate)


def stsd(entry_type=b"alac", entries=1, config=None, version=0):
    config = alac_config() if config is None else config
    fixed = b"\0" * 6 + struct.pack(">HHHIHHHHI", 1, version, 0, 0, 1, 16, 0, 0, 8000 << 16)
    entry = struct.pack(">I4s", 36 + len(config), entry_type) + fixed + config
    return full(b"stsd", struct.pack(">I", entries) + entry * entries)


# QuickTime sound entries: the version's fields, then boxes.
QT_V1_FIELDS = struct.pack(">IIII", 4096, 0, 0, 2)
QT_V2_FIELDS = struct.pack(">IdIIIIII", 72, 96000.0, 1, 0x7F000000, 16, 0, 0, 4096)
TERMINATOR = struct.pack(">II", 8, 0)


def wave(inner=None):
    inner = full(b"alac", alac_config()) if inner is None else inner
    return box(b"wave", box(b"frma", b"alac") + inner + TERMINATOR)


def qt_stsd(version, boxes):
    return stsd(config=(QT_V1_FIELDS if version == 1 else QT_V2_FIELDS) + boxes, version=version)


def stbl(sample_entry=None, stts=((1, 4096),), stsc=((1, 1),), sizes=(10,), offsets=(0,),
         constant=0, extra=b""):
    parts = [stsd() if sample_entry is None else sample_entry,
             full(b"stts", struct.pack(">I", len(stts)) + b"".join(struct.pack(">II", *p) for p in stts)),
             full(b"stsc", struct.pack(">I", len(stsc)) + b"".join(struct.pack(">III", a, b, 1) for a, b in stsc)),
             full(b"stsz", struct.pack(">II", constant, len(sizes)) +
                  (b"" if constant else b"".join(struct.pack(">I", s) for s in sizes)))]
    if offsets is not None:
        parts.append(full(b"stco", struct.pack(">I", len(offsets)) + b"".join(struct.pack(">I", o) for o in offsets)))
    return box(b"stbl", b"".join(parts) + extra)


def trak(table, mdia_extra=b""):
    minf = box(b"minf", box(b"smhd", b"\0" * 8) + table)
    mdia = box(b"mdia", full(b"mdhd", b"\0" * 20) + full(b"hdlr", b"\0" * 20) + minf + mdia_extra)
    return box(b"trak", full(b"tkhd", b"\0" * 80) + mdia)


FTYP = box(b"ftyp", b"M4A \0\0\0\0M4A isom")


def mp4(*tops):
    return FTYP + b"".join(tops)


def with_offsets(make_moov, payload):
    """Lays ftyp, moov, mdat out so the chunk offset points at the payload."""
    probe = make_moov(0)
    offset = len(FTYP) + len(probe) + 8
    return mp4(make_moov(offset), box(b"mdat", payload))


def moof_mdat(trafs_of, data):
    """A 'moof' whose track fragments are made knowing the offset from the
    'moof' to the payload of the 'mdat' that follows it."""
    probe = box(b"moof", full(b"mfhd", struct.pack(">I", 1)) + trafs_of(0))
    return box(b"moof", full(b"mfhd", struct.pack(">I", 1)) + trafs_of(len(probe) + 8)) + box(b"mdat", data)


def tfhd(flags, track=0, fields=b""):
    return box(b"tfhd", struct.pack(">II", flags, track) + fields)


def trun(flags, count, fields=b""):
    return box(b"trun", struct.pack(">II", flags, count) + fields)


def fragmented(*fragments, trex_defaults=(4096, 0)):
    empty = stbl(stts=(), stsc=(), sizes=(), offsets=())
    mvex = box(b"mvex", full(b"trex", struct.pack(">IIIII", 0, 1, trex_defaults[0], trex_defaults[1], 0)))
    return mp4(box(b"moov", trak(empty) + mvex), *fragments)


def fragment_cases():
    silent = bytes([0xE0])
    sized = lambda o, n: trun(0x201, n, struct.pack(">i", o) + struct.pack(">I", 1) * n)
    return {
        "frag-basic": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0x20000) + sized(o, 3)), silent * 3)),
        "frag-two-trafs-two-runs": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0) + sized(o, 2) +
                                                                      trun(0x200, 1, struct.pack(">I", 1))) +
                                                        box(b"traf", tfhd(0x10, 5, struct.pack(">I", 1)) + trun(0, 2)) +
                                                        box(b"traf", tfhd(0) + trun(0x200, 1, struct.pack(">I", 1))),
                                                        silent * 6)),
        "frag-defaults": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0x20018, 0, struct.pack(">II", 1000, 1)) +
                                                        trun(0x1, 4, struct.pack(">i", o))), silent * 4),
                                    moof_mdat(lambda o: box(b"traf", tfhd(0x20000) + trun(0x1, 2, struct.pack(">i", o))),
                                              silent * 2), trex_defaults=(512, 1)),
        "frag-count-huge": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0x20010, 0, struct.pack(">I", 1)) +
                                                          trun(0x1, 0xFFFFFFFF, struct.pack(">i", o))), silent)),
        "frag-negative-offset": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0x20000) + sized(-0x7FFFFFFF, 1)),
                                                     silent)),
        "frag-base-64": fragmented(moof_mdat(lambda o: box(b"traf", tfhd(0x1, 0, struct.pack(">Q", 0xFFFFFFFFFFFFFFF0)) +
                                                       trun(0x200, 1, struct.pack(">I", 1))), silent)),
        "co64-gaps": with_offsets(lambda o: box(b"moov", trak(stbl(sizes=(1, 1, 1), stts=((3, 4096),), stsc=((1, 1),),
                                                                   offsets=None,
                                                                   extra=full(b"co64", struct.pack(">IQQQ", 3, o, o + 5, o + 9))))),
                                  silent + b"xxxx" + silent + b"yyy" + silent),
        "co64-beyond-file": with_offsets(lambda o: box(b"moov", trak(stbl(offsets=None, extra=full(
            b"co64", struct.pack(">IQ", 1, (1 << 40) + o))))), silent),
    }


def walk_cases():
    silent = bytes([0xE0])  # end element only
    big = struct.pack(">I4sQ", 1, b"free", 16 + 4) + b"\0" * 4
    cases = {
        "basic": with_offsets(lambda o: box(b"moov", trak(stbl(offsets=(o,)))), silent * 10),
        "mdat-first": mp4(box(b"mdat", silent * 10), box(b"moov", trak(stbl(offsets=None)))),
        "no-stco-mdat-after": mp4(box(b"moov", trak(stbl(offsets=None))), box(b"mdat", silent * 10)),
        "size64-top": mp4(big, box(b"moov", trak(stbl(offsets=None))), box(b"mdat", silent * 10)),
        "top-size0": mp4(struct.pack(">I4s", 0, b"free")),
        "moov-child-size1": mp4(box(b"moov", struct.pack(">I4s", 1, b"trak") + b"\0" * 8)),
        "two-tracks-first-video": with_offsets(
            lambda o: box(b"moov", trak(stbl(sample_entry=stsd(b"avc1"), offsets=(o,))) +
                          trak(stbl(offsets=(o,)))), silent * 10),
        "two-alac-tracks": with_offsets(
            lambda o: box(b"moov", trak(stbl(offsets=(o,))) + trak(stbl(offsets=(o + 1,)))), silent * 10),
        "stsd-two-entries": mp4(box(b"moov", trak(stbl(sample_entry=stsd(entries=2))))),
        "mdia-extra-box": mp4(box(b"moov", trak(stbl(), mdia_extra=box(b"junk", b"x")))),
        "stbl-then-more": with_offsets(
            lambda o: box(b"moov", trak(stbl(offsets=(o,), extra=box(b"sgpd", b"\0" * 8)))), silent * 10),
        "constant-stsz": mp4(box(b"moov", trak(stbl(constant=1, sizes=(0,) * 3, offsets=(0,)))),
                             box(b"mdat", silent)),
        "chunks-runs": with_offsets(
            lambda o: box(b"moov", trak(stbl(stts=((3, 4096), (1, 1000)), stsc=((1, 2), (2, 1), (3, 1)),
                                             sizes=(1,) * 4, offsets=(o, o + 2, o + 3)))), silent * 4),
        "table-count-huge": mp4(box(b"moov", trak(stbl().replace(
            b"stts\0\0\0\0\0\0\0\x01", b"stts\0\0\0\0\x7f\xff\xff\xff")))),
        "entry-size-small": mp4(box(b"moov", trak(stbl(sample_entry=stsd().replace(
            struct.pack(">I4s", 36 + 24, b"alac"), struct.pack(">I4s", 20, b"alac")))))),
        "child-size-tiny": mp4(box(b"moov", trak(stbl(extra=struct.pack(">I4s", 4, b"tiny"))))),
        "qt-v1-wave": with_offsets(
            lambda o: box(b"moov", trak(stbl(sample_entry=qt_stsd(1, wave() + full(b"chan", b"\0" * 20)),
                                             offsets=(o,)))), silent * 10),
        "qt-v2-wave": with_offsets(
            lambda o: box(b"moov", trak(stbl(sample_entry=qt_stsd(2, wave()), offsets=(o,)))), silent * 10),
        "qt-v1-alac-direct": with_offsets(
            lambda o: box(b"moov", trak(stbl(sample_entry=qt_stsd(1, full(b"alac", alac_config())),
                                             offsets=(o,)))), silent * 10),
        "qt-v2-short": mp4(box(b"moov", trak(stbl(sample_entry=stsd(config=b"\0" * 20, version=2))))),
        "qt-wave-past-entry": mp4(box(b"moov", trak(stbl(sample_entry=qt_stsd(
            1, struct.pack(">I4s", 200, b"wave") + box(b"frma", b"alac") + full(b"alac", alac_config())))))),
        "qt-alac-past-wave": mp4(box(b"moov", trak(stbl(sample_entry=qt_stsd(
            2, wave(struct.pack(">I4sI", 60, b"alac", 0) + alac_config())))))),
    }
    return cases


def frame_cases():
    mono = alac_config(spf=16, channels=1)
    stereo = alac_config(spf=16, channels=2)
    six = alac_config(spf=16, channels=6)
    wrap_config = struct.pack(">IBBBBBBHIII", 4096, 0, 16, 255, 10, 14, 1, 255, 0, 0, 8000)
    cases = {
        # uncompressed pair, partialFrame with sampleCount 10, end element
        "pair-partial": (stereo, bytes.fromhex("2000001a000a") + b"\x11" * 80 + b"\xe0"),
        "end-first": (stereo, b"\xe0"),
        "element-type-2": (stereo, b"\x40\0\0\0"),
        "element-type-5": (stereo, b"\xa0\0\0\0"),
        "reserved-bits": (mono, b"\x00\x10\0\0" * 4),
        "data-stream-255": (mono, bytes([0x81, 0xFF << 1 & 0xFF | 1, 0x40]) + b"\0" * 300),
        "fill-15": (mono, bytes([0xDE, 0x00]) + b"\0" * 20),
        "mono-holds-pair": (mono, b"\x20\0\0\0" + b"\0" * 8),
        "six-channels": (six, b"\x00\x00\x02" + b"\0" * 40),
        "empty-packet": (mono, b""),
        "shift3": (mono, b"\x00\x00\x0c\x00"),
        # Refused configurations, one reason each: conditions joined by &&
        # compile to one edge, so the merge keeps an input for one of them.
        "compat-version-1": (mono[:4] + b"\x01" + mono[5:], b"\xe0"),
        "sample-rate-0": (mono[:20] + b"\0\0\0\0", b"\xe0"),
        "channels-9": (mono[:9] + b"\x09" + mono[10:], b"\xe0"),
        # A history the updates take past 2^30, mult * h wrapping, until h * 4
        # wraps below 512: the run test a configuration's one-byte history
        # cannot start at (ResidualDecoderTest has the same values).
        "history-wraps": (wrap_config, history_wrap_frame()),
    }
    return cases


# Multiplier 255 * 7 / 4 = 446; each value an escape, from history 10.
HISTORY_WRAP_VALUES = [
    44402, 58651, 65027, 42067, 48358, 43863, 56234, 64935, 54728, 55474, 61351, 52439, 46879, 43075,
    55986, 40928, 52773, 54180, 59904, 64978, 65138, 40069, 62801, 54594, 48727, 63643, 47496, 59370,
    43349, 50401, 41002, 40731, 40833, 61284, 57741, 40301, 52491, 62494, 47097, 53831, 63784, 40951,
    57289, 47264, 65024, 54348, 56246, 58116, 47637, 51327, 47565, 62178, 47169, 64934, 53851]


def history_wrap_frame():
    # one channel element: no partial count, no shift, compressed; the mix
    # fields; mode 0, shift 0, history factor 7, no coefficients; the values
    bits = "0" * 23 + "0" * 16 + "0000" + "0000" + "111" + "00000"
    bits += "".join("1" * 9 + format(n, "016b") for n in HISTORY_WRAP_VALUES)
    bits += "0" * (-len(bits) % 8 + 64)
    return int(bits, 2).to_bytes(len(bits) // 8, "big")


# CAF: small files as ffmpeg and libsndfile write them, and layouts built
# from their parts that neither writes.
def encode_caf_ffmpeg(name, source, options, folder):
    path = os.path.join(folder, name + ".caf")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "alac", *options, "-map_metadata", "-1", "-fflags", "+bitexact", "-f", "caf", path],
                   check=True)
    with open(path, "rb") as f:
        return f.read()


def encode_caf_sndfile(name, source, bits, folder):
    wav = os.path.join(folder, name + ".wav")
    path = os.path.join(folder, name + ".caf")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "pcm_s16le" if bits == 16 else "pcm_s24le", "-map_metadata", "-1",
                    "-fflags", "+bitexact", wav], check=True)
    subprocess.run(["sndfile-convert", "-alac%d" % bits, wav, path], check=True, stdout=subprocess.DEVNULL)
    with open(path, "rb") as f:
        return f.read()


def caf_chunks(data):
    """(type, body) of every chunk after the file header."""
    out, at = [], 8
    while at + 12 <= len(data):
        kind, size = struct.unpack(">4sq", data[at:at + 12])
        body = data[at + 12:] if size < 0 else data[at + 12:at + 12 + size]
        out.append((kind, body))
        if size < 0:
            break
        at += 12 + size
    return out


def chunk(kind, body, size=None):
    return struct.pack(">4sq", kind, len(body) if size is None else size) + body


def varint(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def caf_cases(sndfile):
    """Layouts built from libsndfile's file: its desc, kuki, pakt and data."""
    parts = dict(caf_chunks(sndfile))
    desc, kuki, pakt, data = parts[b"desc"], parts[b"kuki"], parts[b"pakt"], parts[b"data"]
    head = b"caff\0\1\0\0"
    packets, valid, priming, remainder = struct.unpack(">qqii", pakt[:24])
    table = pakt[24:]
    primed = struct.pack(">qqii", packets, valid - 100, 100, remainder) + table
    desc_varying = desc[:20] + struct.pack(">I", 0) + desc[24:]
    sizes, at = [], 0
    for _ in range(packets):
        v = 0
        while table[at] & 0x80:
            v = (v << 7) | (table[at] & 0x7F)
            at += 1
        v = (v << 7) | table[at]
        at += 1
        sizes.append(v)
    with_frames = struct.pack(">qqii", packets, valid, priming, remainder) + b"".join(
        varint(n) + varint(4096) for n in sizes)
    too_long = struct.pack(">qqii", packets, valid, priming, remainder) + b"\x81" * 11 + b"\x01"
    return {
        "caf-table-after-data": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"data", data)
        + chunk(b"pakt", pakt),
        "caf-data-to-end": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", pakt)
        + chunk(b"data", data, -1),
        "caf-priming": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", primed)
        + chunk(b"data", data),
        "caf-frame-counts": head + chunk(b"desc", desc_varying) + chunk(b"kuki", kuki) + chunk(b"pakt", with_frames)
        + chunk(b"data", data),
        "caf-number-too-long": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", too_long)
        + chunk(b"data", data),
        "caf-second-desc": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", pakt)
        + chunk(b"desc", desc) + chunk(b"data", data),
        "caf-free-chunks": head + chunk(b"desc", desc) + chunk(b"free", b"\0" * 16) + chunk(b"kuki", kuki)
        + chunk(b"uuid", b"\0" * 20) + chunk(b"pakt", pakt) + chunk(b"data", data),
    }


def caf_damage(sndfile, ffmpeg):
    """Damaged and unusual layouts: a table longer than the data, data cut
    short, a table cut off after its counts, data before its description, a bare cookie from libsndfile
    beside ffmpeg's wrapped one with a channel layout chunk, and padding
    after the table's entries (libsndfile writes it)."""
    parts = dict(caf_chunks(sndfile))
    desc, kuki, pakt, data = parts[b"desc"], parts[b"kuki"], parts[b"pakt"], parts[b"data"]
    head = b"caff\0\1\0\0"
    packets, valid, priming, remainder = struct.unpack(">qqii", pakt[:24])
    too_many = struct.pack(">qqii", packets + 3, valid + 3 * 4096, priming, remainder) + pakt[24:] + b"\x20" * 3
    ff = dict(caf_chunks(ffmpeg))
    return {
        "caf-table-beyond-data": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", too_many)
        + chunk(b"data", data),
        "caf-data-cut-short": (head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"pakt", pakt)
                               + chunk(b"data", data))[:-len(data) // 2],
        "caf-data-before-kuki": head + chunk(b"desc", desc) + chunk(b"pakt", pakt) + chunk(b"data", data)
        + chunk(b"kuki", kuki),
        # The table stated but cut off after its counts: on a source that
        # cannot tell its length, its first read finds nothing.
        "caf-table-after-data-cut": head + chunk(b"desc", desc) + chunk(b"kuki", kuki) + chunk(b"data", data)
        + chunk(b"pakt", pakt)[:12 + 24],
        "caf-ffmpeg-chan-padded-table": head + chunk(b"desc", ff[b"desc"]) + chunk(b"chan", b"\0\x65\0\x02" + b"\0" * 8)
        + chunk(b"kuki", ff[b"kuki"]) + chunk(b"pakt", ff[b"pakt"] + b"\0" * 16) + chunk(b"data", ff[b"data"]),
    }


# Matroska: small files as ffmpeg and mkvmerge write them, and layouts built
# from ffmpeg's frames that neither writes (unknown sizes, the three
# lacings, BlockGroups with DiscardPadding, Cues first, other tracks).
def encode_mkv_ffmpeg(name, source, options, folder):
    path = os.path.join(folder, name + ".mka")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                    "-c:a", "alac", *options, "-map_metadata", "-1", "-fflags", "+bitexact", "-f", "matroska", path],
                   check=True)
    with open(path, "rb") as f:
        return f.read()


def encode_mkv_mkvmerge(name, source, folder):
    """ffmpeg's M4A laced by mkvmerge, eight frames a block (EBML lacing)."""
    m4a = encode(name, source, ["-sample_fmt", "s16p"], folder)
    del m4a
    path = os.path.join(folder, name + ".mka")
    subprocess.run(["mkvmerge", "-q", "--engage", "no_variable_data", "--engage", "lacing_ebml", "-o", path,
                    os.path.join(folder, name + ".m4a")], check=True)
    with open(path, "rb") as f:
        return f.read()


def ebml_id(value):
    return value.to_bytes((value.bit_length() + 7) // 8, "big")


def vint(value, length=0):
    if length == 0:
        length = 1
        while length < 8 and value >= (1 << (7 * length)) - 1:
            length += 1
    return (value | (1 << (7 * length))).to_bytes(length, "big")


def element(ident, data=b"", size=None):
    return ebml_id(ident) + (vint(len(data)) if size is None else size) + data


def uint_element(ident, value):
    return element(ident, value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big"))


def mkv_elements(data, start, end):
    """(id, data start, data end) of the elements in data[start:end]."""
    out = []
    at = start
    while at < end:
        n = 1
        while not data[at] & (0x80 >> (n - 1)):
            n += 1
        ident = int.from_bytes(data[at:at + n], "big")
        at += n
        m = 1
        while not data[at] & (0x80 >> (m - 1)):
            m += 1
        size = int.from_bytes(data[at:at + m], "big") & ((1 << (7 * m)) - 1)
        at += m
        out.append((ident, at, at + size))
        at += size
    return out


def mkv_parts(data):
    """The CodecPrivate and the frames of an ffmpeg file (unlaced SimpleBlocks)."""
    top = mkv_elements(data, 0, len(data))
    segment = [e for e in top if e[0] == 0x18538067][0]
    config, frames = b"", []
    for ident, start, end in mkv_elements(data, segment[1], segment[2]):
        if ident == 0x1654AE6B:
            for entry in mkv_elements(data, start, end):
                if entry[0] == 0xAE:
                    for field in mkv_elements(data, entry[1], entry[2]):
                        if field[0] == 0x63A2:
                            config = data[field[1]:field[2]]
        elif ident == 0x1F43B675:
            for child in mkv_elements(data, start, end):
                if child[0] == 0xA3:
                    frames.append(data[child[1] + 4:child[2]])
    return config, frames


def block_data(track, frames, lacing):
    bits = {"none": 0, "xiph": 2, "ebml": 6, "fixed": 4}[lacing]
    out = vint(track) + b"\0\0" + bytes([0x80 | bits])
    if lacing != "none":
        out += bytes([len(frames) - 1])
        for i, f in enumerate(frames[:-1]):
            if lacing == "xiph":
                out += b"\xff" * (len(f) // 255) + bytes([len(f) % 255])
            elif lacing == "ebml":
                out += vint(len(f)) if i == 0 else vint(len(f) - len(frames[i - 1]) + 8191, 2)
    return out + b"".join(frames)


def mkv_cases(ffmpeg):
    config, frames = mkv_parts(ffmpeg)
    head = element(0x1A45DFA3, element(0x4282, b"matroska"))
    info = element(0x1549A966, uint_element(0x2AD7B1, 1000000))
    track = element(0xAE, uint_element(0xD7, 1) + uint_element(0x83, 2) + element(0x86, b"A_ALAC")
                    + element(0x63A2, config))
    tracks = element(0x1654AE6B, track)
    unknown = b"\x01\xff\xff\xff\xff\xff\xff\xff"

    def cluster(blocks, size=None):
        return element(0x1F43B675, uint_element(0xE7, 0) + b"".join(blocks), size)

    def simple(group, lacing):
        return element(0xA3, block_data(1, group, lacing))

    def grouped(group, lacing, more=b""):
        return element(0xA0, element(0xA1, block_data(1, group, lacing)) + more)

    def segment(*children, size=None):
        return element(0x18538067, b"".join(children), size)

    pairs = [frames[i:i + 2] for i in range(0, len(frames), 2)]
    cues = element(0x1C53BB6B, element(0xBB, uint_element(0xB3, 0) + element(0xB7, uint_element(0xF7, 1)
                                                                              + uint_element(0xF1, 40))))
    return {
        "mkv-unknown-sizes": head + segment(info, tracks, cluster([simple([f], "none") for f in frames], unknown),
                                            size=unknown),
        "mkv-xiph": head + segment(info, tracks, cluster([simple(p, "xiph") for p in pairs])),
        "mkv-ebml": head + segment(info, tracks, cluster([simple(p, "ebml") for p in pairs])),
        "mkv-fixed": head + segment(info, tracks, cluster([simple([f], "fixed") for f in frames])),
        "mkv-groups-discard": head + segment(info, tracks, cluster(
            [grouped(p, "ebml") for p in pairs[:-1]]
            + [grouped(pairs[-1], "xiph", element(0x75A2, (10000000).to_bytes(4, "big")))])),
        "mkv-cues-first-other-track": head + segment(
            element(0xEC, b"\0" * 8), info,
            element(0x1654AE6B, element(0xAE, uint_element(0xD7, 2) + uint_element(0x83, 1)
                                        + element(0x86, b"V_TEST")) + track),
            cues, cluster([element(0xA3, block_data(2, [b"\0" * 30], "none")) + simple([f], "none")
                           for f in frames]), element(0x1254C367, b"")),
        "mkv-webm-alac-atom": element(0x1A45DFA3, element(0x4282, b"webm")) + segment(
            info, element(0x1654AE6B, element(0xAE, uint_element(0xD7, 1) + element(0x86, b"A_ALAC")
                                              + element(0x63A2, struct.pack(">I4sI", 36, b"alac", 0) + config))),
            cluster([simple([f], "none") for f in frames])),
    }


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        encoded = {name: encode(name, src, opts, tmp) for name, (src, opts) in ENCODED.items()}

    # stream: control bytes (mode, first, step, request frames BE16, seek fraction BE16)
    stream_controls = {
        "mono16": (0, 0, 0, 4095, 0x8000), "mono16-moovlast": (2, 1, 4, 255, 0),
        "st16": (1, 0, 0, 99, 0x4000), "st24": (1 | 4, 0, 0, 7, 0xC000),
        "c3": (0, 0, 0, 15, 0x2000), "c6": (8, 0, 0, 1023, 0x8000),
        "c8": (2, 8, 1, 63, 0x1000), "noise": (1, 0, 0, 0, 0xFFFF),
        "silence": (2 | 8, 2, 15, 511, 0x8000),
        "mov16": (1, 0, 0, 255, 0x6000), "mov24-96k": (2 | 4, 1, 3, 127, 0x4000),
        "mono16-frag": (1, 0, 1, 511, 0x8000), "st16-frag-short": (1, 1, 3, 1023, 0xF000),
        "c6-frag-base-moof": (1 | 4, 1, 2, 255, 0x4000), "mono16-frag-every-frame": (0, 0, 0, 4095, 0xE000),
    }
    for name, data in encoded.items():
        write(os.path.join(CORPUS, "stream"), name, struct.pack(">BBBHH", *stream_controls[name]) + data)
        write(os.path.join(CORPUS, "walk"), name, struct.pack(">BBBH", 0, 0, 0, 50) + data)
    write(os.path.join(CORPUS, "walk"), "mono16-arriving", struct.pack(">BBBH", 1, 1, 3, 10) + encoded["mono16"])
    for name, data in walk_cases().items():
        write(os.path.join(CORPUS, "walk"), "hand-" + name, struct.pack(">BBBH", 0, 0, 0, 70) + data)
    # The whole plug-in path over the same trees: a first packet at an
    # 'mdat' remembered from before the 'moov' is placed by the stream's
    # construction, which the walk target does not reach.
    for name, data in walk_cases().items():
        write(os.path.join(CORPUS, "stream"), "hand-" + name, b"\0" * 7 + data)
    for name, data in fragment_cases().items():
        write(os.path.join(CORPUS, "walk"), "hand-" + name, struct.pack(">BBBH", 0, 0, 0, 70) + data)
        write(os.path.join(CORPUS, "walk"), "hand-" + name + "-arriving", struct.pack(">BBBH", 1, 2, 1, 70) + data)
        write(os.path.join(CORPUS, "stream"), "hand-" + name, struct.pack(">BBBHH", 1, 2, 1, 255, 0x8000) + data)
    # Sources that cannot tell their length.
    write(os.path.join(CORPUS, "stream"), "mono16-unsized", struct.pack(">BBBHH", 16, 0, 0, 999, 0x8000) + encoded["mono16"])
    write(os.path.join(CORPUS, "walk"), "mono16-unsized", struct.pack(">BBBH", 2, 0, 0, 10) + encoded["mono16"])
    claimed = 0xFFFFFF00
    nested = b"".join(struct.pack(">I4s", claimed - 8 * i, kind)
                      for i, kind in enumerate([b"moov", b"trak", b"mdia", b"minf", b"stbl"]))
    huge_table = FTYP + nested + struct.pack(">I4sII", claimed - 40, b"stts", 0, 0x1FFFFFD0)
    write(os.path.join(CORPUS, "walk"), "regress-unsized-huge-table", struct.pack(">BBBH", 2, 0, 0, 0) + huge_table)

    # CAF, through the stream target (and the walk target, which walks CAF
    # too): ffmpeg's table after the data, libsndfile's before it.
    with tempfile.TemporaryDirectory() as folder:
        caf = {
            "caf-ffmpeg-st16": encode_caf_ffmpeg("caf-ffmpeg-st16", "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*440*t+1):s=8000:d=0.6",
                                                 ["-sample_fmt", "s16p"], folder),
            "caf-ffmpeg-c6": encode_caf_ffmpeg("caf-ffmpeg-c6", "aevalsrc=%s:s=8000:d=0.03:c=5.1" % sines(6),
                                               ["-sample_fmt", "s32p"], folder),
            "caf-sndfile-mono16": encode_caf_sndfile("caf-sndfile-mono16", "aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=0.6",
                                                     16, folder),
            "caf-sndfile-st24": encode_caf_sndfile("caf-sndfile-st24",
                                                   "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=8000:d=0.3",
                                                   24, folder),
        }
    caf.update(caf_cases(caf["caf-sndfile-mono16"]))
    for name, data in caf.items():
        write(os.path.join(CORPUS, "stream"), name, struct.pack(">BBBHH", 1, 0, 0, 511, 0x8000) + data)
        write(os.path.join(CORPUS, "walk"), name, struct.pack(">BBBH", 0, 0, 0, 50) + data)
    write(os.path.join(CORPUS, "stream"), "caf-sndfile-mono16-arriving",
          struct.pack(">BBBHH", 2, 2, 3, 255, 0x4000) + caf["caf-sndfile-mono16"])
    write(os.path.join(CORPUS, "stream"), "caf-data-to-end-unsized",
          struct.pack(">BBBHH", 16, 0, 0, 999, 0x8000) + caf["caf-data-to-end"])
    write(os.path.join(CORPUS, "walk"), "caf-sndfile-mono16-arriving",
          struct.pack(">BBBH", 1, 2, 3, 10) + caf["caf-sndfile-mono16"])

    # caf: the same control bytes as stream, over every CAF seed, the ways
    # of opening and the layouts only this target gets.
    with tempfile.TemporaryDirectory() as folder:
        caf["caf-sndfile-st20"] = encode_caf_sndfile("caf-sndfile-st20",
                                                     "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=8000:d=0.1",
                                                     20, folder)
        caf["caf-sndfile-mono32"] = encode_caf_sndfile("caf-sndfile-mono32", "aevalsrc=0.3*sin(2*PI*440*t):s=8000:d=0.1",
                                                       32, folder)
    caf.update(caf_damage(caf["caf-sndfile-mono16"], caf["caf-ffmpeg-st16"]))
    caf_controls = {"": (0, 0, 0, 4095, 0xF000), "-float-seek-first": (1 | 8, 0, 0, 511, 0x8000),
                    "-arriving": (2, 2, 3, 255, 0x4000), "-unsized": (16, 0, 0, 999, 0xC000)}
    for name, data in caf.items():
        for suffix, controls in caf_controls.items():
            if suffix and not name.startswith(("caf-sndfile-mono16", "caf-ffmpeg-st16", "caf-data-to-end",
                                               "caf-priming", "caf-table-after-data")):
                continue
            write(os.path.join(CORPUS, "caf"), name + suffix, struct.pack(">BBBHH", *controls) + data)

    # mkv: the control bytes of stream over ffmpeg's and mkvmerge's files and
    # the layouts built from ffmpeg's frames; the stream and walk targets
    # reach the Matroska reader through the container choice.
    with tempfile.TemporaryDirectory() as folder:
        mkv = {
            "mkv-ffmpeg-st16": encode_mkv_ffmpeg("mkv-ffmpeg-st16", "aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*440*t+1):s=8000:d=0.6",
                                                 ["-sample_fmt", "s16p"], folder),
            "mkv-ffmpeg-c6-live": encode_mkv_ffmpeg("mkv-ffmpeg-c6-live", "aevalsrc=%s:s=8000:d=0.03:c=5.1" % sines(6),
                                                    ["-sample_fmt", "s32p", "-live", "1"], folder),
            "mkv-mkvmerge-mono16": encode_mkv_mkvmerge("mkv-mkvmerge-mono16",
                                                       "aevalsrc=0.05*sin(2*PI*440*t):s=8000:d=1.1", folder),
        }
    mkv.update(mkv_cases(mkv["mkv-ffmpeg-st16"]))
    mkv_controls = {"": (0, 0, 0, 4095, 0xF000), "-float-seek-first": (1 | 8, 0, 0, 511, 0x8000),
                    "-arriving": (2, 2, 3, 255, 0x4000), "-unsized": (16, 0, 0, 999, 0xC000),
                    # arriving a byte at a time, no seek once the stream is built: read exactly
                    "-arriving-no-seek": (2 | 32, 2, 0, 255, 0x4000)}
    for name, data in mkv.items():
        for suffix, controls in mkv_controls.items():
            write(os.path.join(CORPUS, "mkv"), name + suffix, struct.pack(">BBBHH", *controls) + data)
        write(os.path.join(CORPUS, "walk"), name, struct.pack(">BBBH", 0, 0, 0, 50) + data)
    write(os.path.join(CORPUS, "walk"), "mkv-ffmpeg-st16-arriving", struct.pack(">BBBH", 1, 2, 3, 10) + mkv["mkv-ffmpeg-st16"])
    write(os.path.join(CORPUS, "walk"), "mkv-unknown-sizes-unsized", struct.pack(">BBBH", 2, 0, 0, 10) + mkv["mkv-unknown-sizes"])
    write(os.path.join(CORPUS, "stream"), "mkv-mkvmerge-mono16", struct.pack(">BBBHH", 1, 0, 0, 511, 0x8000)
          + mkv["mkv-mkvmerge-mono16"])

    # frame: mode byte, 24-byte configuration, packet
    for name in ("mono16", "st16", "st24", "c3", "c6", "c8", "noise", "silence"):
        config, packets = track_parts(encoded[name])
        record = config[12:] if config[4:8] == b"alac" else config
        for i, packet in enumerate(packets[:2]):
            write(os.path.join(CORPUS, "frame"), "%s-%d" % (name, i), bytes([i & 1]) + record[:24] + packet)
    for name, (config, packet) in frame_cases().items():
        write(os.path.join(CORPUS, "frame"), "hand-" + name, b"\x00" + config + packet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
