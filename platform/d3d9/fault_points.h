// The device's own side of fault injection: where each call is counted and
// asked whether it must fail. Private to the device; tests set the plans
// through testing/d3d9_faults.h.
//
// Where a fault point sits, in every call: after the checks of the call's
// arguments and of the state it is made in, just before the call does its
// work. A call the device refuses anyway is refused for its own reason and
// is not counted; a counted call is one that would otherwise go on, so an
// injected failure always stands for the work failing (memory, a lost
// device), never for a mistake of the caller. Allocation points sit where
// the memory is taken.
#pragma once

#include "testing/d3d9_faults.h"

namespace d3d9fault {

// Counts the call and says whether it must fail.
bool ShouldFail(Op op);
void RecordCreateDevice(const CreateDeviceAttempt& attempt);
bool CreateDeviceBlocked(D3DDEVTYPE type, DWORD behaviorFlags);
void RecordReset(const D3DPRESENT_PARAMETERS& params);
void CountLive(int LiveCounts::*field, int delta);

}  // namespace d3d9fault
