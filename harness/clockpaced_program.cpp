// Linked into quorvalene-clockpaced, the program built a second time for the
// benchmarks that compare its pacing from outside: the same entry and code,
// with every paced present sending its frame and then sleeping to the next
// refresh, whatever arrives meanwhile (the pacing before presents waited on
// events). The program itself has no way to ask for this.
#include <pacing_mode.h>

namespace {

// Runs before main: the mode is a plain value, read at each present.
const bool kClockPaced = (pacing::SetPacingMode(pacing::PacingMode::ClockGrid), true);

}  // namespace
