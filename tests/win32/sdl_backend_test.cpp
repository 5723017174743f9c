// The SDL2 backend on a private Xvfb server: real windows, read back
// through a second X connection.
#include "recording_window.h"
#include <xvfb_suite.h>
#include <x11_client.h>

#include <pace_clock.h>
#include <sdl_backend.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// SDL asks D-Bus for an input method and a screensaver inhibitor when its
// video starts; libdbus keeps one buffer for good even after SDL shuts it
// down. That is the only leak LeakSanitizer may overlook here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// The backend's updates to the server go through these (the test links
// with --wrap), so a test can make the next ones fail as a server can.
namespace {
// How many of the coming updates are to be refused; at 0 they go through to SDL.
std::atomic<int> g_failUpdates{0};

// Claims one of the planned failures. With the counter at 1, the first call lowers it to 0 and
// returns true, and the second finds 0 and returns false. The exchange succeeds just for the value
// that was read, so two threads cannot claim the same failure and the counter does not drop below
// zero.
bool FailThisUpdate() {
    int left = g_failUpdates.load();
    // A failed exchange reloads left with the current count, so the loop needs no body.
    while (left > 0 && !g_failUpdates.compare_exchange_weak(left, left - 1)) {
    }
    if (left <= 0) return false;
    // SDL reports the reason for a failure through SDL_GetError, so a caller that asks for it
    // finds one here too.
    SDL_SetError("the server did not take the update (a test fault)");
    return true;
}
}  // namespace

extern "C" {
// With --wrap the linker sends calls of the plain name to the __wrap_ function and binds the
// __real_ name to SDL's own. It matches symbols by name, hence the C linkage.
int __real_SDL_UpdateWindowSurface(SDL_Window* window);
int __real_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count);
int __wrap_SDL_UpdateWindowSurface(SDL_Window* window) {
    // A refused update returns -1, SDL's error code, and does not reach SDL, so the window on the
    // server keeps its old pixels.
    return FailThisUpdate() ? -1 : __real_SDL_UpdateWindowSurface(window);
}
int __wrap_SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count) {
    return FailThisUpdate() ? -1 : __real_SDL_UpdateWindowSurfaceRects(window, rects, count);
}
}

namespace win32test {
namespace {

using XWindow = x11test::X11Client::Window;

// Sets (or, with null, removes) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        // Copied into a string before the variable changes, because setenv and unsetenv may
        // invalidate the pointer getenv gave.
        if (old != nullptr) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The pointer is kept, not the text, so the name must outlive the object; the callers here
    // pass string literals.
    const char* name_;
    // Empty means the variable did not exist before, which is different from being set to an empty
    // string, so the destructor unsets it.
    std::optional<std::string> old_;
};

struct NoDisplayCase {
    // Also the source of the test's name, so it must stay unique once everything but letters and
    // digits is dropped.
    const char* what;
    const char* videoDriver;  // null: unset
    const char* display;      // null: unset
    const char* wayland;      // WAYLAND_DISPLAY; null: unset
    const char* mentions;     // the error must say this
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.what; }

class SdlWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// The three variables decide what SDL can open, so all of them are pinned for the test and put
// back when it ends, even after a failed check. The second call passes null for the error, which
// MakeBackend must accept.
TEST_P(SdlWithoutDisplay, MakeBackendFailsWithOneLineOfReason) {
    const NoDisplayCase& c = GetParam();
    ScopedEnv driver("SDL_VIDEODRIVER", c.videoDriver);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
    // A starting text that contains none of the expected reasons: if MakeBackend left the string
    // alone, the substring check would fail.
    std::string error = "untouched";
    EXPECT_EQ(sdl::MakeBackend(&error), nullptr);
    EXPECT_THAT(error, ::testing::HasSubstr(c.mentions));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // And the process is left able to try again.
    EXPECT_EQ(sdl::MakeBackend(nullptr), nullptr);
}

// The offscreen case sets DISPLAY as well, so the driver itself must be what is refused. The last
// two cases name a display that cannot be opened, and there the message must repeat the value that
// was tried.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdlWithoutDisplay,
    ::testing::Values(
        NoDisplayCase{"offscreen driver", "offscreen", ":0", nullptr, "SDL_VIDEODRIVER=offscreen"},
        NoDisplayCase{"dummy driver", "dummy", nullptr, nullptr, "SDL_VIDEODRIVER=dummy"},
        NoDisplayCase{"no display, driver of SDL's choice", nullptr, nullptr, nullptr,
                      "neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set"},
        NoDisplayCase{"no display, x11 asked for", "x11", nullptr, nullptr,
                      "neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set"},
        NoDisplayCase{"no display, wayland asked for", "wayland", nullptr, nullptr,
                      "neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set"},
        NoDisplayCase{"an X server that is not there", "x11", ":4093", nullptr,
                      "cannot open the display (DISPLAY=:4093)"},
        NoDisplayCase{"a compositor that is not there", "wayland", nullptr, "qv-nowhere-4093",
                      "cannot open the display (WAYLAND_DISPLAY=qv-nowhere-4093)"}),
    [](const auto& testCase) {
        // GoogleTest does not allow spaces or punctuation in a parameter's name, so "dummy driver"
        // becomes "dummydriver".
        std::string name;
        for (const char* p = testCase.param.what; *p; ++p) {
            // The cast matters because std::isalnum is undefined for negative values other than
            // EOF, and a plain char may be negative.
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// The longest PumpUntil keeps trying. A condition that comes true ends the wait at once, so the
// full time is spent just when something fails.
constexpr auto kPatience = std::chrono::seconds(5);

class SdlOnXvfb : public testsupport::XvfbSuite {
protected:
    void SetUp() override {
        XvfbSuite::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        // x11 explicitly: a server that fails must fail loudly, not fall back.
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        std::string error;
        std::unique_ptr<win32::Backend> backend = sdl::MakeBackend(&error);
        ASSERT_NE(backend, nullptr) << error;
        win32::ResetForTesting();
        win32::InstallBackend(std::move(backend));
        // The journal and the hook are statics shared by the tests of the process; without this a
        // hook from an earlier test could answer messages here.
        Journal().clear();
        CurrentHook() = nullptr;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        // Must match the name the tests pass to CreateWindowExA.
        wc.lpszClassName = "D3DBase";
        ASSERT_NE(RegisterClassA(&wc), 0);
        probe_ = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(probe_->Connected());
    }

    // GoogleTest calls this even when SetUp failed fatally, so probe_ or driver_ may still be
    // empty, which their reset accepts. The backend goes before driver_, so SDL has shut down by
    // the time the old SDL_VIDEODRIVER returns.
    void TearDown() override {
        probe_.reset();
        CurrentHook() = nullptr;
        win32::ResetForTesting();
        win32::InstallBackend(nullptr);  // shuts SDL down
        driver_.reset();
    }

    // The framework's window: 320 x 240 client, shown.
    HWND MakeShownWindow(const char* title) {
        RECT r;
        SetRect(&r, 0, 0, 320, 240);
        // CreateWindowExA takes the outer size, so the rectangle is grown by the frame first to
        // end up with a 320 x 240 client area.
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        HWND w = CreateWindowExA(0, "D3DBase", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                                 GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
        // A failed creation is handed back as null, without the show and update.
        if (w != nullptr) {
            ShowWindow(w, SW_SHOWDEFAULT);
            UpdateWindow(w);
        }
        return w;
    }

    // Pumps events into the queue until `done` holds; false after kPatience.
    template <typename Done>
    static bool PumpUntil(Done done) {
        // The steady clock does not jump when the system time is changed, so the deadline holds.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            win32::InstalledBackend()->PumpEvents(20);
            if (done()) return true;
        }
        // One last try after the deadline, so done can be called again after it returned false.
        // Conditions that take messages or capture pixels must tolerate being repeated.
        return done();
    }

    // Takes queued messages into `got` until one satisfies `wanted`.
    template <typename Wanted>
    static bool CollectUntil(std::vector<MSG>* got, Wanted wanted) {
        // Stops right at the wanted message: it is got->back(), and whatever follows stays queued.
        // The messages are removed without being dispatched, so the window procedure does not see
        // them. After a timeout, got still holds what was taken.
        return PumpUntil([&] {
            MSG m;
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                got->push_back(m);
                if (wanted(m)) return true;
            }
            return false;
        });
    }

    // True once every probe point of the window shows its colour.
    struct Probe {
        int x, y;
        std::uint32_t rgb;
    };
    bool Shows(XWindow xw, std::initializer_list<Probe> points, std::string* seen) {
        const x11test::Image image = probe_->Capture(xw);
        const std::vector<std::uint32_t>& pixels = image.rgb;
        const int w = image.width;
        // An empty capture counts as not yet showing, so EventuallyShows tries again.
        if (pixels.empty()) {
            *seen = "nothing to read";
            return false;
        }
        for (const Probe& p : points) {
            // Rows follow each other without padding: in a capture 320 wide, the point (100, 120)
            // is element 120 * 320 + 100 = 38500.
            const std::uint32_t got = pixels[static_cast<std::size_t>(p.y) * static_cast<std::size_t>(w) +
                                             static_cast<std::size_t>(p.x)];
            // The first wrong point ends the check and is described in *seen. A success leaves
            // *seen alone, so it may still hold the text of an earlier try.
            if (got != p.rgb) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d) is %06X, wanted %06X", p.x, p.y,
                              static_cast<unsigned>(got), static_cast<unsigned>(p.rgb));
                *seen = text;
                return false;
            }
        }
        return true;
    }

    // Empties the queue without dispatching, so that messages left from setting up cannot be
    // mistaken for the ones a test waits for.
    static void TakeAll() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // Pumps until the display has nothing more to say about a new window (a
    // short wait for an event times out), taking every message on the way.
    static bool SettledIdle() {
        const bool settled = PumpUntil([] {
            TakeAll();
            return !win32::InstalledBackend()->WaitForEvent(30'000'000);
        });
        TakeAll();
        return settled;
    }

    // Pixels reach the server some time after a present returns, so the window is captured again
    // after each pump. Pumping also lets the backend handle expose events in between.
    bool EventuallyShows(XWindow xw, std::initializer_list<Probe> points, std::string* seen) {
        return PumpUntil([&] { return Shows(xw, points, seen); });
    }

    // Optional because the change must begin after the base SetUp and end inside TearDown, not
    // with the fixture's own lifetime.
    std::optional<ScopedEnv> driver_;
    std::unique_ptr<x11test::X11Client> probe_;
};

// A frame filled by a function of (x, y), owned the way the device owns one.
win32::FrameImage Frame(int width, int height, win32::PixelFormat format,
                        std::uint32_t (*colour)(int x, int y, int width)) {
    const std::size_t bpp = format == win32::PixelFormat::R5G6B5 ? 2 : 4;
    // The 16 extra bytes make the pitch differ from the width: 320 pixels of 4 bytes give 1296,
    // not 1280. A backend that ignored pitchBytes would show slanted rows.
    const std::size_t pitch = static_cast<std::size_t>(width) * bpp + 16;
    auto bytes = std::make_shared<std::vector<unsigned char>>(pitch * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The width is passed along so that a colour function can split the frame in the
            // middle whatever its size.
            const std::uint32_t c = colour(x, y, width);
            unsigned char* at = bytes->data() + pitch * static_cast<std::size_t>(y) + bpp * static_cast<std::size_t>(x);
            if (bpp == 2) {
                // A 16-bit format keeps the low half of the value, so its colour functions return
                // a ready R5G6B5 pixel.
                const auto p = static_cast<std::uint16_t>(c);
                std::memcpy(at, &p, 2);
            } else {
                std::memcpy(at, &c, 4);
            }
        }
    }
    win32::FrameImage f;
    f.pixels = bytes->data();
    f.width = width;
    f.height = height;
    f.pitchBytes = pitch;
    f.format = format;
    // The pixels field is a bare pointer into the vector; this shared ownership keeps it valid
    // after the function returns and for as long as a holder of keepAlive remains.
    f.keepAlive = bytes;
    return f;
}

std::uint32_t Blue(int, int, int) { return 0x000000FFu; }
std::uint32_t Green(int, int, int) { return 0x0000FF00u; }

TEST_F(SdlOnXvfb, ReportsTheServersScreen) {
    win32::Backend& b = *win32::InstalledBackend();
    EXPECT_STREQ(b.Name(), "sdl2");
    EXPECT_EQ(b.Pacing(), win32::PresentPacing::Device);
    EXPECT_TRUE(b.CanWaitForEvents());
    const win32::DisplayInfo d = b.Display();
    EXPECT_EQ(d.width, 1024);
    EXPECT_EQ(d.height, 768);
    EXPECT_GE(d.refreshHz, 0);
    EXPECT_EQ(d.format, win32::PixelFormat::X8R8G8B8);
}

TEST_F(SdlOnXvfb, TheWindowHasExactlyTheClientSizeAskedFor) {
    RECT r;
    SetRect(&r, 0, 0, 320, 240);
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    // Created directly instead of through MakeShownWindow, because the test must see the window
    // while it is still hidden.
    HWND w = CreateWindowExA(0, "D3DBase", "sizing", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, GetDesktopWindow(),
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    const XWindow xw = probe_->Find("sizing");
    ASSERT_NE(xw, 0u);
    int width = 0, height = 0;
    ASSERT_TRUE(probe_->Size(xw, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_FALSE(probe_->Viewable(xw)) << "windows start hidden";
    ShowWindow(w, SW_SHOWDEFAULT);
    // The server maps the window in its own time, so this is polled, while the hidden state above
    // can be checked at once.
    EXPECT_TRUE(PumpUntil([&] { return probe_->Viewable(xw); }));
    DestroyWindow(w);
    EXPECT_EQ(probe_->Find("sizing"), 0u);
}

struct ScreenCase {
    const char* what;
    int width, height;
    win32::PixelFormat format;
    // Captureless lambdas convert to this plain function pointer, which lets the cases define
    // their colours in place.
    std::uint32_t (*colour)(int, int, int);
    std::uint32_t left, right;  // expected 0xRRGGBB on each side of the window
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }

class PresentOnScreen : public SdlOnXvfb, public ::testing::WithParamInterface<ScreenCase> {};

// Columns 159 and 160 are the last of the left half and the first of the right. In the 160-wide
// frame, source column 79 covers 158 and 159 and column 80 covers 160 and 161, so both must show
// pure colours: a stretch that blended neighbours or was off by one would fail here.
TEST_P(PresentOnScreen, ReadsBackAsPresented) {
    const ScreenCase& c = GetParam();
    HWND w = MakeShownWindow("present");
    ASSERT_NE(w, nullptr);
    const XWindow xw = probe_->Find("present");
    ASSERT_NE(xw, 0u);
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, Frame(c.width, c.height, c.format, c.colour)));
    std::string seen;
    EXPECT_TRUE(EventuallyShows(xw,
                                {{0, 0, c.left}, {100, 120, c.left}, {159, 239, c.left},
                                 {160, 0, c.right}, {250, 120, c.right}, {319, 239, c.right}},
                                &seen))
        << c.what << ": " << seen;
}

// The alpha case has a zero alpha byte and must still appear as solid green. In the 16-bit cases a
// full channel must widen to a full byte: 0xF800 has its five red bits set and has to read back as
// FF, not F8.
INSTANTIATE_TEST_SUITE_P(
    Frames, PresentOnScreen,
    ::testing::Values(
        ScreenCase{"blue, same size", 320, 240, win32::PixelFormat::X8R8G8B8, Blue, 0x0000FF, 0x0000FF},
        ScreenCase{"alpha ignored", 320, 240, win32::PixelFormat::A8R8G8B8,
                   [](int, int, int) { return 0x0000FF00u; }, 0x00FF00, 0x00FF00},
        ScreenCase{"16-bit red", 320, 240, win32::PixelFormat::R5G6B5,
                   [](int, int, int) { return 0xF800u; }, 0xFF0000, 0xFF0000},
        ScreenCase{"half size, stretched", 160, 120, win32::PixelFormat::X8R8G8B8,
                   [](int x, int, int w) { return x < w / 2 ? 0x00FF0000u : 0x000000FFu; }, 0xFF0000,
                   0x0000FF},
        ScreenCase{"16-bit, stretched", 80, 60, win32::PixelFormat::R5G6B5,
                   [](int x, int, int w) { return x < w / 2 ? 0x07E0u : 0x001Fu; }, 0x00FF00,
                   0x0000FF}),
    [](const auto& testCase) {
        // Reduces the description to letters and digits, as GoogleTest asks: "16-bit, stretched"
        // becomes "16bitstretched".
        std::string name;
        for (const char* p = testCase.param.what; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// Presenting the same frame again gives a backend the chance to skip work, and the change after
// that must not be skipped too. The last present reuses the very buffer of the first, with its
// bytes unchanged, so what counts is the difference from what the window shows now.
TEST_F(SdlOnXvfb, AChangeAfterRepeatedFramesStillShows) {
    HWND w = MakeShownWindow("repeat");
    const XWindow xw = probe_->Find("repeat");
    ASSERT_NE(xw, 0u);
    win32::Backend& b = *win32::InstalledBackend();
    const win32::FrameImage blue = Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue);
    std::string seen;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.Present(w, blue));
    EXPECT_TRUE(EventuallyShows(xw, {{10, 10, 0x0000FF}}, &seen)) << seen;
    ASSERT_TRUE(b.Present(w, Frame(320, 240, win32::PixelFormat::X8R8G8B8, Green)));
    EXPECT_TRUE(EventuallyShows(xw, {{10, 10, 0x00FF00}, {319, 239, 0x00FF00}}, &seen)) << seen;
    ASSERT_TRUE(b.Present(w, blue));
    EXPECT_TRUE(EventuallyShows(xw, {{10, 10, 0x0000FF}, {319, 239, 0x0000FF}}, &seen)) << seen;
}

// Only the rows that changed are sent; the band's first and last rows must
// arrive, and the rows around it must keep what they showed.
TEST_F(SdlOnXvfb, AChangeInSomeRowsShowsAndTheOtherRowsStay) {
    HWND w = MakeShownWindow("band");
    const XWindow xw = probe_->Find("band");
    ASSERT_NE(xw, 0u);
    win32::Backend& b = *win32::InstalledBackend();
    const win32::FrameImage blue = Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue);
    ASSERT_TRUE(b.Present(w, blue));
    std::string seen;
    ASSERT_TRUE(EventuallyShows(xw, {{10, 10, 0x0000FF}}, &seen)) << seen;
    // Rows 100 to 139 green.
    win32::FrameImage band = Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue);
    // The cast removes a const that belongs to the frame's view; the bytes themselves sit in the
    // writable vector that Frame made.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(band.pixels));
    for (int y = 100; y < 140; ++y) {
        for (int x = 0; x < 320; ++x) {
            const std::uint32_t green = 0x0000FF00u;
            // Rows are stepped by the pitch and not by 4 * 320, since Frame pads them.
            std::memcpy(bytes + band.pitchBytes * static_cast<std::size_t>(y) + 4 * static_cast<std::size_t>(x),
                        &green, 4);
        }
    }
    ASSERT_TRUE(b.Present(w, band));
    // Rows 99 and 140 lie just outside the band and 100 and 139 just inside, so a band sent one
    // row short at either end is caught. Rows 0 and 239 check that the far edges were left alone.
    EXPECT_TRUE(EventuallyShows(xw,
                                {{0, 99, 0x0000FF}, {0, 100, 0x00FF00}, {319, 139, 0x00FF00},
                                 {319, 140, 0x0000FF}, {160, 0, 0x0000FF}, {160, 239, 0x0000FF}},
                                &seen))
        << seen;
    // Going back to blue changes the same 40 rows once more, now in the other direction.
    ASSERT_TRUE(b.Present(w, blue));
    EXPECT_TRUE(EventuallyShows(xw, {{0, 100, 0x0000FF}, {319, 139, 0x0000FF}}, &seen)) << seen;
}

// A server that does not take an update is no reason to fail the present:
// the window surface holds the frame, and the next present sends all of it.
// Every way a frame reaches the surface answers the same, since a false
// makes the program reset its device.
struct UpdateFailureCase {
    // Used directly as the test's name, without filtering, so it may hold just letters and digits.
    const char* name;
    // A function, so that the pixels are made when the test runs and not while the cases are being
    // registered.
    win32::FrameImage (*frame)();  // the frame whose update fails, after a blue one
};

void PrintTo(const UpdateFailureCase& c, std::ostream* os) { *os << c.name; }

class UpdateFailure : public SdlOnXvfb, public ::testing::WithParamInterface<UpdateFailureCase> {};

TEST_P(UpdateFailure, StillTakesTheFrameAndTheNextPresentShowsIt) {
    HWND w = MakeShownWindow("update");
    const XWindow xw = probe_->Find("update");
    ASSERT_NE(xw, 0u);
    win32::Backend& b = *win32::InstalledBackend();
    ASSERT_TRUE(b.Present(w, Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue)));
    std::string seen;
    ASSERT_TRUE(EventuallyShows(xw, {{10, 10, 0x0000FF}}, &seen)) << seen;

    const win32::FrameImage green = GetParam().frame();
    // Set after the blue frame has been seen on the server, and right before the present under
    // test, so that this present's update is the one to meet the failure.
    g_failUpdates = 1;
    EXPECT_TRUE(b.Present(w, green)) << "a refused update failed the present";
    // A count of 0 proves that the refusal was used up. Without this check the test could pass on
    // a present that sent nothing.
    EXPECT_EQ(g_failUpdates.load(), 0) << "the update was never tried";
    g_failUpdates = 0;
    // Nothing has changed since: only a backend that knows the window missed
    // the frame sends anything now.
    win32::FrameImage again = green;
    // Known damage with no rectangles says that nothing changed since the frame before. The
    // backend must then remember by itself that the window is out of date.
    if (again.damage.known) again.damage.rectCount = 0;
    ASSERT_TRUE(b.Present(w, again));
    EXPECT_TRUE(EventuallyShows(xw, {{0, 0, 0x00FF00}, {160, 120, 0x00FF00}, {319, 239, 0x00FF00}}, &seen))
        << seen;
}

// The cases take different routes to the surface: a frame of the window's size with no damage
// given, the same with damage given, and a smaller one that has to be stretched.
INSTANTIATE_TEST_SUITE_P(
    Paths, UpdateFailure,
    ::testing::Values(
        UpdateFailureCase{"ChangedRows", [] { return Frame(320, 240, win32::PixelFormat::X8R8G8B8, Green); }},
        UpdateFailureCase{"Damage",
                          [] {
                              win32::FrameImage f = Frame(320, 240, win32::PixelFormat::X8R8G8B8, Green);
                              f.damage.known = true;
                              f.damage.rectCount = 1;
                              // Right and bottom are exclusive in a RECT, so this covers the whole
                              // 320 x 240 frame.
                              f.damage.rects[0] = RECT{0, 0, 320, 240};
                              return f;
                          }},
        UpdateFailureCase{"Stretched", [] { return Frame(160, 120, win32::PixelFormat::X8R8G8B8, Green); }}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(SdlOnXvfb, AnExposedWindowIsRepaintedWithTheLastFrame) {
    HWND w = MakeShownWindow("expose");
    const XWindow xw = probe_->Find("expose");
    ASSERT_NE(xw, 0u);
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue)));
    std::string seen;
    ASSERT_TRUE(EventuallyShows(xw, {{5, 5, 0x0000FF}}, &seen)) << seen;
    probe_->ClearAndExpose(xw);
    // Calls Shows directly, because EventuallyShows would pump events and could let the backend
    // repaint before the white is seen.
    ASSERT_TRUE(Shows(xw, {{5, 5, 0xFFFFFF}, {300, 200, 0xFFFFFF}}, &seen))
        << "the clear must take effect before SDL hears of it: " << seen;
    // No further Present is made, so the blue can come back just from the frame the backend kept.
    EXPECT_TRUE(EventuallyShows(xw, {{5, 5, 0x0000FF}, {300, 200, 0x0000FF}}, &seen)) << seen;
}

TEST_F(SdlOnXvfb, AResizeBecomesWmSizeAndFramesStretchToIt) {
    HWND w = MakeShownWindow("resize");
    const XWindow xw = probe_->Find("resize");
    ASSERT_NE(xw, 0u);
    probe_->Resize(xw, 400, 300);
    std::vector<MSG> got;
    // Showing the window may queue messages of its own, so the wait is for this exact size and not
    // for the first WM_SIZE.
    ASSERT_TRUE(CollectUntil(&got, [&](const MSG& m) {
        return m.hwnd == w && m.message == WM_SIZE && m.lParam == MAKELPARAM(400, 300);
    }));
    EXPECT_EQ(got.back().wParam, static_cast<WPARAM>(SIZE_RESTORED));
    int cw = 0, ch = 0;
    win32::ClientSize(w, &cw, &ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, Frame(320, 240, win32::PixelFormat::X8R8G8B8, Blue)));
    std::string seen;
    // The points (350, 250) and (399, 299) lie beyond a 320 x 240 frame drawn at its own size, so
    // they turn blue just when it is stretched to 400 x 300.
    EXPECT_TRUE(EventuallyShows(xw, {{0, 0, 0x0000FF}, {399, 299, 0x0000FF}, {350, 250, 0x0000FF}}, &seen))
        << seen;
}

TEST_F(SdlOnXvfb, TheCloseButtonEndsTheProgramsLoop) {
    HWND w = MakeShownWindow("close");
    const XWindow xw = probe_->Find("close");
    ASSERT_NE(xw, 0u);
    // WM_CLOSE gets no answer here and goes on to DefWindowProcA, which destroys the window. That
    // brings WM_DESTROY, where the quit message is posted with exit code 3.
    CurrentHook() = [](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_DESTROY) {
            PostQuitMessage(3);
            return 0;
        }
        return std::nullopt;
    };
    probe_->RequestClose(xw);
    std::optional<int> exitCode;
    PumpUntil([&] {
        MSG msg;
        // Looks without removing, so that WM_QUIT is recognised before GetMessageA is called;
        // other messages are then taken and dispatched as in a program's own loop. Dispatching is
        // essential, since WM_CLOSE has its effect in the window procedure.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (msg.message == WM_QUIT) {
                exitCode = static_cast<int>(msg.wParam);
                return true;
            }
            GetMessageA(&msg, nullptr, 0, 0);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return false;
    });
    // If the loop timed out, exitCode is empty and does not equal 3, so the ignored result of
    // PumpUntil still shows up as a failure.
    EXPECT_EQ(exitCode, 3);
    EXPECT_THAT(MessagesFor(w), ::testing::IsSupersetOf({WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(probe_->Find("close"), 0u);
}

TEST_F(SdlOnXvfb, LosingFocusWhileCapturedEndsTheCapture) {
    HWND w = MakeShownWindow("focus");
    const XWindow xw = probe_->Find("focus");
    ASSERT_NE(xw, 0u);
    probe_->Focus(xw);
    // SDL reports focus changes a moment late; give it the focus first.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    // Used as a timed wait: the condition is just the clock, so events are pumped for 400 ms, well
    // within kPatience.
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settle; });
    // SetCapture returns the previous holder; null shows that no window had the capture before.
    ASSERT_EQ(SetCapture(w), nullptr);
    probe_->Focus(0);
    std::vector<MSG> got;
    // The message tells the window of its loss, and GetCapture afterwards confirms that the
    // capture is really gone and not merely announced.
    EXPECT_TRUE(CollectUntil(&got, [&](const MSG& m) {
        return m.hwnd == w && m.message == WM_CAPTURECHANGED;
    }));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SdlOnXvfb, GetMessageWaitsForTheDisplay) {
    HWND w = MakeShownWindow("wait");
    const XWindow xw = probe_->Find("wait");
    ASSERT_NE(xw, 0u);
    TakeAll();
    // The resize comes from another client a little later, while GetMessageA
    // has nothing to hand out and must wait for it. Should it never return,
    // the watchdog fails the test instead of letting it hang.
    std::atomic<bool> returned{false};
    // While this thread runs, the test's own thread leaves probe_ alone, so the connection is used
    // from one thread at a time until the join.
    std::thread later([&] {
        // Gives GetMessageA time to start waiting, so that the resize finds it blocked.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        probe_->Resize(xw, 333, 222);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!returned && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!returned) {
            std::fprintf(stderr, "GetMessageA did not return after the resize\n");
            // A blocked main thread cannot be made to return from here, so ending the process is
            // the way left to report the hang.
            std::abort();
        }
    });
    MSG m{};
    // The filter keeps other messages, such as moves or paints, from ending the wait: just a
    // WM_SIZE for this window will do.
    const BOOL got = GetMessageA(&m, w, WM_SIZE, WM_SIZE);
    // Must be set before the join; otherwise the thread would run on to its deadline and abort.
    returned = true;
    later.join();
    // GetMessageA returns 0 for WM_QUIT and -1 for an error, so the value is compared with 1 and
    // not just tested for being nonzero.
    EXPECT_EQ(got, 1);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SIZE));
    EXPECT_EQ(m.lParam, MAKELPARAM(333, 222));
}

TEST_F(SdlOnXvfb, PointerInputArrivesAsMouseMessages) {
    HWND w = MakeShownWindow("mouse");
    const XWindow xw = probe_->Find("mouse");
    ASSERT_NE(xw, 0u);
    std::string error;
    ASSERT_TRUE(x11test::Xdotool({"mousemove", "--window", std::to_string(xw), "50", "60"}, &error)) << error;
    std::vector<MSG> got;
    // Waits until the move has arrived, so that the clicks that follow have a known position.
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) {
        return m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(50, 60);
    }));
    got.clear();
    // X numbers its buttons 1 for left and 3 for right, and reports wheel notches as clicks of 4
    // and 5. The left click comes last so that its release marks the end of the whole sequence.
    ASSERT_TRUE(x11test::Xdotool({"click", "3", "click", "4", "click", "5", "click", "1"}, &error)) << error;
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) { return m.message == WM_LBUTTONUP; }));

    std::vector<MSG> buttons;
    for (const MSG& m : got) {
        // Moves may be mixed in with the clicks, so they are left out before counting. Six
        // messages remain: two for each real button and one for each wheel notch, since a notch
        // has no release message.
        if (m.message != WM_MOUSEMOVE) buttons.push_back(m);
    }
    ASSERT_EQ(buttons.size(), 6u);
    const UINT expected[] = {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_MOUSEWHEEL, WM_MOUSEWHEEL, WM_LBUTTONDOWN, WM_LBUTTONUP};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i].message, expected[i]) << i;
        EXPECT_EQ(buttons[i].hwnd, w);
        EXPECT_EQ(GET_X_LPARAM(buttons[i].lParam), 50) << i;
        EXPECT_EQ(GET_Y_LPARAM(buttons[i].lParam), 60) << i;
    }
    EXPECT_EQ(buttons[0].wParam, static_cast<WPARAM>(MK_RBUTTON));
    EXPECT_EQ(buttons[1].wParam, 0u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(buttons[2].wParam), 120) << "button 4 is one notch away from the user";
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(buttons[3].wParam), -120) << "button 5 is one notch toward the user";
    EXPECT_EQ(buttons[4].wParam, static_cast<WPARAM>(MK_LBUTTON));
}

// The SDL window titled `title` (null if there is none).
SDL_Window* SdlWindowTitled(const char* title) {
    for (Uint32 id = 1; id < 100; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window != nullptr && std::strcmp(SDL_GetWindowTitle(window), title) == 0) return window;
    }
    return nullptr;
}

// An X event for the window as the server would send it: SDL reads it at
// its next pump, before anything the server sent. The pointer itself is
// wherever it was.
void PutBack(SDL_Window* window, XEvent event) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    event.xany.display = info.info.x11.display;
    event.xany.window = info.info.x11.window;
    XPutBackEvent(info.info.x11.display, &event);
}

XEvent XButton(int type, unsigned int button, unsigned int state, int x, int y) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.button = button;
    e.xbutton.state = state;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.same_screen = True;
    return e;
}

XEvent XMotion(unsigned int state, int x, int y) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.state = state;
    e.xmotion.x = x;
    e.xmotion.y = y;
    e.xmotion.same_screen = True;
    return e;
}

// A release nobody reported: the next motion shows the button up, and the
// drag's capture ends there, not before. The server's grab of a press
// brings its release to the window, but something may end that grab first
// (another client's grab, a focus change SDL answers by ungrabbing); the
// window's next move then says the button is up. Put to SDL as the server's
// events, with the real pointer over no window and no keyboard focus.
// An error still on its way from the server when SDL closes its display (a
// request naming a window that is gone by the time the server reads it, as
// SDL's wake-up of a window being closed can be on a busy server) is read
// after SDL has put back the handler it found at start-up. That one must
// be the backend's, not Xlib's, which prints and ends the process with
// status 1 after a normal close.
TEST_F(SdlOnXvfb, AnErrorStillOnItsWayWhenTheDisplayClosesDoesNotEndTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts SDL afresh
    EXPECT_EXIT(
        {
            HWND w = MakeShownWindow("closing");
            SDL_Window* window = SdlWindowTitled("closing");
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (w == nullptr || window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) std::_Exit(2);
            Display* display = info.info.x11.display;
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.format = 32;
            DestroyWindow(w);
            XSendEvent(display, 0x1fffffff, False, NoEventMask, &e);  // no such window
            XFlush(display);  // sent; its error is read when the display closes
            win32::InstallBackend(nullptr);  // SDL shuts down and closes the display
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SdlOnXvfb, AMotionWithTheButtonUpEndsACaptureWhoseReleaseWasLost) {
    HWND w = MakeShownWindow("lost-release");
    ASSERT_NE(probe_->Find("lost-release"), 0u);
    SDL_Window* window = SdlWindowTitled("lost-release");
    ASSERT_NE(window, nullptr);
    probe_->Focus(0);
    std::string error;
    ASSERT_TRUE(x11test::Xdotool({"mousemove", "1010", "750"}, &error)) << error;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    TakeAll();

    ASSERT_NO_FATAL_FAILURE(PutBack(window, XButton(ButtonPress, Button3, 0, 10, 10)));
    std::vector<MSG> got;
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) { return m.message == WM_RBUTTONDOWN; }));
    ASSERT_EQ(SetCapture(w), nullptr);
    ASSERT_NO_FATAL_FAILURE(PutBack(window, XMotion(Button3Mask, 20, 20)));
    got.clear();
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) { return m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(20, 20); }));
    EXPECT_EQ(GetCapture(), w) << "the button is still held: the drag goes on";
    ASSERT_NO_FATAL_FAILURE(PutBack(window, XMotion(0, 30, 30)));
    got.clear();
    EXPECT_TRUE(CollectUntil(&got, [&](const MSG& m) { return m.hwnd == w && m.message == WM_CAPTURECHANGED; }));
    EXPECT_EQ(GetCapture(), nullptr);
}

// Presses, releases and wheel notches are where the server said they were,
// not where the pointer is by the time the program reads them (sent fast,
// it has moved on).
TEST_F(SdlOnXvfb, PressesAndTheWheelAreWhereTheServerSawThem) {
    HWND w = MakeShownWindow("press-place");
    const XWindow xw = probe_->Find("press-place");
    ASSERT_NE(xw, 0u);
    SDL_Window* window = SdlWindowTitled("press-place");
    ASSERT_NE(window, nullptr);
    std::string error;
    ASSERT_TRUE(x11test::Xdotool({"mousemove", "--window", std::to_string(xw), "200", "100"}, &error)) << error;
    std::vector<MSG> got;
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) { return m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(200, 100); }));

    struct Case {
        XEvent event;
        UINT message;
        int x, y;
    };
    const Case cases[] = {
        {XButton(ButtonPress, Button1, 0, 12, 34), WM_LBUTTONDOWN, 12, 34},
        {XButton(ButtonRelease, Button1, Button1Mask, 15, 36), WM_LBUTTONUP, 15, 36},
        {XButton(ButtonPress, Button4, 0, 7, 8), WM_MOUSEWHEEL, 7, 8},
        {XButton(ButtonPress, Button3, 0, 300, 230), WM_RBUTTONDOWN, 300, 230},
        {XButton(ButtonRelease, Button3, Button3Mask, -40, 250), WM_RBUTTONUP, -40, 250},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(PutBack(window, c.event));
        got.clear();
        ASSERT_TRUE(CollectUntil(&got, [&](const MSG& m) { return m.message == c.message; })) << c.message;
        EXPECT_EQ(got.back().hwnd, w);
        EXPECT_EQ(GET_X_LPARAM(got.back().lParam), c.x) << c.message;
        EXPECT_EQ(GET_Y_LPARAM(got.back().lParam), c.y) << c.message;
    }
}

// A drag whose press the server made before SDL read the pointer coming
// into the window (input sent fast, as automation sends it): its moves
// outside and its release still come to the window. SDL answers each
// EnterNotify it reads by ungrabbing the pointer, which ended the press's
// grab. No keyboard focus, so no capture of SDL's can stand in for that
// grab, as before a window manager or SDL has given the window focus.
TEST_F(SdlOnXvfb, ADragBegunBeforeSdlReadsTheEnterKeepsItsMovesOutsideAndItsRelease) {
    HWND w = MakeShownWindow("drag-grab");
    const XWindow xw = probe_->Find("drag-grab");
    ASSERT_NE(xw, 0u);
    int ox = 0, oy = 0;
    ASSERT_TRUE(probe_->ScreenOrigin(xw, &ox, &oy));
    probe_->Focus(0);
    const std::string outX = std::to_string(ox + 360), outY = std::to_string(oy + 260);
    std::string error;
    ASSERT_TRUE(x11test::Xdotool({"mousemove", outX, outY}, &error)) << error;
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= settled; });
    TakeAll();

    // Both made by the server before SDL reads either.
    ASSERT_TRUE(x11test::Xdotool({"mousemove", std::to_string(ox + 100), std::to_string(oy + 80), "mousedown", "3"}, &error)) << error;
    std::vector<MSG> got;
    ASSERT_TRUE(CollectUntil(&got, [](const MSG& m) { return m.message == WM_RBUTTONDOWN; }));
    EXPECT_EQ(got.back().lParam, MAKELPARAM(100, 80));
    SetCapture(w);  // as the program does
    ASSERT_TRUE(x11test::Xdotool({"mousemove", outX, outY, "mouseup", "3"}, &error)) << error;
    got.clear();
    const bool released = CollectUntil(&got, [](const MSG& m) { return m.message == WM_RBUTTONUP; });
    ReleaseCapture();
    ASSERT_TRUE(released) << "the release went elsewhere";
    EXPECT_EQ(got.back().hwnd, w);
    EXPECT_EQ(got.back().lParam, MAKELPARAM(360, 260));
    bool movedOutside = false;
    for (const MSG& m : got) movedOutside = movedOutside || (m.message == WM_MOUSEMOVE && m.lParam == MAKELPARAM(360, 260));
    EXPECT_TRUE(movedOutside) << "the move outside went elsewhere";
}

// A paced present waits through WaitForEvent: anything for the program from
// the display ends that wait at once, and stays for the next pump.
struct WakeCase {
    const char* what;
    // Acts through the connection it is handed, so that it can run on a thread of its own without
    // touching probe_.
    void (*act)(x11test::X11Client& other, XWindow xw);
    UINT message;  // what the pump then queues
};
void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.what; }

class WaitForEventOnXvfb : public SdlOnXvfb, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WaitForEventOnXvfb, AnEventEndsTheWaitAndIsLeftForThePump) {
    // Its own title: the other cases may run beside it on the same server.
    const std::string title = std::string("wake-") + GetParam().what;
    HWND w = MakeShownWindow(title.c_str());
    const XWindow xw = probe_->Find(title);
    ASSERT_NE(xw, 0u);
    // Once the window's own events are taken, a short wait ends by its timeout.
    ASSERT_TRUE(PumpUntil([&] {
        // WaitForEvent takes nanoseconds, so this is 30 ms. A true result means something still
        // arrived, and PumpUntil then pumps it and tries again; the first timeout shows that the
        // window has gone quiet. Without this, a late event from showing the window could end the
        // long wait below.
        TakeAll();
        return !win32::InstalledBackend()->WaitForEvent(30'000'000);
    }));
    TakeAll();
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Opens its own connection on this thread and keeps it for the one action.
        x11test::X11Client other(/*ignoreErrors=*/true);
        GetParam().act(other, xw);
    });
    const auto start = std::chrono::steady_clock::now();
    const bool woke = win32::InstalledBackend()->WaitForEvent(10'000'000'000);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Joined before any check, because the thread refers to locals of this test.
    later.join();
    EXPECT_TRUE(woke);
    EXPECT_LT(waited, std::chrono::seconds(9)) << "the wait ran to its 10 s timeout";
    std::vector<MSG> got;
    const UINT wanted = GetParam().message;
    // Nothing was pumped between the wait and this point. Finding the message now proves that the
    // wait noticed the event without using it up.
    EXPECT_TRUE(CollectUntil(&got, [&](const MSG& m) { return m.hwnd == w && m.message == wanted; }));
}

// The pacing clock replaced for one test.
struct ScopedClock {
    ScopedClock(pacing::Clock now, pacing::Sleep sleepUntil) { pacing::SetClockForTesting(now, sleepUntil); }
    ~ScopedClock() { pacing::SetClockForTesting(nullptr, nullptr); }
};

// SDL waits in whole milliseconds and the rest of a wait is slept out on
// the pacing clock: an event that comes during that last sleep still ends
// the wait as one, not as a timeout. The fake sleep stands for that last
// moment: it records where it was asked to sleep to and an event arrives.
std::int64_t g_fakeNow = 0;
std::int64_t g_sleptUntil = 0;
std::int64_t FakeNow() { return g_fakeNow; }
void SleepWhileAnEventArrives(std::int64_t until) {
    g_sleptUntil = until;
    g_fakeNow = until;
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    SDL_PushEvent(&event);
}

TEST_F(SdlOnXvfb, AnEventInTheLastMomentsOfAWaitIsReported) {
    MakeShownWindow("last-moments");
    ASSERT_TRUE(SettledIdle());
    const ScopedClock fake(&FakeNow, &SleepWhileAnEventArrives);
    g_fakeNow = 1'000'000'000;
    g_sleptUntil = 0;
    const std::int64_t timeout = 2'500'000;  // two and a half milliseconds
    EXPECT_TRUE(win32::InstalledBackend()->WaitForEvent(timeout)) << "the event came before the deadline";
    EXPECT_EQ(g_sleptUntil, 1'000'000'000 + timeout) << "the rest is slept out to the deadline";
    SDL_FlushEvent(SDL_USEREVENT);
}

// The clock steps back twenty seconds while SDL waits: the rest of the wait
// is still at most the timeout from now, not the timeout plus the step.
int g_clockReads = 0;
std::int64_t SteppingNow() { return ++g_clockReads == 1 ? 100'000'000'000 : 80'000'000'000; }
void RecordSleep(std::int64_t until) { g_sleptUntil = until; }

TEST_F(SdlOnXvfb, AWaitNeverOutlastsItsTimeoutWhateverTheClockDoes) {
    MakeShownWindow("stepped-clock");
    ASSERT_TRUE(SettledIdle());
    const ScopedClock fake(&SteppingNow, &RecordSleep);
    g_clockReads = 0;
    g_sleptUntil = 0;
    const std::int64_t timeout = 2'500'000;
    EXPECT_FALSE(win32::InstalledBackend()->WaitForEvent(timeout));
    ASSERT_GT(g_clockReads, 1);
    EXPECT_LE(g_sleptUntil, 80'000'000'000 + timeout) << "slept to a deadline the clock stepped back from";
}

// The names double as parts of the window titles, so they must differ from one another: "Resize"
// gives "wake-Resize".
INSTANTIATE_TEST_SUITE_P(
    Events, WaitForEventOnXvfb,
    ::testing::Values(
        WakeCase{"Resize", [](x11test::X11Client& x, XWindow xw) { x.Resize(xw, 333, 222); }, WM_SIZE},
        WakeCase{"PointerMove", [](x11test::X11Client& x, XWindow xw) { x.MovePointerInto(xw, 40, 30); },
                 WM_MOUSEMOVE},
        WakeCase{"CloseRequest", [](x11test::X11Client& x, XWindow xw) { x.RequestClose(xw); }, WM_CLOSE}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

}  // namespace
}  // namespace win32test
