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

// The monotonic clock, in nanoseconds, that paced presents read. A test may
// put a fake one in place (null restores the real one); its backend's
// WaitForEvent then moves that clock on as if it had waited.
using PaceClock = std::int64_t (*)();
void SetPaceClockForTesting(PaceClock clock);

// Forgets when each window last showed a change (between test cases).
void ForgetShownChangesForTesting();

}  // namespace d3d9sw
