// A file written under a temporary name in the folder of its final name and
// renamed into place only once complete, so a failed or interrupted write
// never leaves a half-written file under the final name.
#pragma once

#include <cstdio>
#include <string>

namespace replay {

class PendingFile {
public:
    // Opens the temporary file; on failure stream() is null and error() says why.
    explicit PendingFile(std::string finalPath);
    // Removes the temporary file unless it was committed.
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& error() const { return error_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Closes the stream and renames the file into place; false (and error())
    // when any write, the close or the rename failed.
    bool Commit();
    // Closes and removes the temporary file.
    void Discard();

private:
    std::string final_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    std::string error_;
};

}  // namespace replay
