/*
 * Starts child processes and looks at X windows. Run and Program both start their child with Spawn
 * and collect it with waitpid; Run gathers the output and waits for the end, while Program leaves
 * the child running and remembers its exit in exited_, so that a child is collected once.
 * FindWindow and Xdotool go through Run and the xdotool tool; the other X11 methods use the
 * object's own display connection, which has to be open before they are called.
 */
#include "x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {
namespace {

// Each change first removes the entries of that name, then adds its own if it has a value: with
// A=1 inherited, "A=2" leaves A=2 and "A" leaves none. The compared prefix includes the equals
// sign, so AB=1 stays.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged. The closing null is the end mark that posix_spawnp expects.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// A negative outFd or errFd sends that stream to /dev/null, where stdin is also connected. The
// result is -1 when the child could not be started.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int outFd, int errFd) {
    std::vector<std::string> merged = MergedEnvironment(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

// Both a time-out and a death by signal give -1; *exited tells them apart. It is set once the
// child has been collected, after which its pid must not be used again.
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

Display* D(void* p) { return static_cast<Display*>(p); }

}  // namespace

Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutMs) {
    Result result;
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    const pid_t pid = Spawn(argv, env, out[1], err[1]);
    // The parent has to drop its write ends: while they are open, the reads below would not see
    // the end of the output after the child exits.
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid > 0 && open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 100 ms limit brings the loop back to its deadline even when the child writes
        // nothing.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                // poll skips an entry with a negative descriptor, so the finished pipe is left out
                // while the other one is still read.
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
        result.status = WaitFor(pid, 1000, &exited);
        // A child still running a second after the reading stopped is killed and collected; the
        // status stays -1.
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
    pid_ = Spawn(argv, env, -1, STDERR_FILENO);
}

Program::~Program() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool Program::Alive() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    // This call collects the child if it has ended, so the status must be kept here for a later
    // Wait.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

int Program::Wait(int timeoutMs) {
    if (exited_) return status_;
    // After a time-out exited_ is still false, so Wait can be called again.
    status_ = WaitFor(pid_, timeoutMs, &exited_);
    return status_;
}

int Image::Count(std::uint32_t color) const {
    int n = 0;
    for (std::uint32_t p : rgb) n += p == color;
    return n;
}

X11::X11() { display_ = XOpenDisplay(nullptr); }

X11::~X11() {
    if (display_ != nullptr) XCloseDisplay(D(display_));
}

unsigned long X11::FindWindow(pid_t pid, const std::string& title, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const Result r = Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                              "--name", "^" + title + "$"});
        // xdotool prints one window id per line; strtoul stops at the line end and so takes the
        // first.
        if (r.status == 0 && !r.out.empty()) return std::strtoul(r.out.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

std::string X11::Title(unsigned long window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(D(display_), window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

bool X11::ClientSize(unsigned long window, int* width, int* height) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(D(display_), window, &a)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}

Image X11::Capture(unsigned long window) {
    Image image;
    int w = 0, h = 0;
    if (!ClientSize(window, &w, &h) || w <= 0 || h <= 0) return image;
    XImage* x = XGetImage(D(display_), window, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                          AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = w;
    image.height = h;
    image.rgb.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) image.rgb[static_cast<std::size_t>(y) * w + i] = XGetPixel(x, i, y) & 0xFFFFFF;
    XDestroyImage(x);
    return image;
}

void X11::RequestClose(unsigned long window) {
    Display* d = D(display_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    XSendEvent(d, window, False, NoEventMask, &e);
    // XSendEvent just buffers the request and no reply is awaited here, so it has to be flushed.
    XFlush(d);
}

bool Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv).status == 0;
}

}  // namespace e2e
