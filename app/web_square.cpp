// Tells the page where the program drew the square, for the keys that click
// on it (Enter and Space): the page calls qv_square_outline between frames,
// while the program waits in Present, and reads the outline from the
// returned floats: a count, then that many x, y pairs in client pixels.
#include <main_frame.h>
#include <square_outline.h>
#include <web_backend.h>
#include <windows.h>

#include <emscripten.h>

extern "C" EMSCRIPTEN_KEEPALIVE const float* qv_square_outline() {
    static float result[1 + 2 * kSquareOutlineMaxPoints];
    result[0] = 0.0f;
    const HWND hwnd = web::CanvasWindow();
    if (hwnd == nullptr) return result;
    auto* base = reinterpret_cast<CD3DBase*>(GetWindowLongA(hwnd, GWL_USERDATA));
    const auto* frame = dynamic_cast<const CMainFrame*>(base);
    if (frame == nullptr) return result;
    result[0] = static_cast<float>(SquareOutline(*frame, result + 1));
    return result;
}
