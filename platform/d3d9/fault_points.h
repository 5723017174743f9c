// The device's own side of fault injection: where each call is counted and
// asked whether it must fail. Private to the device; tests set the plans
// through testing/d3d9_faults.h.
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
