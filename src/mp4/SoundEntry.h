// Where an 'alac' sound sample entry keeps its codec configuration. The
// entry's fixed fields are followed by fields that depend on the entry's
// version, then by boxes: the configuration is the 'alac' box among them,
// or the 'alac' box inside their 'wave' box (QuickTime writes 'frma',
// 'alac' and a terminator there).
#pragma once

#include <cstdint>

// A stretch of the bytes that follow the entry's fixed fields.
struct EntrySpan {
    uint32_t offset;
    uint32_t size;
};

// Finds the 'alac' box, header included, in the bytes after the fixed
// fields of an entry of the given version. Boxes are looked for after the
// version's fields, then, in a version 1 or 2 entry, right after the fixed
// ones (a version 1 entry of the ISO form has no more fields). Only boxes
// that lie wholly inside the bytes are looked at.
//
// With no 'alac' box to be found, an entry whose version has no more
// fields has the whole of the bytes as its configuration: older writers
// stored the record bare or behind 'frma'/'alac' headers, which the
// configuration reading skips. A version 1 or 2 entry without one has no
// configuration: false.
bool LocateCodecConfig(const uint8_t* bytes, uint32_t size, uint16_t version, EntrySpan* config);

// The sample rate a codec configuration holds (kept as LocateCodecConfig
// found it: the record bare or behind 'frma'/'alac' headers); 0 when the
// bytes are too few for the record.
uint32_t CodecConfigSampleRate(const uint8_t* bytes, uint32_t size);
