/*
 * Works on another program's window through an X connection of its own, opened in the constructor
 * and shared by the methods. Find turns a title into a window id, which the pixel, size, mapping
 * and pointer methods take; an id of 0 or a missing connection makes them return without a
 * request. Requests that change something end in XFlush, which only sends them, or XSync, which
 * also waits until the server has processed them. Fake input goes through function pointers that
 * LoadFakeInput takes from libXtst.
 */
#include "x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace benchsupport {
namespace {

// The window under measurement may go away or be unmapped between two
// requests; such errors mean "not there", not a reason to exit.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient() {
    display_ = XOpenDisplay(nullptr);
    // The handler is process-wide and replaces Xlib's default one, which ends the process on a
    // protocol error.
    if (display_ != nullptr) XSetErrorHandler(IgnoreErrors);
}

// The display closes first: an X extension library can hook the closing of a display, so its code
// must still be loaded then.
XClient::~XClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (xtst_ != nullptr) dlclose(xtst_);
}

// Looks only at direct children of the root window and compares the whole title. XQueryTree lists
// them from bottom to top, so the lowest of several matches wins.
XClient::Window XClient::Find(const std::string& title) {
    if (display_ == nullptr) return 0;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        // A window that has no name, or has gone since the query, is skipped. Xlib allocates the
        // name, so it is freed whether or not it matched.
        if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool XClient::PixelAt(Window window, int x, int y, std::uint32_t* rgb) {
    if (display_ == nullptr || window == 0) return false;
    XWindowAttributes a{};
    // XGetImage gives a protocol error for an unmapped window or a point outside it, so both are
    // ruled out first. The window can still change in between; the null check on the image covers
    // that.
    if (XGetWindowAttributes(display_, window, &a) == 0 || a.map_state != IsViewable) return false;
    if (x < 0 || y < 0 || x >= a.width || y >= a.height) return false;
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    *rgb = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return true;
}

bool XClient::Size(Window window, int* width, int* height) {
    if (display_ == nullptr || window == 0) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(display_, window, &a) == 0) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

void XClient::Resize(Window window, int width, int height) {
    if (display_ == nullptr || window == 0) return;
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Sends the request without waiting, so Size may still report the old size right after this.
    XFlush(display_);
}

void XClient::MoveToCornerAndResize(Window window, int width, int height) {
    if (display_ == nullptr || window == 0) return;
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void XClient::ClearAndExpose(Window window) {
    if (display_ == nullptr || window == 0) return;
    XSetWindowBackground(display_, window, WhitePixel(display_, DefaultScreen(display_)));
    // Zero width and height stretch the area to the window's right and bottom edges. The last True
    // asks for the expose event; a new background alone repaints nothing.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    XSync(display_, False);
}

bool XClient::LoadFakeInput() {
    // A second call answers from the first attempt, so a failed load is not tried again.
    if (triedFakeInput_) return fakeButton_ != nullptr && fakeMotion_ != nullptr;
    triedFakeInput_ = true;
    if (display_ == nullptr) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // libXtst comes with xdotool; its development files need not be there.
    xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xtst_ == nullptr) return false;
    using QueryFn = int (*)(Display*, int*, int*, int*, int*);
    auto query = reinterpret_cast<QueryFn>(dlsym(xtst_, "XTestQueryExtension"));
    fakeButton_ = reinterpret_cast<decltype(fakeButton_)>(dlsym(xtst_, "XTestFakeButtonEvent"));
    fakeMotion_ = reinterpret_cast<decltype(fakeMotion_)>(dlsym(xtst_, "XTestFakeMotionEvent"));
    if (query == nullptr || fakeButton_ == nullptr || fakeMotion_ == nullptr ||
        query(display_, &event, &error, &major, &minor) == 0) {
        // Both pointers are cleared together, so a library with one function missing, or a server
        // without the extension, reads as no fake input on later calls too.
        fakeButton_ = nullptr;
        fakeMotion_ = nullptr;
        return false;
    }
    return true;
}

bool XClient::FakeInputAvailable() { return LoadFakeInput(); }

bool XClient::MovePointerInto(Window window, int x, int y) {
    if (!LoadFakeInput() || window == 0) return false;
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &screenX, &screenY,
                              &child) == 0) {
        return false;
    }
    // XTest takes screen coordinates, hence the translation above. The sync puts the pointer in
    // place before a following Button or Wheel.
    fakeMotion_(display_, DefaultScreen(display_), screenX, screenY, 0);
    XSync(display_, False);
    return true;
}

bool XClient::Wheel(bool away) {
    if (!LoadFakeInput()) return false;
    const unsigned int button = away ? 4 : 5;
    // X reports a wheel notch as a press and release of a button; without the release the button
    // would stay down.
    fakeButton_(display_, button, True, 0);
    fakeButton_(display_, button, False, 0);
    XFlush(display_);
    return true;
}

bool XClient::Button(int button, bool down) {
    if (!LoadFakeInput()) return false;
    fakeButton_(display_, static_cast<unsigned int>(button), down ? True : False, 0);
    XFlush(display_);
    return true;
}

void XClient::Unmap(Window window) {
    if (display_ == nullptr || window == 0) return;
    XUnmapWindow(display_, window);
    XSync(display_, False);
}

void XClient::Map(Window window) {
    if (display_ == nullptr || window == 0) return;
    XMapWindow(display_, window);
    XSync(display_, False);
}

}  // namespace benchsupport
