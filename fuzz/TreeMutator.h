// Structure-aware mutation for the container targets: an input is read as
// its control bytes and a tree of nodes (MP4 boxes, CAF chunks, EBML
// elements), the tree is changed (a subtree deleted, duplicated, swapped,
// moved, spliced in from another input; a field or a type changed; a header
// written in another of its forms; the file cut short) and written back
// with every size consistent. A byte mutation of a container file almost
// always breaks a size and dies at the first node; these keep the tree and
// reach what lies deep in it. A share of the calls still mutates bytes, so
// inconsistent sizes are tried too.
//
// A format is a small description (TreeFormats.cpp): how its node headers
// read and write, and which nodes hold nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A node's header as read: its type bytes (an MP4 or CAF type of 4 bytes,
// a 'uuid' box's 20, an EBML ID of 1 to 4), the header's own length, and
// the body's length, or toEnd for a body that runs to the end of what
// encloses it (an MP4 size 0, a CAF size -1, an EBML unknown size). form
// is the codec's encoding of the size (a 32- or 64-bit MP4 size, an EBML
// size's width), kept on writing unless a mutation picks another.
struct NodeHeader {
    uint8_t type[20];
    uint8_t typeBytes;
    uint8_t headerBytes;
    uint8_t form;
    bool toEnd;
    uint64_t bodyBytes;
};

// How one family of nodes stores its headers.
struct NodeCodec {
    // Reads the header at data (size bytes there); false when none fits.
    bool (*read)(const uint8_t* data, size_t size, NodeHeader* header);
    // Appends header's type with a size for bodyBytes in header's form (or
    // the form's size to the end).
    void (*write)(const NodeHeader& header, uint64_t bodyBytes, std::vector<uint8_t>& out);
    // How many forms there are (form is 0 .. forms - 1).
    uint8_t forms;
};

// Where a node's children begin: after skip bytes of its body (a full
// box's version and flags, a sample entry's fixed fields), read with codec.
// A description may give a few skips to try; the first under which the
// children fill the body exactly is taken.
struct ChildLayout {
    const NodeCodec* codec;
    uint32_t skips[3];
    uint32_t skipCount;
};

struct TreeFormat {
    const char* name;
    // Whether a file (the bytes after the control bytes) is of this format.
    bool (*matches)(const uint8_t* file, size_t size);
    // Bytes at the start of the file before the first node (CAF's header).
    uint32_t fileHeaderBytes;
    const NodeCodec* codec;
    // Whether a node of this type (its parent's type, or none at the top
    // level) holds nodes, and where; body is the node's body as read.
    bool (*children)(const NodeHeader* parent, const NodeHeader& node, const uint8_t* body, size_t size,
                     ChildLayout* layout);
    // Types a mutation may give a node (each typeBytes long).
    const uint8_t (*types)[4];
    const uint8_t* typeBytes;
    uint32_t typeCount;
};

// The formats a container target's files may be in, the first that matches
// taken; a file none matches is byte-mutated.
struct TreeTarget {
    uint32_t controlBytes;  // the target's control bytes before the file (FuzzInput.h)
    const TreeFormat* const* formats;
    uint32_t formatCount;
};

// Reads an input as the mutations do and writes it back unchanged into out;
// false when none of target's formats matches. Reading loses nothing (what
// reads as no node is kept as bytes), so out is the input itself and an
// output differs from its input by the mutation alone.
bool TreeRewrite(const TreeTarget& target, const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// libFuzzer's custom mutator and cross-over for a target, as the hooks of
// TreeHooks.h call them.
size_t TreeMutate(const TreeTarget& target, uint8_t* data, size_t size, size_t maxSize, unsigned seed);
size_t TreeCrossOver(const TreeTarget& target, const uint8_t* data1, size_t size1, const uint8_t* data2,
                     size_t size2, uint8_t* out, size_t maxOutSize, unsigned seed);

// The descriptions (TreeFormats.cpp).
extern const TreeFormat kMp4Tree;
extern const TreeFormat kCafTree;
extern const TreeFormat kEbmlTree;
