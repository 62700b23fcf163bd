// The tree mutator: parse, mutate, write back. See TreeMutator.h.
#include "TreeMutator.h"

#include <algorithm>
#include <cstring>
#include <utility>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Nesting and node counts past these are left as bytes: inputs are small,
// and a bound keeps a hostile-looking input's parse cheap.
constexpr uint32_t kMaxDepth = 12;
constexpr uint32_t kMaxNodes = 4096;

struct TreeNode {
    NodeHeader header;
    const NodeCodec* codec;
    bool container = false;
    std::vector<uint8_t> lead;  // the body before the children; a leaf's whole body
    std::vector<TreeNode> children;
    std::vector<uint8_t> tail;  // bytes after the last child that read as none
};

// A file: the control bytes, the format's file header, the top-level nodes
// and what follows them that reads as no node.
struct Tree {
    const TreeFormat* format = nullptr;
    std::vector<uint8_t> control, fileHeader;
    std::vector<TreeNode> nodes;
    std::vector<uint8_t> tail;
};

class Random {
public:
    explicit Random(unsigned seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Below(uint32_t bound) { return bound <= 1 ? 0 : uint32_t(Next() % bound); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

struct Parser {
    const TreeFormat& format;
    uint32_t nodes = 0;

    // Reads the nodes of [data, data + size) into out; what reads as no node
    // (a broken header, a body past the end) goes to tail.
    void ReadList(const NodeHeader* parent, const NodeCodec* codec, const uint8_t* data, size_t size,
                  uint32_t depth, std::vector<TreeNode>& out, std::vector<uint8_t>& tail) {
        size_t at = 0;
        while (at < size) {
            NodeHeader h{};
            if (nodes >= kMaxNodes || !codec->read(data + at, size - at, &h)) break;
            const size_t room = size - at - h.headerBytes;
            if (h.toEnd) h.bodyBytes = room;
            if (h.bodyBytes > room) break;
            TreeNode node;
            node.header = h;
            node.codec = codec;
            ReadBody(parent, node, data + at + h.headerBytes, size_t(h.bodyBytes), depth);
            out.push_back(std::move(node));
            ++nodes;
            at += h.headerBytes + size_t(h.bodyBytes);
        }
        tail.assign(data + at, data + size);
    }

    void ReadBody(const NodeHeader* parent, TreeNode& node, const uint8_t* body, size_t size,
                  uint32_t depth) {
        ChildLayout layout{};
        if (depth < kMaxDepth && format.children(parent, node.header, body, size, &layout)) {
            // The first skip whose children fill the body exactly; else the
            // first that fits, its remainder kept as the tail.
            for (uint32_t pass = 0; pass < 2 && !node.container; ++pass) {
                for (uint32_t i = 0; i < layout.skipCount; ++i) {
                    const uint32_t skip = layout.skips[i];
                    if (skip > size) continue;
                    std::vector<TreeNode> children;
                    std::vector<uint8_t> tail;
                    const uint32_t before = nodes;
                    ReadList(&node.header, layout.codec, body + skip, size - skip, depth + 1, children, tail);
                    if (pass == 0 && !tail.empty()) {
                        nodes = before;
                        continue;
                    }
                    node.container = true;
                    node.lead.assign(body, body + skip);
                    node.children = std::move(children);
                    node.tail = std::move(tail);
                    break;
                }
            }
        }
        if (!node.container) node.lead.assign(body, body + size);
    }
};

const TreeFormat* FormatOf(const TreeTarget& target, const uint8_t* file, size_t size) {
    for (uint32_t i = 0; i < target.formatCount; ++i)
        if (target.formats[i]->matches(file, size)) return target.formats[i];
    return nullptr;
}

bool Parse(const TreeTarget& target, const uint8_t* data, size_t size, Tree& tree) {
    const size_t control = std::min<size_t>(size, target.controlBytes);
    tree.control.assign(data, data + control);
    const uint8_t* file = data + control;
    const size_t fileSize = size - control;
    tree.format = FormatOf(target, file, fileSize);
    if (tree.format == nullptr) return false;
    const size_t head = std::min<size_t>(fileSize, tree.format->fileHeaderBytes);
    tree.fileHeader.assign(file, file + head);
    Parser parser{*tree.format};
    parser.ReadList(nullptr, tree.format->codec, file + head, fileSize - head, 0, tree.nodes, tree.tail);
    return true;
}

void WriteNode(const TreeNode& node, std::vector<uint8_t>& out);

void WriteList(const std::vector<TreeNode>& nodes, std::vector<uint8_t>& out) {
    for (const TreeNode& node : nodes) WriteNode(node, out);
}

void WriteNode(const TreeNode& node, std::vector<uint8_t>& out) {
    std::vector<uint8_t> body(node.lead);
    WriteList(node.children, body);
    body.insert(body.end(), node.tail.begin(), node.tail.end());
    node.codec->write(node.header, body.size(), out);
    out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> Write(const Tree& tree) {
    std::vector<uint8_t> out(tree.control);
    out.insert(out.end(), tree.fileHeader.begin(), tree.fileHeader.end());
    WriteList(tree.nodes, out);
    out.insert(out.end(), tree.tail.begin(), tree.tail.end());
    return out;
}

// A place in the tree: the list a node is in and its index, with the
// parent's header (null at the top level).
struct Place {
    std::vector<TreeNode>* list;
    size_t index;
    const NodeHeader* parent;
};

void Collect(std::vector<TreeNode>& list, const NodeHeader* parent, std::vector<Place>& out) {
    for (size_t i = 0; i < list.size(); ++i) {
        out.push_back({&list, i, parent});
        if (list[i].container) Collect(list[i].children, &list[i].header, out);
    }
}

// The lists a node may go into: the top level and every container's.
void CollectLists(std::vector<TreeNode>& list, std::vector<std::vector<TreeNode>*>& out) {
    out.push_back(&list);
    for (TreeNode& node : list)
        if (node.container) CollectLists(node.children, out);
}

// Subtrees seen in recent inputs, spliced into later ones: the corpus's
// boxes travel between its files without waiting for a cross-over.
struct SplicePool {
    static constexpr size_t kSlots = 64;
    TreeNode nodes[kSlots];
    const TreeFormat* formats[kSlots] = {};
    size_t next = 0;
};

SplicePool& Pool() {
    static SplicePool pool;
    return pool;
}

void Remember(Tree& tree, Random& random) {
    std::vector<Place> places;
    Collect(tree.nodes, nullptr, places);
    if (places.empty()) return;
    const Place& p = places[random.Below(uint32_t(places.size()))];
    SplicePool& pool = Pool();
    pool.nodes[pool.next] = (*p.list)[p.index];
    pool.formats[pool.next] = tree.format;
    pool.next = (pool.next + 1) % SplicePool::kSlots;
}

// Values worth writing into a field: the edges of each width and the small
// counts and sizes readers compare against.
uint64_t InterestingValue(Random& random, uint32_t width, uint64_t bodyBytes) {
    const uint64_t top = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
    switch (random.Below(9)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return top;
        case 3: return top >> 1;
        case 4: return (top >> 1) + 1;
        case 5: return random.Below(17);
        case 6: return bodyBytes + random.Below(3) - 1;
        case 7: return uint64_t{1} << random.Below(8 * width);
        default: return 4096;
    }
}

void PutBE(uint8_t* at, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) at[i] = uint8_t(value >> (8 * (width - 1 - i)));
}

bool ChangeField(TreeNode& node, Random& random, size_t room) {
    std::vector<uint8_t>& bytes = node.lead;
    if (bytes.empty() || random.Chance(30)) {
        // The bytes as libFuzzer mutates them, growing by a little at most.
        const size_t old = bytes.size();
        if (old == 0) {
            bytes.resize(1 + random.Below(std::min<uint32_t>(32, uint32_t(room) + 1)));
            for (uint8_t& b : bytes) b = uint8_t(random.Next());
            return true;
        }
        const size_t most = old + std::min<size_t>(room, 64);
        bytes.resize(most);
        bytes.resize(LLVMFuzzerMutate(bytes.data(), old, most));
        return true;
    }
    static const uint32_t kWidths[4] = {1, 2, 4, 8};
    const uint32_t width = kWidths[random.Below(4)];
    if (bytes.size() < width) return false;
    // Fields sit at offsets of their width in the layouts read here.
    const size_t slots = (bytes.size() - width) / width + 1;
    const size_t at = random.Chance(70) ? random.Below(uint32_t(slots)) * width
                                        : random.Below(uint32_t(bytes.size() - width + 1));
    PutBE(bytes.data() + at, InterestingValue(random, width, bytes.size()), width);
    return true;
}

TreeNode NewNode(const TreeFormat& format, const NodeCodec* codec, Random& random) {
    TreeNode node;
    node.codec = codec;
    const uint32_t pick = random.Below(format.typeCount);
    node.header.typeBytes = format.typeBytes[pick];
    std::memcpy(node.header.type, format.types[pick], node.header.typeBytes);
    node.lead.resize(random.Chance(50) ? 0 : random.Below(40));
    for (uint8_t& b : node.lead) b = uint8_t(random.Below(4) == 0 ? random.Next() : 0);
    return node;
}

// One change to the tree; false when it did not apply (the caller tries
// another).
bool MutateOnce(Tree& tree, Random& random, size_t room) {
    std::vector<Place> places;
    Collect(tree.nodes, nullptr, places);
    const uint32_t op = random.Below(11);
    if (places.empty() && op != 9) return false;
    Place p = places.empty() ? Place{&tree.nodes, 0, nullptr} : places[random.Below(uint32_t(places.size()))];
    std::vector<TreeNode>& list = *p.list;
    switch (op) {
        case 0:  // delete
            list.erase(list.begin() + long(p.index));
            return true;
        case 1: {  // duplicate, next to itself
            TreeNode copy = list[p.index];
            list.insert(list.begin() + long(p.index) + 1, std::move(copy));
            return true;
        }
        case 2: {  // swap with a sibling
            if (list.size() < 2) return false;
            size_t other = random.Below(uint32_t(list.size()));
            if (other == p.index) other = (other + 1) % list.size();
            std::swap(list[p.index], list[other]);
            return true;
        }
        case 3: {  // move elsewhere: into another container or level
            TreeNode moved = std::move(list[p.index]);
            list.erase(list.begin() + long(p.index));
            std::vector<std::vector<TreeNode>*> lists;
            CollectLists(tree.nodes, lists);
            std::vector<TreeNode>& to = *lists[random.Below(uint32_t(lists.size()))];
            to.insert(to.begin() + long(random.Below(uint32_t(to.size() + 1))), std::move(moved));
            return true;
        }
        case 4: {  // copy to another place in the same file
            TreeNode copy = list[p.index];
            std::vector<std::vector<TreeNode>*> lists;
            CollectLists(tree.nodes, lists);
            std::vector<TreeNode>& to = *lists[random.Below(uint32_t(lists.size()))];
            to.insert(to.begin() + long(random.Below(uint32_t(to.size() + 1))), std::move(copy));
            return true;
        }
        case 5: {  // splice in a subtree of an earlier input
            SplicePool& pool = Pool();
            const size_t slot = random.Below(SplicePool::kSlots);
            if (pool.formats[slot] != tree.format) return false;
            const TreeNode& spliced = pool.nodes[slot];
            if (random.Chance(30)) list[p.index] = spliced;
            else list.insert(list.begin() + long(random.Below(uint32_t(list.size() + 1))), spliced);
            return true;
        }
        case 6:  // change a field
            return ChangeField(list[p.index], random, room);
        case 7: {  // change the type
            TreeNode& node = list[p.index];
            const uint32_t pick = random.Below(tree.format->typeCount);
            node.header.typeBytes = tree.format->typeBytes[pick];
            std::memcpy(node.header.type, tree.format->types[pick], node.header.typeBytes);
            return true;
        }
        case 8: {  // another form of the header (a 64-bit size, a size to the end)
            TreeNode& node = list[p.index];
            node.header.form = uint8_t(random.Below(node.codec->forms));
            return true;
        }
        case 9: {  // a new small node of a known type
            const NodeCodec* codec = places.empty() ? tree.format->codec
                                     : list.empty() ? tree.format->codec
                                                    : list[0].codec;
            list.insert(list.begin() + long(random.Below(uint32_t(list.size() + 1))),
                        NewNode(*tree.format, codec, random));
            return true;
        }
        default: {  // children out of a container into its place, or a tail dropped
            TreeNode& node = list[p.index];
            if (!node.tail.empty() && random.Chance(50)) {
                node.tail.clear();
                return true;
            }
            if (!node.container || node.children.empty()) return false;
            std::vector<TreeNode> children = std::move(node.children);
            list.erase(list.begin() + long(p.index));
            list.insert(list.begin() + long(p.index), children.begin(), children.end());
            return true;
        }
    }
}

size_t Emit(const std::vector<uint8_t>& bytes, uint8_t* out, size_t maxSize) {
    if (bytes.size() > maxSize) return 0;
    std::memcpy(out, bytes.data(), bytes.size());
    return bytes.size();
}

size_t ByteMutate(uint8_t* data, size_t size, size_t maxSize) {
    return LLVMFuzzerMutate(data, size, maxSize);
}

}  // namespace

bool TreeRewrite(const TreeTarget& target, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    Tree tree;
    if (!Parse(target, data, size, tree)) return false;
    out = Write(tree);
    return true;
}

size_t TreeMutate(const TreeTarget& target, uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
    Random random(seed);
    const uint32_t roll = random.Below(100);
    // A fifth of the calls mutate the bytes as they are (sizes broken,
    // headers torn), one in twenty only the control bytes.
    if (roll < 20) return ByteMutate(data, size, maxSize);
    if (roll < 25 && size >= target.controlBytes && target.controlBytes > 0) {
        // In place: a shorter result reads as its missing bytes 0.
        uint8_t control[16] = {};
        const size_t n = std::min<size_t>(target.controlBytes, sizeof control);
        std::memcpy(control, data, n);
        const size_t kept = LLVMFuzzerMutate(control, n, n);
        std::memset(control + kept, 0, n - kept);
        std::memcpy(data, control, n);
        return size;
    }
    Tree original;
    if (!Parse(target, data, size, original)) return ByteMutate(data, size, maxSize);
    Remember(original, random);
    const size_t room = maxSize > size ? maxSize - size : 0;
    // A few tries: a change that grows the file by more than a quarter (a
    // duplicated 'mdat') is tried again, so inputs stay about their size.
    for (uint32_t attempt = 0; attempt < 4; ++attempt) {
        Tree tree = original;
        bool changed = false;
        const uint32_t changes = 1 + random.Below(3);
        for (uint32_t i = 0, tries = 0; i < changes && tries < 16; ++tries)
            if (MutateOnce(tree, random, room)) {
                changed = true;
                ++i;
            }
        if (!changed) continue;
        std::vector<uint8_t> bytes = Write(tree);
        if (bytes.size() > size + std::max<size_t>(1024, size / 4)) continue;
        // A file cut short, somewhere inside its nodes.
        if (random.Chance(8) && bytes.size() > tree.control.size() + 1)
            bytes.resize(tree.control.size() + 1 +
                         random.Below(uint32_t(bytes.size() - tree.control.size() - 1)));
        const size_t written = Emit(bytes, data, maxSize);
        if (written != 0) return written;
    }
    return ByteMutate(data, size, maxSize);
}

size_t TreeCrossOver(const TreeTarget& target, const uint8_t* data1, size_t size1, const uint8_t* data2,
                     size_t size2, uint8_t* out, size_t maxOutSize, unsigned seed) {
    Random random(seed);
    Tree into, from;
    const bool parsed =
        Parse(target, data1, size1, into) && Parse(target, data2, size2, from) && into.format == from.format;
    std::vector<Place> donors;
    if (parsed) Collect(from.nodes, nullptr, donors);
    if (!parsed || donors.empty()) {
        // Bytes: the head of the first input and the rest of the second.
        const size_t cut1 = random.Below(uint32_t(size1 + 1)), cut2 = random.Below(uint32_t(size2 + 1));
        const size_t n = std::min(maxOutSize, cut1 + (size2 - cut2));
        const size_t first = std::min(n, cut1);
        std::memcpy(out, data1, first);
        std::memcpy(out + first, data2 + cut2, n - first);
        return n;
    }
    const Place& donor = donors[random.Below(uint32_t(donors.size()))];
    const TreeNode& spliced = (*donor.list)[donor.index];
    std::vector<Place> places;
    Collect(into.nodes, nullptr, places);
    if (!places.empty() && random.Chance(40)) {
        const Place& p = places[random.Below(uint32_t(places.size()))];
        (*p.list)[p.index] = spliced;
    } else {
        std::vector<std::vector<TreeNode>*> lists;
        CollectLists(into.nodes, lists);
        std::vector<TreeNode>& to = *lists[random.Below(uint32_t(lists.size()))];
        to.insert(to.begin() + long(random.Below(uint32_t(to.size() + 1))), spliced);
    }
    const size_t written = Emit(Write(into), out, maxOutSize);
    if (written != 0) return written;
    const size_t n = std::min(size1, maxOutSize);
    std::memcpy(out, data1, n);
    return n;
}
