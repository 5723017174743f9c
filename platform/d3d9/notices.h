// The device's side of d3d9_notices.h.
#pragma once

namespace d3d9sw {

void NoteBuffersRefused(unsigned width, unsigned height);

}  // namespace d3d9sw
