// How a paced Present decides when to return, for tests and benchmarks; the
// program never sets it. OnChange (the default) shows a change at once after
// a quiet spell, holds a sooner one for its refresh and sleeps on the window's
// events while nothing changes (present_pacing.h). ClockGrid is the pacing
// before it: every present sends its frame, then sleeps to the next refresh
// of a fixed grid whatever arrives meanwhile. The program's twin
// quorvalene-clockpaced (bench/support/clockpaced_program.cpp) sets ClockGrid
// before main, so the measuring programs can watch both in one run.
#pragma once

#include <cstdint>

namespace d3d9sw {

enum class PacingMode { OnChange, ClockGrid };

// For presents from now on.
void SetPacingMode(PacingMode mode);
PacingMode CurrentPacingMode();

// The monotonic clock, in nanoseconds, that paced presents read, and the
// sleep to a time on it. A test may put fakes in place (nulls restore the
// real ones); its backend's WaitForEvent then moves that clock on as if it
// had waited.
using PaceClock = std::int64_t (*)();
using PaceSleep = void (*)(std::int64_t until);
void SetPaceClockForTesting(PaceClock clock, PaceSleep sleepUntil);

// Forgets what pacing remembers of each window (between test cases).
void ForgetWindowPacesForTesting();

}  // namespace d3d9sw
