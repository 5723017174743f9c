// Reads what a `state` line reports from the program behind a window: the
// CMainFrame its window procedure hands messages to (GWL_USERDATA) and the
// square's vertex buffer.
#pragma once

#include "state_json.h"

#include <windows.h>

#include <string>

namespace replay {

// False (and why) when the window has no CMainFrame behind it.
bool ReadSceneState(HWND hwnd, StateSnapshot* state, std::string* error);

}  // namespace replay
