// Standard input, output and error as a careful Unix program keeps them.
#pragma once

#include <string>

namespace process {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file or connection the program opens later takes one of their numbers
// (a recording that became standard error would get the program's messages
// written into it). Call it first, before anything opens a file. False when
// /dev/null cannot be opened.
bool OpenStandardDescriptors();

// Writes `text` to standard output and flushes it. A reader that went away
// (a closed pipe) fails like a full disk does, instead of ending the process
// with SIGPIPE: false, and the reason in `error`.
bool WriteToStandardOutput(const char* text, std::string* error);

}  // namespace process
