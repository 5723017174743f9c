// A second X client beside the program under measurement: finds its window
// by title, reads pixels back, resizes it and fakes pointer input the way
// the X server's test extension does. Every call is a round trip or a flush,
// so what it asks for has reached the server when it returns.
#pragma once

#include <cstdint>
#include <string>

struct _XDisplay;

namespace benchsupport {

class XClient {
public:
    using Window = unsigned long;

    XClient();  // connects to $DISPLAY
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // The top-level window with this title, or 0.
    Window Find(const std::string& title);
    // False when the window is gone, unmapped or the point is outside it.
    bool PixelAt(Window window, int x, int y, std::uint32_t* rgb);
    bool Size(Window window, int* width, int* height);
    void Resize(Window window, int width, int height);
    // Also moves it to the screen's top left, so all of it can be read back.
    void MoveToCornerAndResize(Window window, int width, int height);

    // Paints the window white and sends it an expose, as uncovering it
    // would; the program has to repaint it.
    void ClearAndExpose(Window window);

    // Fake input (libXtst, loaded on first use). False when the extension
    // or the library is missing.
    bool FakeInputAvailable();
    bool MovePointerInto(Window window, int x, int y);
    // One notch: button 4 (away from the user) or 5 (toward).
    bool Wheel(bool away);
    // Presses or releases a pointer button (1 left, 3 right) where the pointer is.
    bool Button(int button, bool down);

    // Unmaps or maps the window, as minimising and restoring it would.
    void Unmap(Window window);
    void Map(Window window);

private:
    bool LoadFakeInput();

    _XDisplay* display_ = nullptr;
    void* xtst_ = nullptr;
    int (*fakeButton_)(_XDisplay*, unsigned int, int, unsigned long) = nullptr;
    int (*fakeMotion_)(_XDisplay*, int, int, int, unsigned long) = nullptr;
    bool triedFakeInput_ = false;
};

}  // namespace benchsupport
