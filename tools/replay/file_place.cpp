/*
 * Turns a path into an open folder descriptor and a last name, so later calls can work relative to
 * the descriptor instead of walking the path again. One route opens the folder of a user's path in
 * a single step; the other walks down from a root, opening each folder relative to the one before
 * it. Both fill the caller's FilePlace only after the opening has succeeded; on failure they leave
 * it alone and set the error text.
 */
#include "file_place.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace replay {
namespace {

// The descriptor is closed when the last copy of the pointer goes, so copies of a FilePlace share
// one descriptor.
std::shared_ptr<const int> Hold(int fd) {
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
        close(*p);
        delete p;
    });
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/b.gif" needs its own case: cutting at slash 0 would give an empty path, which cannot be
    // opened.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::vector<std::string> Components(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        // Empty and "." parts are dropped, so "a//./b" gives "a" and "b".
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

bool IsLink(int folder, const std::string& name) {
    struct stat info {};
    return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

bool PlaceOfPath(const std::string& path, FilePlace* out, std::string* error) {
    const std::string folder = FolderOf(path);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    out->folder = Hold(fd);
    const std::size_t slash = path.rfind('/');
    out->name = slash == std::string::npos ? path : path.substr(slash + 1);
    out->shown = path;
    return true;
}

bool PlaceBeneath(const std::string& root, const std::string& name, FilePlace* out,
                  std::string* error) {
    const std::string shown = root + "/" + name;
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        *error = "cannot open the output folder " + root + ": " + std::strerror(errno);
        return false;
    }
    std::shared_ptr<const int> folder = Hold(rootFd);
    const std::vector<std::string> parts = Components(name);
    if (parts.empty()) {
        *error = "missing file name";
        return false;
    }
    std::string walked;  // the folders so far, relative to root, for messages
    const auto linkRefused = [&](const std::string& what) {
        *error = "'" + what + "' in the output folder is a symbolic link; names must stay inside " + root;
        return false;
    };
    // The last part is the file name and is not made: "a/b/c.png" makes "a" and "a/b".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& part = parts[i];
        walked += (walked.empty() ? "" : "/") + part;
        // EEXIST is accepted for whatever has the name; the openat below then fails unless it is a
        // real folder.
        if (mkdirat(*folder, part.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + root + "/" + walked + ": " + std::strerror(errno);
            return false;
        }
        // O_NOFOLLOW: a link, wherever it points, is not followed.
        const int next = openat(*folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // With O_DIRECTORY also set, a link may be reported as ENOTDIR instead of ELOOP, so
            // the entry itself is looked at to choose the message.
            if (errno == ELOOP || IsLink(*folder, part)) return linkRefused(walked);
            *error = "cannot open the folder " + root + "/" + walked + ": " + std::strerror(errno);
            return false;
        }
        // This closes the parent's descriptor, which is no longer needed once the child is open.
        folder = Hold(next);
    }
    if (IsLink(*folder, parts.back())) return linkRefused(name);
    out->folder = std::move(folder);
    out->name = parts.back();
    out->shown = shown;
    return true;
}

}  // namespace replay
