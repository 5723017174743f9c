// `quorvalene --record FILE`: the session written down as it goes, as a
// script for quorvalene-replay that shows the same frames again headless.
#pragma once

#include <script.h>
#include <win32_backend.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app {

// Opens `path` for a recording: a regular file, made if missing but not yet
// emptied (a plain path, nothing expanded), and locked (flock) for as long
// as the descriptor stays open. Never waits: a FIFO, a device, anything else
// that is not a regular file, and a file another program records to (holds
// the lock on) are refused. The descriptor, or -1 and a one-line reason.
int OpenRecording(const std::string& path, std::string* error);

// Empties the file OpenRecording opened, once the session is sure to start.
// False and a one-line reason when it cannot.
bool EmptyRecording(int fd, const std::string& path, std::string* error);

// Where a recording's lines go, in order.
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // Appends `text` (whole lines); false, and a short reason for a one-line
    // message, when it could not: what it holds then still ends on a whole
    // line, unless the reason says otherwise.
    virtual bool Append(std::string_view text, std::string* why) = 0;
    // Why what was appended can no longer be found where it was meant to be
    // (a file deleted, moved or replaced while the session ran); empty
    // while it can.
    virtual std::string Lost() const { return {}; }
};

// A recording kept in memory, for a program that hands it over when asked
// (the page's).
class MemoryRecording final : public RecordingSink {
public:
    bool Append(std::string_view text, std::string* why) override;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// The recorder's clock: when a frame or a pause is due. The steady clock
// unless a test gives its own.
using RecordingClock = std::function<std::chrono::steady_clock::time_point()>;

// What became of a recording, filled in as it goes.
struct RecordingOutcome {
    // The file ends before the session did: a write failed, or the next
    // line would have made it larger than the replay tool reads; or, at the
    // end, its name no longer leads to it (deleted, moved or replaced).
    bool failed = false;
};

// Why the file open on `fd` is no longer the recording at `path` (deleted,
// or that name now leads elsewhere or nowhere); empty while it is.
std::string RecordingGone(int fd, const std::string& path);

// Wraps the backend that shows the window so that everything it reports to
// the window layer for the program's window, and every frame presented to
// it, is written to `sink` in the replay
// tool's language:
//   - each report, as the window layer received it, before the queue merges
//     anything: sizes (`size 0 0` when minimised), moves, presses and
//     releases, wheel notches, capture loss;
//   - `frame N` for the frames presented between reports, so the replay
//     groups the input into frames as the session did;
//   - `after N` before a report that did not come at the first look at an
//     empty queue (N looks at the queue after the report before it), so the
//     replay delivers it at the same point and the queue merges it the same;
//   - `pause MS` before any other report, once 20 ms or more have gone by
//     since the time written so far, so a player can keep the session's time.
// Every line is written whole with one write, at once (frames at least every
// half second), so a session killed at any point leaves a script that
// replays up to there. The file stays within `maxBytes`: before a line would
// pass it, a last comment says the recording stopped there. After that, or
// after a failed write, nothing more is recorded (the session goes on), one
// line on stderr says why and `outcome->failed` is set. `outcome` must
// outlive the result. When the result goes, a sink whose lines can no
// longer be found (RecordingSink::Lost) is reported the same way.
// The display went away under the session (the process is about to end
// without closing its window): `recorder`, a backend RecordSession made,
// writes the frames still pending and ends the file with "# REASON" (the
// backend's reason, "the display was lost (...): why"). Does nothing for
// any other backend.
void RecordLostDisplay(win32::Backend& recorder, const std::string& reason);

// A comment for the recording of `recorder` (a backend RecordSession made;
// any other does nothing): the frames still pending, then "# TEXT".
void RecordNote(win32::Backend& recorder, const std::string& text);

// A path as it may be shown in a one-line message: control characters
// (a newline, say) written as \xNN, as the replay tool shows names.
std::string ShownPath(const std::string& path);

// Writes the frames presented but not yet written, so what the sink holds is
// the session up to the last frame (the page saves it then). Does nothing
// for any other backend.
void FlushRecording(win32::Backend& recorder);

std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner,
                                              std::unique_ptr<RecordingSink> sink,
                                              RecordingOutcome* outcome,
                                              std::size_t maxBytes = replay::kMaxScriptBytes,
                                              RecordingClock clock = {});
// The same into the file `fd`, which the result owns and closes;
// OpenRecording opened it at `path`, or `path` is empty.
std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner, int fd,
                                              const std::string& path, RecordingOutcome* outcome,
                                              std::size_t maxBytes = replay::kMaxScriptBytes,
                                              RecordingClock clock = {});

}  // namespace app
