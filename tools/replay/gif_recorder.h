// Animated GIFs of presented frames, written as they come: a few colours per
// frame, so each frame gets an exact palette of its own (no dithering), and
// only the rectangle that changed since the previous frame is stored. Frames
// equal to the previous one lengthen it instead of adding another.
#pragma once

#include "image.h"
#include "pending_file.h"

#include <memory>
#include <string>

struct GifFileType;

namespace replay {

class GifRecorder {
public:
    GifRecorder() = default;
    ~GifRecorder();
    GifRecorder(const GifRecorder&) = delete;
    GifRecorder& operator=(const GifRecorder&) = delete;

    // Begins a GIF that loops forever, `delayCs` hundredths of a second per
    // frame; the file appears at `path` only when Finish succeeds.
    bool Start(const std::string& path, int delayCs, std::string* error);
    bool Start(const FilePlace& place, int delayCs, std::string* error);
    // Adds a frame; every frame must have the size of the first.
    bool Add(const Image& frame, std::string* error);
    // Writes what is held and puts the file in place.
    bool Finish(std::string* error);
    // Drops the GIF; nothing is left behind.
    void Abandon();

    bool active() const { return file_ != nullptr; }
    int framesWritten() const { return framesWritten_; }
    // Bytes of the file so far (0 when none is being recorded).
    long bytes() const { return file_ != nullptr ? file_->bytes() : 0; }
    // The whole size of the file the last Finish put in place: more than
    // bytes() said before it, which lacked the last frame and the trailer.
    long finishedBytes() const { return finishedBytes_; }

private:
    bool WritePending(std::string* error);
    bool WriteHeader(int width, int height, std::string* error);

    std::unique_ptr<PendingFile> file_;
    std::string path_;
    GifFileType* gif_ = nullptr;
    int delay_ = 4;
    Image pending_;       // the newest frame, not yet written
    int pendingDelay_ = 0;
    Image shown_;         // what the GIF shows after the frames written so far
    int framesWritten_ = 0;
    long finishedBytes_ = 0;
};

}  // namespace replay
