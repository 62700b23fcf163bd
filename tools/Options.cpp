/*
 * Turns the argument list into an Options record and checks it. Each argument is tried as a plain
 * flag, then as an option that consumes the argument after it, and last as the input path.
 * Conflicts between options are looked for only after the whole list is read, so their order does
 * not matter. Fields set before a failure stay set, so the record is meaningful only when parsing
 * returned true.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool ParseCount(const char* text, uint64_t* value) {
    // strtoull would skip blanks and accept a sign, turning "-1" into a huge count, so the first
    // character must be a digit.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    // strtoull reports overflow through errno but does not clear it on success; a stale value
    // would reject a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = parsed;
    return true;
}

bool ParseSeconds(const char* text, double* value) {
    // With nothing to convert, strtod returns 0 and leaves end at the terminator, so an empty
    // string would pass as 0 seconds.
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double parsed = std::strtod(text, &end);
    // strtod also reads "inf" and "nan", and gives infinity for "1e999"; the finite test refuses
    // all three.
    if (*end != '\0' || !std::isfinite(parsed) || parsed < 0) return false;
    *value = parsed;
    return true;
}

bool ParseRoute(const char* text, Route* route) {
    if (text == nullptr) return false;
    if (std::strcmp(text, "file") == 0) *route = Route::kFile;
    else if (std::strcmp(text, "url") == 0) *route = Route::kUrl;
    else if (std::strcmp(text, "user") == 0) *route = Route::kUser;
    else if (std::strcmp(text, "host") == 0) *route = Route::kHost;
    else return false;
    return true;
}

// Options that take a value; value is argv[i + 1] or null.
bool ParseValued(const std::string& name, const char* value, Options* options, bool* known) {
    *known = true;
    if (name == "-o") {
        if (value == nullptr) return false;
        options->output = value;
        return true;
    }
    if (name == "--plugin") {
        if (value == nullptr) return false;
        options->plugin = value;
        return true;
    }
    if (name == "--seek-byte") return options->seekByteGiven = ParseCount(value, &options->seekByte);
    if (name == "--start") return options->startGiven = ParseSeconds(value, &options->startSeconds);
    // Zero in arriveStep means the option was not given, so "--arrive 0" counts as a bad value.
    if (name == "--arrive") return ParseCount(value, &options->arriveStep) && options->arriveStep != 0;
    if (name == "--via") return options->routeGiven = ParseRoute(value, &options->route);
    *known = false;
    // The caller tells the two kinds of false apart by known: true means a bad or missing value,
    // false means the name is not handled here.
    return false;
}

bool ParseFlag(const std::string& name, Options* options) {
    if (name == "--raw") options->raw = true;
    else if (name == "--float") options->floatOutput = true;
    else if (name == "--info") options->info = true;
    else if (name == "--help" || name == "-h") options->help = true;
    else return false;
    return true;
}

bool CheckCombination(const Options& options, std::string* error) {
    // The given flags are tested, not the values, because 0 is a valid position for both options.
    if (options.seekByteGiven && options.startGiven) {
        *error = "--seek-byte and --start exclude each other";
        return false;
    }
    // The route defaults to kFile, so only routeGiven reveals an explicit choice; even "--via
    // file" is refused here.
    if (options.arriveStep != 0 && options.routeGiven) {
        *error = "--arrive opens the source itself; it takes no --via";
        return false;
    }
    return true;
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    bool inputGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A flag does not end the loop: "--help" followed by an unknown option still fails.
        if (ParseFlag(arg, options)) continue;
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool known = false;
        if (ParseValued(arg, value, options, &known)) {
            // The value is skipped whatever it looks like, so "-o -" works and "-o --raw" names an
            // output called "--raw".
            ++i;
            continue;
        }
        if (known) {
            *error = "bad or missing value for " + arg;
            return false;
        }
        // A lone "-" is too short to be an option and is taken as the input.
        if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option " + arg;
            return false;
        }
        if (inputGiven) {
            *error = "more than one input: " + arg;
            return false;
        }
        options->input = arg;
        inputGiven = true;
    }
    return CheckCombination(*options, error);
}

// The default route named in the text is set by the initialiser in Options; change both together.
void PrintUsage(std::FILE* to) {
    std::fputs(
        "usage: alacdec [options] [INPUT.m4a|INPUT.caf|INPUT.mka] [-o OUTPUT]\n"
        "Decodes the ALAC audio of an MP4/M4A, QuickTime .mov, CAF (.caf) or\n"
        "Matroska/WebM (.mka, .mkv, .webm) file through the zelkalac plug-in.\n"
        "Without INPUT the bundled sample is decoded.\n"
        "\n"
        "  -o OUTPUT        output file: .wav (default: INPUT's name with .wav in the\n"
        "                   current folder), or - for raw PCM on standard output\n"
        "  --raw            write the interleaved PCM exactly as delivered,\n"
        "                   little-endian, no header\n"
        "  --float          32-bit float samples instead of 16-bit integers\n"
        "  --info           print format, channels, sample rate, bit depth, length\n"
        "                   and bit rate; decode nothing\n"
        "  --seek-byte N    start at output byte N (the start of the packet holding\n"
        "                   it); the byte reached is reported on standard error;\n"
        "                   a still-arriving source first arrives up to it\n"
        "  --start SECONDS  the same, given in time\n"
        "  --arrive N       open INPUT as a still-arriving source: what precedes the\n"
        "                   media data is there at once, then N more bytes arrive each\n"
        "                   time the stream has to wait; played through the host's own\n"
        "                   route\n"
        "  --via ROUTE      file, url or user: one of the plug-in's constructors;\n"
        "                   host: the host's own route (default: file)\n"
        "  --plugin PATH    the plug-in library to load\n"
        "  --help           this text\n"
        "\n"
        "WAV output: PCM or IEEE float; more than 2 channels as WAVE_FORMAT_EXTENSIBLE\n"
        "with the channel mask, channels in mask order (4 channels: L R C Cs).\n"
        "Output appears only when decoding succeeded; exit status 1 on failure.\n",
        to);
}
