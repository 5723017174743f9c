// Reads what a `state` line reports from the program the tool runs: its
// CMainFrame, the client size of its window and the square's vertex buffer.
#pragma once

#include "state_json.h"

class CMainFrame;

namespace replay {

void ReadSceneState(const CMainFrame& frame, StateSnapshot* state);

}  // namespace replay
