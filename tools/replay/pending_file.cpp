#include "pending_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace replay {
namespace {

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes files only the owner can read; pictures get what the user's
// umask would give a file created the ordinary way.
mode_t OrdinaryFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

PendingFile::PendingFile(std::string finalPath) : final_(std::move(finalPath)) {
    std::string pattern = Folder(final_) + "/." + BaseName(final_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    temporary_.assign(name.data());
    fchmod(fd, OrdinaryFileMode());
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        error_ = std::strerror(errno);
        close(fd);
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Commit() {
    if (temporary_.empty()) {
        if (error_.empty()) error_ = "nothing to commit";
        return false;
    }
    bool ok = true;
    if (stream_ != nullptr) {
        const bool writeFailed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
        const int savedErrno = errno;
        const bool closeFailed = std::fclose(stream_) != 0;
        stream_ = nullptr;
        if (writeFailed || closeFailed) {
            error_ = std::strerror(writeFailed ? savedErrno : errno);
            ok = false;
        }
    }
    if (ok && std::rename(temporary_.c_str(), final_.c_str()) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::remove(temporary_.c_str());
    }
    temporary_.clear();
    return ok;
}

void PendingFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace replay
