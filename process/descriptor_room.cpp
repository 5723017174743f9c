/*
 * Measures the room left for descriptors by opening /dev/null until there are enough or an open
 * fails, and reads the process's soft limit.
 */
#include "descriptor_room.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace process {

int FreeDescriptors(int wanted) {
    std::vector<int> taken;
    while (static_cast<int>(taken.size()) < wanted) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    // All are closed before the return, so the count is a snapshot and reserves nothing.
    for (const int fd : taken) close(fd);
    return static_cast<int>(taken.size());
}

long DescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace process
