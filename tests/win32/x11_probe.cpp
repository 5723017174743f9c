/*
 * Works as a separate X client: it looks windows up, measures and photographs them, and sends them
 * requests, and it can also run xdotool as a child process. Find yields the window id that the
 * other methods take. The methods that change something end with XSync, so the server has handled
 * the request when they return. The connection may be null after construction; the reading methods
 * then fail quietly, while the acting ones need an open one, which Connected tells.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace win32test {
namespace {

::Window FindIn(Display* display, ::Window parent, const std::string& title) {
    char* name = nullptr;
    // The window itself is compared before its children, so the search runs depth first and the
    // outermost match on a branch wins. The title must match in full.
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return parent;
    }
    ::Window root = 0, up = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    ::Window found = 0;
    // Ends through the loop condition and not a return, so that the child list is still freed
    // below.
    for (unsigned int i = 0; i < count && found == 0; ++i) found = FindIn(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

// Counts the zero bits below the mask: 0xFF0000 gives 16. An empty mask gives 0 instead of looping
// forever.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

}  // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

XProbe::XWindow XProbe::Find(const std::string& title) {
    if (display_ == nullptr) return 0;
    XSync(display_, False);
    return FindIn(display_, DefaultRootWindow(display_), title);
}

bool XProbe::Size(XWindow window, int* width, int* height) {
    XWindowAttributes a{};
    if (display_ == nullptr || XGetWindowAttributes(display_, window, &a) == 0) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

bool XProbe::Viewable(XWindow window) {
    XWindowAttributes a{};
    if (display_ == nullptr || XGetWindowAttributes(display_, window, &a) == 0) return false;
    // A window that is mapped under an unmapped ancestor is IsUnviewable and so counts as false.
    return a.map_state == IsViewable;
}

std::vector<std::uint32_t> XProbe::Capture(XWindow window, int* width, int* height) {
    std::vector<std::uint32_t> out;
    int w = 0, h = 0;
    // XGetImage raises an X error for a window that is not viewable, so this is settled first. The
    // caller's width and height are set only on success.
    if (!Size(window, &w, &h) || !Viewable(window)) return out;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    // The masks say where the server keeps each channel. With green mask 0x00FF00 the shift is 8,
    // and pixel 0x123456 gives 0x3400 >> 8 = 0x34. Nothing is rescaled, so the packing below
    // counts on channels of 8 bits.
    const int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const auto r = static_cast<std::uint32_t>((p & image->red_mask) >> rs);
            const auto g = static_cast<std::uint32_t>((p & image->green_mask) >> gs);
            const auto b = static_cast<std::uint32_t>((p & image->blue_mask) >> bs);
            out.push_back((r << 16) | (g << 8) | b);
        }
    }
    XDestroyImage(image);
    *width = w;
    *height = h;
    return out;
}

void XProbe::Resize(XWindow window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

void XProbe::ClearAndExpose(XWindow window) {
    // XClearArea paints with the background, so it has to be set first; setting it alone repaints
    // nothing.
    XSetWindowBackground(display_, window, WhitePixel(display_, DefaultScreen(display_)));
    // Zero width and height reach to the window's far edges, and True asks for the Expose events.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    XSync(display_, False);
}

void XProbe::RequestClose(XWindow window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    // Format 32 means the data is passed as longs: the protocol atom first, then a timestamp.
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

void XProbe::Focus(XWindow window) {
    XSetInputFocus(display_, window != 0 ? window : None, RevertToNone, CurrentTime);
    XSync(display_, False);
}

bool RunXdotool(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These point into the strings of `all`, which must not change until the spawn; the null after
    // them ends the list.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The error number is the return value itself; errno is not used.
    const int rc = posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        *error = std::string("cannot start xdotool: ") + std::strerror(rc);
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code means something only after a normal exit. The message shows the raw wait
    // status, so on Linux exit code 1 reads as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "xdotool failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace win32test
