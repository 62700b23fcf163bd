// An output file that appears under its name only when it is complete: it
// is written to a temporary file in the same folder and renamed at the end.
// Standard output ("-") is written directly.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    std::string path;
    std::string tempPath;  // empty for standard output
    std::FILE* file = nullptr;
};

bool OutputOpen(OutputFile* output, const std::string& path);
// Closes and renames into place; on failure the temporary file is removed.
bool OutputCommit(OutputFile* output);
// Closes and removes the temporary file.
void OutputDiscard(OutputFile* output);
