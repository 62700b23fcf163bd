#include "PluginBinding.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "host/HostInterface.h"

namespace {

// Bytes a URL source is fed with each time its stream waits.
constexpr uint64_t kUrlArrivalStep = 65536;
// Where the packets of a CAF file start (after the 'data' chunk's header
// and edit count), or the file's size when there is none.
uint64_t CafDataStart(const std::vector<uint8_t>& bytes) {
    uint64_t at = 8;
    while (at + 12 <= bytes.size()) {
        uint64_t size = 0;
        for (int i = 4; i < 12; ++i) size = (size << 8) | bytes[at + i];
        if (std::memcmp(bytes.data() + at, "data", 4) == 0)
            return at + 16 <= bytes.size() ? at + 16 : bytes.size();
        if (size > bytes.size() - at - 12) break;
        at += 12 + size;
    }
    return bytes.size();
}

// Where the first Cluster of a Matroska file starts, or the file's size
// when there is none: the EBML header, the Segment's head, then the
// Segment's children up to the first Cluster.
uint64_t MkvFirstCluster(const std::vector<uint8_t>& bytes) {
    auto vint = [&](uint64_t at, uint64_t* value, bool keepMarker) -> uint64_t {
        if (at >= bytes.size() || bytes[at] == 0) return 0;
        uint64_t length = 1;
        while ((bytes[at] & (0x80 >> (length - 1))) == 0) ++length;
        if (at + length > bytes.size()) return 0;
        *value = keepMarker ? bytes[at] : bytes[at] & (0xFF >> length);
        for (uint64_t i = 1; i < length; ++i) *value = (*value << 8) | bytes[at + i];
        return length;
    };
    uint64_t at = 0;
    for (int level = 0;;) {
        uint64_t id = 0, size = 0;
        const uint64_t idLength = vint(at, &id, true);
        const uint64_t sizeLength = idLength == 0 ? 0 : vint(at + idLength, &size, false);
        if (sizeLength == 0) break;
        if (id == 0x1F43B675) return at;
        at += idLength + sizeLength;
        // Into the Segment (whatever its size says); over everything else.
        if (id == 0x18538067 && level == 0) {
            level = 1;
            continue;
        }
        if (size > bytes.size() - at) break;
        at += size;
    }
    return bytes.size();
}

// Where the media data of an MP4 file starts (after the top-level 'mdat'
// box header), or the file's size when there is none; for a CAF file, where
// its packets start; for a Matroska file, where its first Cluster starts. What comes before is the track description, which has
// to be there before a stream can be built on a still-arriving file.
uint64_t MediaDataStart(const std::vector<uint8_t>& bytes) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "caff", 4) == 0) return CafDataStart(bytes);
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x1A\x45\xDF\xA3", 4) == 0)
        return MkvFirstCluster(bytes);
    uint64_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t size = (uint64_t(bytes[at]) << 24) | (uint64_t(bytes[at + 1]) << 16) |
                        (uint64_t(bytes[at + 2]) << 8) | bytes[at + 3];
        uint64_t header = 8;
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | bytes[at + i];
            header = 16;
        }
        if (std::memcmp(bytes.data() + at + 4, "mdat", 4) == 0) return at + header;
        if (size < header || size > bytes.size() - at) break;
        at += size;
    }
    return bytes.size();
}

template <typename Function>
bool Resolve(void* library, const char* name, Function* function, std::string* error) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (*function == nullptr) *error = std::string("the plug-in has no ") + name;
    return *function != nullptr;
}

// stdio callbacks for ZELK_ALAC_StreamCreateFileUser; user is unused, the
// one file is reached through this pointer.
std::FILE* userCallbackFile = nullptr;

void UserClose(uint32_t) {
    if (userCallbackFile != nullptr) std::fclose(userCallbackFile);
    userCallbackFile = nullptr;
}

uint64_t UserLength(uint32_t) {
    const long here = std::ftell(userCallbackFile);
    std::fseek(userCallbackFile, 0, SEEK_END);
    const long size = std::ftell(userCallbackFile);
    std::fseek(userCallbackFile, here, SEEK_SET);
    return size < 0 ? 0 : uint64_t(size);
}

uint32_t UserRead(void* buffer, uint32_t length, uint32_t) {
    return uint32_t(std::fread(buffer, 1, length, userCallbackFile));
}

uint32_t UserSeek(uint64_t offset, uint32_t) {
    return fseeko(userCallbackFile, off_t(offset), SEEK_SET) == 0 ? 1 : 0;
}

constexpr ZELK_FILEPROCS kUserProcs = {UserClose, UserLength, UserRead, UserSeek};

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

StreamHandle OpenArriving(const PluginBinding& binding, const Options& options, StreamSource* source,
                          std::string* error) {
    if (binding.createFromFile == nullptr) {
        *error = "the plug-in did not start";
        return 0;
    }
    if (!ReadWholeFile(options.input, &source->bytes)) {
        *error = "cannot read the file";
        return 0;
    }
    // The player has buffered the track description; the media data
    // arrives while it plays.
    const uint64_t described = MediaDataStart(source->bytes);
    const uint64_t firstBytes = options.arriveStep > described ? options.arriveStep : described;
    const HostFile file =
        ZELKTEST_OpenArriving(source->bytes.data(), source->bytes.size(), firstBytes, options.arriveStep);
    if (file == 0) return 0;
    const uint32_t flags = options.floatOutput ? kStreamFlagFloat : 0;
    const StreamHandle stream = binding.createFromFile(file, flags);
    if (stream == 0) {
        // Until it is attached to a stream the file is ours to close; keep
        // the plug-in's error code across the close.
        const uint32_t code = ZELK_ErrorGetCode();
        static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices))->HostCloseFile(file);
        static_cast<const HostServices*>(ZELK_GetConfigPtr(kConfigHostServices))->HostSetError(code);
        return 0;
    }
    source->arrivingFile = file;
    source->arriveStep = options.arriveStep;
    return stream;
}

// The stand-in reads a URL as a local file that arrives while it plays and
// does not download in the background: the tool reveals more of it
// whenever the stream has to wait.
void FeedUrlArrivals(StreamHandle stream, StreamSource* source) {
    source->arrivingFile = ZELKTEST_StreamFile(stream);
    source->arriveStep = kUrlArrivalStep;
}

}  // namespace

bool BindPlugin(const std::string& path, PluginBinding* binding, std::string* error) {
    binding->plugin = ZELK_PluginLoad(path.c_str());
    void* library = binding->plugin != 0 ? ZELK_PluginHandle(binding->plugin) : nullptr;
    if (library == nullptr) {
        *error = "cannot load the plug-in " + path + " (error " + std::to_string(ZELK_ErrorGetCode()) +
                 "): " + ZELKTEST_PluginLoadFailure();
        return false;
    }
    using Face = uintptr_t (*)(uint32_t);
    Face entry = nullptr;
    if (!Resolve(library, "ZELKplugin", &entry, error)) return false;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): face 1 is a function's address, as the host interface passes it
    binding->createFromFile = reinterpret_cast<StreamHandle (*)(HostFile, uint32_t)>(entry(1));
    return Resolve(library, "ZELK_ALAC_StreamCreateFile", &binding->createFile, error) &&
           Resolve(library, "ZELK_ALAC_StreamCreateURL", &binding->createUrl, error) &&
           Resolve(library, "ZELK_ALAC_StreamCreateFileUser", &binding->createFileUser, error);
}

StreamHandle OpenStream(const PluginBinding& binding, const Options& options, StreamSource* source,
                        std::string* error) {
    if (options.arriveStep != 0) return OpenArriving(binding, options, source, error);
    const uint32_t flags = options.floatOutput ? kStreamFlagFloat : 0;
    const char* path = options.input.c_str();
    switch (options.route) {
        case Route::kFile: return binding.createFile(0, path, 0, 0, flags);
        case Route::kHost: return ZELK_StreamCreateFile(0, path, 0, 0, flags);
        case Route::kUrl: {
            const StreamHandle stream = binding.createUrl(path, 0, flags, 0, 0);
            if (stream != 0) FeedUrlArrivals(stream, source);
            return stream;
        }
        case Route::kUser: {
            userCallbackFile = std::fopen(path, "rb");
            if (userCallbackFile == nullptr) {
                *error = "cannot open the file";
                return 0;
            }
            source->userFile = userCallbackFile;
            const StreamHandle stream = binding.createFileUser(0, flags, &kUserProcs, 0);
            if (stream == 0) UserClose(0);  // unless the host has closed it already
            return stream;
        }
    }
    return 0;
}

void CloseSource(StreamSource* source) {
    source->arrivingFile = 0;
    source->bytes.clear();
}
