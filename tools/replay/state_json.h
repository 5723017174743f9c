// What a `state` line reports, and its one-line JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace replay {

struct Vec3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct StateSnapshot {
    int line = 0;               // the script line of the `state`
    std::uint64_t frames = 0;   // frames presented so far
    int clientWidth = 0;
    int clientHeight = 0;
    Vec3f eye;
    float distance = 0.0f;      // signed orbit distance
    float angle = 0.0f;         // radians about the world's Y axis
    bool dragging = false;
    bool haveColors = false;    // false while there is no square to read
    std::array<std::uint32_t, 4> colors{};  // 0xAARRGGBB, in vertex buffer order
    int clicks = 0;             // left clicks so far
    bool hit = false;           // the last one met the square
    int triangle = -1;
    Vec3f point;
    float rayDistance = 0.0f;   // from the eye along the ray to the hit
};

// One JSON object, no newline:
// {"line":L,"frames":F,"client":{"width":W,"height":H},"eye":{"x":..,"y":..,"z":..},
//  "distance":D,"angle":A,"dragging":B,"colors":["#AARRGGBB" x4] or null,
//  "click":{"clicks":N,"hit":B,"triangle":T,"point":{"x":..,"y":..,"z":..},"distance":D}}
// Numbers are the shortest text that reads back as the same float; a value
// that is not finite is null.
std::string FormatStateJson(const StateSnapshot& state);

}  // namespace replay
