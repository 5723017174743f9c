// A file written under a temporary name in the folder of its final name and
// renamed into place only once complete, so a failed or interrupted write
// never leaves a half-written file under the final name.
//
// The temporary name is ".NAME.XXXXXX" beside NAME. While it is written it
// is locked (flock) and listed for RemovePendingFiles, which the tool's
// SIGINT, SIGTERM and SIGHUP handlers call; one left by a SIGKILL, no longer
// locked by anyone, is removed the next time NAME is written in that folder.
#pragma once

#include "file_place.h"

#include <cstdio>
#include <string>

namespace replay {

class PendingFile {
public:
    // Opens the temporary file; on failure stream() is null and error() says why.
    explicit PendingFile(const std::string& finalPath);
    explicit PendingFile(FilePlace place);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& error() const { return error_; }
    // Bytes handed to the stream so far.
    long bytes() const { return stream_ != nullptr ? std::ftell(stream_) : 0; }

    // Closes the stream and renames the file into place; false (and error())
    // when any write, the close or the rename failed.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    void Open();
    void Forget();  // the temporary name is no longer ours to remove

    FilePlace place_;
    std::string temporary_;  // the name in place_'s folder; empty when none
    int slot_ = -1;          // in the list RemovePendingFiles reads
    std::FILE* stream_ = nullptr;
    std::string error_;
};

// Removes every temporary file still being written. Async-signal-safe.
void RemovePendingFiles();

// SIGINT, SIGTERM and SIGHUP remove the temporary files, then end the
// process as the signal would have.
void RemovePendingFilesOnSignals();

}  // namespace replay
