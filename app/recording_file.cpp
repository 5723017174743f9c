// The desktop's recording: a regular file written through its descriptor.
#include "session_recorder.h"

#include <script_file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace app {
namespace {

// Each text with as many writes as it takes; a failure cuts the file back to
// its last whole line.
class FileSink final : public RecordingSink {
public:
    FileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~FileSink() override { close(fd_); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool Append(std::string_view text, std::string* why) override {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = errno;
                // A full disk takes what fits; a half line must not stay.
                const bool whole = done == 0 || ftruncate(fd_, static_cast<off_t>(written_)) == 0;
                *why = std::string(n < 0 ? std::strerror(error) : "nothing written") +
                       (whole ? "" : " (it ends in half a line)");
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        written_ += text.size();
        return true;
    }

    std::string Lost() const override { return path_.empty() ? std::string() : RecordingGone(fd_, path_); }

private:
    const int fd_;
    const std::string path_;
    std::size_t written_ = 0;  // bytes in the file
};

}  // namespace

std::string ShownPath(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

int OpenRecording(const std::string& path, std::string* error) {
    const auto fail = [&](const std::string& why) {
        *error = "cannot write the recording " + ShownPath(path) + ": " + why;
        return -1;
    };
    // A look first, so that a device is not even opened; the check on the
    // open file below is the one that counts.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return fail(replay::NotRegularFile(info.st_mode));
    }
    // Not O_TRUNC: the file keeps what it holds until the display has
    // opened. O_NONBLOCK: a FIFO without a reader fails instead of waiting.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno == ENXIO ? "not a regular file" : std::strerror(errno));
    std::string why;
    if (fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = replay::NotRegularFile(info.st_mode);
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Two sessions in one file would interleave into a script that
        // replays neither; the lock goes with the descriptor's last close.
        why = errno == EWOULDBLOCK ? "another program is recording to it (it is locked)"
                                   : std::string("cannot lock it: ") + std::strerror(errno);
    } else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) why = std::strerror(errno);
    }
    if (!why.empty()) {
        close(fd);
        return fail(why);
    }
    return fd;
}

bool EmptyRecording(int fd, const std::string& path, std::string* error) {
    if (ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0) return true;
    *error = "cannot empty the recording " + ShownPath(path) + ": " + std::strerror(errno);
    return false;
}

std::string RecordingGone(int fd, const std::string& path) {
    struct stat held {};
    if (fstat(fd, &held) != 0) return {};
    if (held.st_nlink == 0) {
        return "the recording " + ShownPath(path) + " was deleted while the program ran: the session is lost";
    }
    struct stat named {};
    if (stat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        return "the recording " + ShownPath(path) +
               " was moved or replaced while the program ran: that name does not hold the session";
    }
    return {};
}

std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner, int fd,
                                              const std::string& path, RecordingOutcome* outcome,
                                              std::size_t maxBytes, RecordingClock clock) {
    return RecordSession(std::move(inner), std::make_unique<FileSink>(fd, path), outcome, maxBytes,
                         std::move(clock));
}

}  // namespace app
