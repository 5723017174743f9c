// The program's CMainFrame on a headless window, made as CD3DBase::Create
// makes it but driven step by step: input through the headless backend,
// the loop's dispatching, one frame at a time. Several can live side by
// side (a run under test and a fault-free reference), each in its own
// window.
#pragma once

#include <headless.h>
#include <main_frame.h>

#include <cstdint>
#include <string>
#include <vector>

namespace reliability {

inline constexpr std::uint32_t kBlue = 0xFF0000FF;
inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;

class HeadlessApp {
public:
    HeadlessApp() = default;
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp&) = delete;
    HeadlessApp& operator=(const HeadlessApp&) = delete;

    // Window, device, first size notification and resources; false when
    // any of them failed (then Error() says which).
    bool Open();
    const std::string& Error() const { return error_; }

    // Dispatches what is queued, as the loop does; a quit is taken off the
    // queue and remembered.
    void Pump();
    // Pump, then one frame; true when it was presented.
    bool Frame();
    // The last presented frame of any window.
    static headless::Pixels Picture();

    void Click(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    void Wheel(int delta);
    void Resize(int width, int height);
    void Minimise();
    void Restore();

    // The square's colour as a D3DCOLOR (opaque), or 0 when it cannot be read.
    std::uint32_t SquareColor();
    // Puts this (fault-free) app into another's visible state: window size,
    // camera and square colour, so its next frame is what `other` should show.
    void Mirror(HeadlessApp& other);

    CMainFrame frame;
    HWND hwnd = nullptr;
    bool quit = false;

private:
    std::string error_;
    int restoredWidth_ = 320;
    int restoredHeight_ = 240;
    bool minimised_ = false;
};

// The count a long form asks for through the environment, else `quick`.
long long Scaled(const char* variable, long long quick);

// Resident memory of this process in bytes (/proc/self/statm).
long long ResidentBytes();

// True under AddressSanitizer, whose allocator keeps freed memory on
// purpose, and under valgrind (QUORVALENE_MEMCHECK set), which has its own:
// resident memory then says nothing about the program's.
bool MemoryInstrumented();

}  // namespace reliability
