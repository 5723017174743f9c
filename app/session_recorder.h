// `quorvalene --record FILE`: the session written down as it goes, as a
// script for quorvalene-replay that shows the same frames again headless.
#pragma once

#include <win32_backend.h>

#include <memory>
#include <string>

namespace app {

// Opens `path` for a recording (made or emptied; a plain path, nothing
// expanded). The descriptor, or -1 and a one-line reason.
int OpenRecording(const std::string& path, std::string* error);

// Wraps the backend that shows the window so that everything it reports to
// the window layer for the program's window, and every frame presented to
// it, is written to `fd` (which the result owns and closes) in the replay
// tool's language:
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
// replays up to there.
std::unique_ptr<win32::Backend> RecordSession(std::unique_ptr<win32::Backend> inner, int fd);

}  // namespace app
