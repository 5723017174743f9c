/*
 * Runs programs as child processes and inspects or drives their windows over an X connection. Run
 * and Program both start children through Spawn: Run gathers the output and waits for the end,
 * while Program leaves the child running and tracks its exit. X11Client holds one display
 * connection, and its methods give an empty, zero or false result, or do nothing, when it could
 * not be opened. Pointer input goes through the XTest library, loaded on first use. Methods that
 * change something end in XSync where the server must have processed the request before they
 * return, and in XFlush where sending it is enough.
 */
#include "x11_client.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace x11test {
namespace {


// Copies this process's environment and applies the changes in order. "NAME=value" replaces any
// earlier entry, and a bare "NAME" removes it: the change "DISPLAY" drops "DISPLAY=:0" and adds
// nothing.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // The "=" is part of the comparison, so removing "DISPLAY" leaves a variable such as
        // "DISPLAY_MODE=1" in place.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// Builds the null-ended array that spawn calls expect. The pointers refer into the caller's
// strings, which must stay alive and unchanged while the array is in use.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts a program found on PATH and returns its pid, or -1 when it could not be started. A
// negative outFd or errFd sends that stream to /dev/null.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int outFd, int errFd,
            const std::string& workingDir = "") {
    std::vector<std::string> merged = MergedEnvironment(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program is executed, so the caller's own working
    // folder does not change.
    if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    // The copies made by dup2 do not inherit close-on-exec, so the child keeps its three standard
    // streams but not this descriptor.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFd >= 0 ? outFd : null, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd >= 0 ? errFd : null, STDERR_FILENO);
    pid_t pid = -1;
    auto args = Pointers(argv);
    auto envp = Pointers(merged);
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    return pid;
}

// Returns the exit code, or -1 for a death by signal, a timeout or an error. Only *exited tells a
// reaped child from one that may still run; it is never set to false here, so the caller must do
// that first.
int WaitFor(pid_t pid, int timeoutMs, bool* exited) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            *exited = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A window may go away or be unmapped between two requests; such errors
// mean "not there", not a reason to exit.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

::Window FindIn(Display* display, ::Window parent, const std::string& title) {
    // Searches depth first, the window itself before its children. The recursion matters because a
    // window manager usually puts a program's window inside a frame of its own, below the root's
    // direct children.
    char* name = nullptr;
    if (XFetchName(display, parent, &name) != 0 && name != nullptr) {
        const bool match = title == name;
        XFree(name);
        if (match) return parent;
    }
    ::Window root = 0, up = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // The window may have vanished since its parent listed it; that branch then simply holds no
    // match.
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
    ::Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) found = FindIn(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

// Counts the zero bits below a colour mask: 0xFF0000 gives 16. The test for a zero mask keeps the
// loop from running forever.
int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Packs a pixel as 0x00RRGGBB whatever the order of the image's channels, which are expected to be
// 8 bits wide. With masks 0xFF, 0xFF00 and 0xFF0000 for red, green and blue, the pixel 0x332211
// becomes 0x112233.
std::uint32_t Rgb(const XImage* image, unsigned long p) {
    const auto r = static_cast<std::uint32_t>((p & image->red_mask) >> Shift(image->red_mask));
    const auto g = static_cast<std::uint32_t>((p & image->green_mask) >> Shift(image->green_mask));
    const auto b = static_cast<std::uint32_t>((p & image->blue_mask) >> Shift(image->blue_mask));
    return (r << 16) | (g << 8) | b;
}

}  // namespace

// Reads both pipes in one loop, because a child blocked on a full stderr pipe would never finish
// the stdout that a one-at-a-time reader waits for. The wait for the exit comes after the pipes
// end or the time runs out, so a call can last about a second longer than timeoutMs.
Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs,
           const std::string& workingDir) {
    Result result;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t pid = Spawn(argv, env, out[1], err[1], workingDir);
    // While the parent still held these write ends, the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid > 0 && open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms limit brings the loop back to its deadline check even when the child writes
        // nothing.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors, which is how a finished pipe drops out. A hang-up
            // must lead to a read as well, since that read returns the 0 that marks the end.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    close(out[0]);
    close(err[0]);
    if (pid > 0) {
        bool exited = false;
        // A child can close its output shortly before it exits, so it gets one more second. If it
        // is killed below, the status stays at the -1 returned here.
        result.status = WaitFor(pid, 1000, &exited);
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return result;
}

Program::Program(const std::string& path, const std::vector<std::string>& env,
                 const std::vector<std::string>& args) {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    // Standard output is discarded, while errors go to the test's own stderr and so show up in its
    // log.
    pid_ = Spawn(argv, env, -1, STDERR_FILENO);
}

Program::~Program() {
    // Once the child has been reaped its pid may belong to another process, so it must not be
    // signalled.
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Asking also collects the child if it has ended, and keeps its status so that a later Wait can
// still return it.
bool Program::Alive() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

int Program::Wait(int timeoutMs) {
    // A child can be reaped only once, so later calls answer from the stored status. After a
    // timeout exited_ is still false and Wait can be called again.
    if (exited_) return status_;
    status_ = WaitFor(pid_, timeoutMs, &exited_);
    return status_;
}

bool Xdotool(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const Result r = Run(argv);
    if (r.status == 0) return true;
    // The message pointer may be null, and the string is left untouched on success.
    if (error != nullptr) {
        *error = "xdotool failed (status " + std::to_string(r.status) + ")" + (r.err.empty() ? "" : ": " + r.err);
    }
    return false;
}

int Image::Count(std::uint32_t color) const {
    int n = 0;
    // Captured pixels carry no alpha, so the colour must be given as 0x00RRGGBB; 0xFFFFFFFF would
    // not match white.
    for (std::uint32_t p : rgb) n += p == color;
    return n;
}

// The display is the one DISPLAY names at this moment. The error handler belongs to the whole
// process, not to this connection, and remains installed after this client is gone.
X11Client::X11Client(bool ignoreErrors) : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr && ignoreErrors) XSetErrorHandler(IgnoreErrors);
}

X11Client::~X11Client() {
    // The display is closed first because the XTest library leaves a close hook on it, which must
    // still be loaded when it runs.
    if (display_ != nullptr) XCloseDisplay(display_);
    if (xtst_ != nullptr) dlclose(xtst_);
}

X11Client::Window X11Client::Find(const std::string& title) {
    if (display_ == nullptr) return 0;
    XSync(display_, False);
    return FindIn(display_, DefaultRootWindow(display_), title);
}

X11Client::Window X11Client::FindWindow(pid_t pid, const std::string& title, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // --all requires the pid and the title to match together. The title is used as a regular
        // expression, anchored so that a longer title does not match.
        const Result r = Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                              "--name", "^" + title + "$"});
        // xdotool prints one id per line and the conversion stops at the first line's end, so
        // "4194305\n4194309\n" gives 4194305.
        if (r.status == 0 && !r.out.empty()) return std::strtoul(r.out.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::string X11Client::Title(Window window) {
    char* name = nullptr;
    std::string title;
    if (display_ != nullptr && XFetchName(display_, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool X11Client::Size(Window window, int* width, int* height) {
    XWindowAttributes a{};
    if (display_ == nullptr || window == 0 || XGetWindowAttributes(display_, window, &a) == 0) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

bool X11Client::ScreenOrigin(Window window, int* x, int* y) {
    ::Window child = 0;
    // Translating the window's own (0, 0) to the root gives its true screen position even inside a
    // window manager's frame, where its x and y attributes would be relative to that frame.
    return display_ != nullptr && window != 0 &&
           XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, x, y, &child) != 0;
}

bool X11Client::Viewable(Window window) {
    XWindowAttributes a{};
    if (display_ == nullptr || window == 0 || XGetWindowAttributes(display_, window, &a) == 0) return false;
    // A window is viewable only when its ancestors are mapped too, so one inside an unmapped frame
    // gives false.
    return a.map_state == IsViewable;
}

Image X11Client::Capture(Window window) {
    Image out;
    int w = 0, h = 0;
    // Reading the image of an unmapped window is an X error, so that case returns an empty image
    // before the request is made.
    if (!Size(window, &w, &h) || w <= 0 || h <= 0 || !Viewable(window)) return out;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.width = w;
    out.height = h;
    out.rgb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        // Pixels are stored row by row: (x, y) is at y * width + x, so (1, 2) in a window 4 wide
        // is element 9.
        for (int x = 0; x < w; ++x) out.rgb.push_back(Rgb(image, XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return out;
}

bool X11Client::PixelAt(Window window, int x, int y, std::uint32_t* rgb) {
    XWindowAttributes a{};
    if (display_ == nullptr || window == 0) return false;
    if (XGetWindowAttributes(display_, window, &a) == 0 || a.map_state != IsViewable) return false;
    // A request reaching outside the window would be an X error; the last valid column is a.width
    // - 1.
    if (x < 0 || y < 0 || x >= a.width || y >= a.height) return false;
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    *rgb = Rgb(image, XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return true;
}

void X11Client::Resize(Window window, int width, int height) {
    if (display_ == nullptr || window == 0) return;
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);  // no round trip: a resize storm times from the moment it is sent
}

void X11Client::MoveToCornerAndResize(Window window, int width, int height) {
    if (display_ == nullptr || window == 0) return;
    // One request does both, so the window never stands in the corner at its old size.
    XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display_);
}

void X11Client::ClearAndExpose(Window window) {
    if (display_ == nullptr || window == 0) return;
    XSetWindowBackground(display_, window, WhitePixel(display_, DefaultScreen(display_)));
    // Zero width and height mean the rest of the window, and True asks for an Expose event. The
    // area stays white until the program draws again.
    XClearArea(display_, window, 0, 0, 0, 0, True);
    XSync(display_, False);
}

// Sends the message a window manager sends when the user presses the close button. The program
// itself decides what to do; the window is not destroyed from here.
void X11Client::RequestClose(Window window) {
    if (display_ == nullptr || window == 0) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
}

void X11Client::Focus(Window window) {
    if (display_ == nullptr) return;
    // Window 0 takes the focus away from every window, so key presses are dropped until it is set
    // again.
    XSetInputFocus(display_, window != 0 ? window : None, RevertToNone, CurrentTime);
    XSync(display_, False);
}

void X11Client::SetResources(const std::string& resources) {
    if (display_ == nullptr) return;
    // Replaces the root window's whole resource string instead of adding to it, and does so for
    // every client of the display.
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "RESOURCE_MANAGER", False),
                    XA_STRING, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
    XSync(display_, False);
}

namespace {

// The raw items of a property, and their format (8 or 32), or none.
std::vector<unsigned char> ReadProperty(Display* display, Window window, const std::string& name, int* format,
                                        unsigned long* items) {
    Atom type = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    *items = 0;
    std::vector<unsigned char> bytes;
    // The length is counted in 4-byte units, so up to 16 MiB is read. A property that does not
    // exist still succeeds, with format 0 and no data, which the callers turn into an empty
    // result.
    if (XGetWindowProperty(display, window, XInternAtom(display, name.c_str(), False), 0, 1 << 22, False,
                           AnyPropertyType, &type, format, items, &after, &data) == Success &&
        data != nullptr) {
        // Format 32 items are longs in memory, whatever their size on the wire.
        const std::size_t size = *format == 32 ? sizeof(long) : *format == 16 ? sizeof(short) : 1;
        bytes.assign(data, data + *items * size);
    }
    if (data != nullptr) XFree(data);
    return bytes;
}

}  // namespace

std::vector<unsigned long> X11Client::Cardinals(Window window, const std::string& property) {
    std::vector<unsigned long> out;
    if (display_ == nullptr || window == 0) return out;
    int format = 0;
    unsigned long items = 0;
    const std::vector<unsigned char> bytes = ReadProperty(display_, window, property, &format, &items);
    if (format != 32) return out;
    out.resize(items);
    for (unsigned long i = 0; i < items; ++i) {
        long value = 0;
        // Items lie sizeof(long) apart, as ReadProperty copied them; memcpy reads them without
        // relying on the byte buffer's alignment.
        std::memcpy(&value, bytes.data() + i * sizeof(long), sizeof(long));
        // Xlib may sign-extend a 32-bit item into a 64-bit long: 0xFFFFFFFF arrives as -1 and the
        // mask turns it back into 4294967295.
        out[i] = static_cast<unsigned long>(value) & 0xFFFFFFFFul;
    }
    return out;
}

std::vector<std::string> X11Client::Strings(Window window, const std::string& property) {
    std::vector<std::string> out;
    if (display_ == nullptr || window == 0) return out;
    int format = 0;
    unsigned long items = 0;
    const std::vector<unsigned char> bytes = ReadProperty(display_, window, property, &format, &items);
    if (format != 8) return out;
    std::string text(bytes.begin(), bytes.end());
    // Splits at zero bytes. "a\0b\0" gives "a" and "b", with no empty entry for the final zero; a
    // last item without one is still taken.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

bool X11Client::LoadFakeInput() {
    // The library is tried once per client, and the two function pointers then serve as the
    // remembered answer, including a failure.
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
    // Finding the functions is not enough: the query asks whether this X server supports the
    // extension.
    if (query == nullptr || fakeButton_ == nullptr || fakeMotion_ == nullptr ||
        query(display_, &event, &error, &major, &minor) == 0) {
        // Both are cleared even if only one was missing, so that later calls also report failure.
        fakeButton_ = nullptr;
        fakeMotion_ = nullptr;
        return false;
    }
    return true;
}

bool X11Client::FakeInputAvailable() { return LoadFakeInput(); }

bool X11Client::MovePointerInto(Window window, int x, int y) {
    if (!LoadFakeInput() || window == 0) return false;
    int screenX = 0, screenY = 0;
    ::Window child = 0;
    // XTest moves the pointer in screen coordinates, so the window's position is added first. If
    // the window is at (100, 50), the point (10, 20) becomes (110, 70).
    if (XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &screenX, &screenY,
                              &child) == 0) {
        return false;
    }
    fakeMotion_(display_, DefaultScreen(display_), screenX, screenY, 0);
    XSync(display_, False);
    return true;
}

bool X11Client::Wheel(bool away) {
    if (!LoadFakeInput()) return false;
    // X reports wheel steps as buttons, 4 away from the user and 5 towards; a press with its
    // release is one step.
    const unsigned int button = away ? 4 : 5;
    fakeButton_(display_, button, True, 0);
    fakeButton_(display_, button, False, 0);
    XFlush(display_);
    return true;
}

// Uses X's numbering: 1 left, 2 middle, 3 right. A press holds the button until a matching release
// is sent.
bool X11Client::Button(int button, bool down) {
    if (!LoadFakeInput()) return false;
    fakeButton_(display_, static_cast<unsigned int>(button), down ? True : False, 0);
    XFlush(display_);
    return true;
}

void X11Client::Unmap(Window window) {
    if (display_ == nullptr || window == 0) return;
    XUnmapWindow(display_, window);
    XSync(display_, False);
}

void X11Client::Map(Window window) {
    if (display_ == nullptr || window == 0) return;
    // A window manager may receive this as a request to act on, so the window need not be viewable
    // yet when Map returns.
    XMapWindow(display_, window);
    XSync(display_, False);
}

}  // namespace x11test
