// `quorvalene --record FILE`: the session written down as it goes, as a
// script for quorvalene-replay that shows the same frames again headless.
#pragma once

#include <script.h>
#include <win32_backend.h>

#include <cstddef>
#include <memory>
#include <string>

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

// What became of a recording, filled in as it goes.
struct RecordingOutcome {
    // The file ends before the session did: a write failed, or the next
    // line would have made it larger than the replay tool reads; or, at the
    // end, `path` no longer names it (deleted, moved or replaced).
    bool failed = false;
};

// Why the file open on `fd` is no longer the recording at `path` (deleted,
// or that name now leads elsewhere or nowhere); empty while it is.
std::string RecordingGone(int fd, const std::string& path);

// Wraps the backend that shows the window so that everything it reports to
// the window layer for the program's window, and every frame presented to
// it, is written to `fd` (which the result owns and closes; OpenRecording
// opened it at `path`, or `path` is empty) in the replay tool's language:
//   - each report, as the window layer received it, before the queue merges
//     anything: sizes (`size 0 0` when minimised), moves, presses and
//     releases, wheel notches, capture loss;
//   - `frame N` for the frames presented between reports, so the replay
//     groups the input into frames as the session did;
//   - `after N` before a report that did not come at the first look at an
//     empty queue (N looks at the queue after the report before it), so the
//     replay delivers it at the same point and the queue merges it the same.
// Every line is written whole with one write, at once (frames at least every
// half second), so a session killed at any point leaves a script that
// replays up to there. The file stays within `maxBytes`: before a line would
// pass it, a last comment says the recording stopped there. After that, or
// after a failed write, nothing more is recorded (the session goes on), one
// line on stderr says why and `outcome->failed` is set. `outcome` must
// outlive the result. When the result goes, a recording `path` no longer
// names is reported the same way (RecordingGone).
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

std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner, int fd,
                                              const std::string& path, RecordingOutcome* outcome,
                                              std::size_t maxBytes = replay::kMaxScriptBytes);

}  // namespace app
