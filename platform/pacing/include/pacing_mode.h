// Which pacing a paced Present follows. The program never sets it: OnChange
// (the default) is the rule in present_pacing.h. ClockGrid is the pacing
// before it, kept for the measuring programs that compare the two: every
// present sends its frame, then sleeps to the next refresh of a fixed grid
// whatever arrives meanwhile. The program's twin quorvalene-clockpaced
// (harness/clockpaced_program.cpp) sets ClockGrid before main.
#pragma once

namespace pacing {

enum class PacingMode { OnChange, ClockGrid };

// For presents from now on.
void SetPacingMode(PacingMode mode);
PacingMode CurrentPacingMode();

}  // namespace pacing
