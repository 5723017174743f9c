/*
 * Fills closed standard descriptors with /dev/null, and writes to standard output with SIGPIPE
 * ignored for the length of the write, so a failure comes back as an error message.
 */
#include "standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace process {

bool OpenStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means closed; after another failure the descriptor is left as it is.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is `fd`: those below it are open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null < 0) return false;
        if (null != fd) {
            const bool moved = dup2(null, fd) == fd;
            close(null);
            if (!moved) return false;
        }
    }
    return true;
}

bool WriteToStandardOutput(const char* text, std::string* error) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    // The signal's handling is process-wide, so the old one is kept in `before` and put back after
    // the flush.
    const bool swapped = sigaction(SIGPIPE, &ignore, &before) == 0;
    errno = 0;
    const bool ok = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    // Read before the next sigaction, which could change errno.
    const int why = errno;
    if (swapped) sigaction(SIGPIPE, &before, nullptr);
    if (!ok) *error = why != 0 ? std::strerror(why) : "the write failed";
    return ok;
}

}  // namespace process
