/*
 * Copies the camera, drag, click and colour values of a CMainFrame into a snapshot, leaving its
 * line and frames fields for the caller to fill.
 */
#include "scene_state.h"

#include <main_frame.h>

namespace replay {
namespace {

Vec3f From(const Vec3& v) { return Vec3f{v.x, v.y, v.z}; }

// The four vertex colours; false when there is no square or its buffer
// cannot be read.
bool ReadColors(const CMainFrame& frame, std::array<std::uint32_t, 4>* colors) {
    std::array<RectangleVertex, kRectangleVertexCount> vertices{};
    // The null test must come first, as it guards the call; on either failure *colors stays
    // untouched.
    if (frame.m_pRectangle == nullptr || !frame.m_pRectangle->ReadVertices(&vertices)) return false;
    // Bounded by the four colours, so kRectangleVertexCount must be at least 4.
    for (std::size_t i = 0; i < colors->size(); ++i) (*colors)[i] = vertices[i].diffuse;
    return true;
}

}  // namespace

void ReadSceneState(const CMainFrame& frame, StateSnapshot* state) {
    RECT client{};
    // With no window, the size keeps the caller's values, 0 by 0 in a fresh snapshot.
    if (frame.m_hWnd != nullptr && GetClientRect(frame.m_hWnd, &client)) {
        state->clientWidth = client.right - client.left;
        state->clientHeight = client.bottom - client.top;
    }
    state->eye = From(frame.m_eye);
    state->distance = frame.m_distance;
    state->angle = frame.m_angle;
    state->dragging = frame.m_bDragging != FALSE;
    state->haveColors = ReadColors(frame, &state->colors);
    // Hit details are copied even when hit is false.
    const ClickRecord& click = frame.m_lastClick;
    state->clicks = click.clicks;
    state->hit = click.hit != FALSE;
    state->triangle = click.triangle;
    state->point = From(click.point);
    state->rayDistance = click.distance;
}

}  // namespace replay
