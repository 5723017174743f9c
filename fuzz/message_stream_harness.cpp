// A CMainFrame on a headless window fed an arbitrary stream of what real
// input can produce: window messages with any wParam and lParam (sent to the
// window procedure or posted), the headless backend's mouse, wheel, resize,
// capture and close reports, shows and hides, frames and clicks. WM_CREATE
// and the other messages only the window layer itself sends are left out:
// their lParam is a pointer. The program starts and runs through its own
// Open and RunOnce (the tests' app driver).
#include "fuzz_bytes.h"
#include "fuzz_ops.h"
#include "harnesses.h"

#include <d3d9_faults.h>
#include <headless.h>
#include <win32_testing.h>
#include <main_frame.h>
#include <random.h>
#include <app_driver.h>
#include <win32_backend.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace qvfuzz {
namespace {

// Frames of a larger back buffer cost a tenth of a second each under the
// sanitizers and add nothing the resize-churn test does not cover; the
// device is still made, and clicks still picked, at any size.
constexpr unsigned long long kMaxFramePixels = 1024ull * 768ull;
constexpr int kMaxSteps = 400;
constexpr std::uint32_t kBlue = 0xFF0000FF;

const UINT kInputMessages[] = {
    WM_NULL,          WM_MOVE,          WM_SIZE,          WM_ACTIVATE,      WM_SETFOCUS,
    WM_KILLFOCUS,     WM_PAINT,         WM_CLOSE,         WM_SHOWWINDOW,    WM_MOUSEMOVE,
    WM_LBUTTONDOWN,   WM_LBUTTONUP,     WM_LBUTTONDBLCLK, WM_RBUTTONDOWN,   WM_RBUTTONUP,
    WM_RBUTTONDBLCLK, WM_MBUTTONDOWN,   WM_MBUTTONUP,     WM_MOUSEWHEEL,    WM_CAPTURECHANGED,
};

UINT Message(Bytes& in) {
    const std::uint8_t pick = in.U8();
    constexpr unsigned kCount = sizeof kInputMessages / sizeof kInputMessages[0];
    if (pick < 200) return kInputMessages[pick % kCount];
    return WM_USER + in.U16() % (0x8000 - WM_USER);  // the application's own range
}

// A word of lParam: the edges of the signed 16-bit range, or anything.
WORD Word(Bytes& in) {
    static const int kEdges[] = {0, 1, -1, 160, 100, 320, 240, 32767, -32768, 16384, 16385, 3840, 2160};
    const std::uint8_t pick = in.U8();
    constexpr unsigned kCount = sizeof kEdges / sizeof kEdges[0];
    if (pick < 2 * kCount) return static_cast<WORD>(kEdges[pick % kCount]);
    return in.U16();
}

// Every value is read into a name of its own before it is used: the order
// in which a call's arguments are evaluated differs between compilers, and
// an input must mean the same to the fuzzer (clang) and the corpus test.
LPARAM Lparam(Bytes& in) {
    if (in.Bool()) return static_cast<LPARAM>(in.U64());
    const WORD low = Word(in);
    const WORD high = Word(in);
    return MAKELPARAM(low, high);
}

WPARAM Wparam(Bytes& in) {
    if (in.Bool()) return static_cast<WPARAM>(in.U64());
    const unsigned keys = in.U8() & 0x1F;  // key flags and a wheel delta
    const WORD delta = Word(in);
    return MAKEWPARAM(keys, delta);
}

struct Message3 {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

Message3 AnyMessage(Bytes& in) {
    const UINT message = Message(in);
    const WPARAM wParam = Wparam(in);
    return {message, wParam, Lparam(in)};
}

int Coordinate(Bytes& in) {
    static const int kEdges[] = {0,      -1,      1,       160,   100,      319,     239,
                                 320,    240,     32767,   -32768, 32768,   -32769, INT_MAX,
                                 INT_MIN, 65535,  -65536};
    const std::uint8_t pick = in.U8();
    constexpr unsigned kCount = sizeof kEdges / sizeof kEdges[0];
    if (pick < kCount) return kEdges[pick];
    if (pick < 240) return static_cast<int>(in.U16() % 400) - 40;
    return in.I32();
}

int Side(Bytes& in) {
    static const int kEdges[] = {0,     1,     2,     3,     7,      239,   240,     320,
                                 321,   1023,  3840,  2160,  16383,  16384, 16385,   32767,
                                 32768, 65535, -1,    -32768, INT_MIN, INT_MAX};
    const std::uint8_t pick = in.U8();
    constexpr unsigned kCount = sizeof kEdges / sizeof kEdges[0];
    if (pick < 2 * kCount) return kEdges[pick % kCount];
    if (pick < 250) return static_cast<int>(in.U16() % 700);
    return in.I32();
}

// The first pixel of a 32-bit frame that is neither colour, or -1; read in
// place, since a converted copy of every frame would cost most of the run.
QV_FUZZ_NO_COVERAGE long long StrayPixel(const win32::FrameImage& frame, std::uint32_t a, std::uint32_t b) {
    const auto* base = static_cast<const unsigned char*>(frame.pixels);
    for (int y = 0; y < frame.height; ++y) {
        const unsigned char* row = base + frame.pitchBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < frame.width; ++x) {
            std::uint32_t p;
            std::memcpy(&p, row + 4 * static_cast<std::size_t>(x), sizeof p);
            p = (p & 0x00FFFFFFu) | 0xFF000000u;
            if (p != a && p != b) return static_cast<long long>(y) * frame.width + x;
        }
    }
    return -1;
}

class Run {
public:
    std::string Go(Bytes& in) {
        if (std::string problem = Start(); !problem.empty()) return problem;
        for (int step = 0; step < kMaxSteps && !in.Empty() && !driver_->Quit(); ++step) {
            if (std::string problem = Step(in); !problem.empty()) return problem;
        }
        Pump();
        if (driver_->Quit()) {
            if (driver_->ExitCode() != 0) return "the loop would end with " + std::to_string(driver_->ExitCode());
            if (IsWindow(hwnd_)) return "quit posted while the window lives";
        }
        driver_.reset();  // as WinMain ends: the window, the class, then the object
        const d3d9fault::LiveCounts live = d3d9fault::Live();
        win32::ResetForTesting();
        if (live.devices != 0 || live.direct3d != 0 || live.vertexBuffers != 0) {
            return "objects left alive: " + std::to_string(live.direct3d) + " Direct3D, " +
                   std::to_string(live.devices) + " devices, " + std::to_string(live.vertexBuffers) +
                   " vertex buffers";
        }
        return {};
    }

private:
    std::string Start() {
        headless::Install();
        d3d9fault::Clear();
        scene::SeedRand(1);
        driver_ = std::make_unique<testsupport::AppDriver<>>();
        if (FAILED(driver_->Open())) return "the program did not start";
        hwnd_ = driver_->Window();
        return {};
    }

    // One pass of the program's loop. A frame of a back buffer larger than
    // kMaxFramePixels is skipped by refusing its Clear, which RenderFrame
    // handles as it handles any failed Clear.
    void Pump() {
        int width = 0, height = 0;
        const bool large = win32::ClientSize(hwnd_, &width, &height) &&
                           static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >
                               kMaxFramePixels;
        if (large) d3d9fault::FailCalls(d3d9fault::Op::Clear, 1);
        driver_->Pump();
        if (large) d3d9fault::FailCalls(d3d9fault::Op::Clear, 0);
    }

    // One step: the op its first byte names, run by that op's function.
    std::string Step(Bytes& in) { return (this->*kSteps[static_cast<unsigned>(NextMessageOp(in))])(in); }

    std::string SendStep(Bytes& in) {
        const Message3 m = AnyMessage(in);
        CD3DBase::WindowProc(hwnd_, m.message, m.wParam, m.lParam);
        return {};
    }

    std::string PostStep(Bytes& in) {
        const Message3 m = AnyMessage(in);
        PostMessageA(hwnd_, m.message, m.wParam, m.lParam);
        return {};
    }

    std::string MoveStep(Bytes& in) {
        const int x = Coordinate(in);
        headless::MouseMove(hwnd_, x, Coordinate(in));
        return {};
    }

    std::string ButtonStep(Bytes& in) {
        const unsigned which = in.Below(4);
        const int x = Coordinate(in);
        const int y = Coordinate(in);
        if (which == 0) headless::LeftDown(hwnd_, x, y);
        if (which == 1) headless::LeftUp(hwnd_, x, y);
        if (which == 2) headless::RightDown(hwnd_, x, y);
        if (which == 3) headless::RightUp(hwnd_, x, y);
        return {};
    }

    std::string WheelStep(Bytes& in) {
        headless::Wheel(hwnd_, in.Bool() ? in.I32() : static_cast<short>(Word(in)));
        return {};
    }

    std::string ResizeStep(Bytes& in) {
        const int width = Side(in);
        const int height = Side(in);
        headless::Resize(hwnd_, width, height, static_cast<int>(in.Below(4)));
        return {};
    }

    std::string LoseCaptureStep(Bytes&) {
        headless::LoseCapture(hwnd_);
        return {};
    }

    std::string CloseStep(Bytes&) {
        headless::Close(hwnd_);
        return {};
    }

    std::string ShowStep(Bytes& in) {
        ShowWindow(hwnd_, static_cast<int>(in.U8() % 13));
        return {};
    }

    std::string PumpStep(Bytes&) {
        Pump();
        return {};
    }

    // A click near the square, checked.
    std::string ClickStep(Bytes& in) {
        const int x = 160 + static_cast<std::int8_t>(in.U8());
        const int y = 100 + static_cast<std::int8_t>(in.U8());
        headless::LeftDown(hwnd_, x, y);
        headless::LeftUp(hwnd_, x, y);
        Pump();
        return CheckClick();
    }

    std::string DragStep(Bytes& in) {
        const int x = Coordinate(in);
        const int y = Coordinate(in);
        headless::RightDown(hwnd_, x, y);
        for (unsigned i = in.Below(8); i > 0; --i) {
            const int mx = Coordinate(in);
            headless::MouseMove(hwnd_, mx, Coordinate(in));
            Pump();
        }
        const int ux = Coordinate(in);
        headless::RightUp(hwnd_, ux, Coordinate(in));
        Pump();
        return {};
    }

    std::string FrameStep(Bytes&) { return Frame(); }

    using StepFunction = std::string (Run::*)(Bytes&);
    // Indexed by MessageOp, in its order, up to Frame (NextMessageOp gives no more).
    static constexpr StepFunction kSteps[] = {
        &Run::SendStep,
        &Run::PostStep,
        &Run::MoveStep,
        &Run::ButtonStep,
        &Run::WheelStep,
        &Run::ResizeStep,
        &Run::LoseCaptureStep,
        &Run::CloseStep,
        &Run::ShowStep,
        &Run::PumpStep,
        &Run::ClickStep,
        &Run::DragStep,
        &Run::FrameStep,
    };
    static_assert(std::size(kSteps) == static_cast<unsigned>(MessageOp::Frame) + 1, "one function per MessageOp");

    // A hit lies on the square; a ray from a broken camera hits nothing.
    std::string CheckClick() const {
        if (driver_->Quit() || !driver_->frame.m_lastClick.hit) return {};
        const ClickRecord& c = driver_->frame.m_lastClick;
        const float d = c.distance;
        if (!std::isfinite(d) || d < 0.0f) return "a hit at distance " + std::to_string(d);
        const float tolerance = 1e-3f + 1e-5f * d;
        const Vec3& p = c.point;
        const bool onSquare = p.x >= -tolerance && p.x <= 1.0f + tolerance && std::fabs(p.y) <= tolerance &&
                              p.z >= -tolerance && p.z <= 1.0f + tolerance;
        if (!onSquare) {
            return "a hit off the square at " + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
                   std::to_string(p.z);
        }
        return {};
    }

    // A presented frame holds only the background and the square's colour.
    std::string Frame() {
        const std::uint64_t presents = headless::PresentCount();
        Pump();
        if (driver_->Quit() || headless::PresentCount() == presents) return {};
        std::uint32_t square = testsupport::SquareColor(driver_->frame);
        if (square == 0) square = kBlue;
        const win32::FrameImage image = headless::LastFrame();
        if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return "a presented frame without pixels";
        if (image.format != win32::PixelFormat::X8R8G8B8) return "a frame not in the desktop's format";
        const long long stray = StrayPixel(image, kBlue, square);
        if (stray >= 0) {
            return "pixel " + std::to_string(stray % image.width) + "," + std::to_string(stray / image.width) +
                   " is neither background nor square";
        }
        return {};
    }

    std::unique_ptr<testsupport::AppDriver<>> driver_;
    HWND hwnd_ = nullptr;
};

}  // namespace

std::string RunMessageStream(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    return Run().Go(in);
}

}  // namespace qvfuzz
