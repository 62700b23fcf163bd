// Command line of alacdec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Which way the stream is created.
enum class Route {
    kFile,  // ZELK_ALAC_StreamCreateFile
    kUrl,   // ZELK_ALAC_StreamCreateURL
    kUser,  // ZELK_ALAC_StreamCreateFileUser over stdio callbacks
    kHost,  // the host's own route, ZELK_StreamCreateFile, through the plug-in's face 1
};

struct Options {
    std::string input;   // the bundled sample when none is given
    std::string output;  // "-" is standard output; empty: INPUT's name with .wav
    std::string plugin;
    Route route = Route::kFile;
    bool routeGiven = false;
    bool raw = false;
    bool floatOutput = false;
    bool info = false;
    bool help = false;
    bool seekByteGiven = false;
    uint64_t seekByte = 0;
    bool startGiven = false;
    double startSeconds = 0;
    uint64_t arriveStep = 0;  // non-zero: a still-arriving source revealing this many bytes per wait
};

// False with a message when the command line is not understood.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
void PrintUsage(std::FILE* to);
