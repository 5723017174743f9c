/*
 * Feeds frames to the headless backend as a presenting device would and reads them back, either as
 * the kept image or as expanded 32-bit pixels. Frames are built in memory by the helpers below, go
 * in through Present on a window's backend, and come out through the headless:: calls. The later
 * tests swap or remove the installed backend and look at what its windows, the queue and the
 * desktop answer then. The present count, the last frame and the display settings live on between
 * calls, so several tests count on starting from a fresh headless backend.
 */
#include "recording_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace win32test {
namespace {

// A frame in the layout the device presents: rows of `pitch` bytes, owned
// by a shared buffer.
struct TestFrame {
    // Put writes through this handle, so it must still be set while pixels are being stored.
    std::shared_ptr<std::vector<unsigned char>> bytes;
    // Points into bytes and holds a second reference in keepAlive, so a copy of the image is
    // enough to keep the pixels alive.
    win32::FrameImage image;
};

// The pitch is the row's own bytes plus the padding: 3 pixels of 4 bytes with 12 of padding make
// 24. Every format but R5G6B5 is taken as 4 bytes a pixel. The buffer starts as 0xAB throughout,
// so padding read as pixels does not pass for an expected colour.
TestFrame MakeFrame(int width, int height, win32::PixelFormat format, std::size_t padding = 0) {
    const std::size_t bpp = format == win32::PixelFormat::R5G6B5 ? 2 : 4;
    TestFrame f;
    const std::size_t pitch = static_cast<std::size_t>(width) * bpp + padding;
    f.bytes = std::make_shared<std::vector<unsigned char>>(pitch * static_cast<std::size_t>(height), 0xAB);
    f.image.pixels = f.bytes->data();
    f.image.width = width;
    f.image.height = height;
    f.image.pitchBytes = pitch;
    f.image.format = format;
    f.image.keepAlive = f.bytes;
    return f;
}

// The offset is pitch times y plus pixel size times x, so padding is skipped. Pixel must have the
// size MakeFrame used for the format; callers name it explicitly because an int argument would
// otherwise make it 4 bytes wide. There is no bounds check on x or y.
template <typename Pixel>
void Put(TestFrame& f, int x, int y, Pixel p) {
    std::memcpy(f.bytes->data() + f.image.pitchBytes * static_cast<std::size_t>(y) +
                    sizeof(Pixel) * static_cast<std::size_t>(x),
                &p, sizeof p);
}

TEST_F(WindowTest, PresentKeepsTheFrameWithoutCopyingIt) {
    HWND w = MakeWindow();
    EXPECT_EQ(headless::PresentCount(), 0u);
    EXPECT_EQ(headless::LastFrame().pixels, nullptr);
    EXPECT_TRUE(headless::LastFrameArgb().argb.empty());

    TestFrame f = MakeFrame(4, 3, win32::PixelFormat::X8R8G8B8);
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, f.image));
    EXPECT_EQ(headless::PresentCount(), 1u);
    const win32::FrameImage kept = headless::LastFrame();
    EXPECT_EQ(kept.pixels, f.bytes->data());
    EXPECT_EQ(kept.width, 4);
    EXPECT_EQ(kept.height, 3);
    // The backend shares ownership: the pixels outlive the caller's handles.
    std::weak_ptr<std::vector<unsigned char>> watch = f.bytes;
    f.bytes.reset();
    f.image.keepAlive.reset();
    EXPECT_FALSE(watch.expired());
    // 4 by 3 pixels, read after the caller's own handles are gone.
    EXPECT_EQ(headless::LastFrameArgb().argb.size(), 12u);
}

// With keepAlive unset nothing promises that the memory lasts, so Present has to take a copy.
// Clearing the scratch buffer afterwards would turn the result black if only the pointer had been
// kept. The zero top byte of each pixel comes back as 0xFF.
TEST_F(WindowTest, PresentCopiesAFrameNobodyOwns) {
    HWND w = MakeWindow();
    std::vector<std::uint32_t> scratch(2 * 2, 0x00112233u);
    win32::FrameImage frame;
    frame.pixels = scratch.data();
    frame.width = 2;
    frame.height = 2;
    frame.pitchBytes = 8;
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, frame));
    std::fill(scratch.begin(), scratch.end(), 0u);
    const headless::Pixels shown = headless::LastFrameArgb();
    ASSERT_EQ(shown.argb.size(), 4u);
    for (std::uint32_t p : shown.argb) EXPECT_EQ(p, 0xFF112233u);
}

// Each case spoils one thing in a frame and window that are otherwise valid, so a refusal can be
// put down to that one thing. The lambdas capture nothing, which lets them convert to a plain
// function pointer.
struct BadFrame {
    const char* what;
    void (*spoil)(win32::FrameImage*, HWND*);
};

void PrintTo(const BadFrame& c, std::ostream* os) { *os << c.what; }

class PresentRefuses : public WindowTest, public ::testing::WithParamInterface<BadFrame> {};

// A good frame goes in first. The refused one must then leave both the count at 1 and the kept
// pixels pointing at the good buffer.
TEST_P(PresentRefuses, AndKeepsThePreviousFrame) {
    HWND w = MakeWindow();
    TestFrame good = MakeFrame(2, 2, win32::PixelFormat::X8R8G8B8);
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, good.image));
    TestFrame bad = MakeFrame(3, 3, win32::PixelFormat::X8R8G8B8);
    HWND target = w;
    GetParam().spoil(&bad.image, &target);
    // Asks the installed backend directly rather than BackendOf(target), since two cases pass a
    // handle that no longer names, or never named, a window.
    EXPECT_FALSE(win32::InstalledBackend()->Present(target, bad.image)) << GetParam().what;
    EXPECT_EQ(headless::PresentCount(), 1u);
    EXPECT_EQ(headless::LastFrame().pixels, good.bytes->data());
}

// The spoilt frame is 3 pixels wide at 4 bytes each, so a row needs 12 bytes and a pitch of 11 is
// one short.
INSTANTIATE_TEST_SUITE_P(
    Frames, PresentRefuses,
    ::testing::Values(
        BadFrame{"no pixels", [](win32::FrameImage* f, HWND*) { f->pixels = nullptr; }},
        BadFrame{"zero width", [](win32::FrameImage* f, HWND*) { f->width = 0; }},
        BadFrame{"negative height", [](win32::FrameImage* f, HWND*) { f->height = -3; }},
        BadFrame{"pitch shorter than a row", [](win32::FrameImage* f, HWND*) { f->pitchBytes = 11; }},
        BadFrame{"unknown format",
                 [](win32::FrameImage* f, HWND*) { f->format = win32::PixelFormat::Unknown; }},
        BadFrame{"no such window",
                 [](win32::FrameImage*, HWND* h) { *h = reinterpret_cast<HWND>(std::uintptr_t{8}); }},
        BadFrame{"a destroyed window", [](win32::FrameImage*, HWND* h) { DestroyWindow(*h); }}));

TEST_F(WindowTest, ThirtyTwoBitPixelsReadBackOpaqueWithTheirRowPadding) {
    HWND w = MakeWindow();
    for (win32::PixelFormat format : {win32::PixelFormat::X8R8G8B8, win32::PixelFormat::A8R8G8B8}) {
        TestFrame f = MakeFrame(3, 2, format, 12);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // The top byte differs by column and must be read back as 0xFF in both formats.
                // Pixel (1, 1) is stored as 0x2404080C, from 0x24000000 and 4 times 0x10203, and
                // is expected as 0xFF04080C.
                Put<std::uint32_t>(f, x, y, 0x12000000u * static_cast<std::uint32_t>(x + 1) |
                                                static_cast<std::uint32_t>(0x10203 * (y * 3 + x)));
            }
        }
        ASSERT_TRUE(win32::BackendOf(w)->Present(w, f.image));
        const headless::Pixels p = headless::LastFrameArgb();
        ASSERT_EQ(p.width, 3);
        ASSERT_EQ(p.height, 2);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(p.argb[static_cast<std::size_t>(i)], 0xFF000000u | static_cast<std::uint32_t>(0x10203 * i))
                << "pixel " << i;
        }
    }
}

// A 256 by 256 frame holds every 16-bit value exactly once, with value i at pixel i. The 6 bytes
// of padding make the pitch 518, so a reader that ignores it goes wrong from the second row on.
TEST_F(WindowTest, SixteenBitColoursExpandToTheFullRange) {
    HWND w = MakeWindow();
    TestFrame f = MakeFrame(256, 256, win32::PixelFormat::R5G6B5, 6);
    for (int i = 0; i < 65536; ++i) Put<std::uint16_t>(f, i % 256, i / 256, static_cast<std::uint16_t>(i));
    ASSERT_TRUE(win32::BackendOf(w)->Present(w, f.image));
    const headless::Pixels p = headless::LastFrameArgb();
    ASSERT_EQ(p.argb.size(), 65536u);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        const std::uint32_t argb = p.argb[i];
        const std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
        ASSERT_EQ(argb >> 24, 0xFFu);
        // The stored bits are the top bits of the expanded channel...
        ASSERT_EQ(r >> 3, i >> 11) << i;
        ASSERT_EQ(g >> 2, (i >> 5) & 0x3F) << i;
        ASSERT_EQ(b >> 3, i & 0x1F) << i;
        // ...and the low bits repeat the top ones, so 0 and full stay 0 and 255.
        ASSERT_EQ(r & 7, r >> 5) << i;
        // Green has 6 stored bits and so only 2 to fill, where red and blue have 3.
        ASSERT_EQ(g & 3, g >> 6) << i;
        ASSERT_EQ(b & 7, b >> 5) << i;
    }
    EXPECT_EQ(p.argb[0xFFFF], 0xFFFFFFFFu);
    EXPECT_EQ(p.argb[0xF800], 0xFFFF0000u);
    EXPECT_EQ(p.argb[0x07E0], 0xFF00FF00u);
    EXPECT_EQ(p.argb[0x001F], 0xFF0000FFu);
    // Red and blue are 16 of 31: 16 * 8 + 16 / 4 = 132, or 0x84. Green is 32 of 63: 32 * 4 + 32 /
    // 16 = 130, or 0x82.
    EXPECT_EQ(p.argb[0x8410], 0xFF848284u);
}

TEST_F(WindowTest, DisplayDefaultsAndOverrides) {
    const win32::DisplayInfo d = win32::InstalledBackend()->Display();
    EXPECT_EQ(d.width, 1024);
    EXPECT_EQ(d.height, 768);
    EXPECT_EQ(d.refreshHz, 60);
    EXPECT_EQ(d.format, win32::PixelFormat::X8R8G8B8);
    // A refresh rate of 0 must come back as 0 and not be replaced by the default 60.
    headless::SetDisplay({640, 480, 0, win32::PixelFormat::R5G6B5});
    const win32::DisplayInfo o = win32::InstalledBackend()->Display();
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.refreshHz, 0);
    EXPECT_EQ(o.format, win32::PixelFormat::R5G6B5);
    headless::Install();
    EXPECT_EQ(win32::InstalledBackend()->Display().width, 1024) << "a fresh backend, fresh defaults";
}

// The queue tests rely on the last of these: where the backend cannot wait, GetMessageA on an
// empty queue fails instead of blocking.
TEST_F(WindowTest, HeadlessRunsFlatOut) {
    win32::Backend& b = *win32::InstalledBackend();
    EXPECT_STREQ(b.Name(), "headless");
    EXPECT_EQ(b.Pacing(), win32::PresentPacing::None);
    EXPECT_FALSE(b.CanWaitForEvents());
}

TEST_F(WindowTest, WithoutABackendAWindowIsRefusedWithAReason) {
    std::unique_ptr<win32::Backend> previous = win32::InstallBackend(nullptr);
    ASSERT_NE(previous, nullptr) << "InstallBackend hands back the one it replaces";
    EXPECT_EQ(win32::InstalledBackend(), nullptr);

    // Cleared first, so that ERROR_NOT_READY can only come from the refused window.
    SetLastError(ERROR_SUCCESS);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MakeWindow(), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    EXPECT_NE(said.find("win32::InstallBackend"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(TakeQueue().empty()) << "no window was half made";

    // The queue and the desktop answer without a backend instead of crashing.
    MSG m{};
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // The answer is -1 and not 0, because 0 would tell a message loop that WM_QUIT had arrived.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
    RECT desk{};
    EXPECT_FALSE(GetClientRect(GetDesktopWindow(), &desk));

    EXPECT_EQ(win32::InstallBackend(std::move(previous)), nullptr);
    EXPECT_NE(MakeWindow(), nullptr) << "the class is still there once a backend is";
}

TEST_F(WindowTest, EachWindowKeepsTheBackendThatMadeIt) {
    EXPECT_EQ(win32::BackendOf(nullptr), nullptr);
    EXPECT_EQ(win32::BackendOf(GetDesktopWindow()), nullptr);
    HWND first = MakeWindow();
    win32::Backend* firstBackend = win32::InstalledBackend();
    EXPECT_EQ(win32::BackendOf(first), firstBackend);

    // Holding the returned pointer keeps the first backend alive. Dropping it here would destroy
    // that backend at once, and the checks on the first window below would fail.
    std::unique_ptr<win32::Backend> kept = win32::InstallBackend(headless::MakeBackend());
    HWND second = MakeWindow();
    EXPECT_EQ(win32::BackendOf(second), win32::InstalledBackend());
    EXPECT_EQ(win32::BackendOf(first), firstBackend) << "installing another leaves it alone";
    // ShowWindow returns whether the window was visible before the call, so FALSE is no failure
    // here.
    EXPECT_EQ(ShowWindow(first, SW_SHOW), FALSE) << "was hidden";
    EXPECT_TRUE(headless::NativeShown(first)) << "shown through the backend that made it";
    EXPECT_FALSE(headless::NativeShown(second));

    kept.reset();  // the first backend is gone; its window stays, without a native side
    EXPECT_EQ(win32::BackendOf(first), nullptr);
    EXPECT_TRUE(IsWindow(first));
    // TRUE shows that the window's visibility is remembered apart from the backend, which is
    // already destroyed.
    EXPECT_EQ(ShowWindow(first, SW_HIDE), TRUE) << "still a window, and it was shown";
    EXPECT_FALSE(headless::NativeShown(first));
    EXPECT_TRUE(DestroyWindow(first));
    EXPECT_EQ(win32::BackendOf(second), win32::InstalledBackend());
}

TEST_F(WindowTest, InputForWindowsTheBackendDoesNotKnowIsDropped) {
    HWND w = MakeWindow();
    win32::ResetForTesting();  // w is gone from both sides
    // The handle is stale from here on. Each kind of report is tried with it, and none may leave a
    // message behind.
    headless::MouseMove(w, 1, 1);
    headless::LeftDown(w, 1, 1);
    headless::Wheel(w, 120);
    headless::Resize(w, 5, 5);
    headless::Close(w);
    headless::LoseCapture(w);
    EXPECT_TRUE(TakeQueue().empty());
}

}  // namespace
}  // namespace win32test
