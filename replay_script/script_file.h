// Scripts are read from and recordings written to regular files only: a
// FIFO would block the program on a writer or reader that may never come,
// and a device or socket is no file to replay.
#pragma once

#include <cstring>

#include <cerrno>
#include <sys/stat.h>

namespace replay {

// Why a file of type `mode` (from stat) cannot hold a script, in words for
// an error line.
inline const char* NotRegularFile(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

}  // namespace replay
