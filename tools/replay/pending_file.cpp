/*
 * Gives a writer a stream on a temporary file, which Commit renames onto the final name and
 * Discard removes. Open clears leftovers, creates a fresh name, locks it, lists it in g_slots and
 * wraps it in a stream. A non-empty temporary_ means there is still a name to remove; Commit and
 * Discard end that state through Forget, so the destructor's Discard does nothing after either.
 * The signal handler works from g_slots alone and touches no PendingFile.
 */
#include "pending_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace replay {
namespace {

// The temporary files being written, for a signal handler to remove: a slot
// is filled before it is marked used and unmarked before it is reused.
struct Slot {
    volatile std::sig_atomic_t used = 0;
    int folder = -1;
    char name[272] = {};  // "." + a 255-byte name + ".XXXXXX"
};
constexpr int kSlots = 16;
Slot g_slots[kSlots];

int TakeSlot(int folder, const std::string& name) {
    // The array must also hold the terminating null, so up to 271 characters fit. A result of -1
    // does not stop the file from being written.
    if (name.size() >= sizeof Slot::name) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used) continue;
        g_slots[i].folder = folder;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        g_slots[i].used = 1;
        return i;
    }
    return -1;  // not listed: a signal then leaves it, as SIGKILL would
}

void ReleaseSlot(int slot) {
    // Accepts -1, so Forget can be called for a file that was not listed.
    if (slot >= 0) g_slots[slot].used = 0;
}

constexpr char kSuffixLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;

bool IsTemporaryOf(const char* entry, const std::string& name) {
    // For "a.gif", the entry ".a.gif.x7Kq2Z" matches, while ".a.gif.bak" does not because its
    // suffix has three letters.
    const std::string prefix = "." + name + ".";
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) return false;
    const char* suffix = entry + prefix.size();
    if (std::strlen(suffix) != kSuffixLength) return false;
    for (const char* c = suffix; *c != '\0'; ++c) {
        if (std::strchr(kSuffixLetters, *c) == nullptr) return false;
    }
    return true;
}

// Temporary files of `name` that nobody is writing any more (a killed run's)
// go; one still locked belongs to a live writer and stays.
void RemoveStale(int folder, const std::string& name) {
    // The folder is opened again because closedir closes the descriptor it was given, and the
    // caller still needs its own.
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (dir == nullptr) {
        close(listing);
        return;
    }
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryOf(entry->d_name, name)) continue;
        // O_NONBLOCK keeps a FIFO with a matching name from stalling the open, and O_NOFOLLOW
        // skips links.
        const int fd = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // LOCK_NB makes a live writer's lock fail at once instead of waiting for it; the close
        // below drops a lock gained here.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(folder, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

std::string RandomSuffix(unsigned attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Mixing time, process and attempt makes a clash unlikely between processes and between
    // retries; uniqueness itself comes from O_EXCL in Open.
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(getpid()) << 32) ^
                              (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The higher bits are used because the low bits of such a generator repeat quickly; the -
        // 1 leaves out the string's terminating null.
        suffix += kSuffixLetters[(seed >> 33) % (sizeof kSuffixLetters - 1)];
    }
    return suffix;
}

void OnSignal(int sig) {
    const int saved = errno;
    RemovePendingFiles();
    errno = saved;
    // With the default action restored, the raised signal stays blocked until this handler returns
    // and then ends the process.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void RemovePendingFiles() {
    for (Slot& slot : g_slots) {
        // Only unlinkat on a fixed array: no allocation and no locks, as a signal handler
        // requires.
        if (slot.used) unlinkat(slot.folder, slot.name, 0);
    }
}

void RemovePendingFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Each of the three is blocked while another is handled, so the clean-up is not interrupted by
    // them.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

PendingFile::PendingFile(const std::string& finalPath) {
    // On failure temporary_ stays empty, so a later Commit returns false and keeps this error.
    if (!PlaceOfPath(finalPath, &place_, &error_)) return;
    Open();
}

PendingFile::PendingFile(FilePlace place) : place_(std::move(place)) { Open(); }

void PendingFile::Open() {
    const int folder = place_.folderFd();
    RemoveStale(folder, place_.name);
    // Created with 0666 so the umask decides, as for any ordinary file.
    int fd = -1;
    // O_EXCL refuses an existing name, and only that failure is worth another suffix; other errors
    // end the loop at once.
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = "." + place_.name + "." + RandomSuffix(attempt);
        fd = openat(folder, temporary_.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error_ = std::strerror(errno);
        temporary_.clear();
        return;
    }
    flock(fd, LOCK_EX);  // ours while it is written; held until the close
    slot_ = TakeSlot(folder, temporary_);
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        // Taken before the clean-up calls, which may change errno. The unlink must precede Forget,
        // which clears the name.
        error_ = std::strerror(errno);
        close(fd);
        unlinkat(folder, temporary_.c_str(), 0);
        Forget();
    }
}

void PendingFile::Forget() {
    ReleaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Commit() {
    if (temporary_.empty()) {
        if (error_.empty()) error_ = "nothing to commit";
        return false;
    }
    bool ok = true;
    if (stream_ != nullptr) {
        // ferror also catches a write that failed earlier, even if this flush succeeds. errno is
        // saved because fclose may change it.
        const bool writeFailed = std::fflush(stream_) != 0 || std::ferror(stream_) != 0;
        const int savedErrno = errno;
        const bool closeFailed = std::fclose(stream_) != 0;
        stream_ = nullptr;
        if (writeFailed || closeFailed) {
            error_ = std::strerror(writeFailed ? savedErrno : errno);
            ok = false;
        }
    }
    const int folder = place_.folderFd();
    // Both names are in the same folder, so the rename replaces an existing file in one step.
    if (ok && renameat(folder, temporary_.c_str(), folder, place_.name.c_str()) != 0) {
        error_ = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlinkat(folder, temporary_.c_str(), 0);
    // Comes after the rename or removal, so until then a signal can still find the file; if it
    // arrives in between, the name is already gone and its unlink does nothing.
    Forget();
    return ok;
}

void PendingFile::Discard() {
    // The name goes while the stream, and with it the lock, is still held.
    if (!temporary_.empty()) unlinkat(place_.folderFd(), temporary_.c_str(), 0);
    Forget();
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
}

}  // namespace replay
