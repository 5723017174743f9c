// Linked into quorvalene-clockpaced, the program built a second time for the
// benchmarks that compare its pacing from outside: the same entry and code,
// with every paced present sending its frame and then sleeping to the next
// refresh, whatever arrives meanwhile (the pacing before presents waited on
// events). The program itself has no way to ask for this.
#include <d3d9_pacing.h>

namespace {

// Runs before main: the mode is a plain value, read at each present.
const bool kClockPaced = (d3d9sw::SetPacingMode(d3d9sw::PacingMode::ClockGrid), true);

}  // namespace
