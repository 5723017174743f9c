/*
 * Holds one observer for all devices and passes each refused buffer size to it.
 */
#include "notices.h"

#include <d3d9_notices.h>

namespace d3d9sw {
namespace {

BuffersRefusedObserver g_buffersRefused = nullptr;

}  // namespace

// Each call replaces the observer set before.
void SetBuffersRefusedObserver(BuffersRefusedObserver observer) { g_buffersRefused = observer; }

void NoteBuffersRefused(unsigned width, unsigned height) {
    if (g_buffersRefused != nullptr) g_buffersRefused(width, height);
}

}  // namespace d3d9sw
