// Where alacdec writes its output.
//
// A regular file, new or existing, appears under its name only when it is
// complete: it is written to a temporary file in the same folder and
// renamed over the file at the end, so a failure leaves the old file (or no
// file) behind, never a partial one. Symbolic links at the end of the path
// are followed: the file they lead to is the one replaced, the links stay.
// An existing file keeps its permission bits (and its owner where the user
// may give it).
//
// Anything else that already exists (a device such as /dev/null, a FIFO, a
// terminal, and standard output named "-") is written in place: opened as
// it is, never created, renamed or removed.
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    std::string target;    // the file the temporary one replaces
    std::string tempPath;  // empty when written in place
    std::FILE* file = nullptr;
};

// False with a message (naming the cause) when the output cannot be opened.
bool OutputOpen(OutputFile* output, const std::string& path, std::string* error);
// Closes the output; a temporary file is renamed into place, and removed
// when that fails. False with a message on failure.
bool OutputCommit(OutputFile* output, std::string* error);
// Closes the output; a temporary file is removed, in-place output is left
// as it is.
void OutputDiscard(OutputFile* output);
