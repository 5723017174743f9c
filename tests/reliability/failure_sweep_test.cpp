// Every device call and allocation the program makes, failed one call at a
// time and in bursts, through start-up, frames, clicks and resizes.
//
// "Draws correctly once the failure stops" means, exactly:
//   - after a final resize past the failures, the frame is bit for bit the
//     frame of a fault-free run of the same steps;
//   - for failures that leave no resource broken (presents, clears, scenes,
//     draws, resets, the display mode), every frame after the last failed
//     call is presented and equals the frame a fault-free instance draws in
//     the same state (size, camera, and the square colour the fault-free
//     run had after as many hits), with no resize needed; and after every
//     step the square has that colour: a miss draws no random number.
// And for every click: a hit only where the view of the last frame the
// window showed has the square, since a pick must match what is on the
// screen.
// And always: no more than one Direct3D object, device and vertex buffer at
// a time, none left at the end, start-up fails only for a failure before
// the window is shown, and Create's own loop still ends when asked. Every
// plan runs on the deferred device and on the eager one, which must present
// the same frames step for step.
#include "reliability_support.h"
#include "scripted_backend.h"

#include <ray_oracle.h>

#include <d3d9_device_mode.h>
#include <d3d9_faults.h>
#include <win32_testing.h>
#include <random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reliability {
namespace {

using Op = d3d9fault::Op;
constexpr int kOps = static_cast<int>(Op::Count);

struct OpInfo {
    const char* name;
    Op op;
    bool transient;  // leaves no resource broken
};

const OpInfo kAllOps[] = {
    {"Direct3DCreate9", Op::Direct3DCreate9, false},
    {"GetAdapterDisplayMode", Op::GetAdapterDisplayMode, true},
    {"CreateDevice", Op::CreateDevice, false},
    {"Reset", Op::Reset, true},
    {"Present", Op::Present, true},
    {"Clear", Op::Clear, true},
    {"BeginScene", Op::BeginScene, true},
    {"EndScene", Op::EndScene, true},
    {"DrawPrimitive", Op::DrawPrimitive, true},
    {"CreateVertexBuffer", Op::CreateVertexBuffer, false},
    {"Lock", Op::Lock, false},
    {"Allocation", Op::Allocation, false},
};
static_assert(std::size(kAllOps) == kOps, "every operation is swept");

const OpInfo& Info(Op op) {
    for (const OpInfo& info : kAllOps) {
        if (info.op == op) return info;
    }
    return kAllOps[0];
}

using Calls = std::array<std::uint64_t, kOps>;

Calls Snapshot() {
    Calls c{};
    for (int i = 0; i < kOps; ++i) c[i] = d3d9fault::Calls(static_cast<Op>(i));
    return c;
}

// One injected failure window: `count` calls of `op` fail after `skip`.
struct Fault {
    Op op;
    int count;
    int skip;
};

struct Plan {
    std::vector<Fault> faults;
    std::string Name() const {
        std::string name;
        for (const Fault& f : faults) {
            name += std::string(name.empty() ? "" : " + ") + Info(f.op).name + " x" + std::to_string(f.count) +
                    " after " + std::to_string(f.skip);
        }
        return name.empty() ? "no faults" : name;
    }
};

enum class Act { Frame, Click, Drag, Wheel, Resize, Minimise, Restore };
struct Step {
    Act act;
    int a = 0, b = 0, c = 0, d = 0;
};

std::vector<Step> Frames(int n) { return std::vector<Step>(static_cast<std::size_t>(n), Step{Act::Frame}); }

// Frames, clicks on and off the square, drags, the wheel, resizes and a
// minimise, then (at `recovery`) a resize past every failure and frames.
struct Scenario {
    std::vector<Step> steps;
    std::size_t recovery = 0;
};

Scenario Everyday() {
    Scenario s;
    auto add = [&](std::vector<Step> more) { s.steps.insert(s.steps.end(), more.begin(), more.end()); };
    add(Frames(2));
    add({{Act::Click, 160, 100}, {Act::Frame}, {Act::Click, 5, 5}, {Act::Frame}});
    add({{Act::Drag, 100, 100, 150, 110}, {Act::Frame}, {Act::Click, 160, 110}, {Act::Frame}});
    add({{Act::Wheel, 120}, {Act::Frame}, {Act::Resize, 400, 300}, {Act::Frame}, {Act::Click, 200, 130}});
    add({{Act::Frame}, {Act::Minimise}, {Act::Frame}, {Act::Restore}, {Act::Frame}});
    add({{Act::Drag, 200, 120, 170, 125}, {Act::Frame}, {Act::Click, 200, 125}, {Act::Frame}});
    add({{Act::Resize, 321, 239}, {Act::Frame}, {Act::Click, 160, 110}, {Act::Frame}, {Act::Frame}});
    s.recovery = s.steps.size();
    add({{Act::Resize, 320, 240}, {Act::Frame}, {Act::Frame}});
    return s;
}

// Long enough for a hundred failed frames, with clicks and resizes between.
Scenario Long() {
    Scenario s;
    for (int i = 0; i < 130; ++i) {
        s.steps.push_back({Act::Frame});
        if (i % 9 == 4) s.steps.push_back({Act::Click, 150 + i % 20, 100});
        if (i % 11 == 6) s.steps.push_back({Act::Resize, 300 + i, 200 + i / 2});
        if (i == 70) s.steps.push_back({Act::Drag, 100, 100, 130, 100});
    }
    s.recovery = s.steps.size();
    s.steps.push_back({Act::Resize, 320, 240});
    s.steps.push_back({Act::Frame});
    return s;
}

struct Outcome {
    std::vector<std::uint32_t> finalFrame;
    Calls atRecovery{};  // calls made before the recovery step
    std::string problem;
    int checkedFrames = 0;
    std::vector<std::uint32_t> hitColors;  // the square's colour after each hit, in order
    std::vector<std::vector<std::uint32_t>> frames;  // each frame step's picture, empty when not presented
};

bool WindowClosed(const Plan& plan, const Calls& base) {
    for (const Fault& f : plan.faults) {
        const std::uint64_t made = d3d9fault::Calls(f.op) - base[static_cast<int>(f.op)];
        if (made < static_cast<std::uint64_t>(f.skip + f.count)) return false;
    }
    return true;
}

bool AllTransient(const Plan& plan) {
    for (const Fault& f : plan.faults) {
        if (!Info(f.op).transient) return false;
    }
    return !plan.faults.empty();
}

void Apply(App& app, const Step& step) {
    switch (step.act) {
        case Act::Click: app.Click(step.a, step.b); break;
        case Act::Drag: app.Drag(step.a, step.b, step.c, step.d); break;
        case Act::Wheel: app.Wheel(step.a); break;
        case Act::Resize: app.Resize(step.a, step.b); break;
        case Act::Minimise: app.Minimise(); break;
        case Act::Restore: app.Restore(); break;
        case Act::Frame: break;
    }
}

// Whether the view a frame was drawn with shows the square at (x, y) or
// within a pixel of it.
bool SquareShownNear(const testsupport::RayOracle& view, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (view.Inside(static_cast<double>(x + dx), static_cast<double>(y + dy))) return true;
        }
    }
    return false;
}

// `real`: the colours a fault-free run of the same scenario gave after each
// hit; null for that run itself.
Outcome RunScenario(const Scenario& scenario, const Plan& plan, const std::vector<std::uint32_t>* real = nullptr,
                    d3d9sw::DeviceMode mode = d3d9sw::DeviceMode::Deferred) {
    Outcome out;
    d3d9sw::SetDeviceMode(mode);
    headless::Install();
    d3d9fault::Clear();
    scene::SeedRand(1);
    {
        App app;
        App reference(ReferenceInstance());  // fault-free: made before the faults are armed
        if (FAILED(app.Open()) || FAILED(reference.Open())) {
            out.problem = "could not start";
            return out;
        }
        const Calls base = Snapshot();
        for (const Fault& f : plan.faults) d3d9fault::FailCalls(f.op, f.count, f.skip);
        const bool compareEveryFrame = AllTransient(plan);
        headless::Pixels screen;  // what the app's window shows: its last presented frame
        std::optional<testsupport::RayOracle> shownView;  // the view that frame was drawn with
        std::uint32_t expectedColor = kWhite;

        for (std::size_t i = 0; i < scenario.steps.size() && out.problem.empty(); ++i) {
            const Step& step = scenario.steps[i];
            const std::string at = "step " + std::to_string(i) + ": ";
            if (i == scenario.recovery) {
                const Calls now = Snapshot();
                for (int k = 0; k < kOps; ++k) out.atRecovery[k] = now[k] - base[k];
                if (!WindowClosed(plan, base)) out.problem = "the failures outlast the scenario";
            }
            const bool closedBefore = WindowClosed(plan, base);
            const std::uint64_t presentsBefore = headless::PresentCount();
            const int clicksBefore = app.frame.m_lastClick.clicks;
            const std::uint64_t squaresBefore = d3d9fault::Calls(Op::CreateVertexBuffer);
            bool presented = false;
            if (step.act != Act::Frame) {
                Apply(app, step);
            } else {
                presented = app.Frame();
            }
            // Resources made again (after a resize): a new, white square.
            if (d3d9fault::Calls(Op::CreateVertexBuffer) != squaresBefore) expectedColor = kWhite;
            const std::optional<testsupport::RayOracle> viewBefore = shownView;
            if (headless::PresentCount() != presentsBefore) {
                screen = testsupport::Picture();
                shownView.emplace(app.frame, screen.width, screen.height);
            }

            if (step.act == Act::Click && app.frame.m_lastClick.clicks != clicksBefore && app.frame.m_lastClick.hit) {
                if (!viewBefore || !SquareShownNear(*viewBefore, step.a, step.b)) {
                    out.problem = at + "a click on the background at " + std::to_string(step.a) + "," +
                                  std::to_string(step.b) + " recoloured the square";
                    break;
                }
                out.hitColors.push_back(testsupport::SquareColor(app.frame));
                if (real != nullptr && compareEveryFrame) {
                    if (out.hitColors.size() > real->size()) {
                        out.problem = at + "more hits than the fault-free run";
                        break;
                    }
                    expectedColor = (*real)[out.hitColors.size() - 1];
                }
            }
            if (real != nullptr && compareEveryFrame && testsupport::SquareColor(app.frame) != expectedColor) {
                out.problem = at + "the square's colour is not the one of the fault-free sequence";
                break;
            }
            if (step.act == Act::Frame) {
                if (presented) out.finalFrame = screen.argb;
                out.frames.push_back(presented ? screen.argb : std::vector<std::uint32_t>{});
                if (compareEveryFrame && closedBefore) {
                    if (!presented) {
                        out.problem = at + "no frame after the failures stopped";
                        break;
                    }
                    Mirror(reference, app, real != nullptr ? expectedColor : testsupport::SquareColor(app.frame));
                    reference.Frame();
                    if (testsupport::Picture().argb != screen.argb) {
                        out.problem = at + "the frame differs from a fault-free one";
                    }
                    ++out.checkedFrames;
                }
            }
            const d3d9fault::LiveCounts live = d3d9fault::Live();
            if (live.direct3d > 2 || live.devices > 2 || live.vertexBuffers > 2) {  // the reference holds one each
                out.problem = at + "objects pile up";
            }
        }
    }
    const d3d9fault::LiveCounts live = d3d9fault::Live();
    if (out.problem.empty() && (live.direct3d != 0 || live.devices != 0 || live.vertexBuffers != 0)) {
        out.problem = "objects left alive at the end";
    }
    d3d9fault::Clear();
    win32::ResetForTesting();
    d3d9sw::SetDeviceMode(d3d9sw::DeviceMode::Deferred);
    return out;
}

// The first frame step where the two runs showed something else, or -1.
int FirstDifferentFrame(const Outcome& a, const Outcome& b) {
    const std::size_t n = std::max(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= a.frames.size() || i >= b.frames.size() || a.frames[i] != b.frames[i]) return static_cast<int>(i);
    }
    return -1;
}

class FailureSweep : public ::testing::Test {
protected:
    // Runs every plan; one line per plan that broke something.
    void Sweep(const Scenario& scenario, const std::vector<Plan>& plans, const Outcome& clean) {
        int checked = 0;
        long long injected = 0;
        for (const Plan& plan : plans) {
            for (const Fault& f : plan.faults) injected += f.count;
            const Outcome run = RunScenario(scenario, plan, &clean.hitColors);
            const Outcome eager = RunScenario(scenario, plan, &clean.hitColors, d3d9sw::DeviceMode::Eager);
            checked += run.checkedFrames;
            EXPECT_EQ(run.problem, "") << plan.Name();
            EXPECT_EQ(eager.problem, "") << plan.Name() << " (eager device)";
            EXPECT_EQ(FirstDifferentFrame(run, eager), -1) << plan.Name() << ": the deferred and the eager device differ";
            if (run.problem.empty()) {
                EXPECT_TRUE(run.finalFrame == clean.finalFrame)
                    << plan.Name() << ": the frame after the final resize differs from the fault-free run's";
            }
        }
        std::printf("sweep: %zu runs, %lld failures injected, %d frames compared with a fault-free instance\n",
                    plans.size(), injected, checked);
    }
};

TEST_F(FailureSweep, EachCallFailedOnceThroughFramesClicksAndResizes) {
    const Scenario scenario = Everyday();
    const Outcome clean = RunScenario(scenario, Plan{});
    ASSERT_EQ(clean.problem, "");
    ASSERT_FALSE(clean.finalFrame.empty());
    std::vector<Plan> plans;
    for (const OpInfo& info : kAllOps) {
        const auto calls = static_cast<int>(clean.atRecovery[static_cast<int>(info.op)]);
        for (int skip = 0; skip < calls; ++skip) plans.push_back(Plan{{{info.op, 1, skip}}});
    }
    // Reset is only called after a failed present: fail both.
    const auto presents = static_cast<int>(clean.atRecovery[static_cast<int>(Op::Present)]);
    for (int skip = 0; skip < presents; skip += 3) plans.push_back(Plan{{{Op::Present, 1, skip}, {Op::Reset, 1, 0}}});
    EXPECT_GT(plans.size(), 100u);
    Sweep(scenario, plans, clean);
}

TEST_F(FailureSweep, BurstsOfFailuresThenRecovery) {
    const Scenario scenario = Long();
    const Outcome clean = RunScenario(scenario, Plan{});
    ASSERT_EQ(clean.problem, "");
    const std::vector<Plan> plans = {
        Plan{{{Op::Present, 100, 3}}},
        Plan{{{Op::Present, 100, 3}, {Op::Reset, 10, 0}}},
        Plan{{{Op::Clear, 100, 3}}},
        Plan{{{Op::BeginScene, 100, 3}}},
        Plan{{{Op::EndScene, 100, 3}}},
        Plan{{{Op::DrawPrimitive, 100, 3}}},
        Plan{{{Op::Lock, 12, 1}}},
        Plan{{{Op::GetAdapterDisplayMode, 5, 1}}},
        Plan{{{Op::Direct3DCreate9, 4, 1}}},
        Plan{{{Op::CreateDevice, 9, 1}}},
        Plan{{{Op::CreateVertexBuffer, 4, 1}}},
        Plan{{{Op::Allocation, 10, 2}}},
    };
    Sweep(scenario, plans, clean);
}

// A failed present resets the device, and its transforms with it, while the
// screen keeps the last frame. The clicks that follow: one on the background
// at once, one on the background after a frame, one on the square. Only the
// last may recolour, with the colour the fault-free run's first hit gave.
Scenario PresentFailureThenClicks() {
    Scenario s;
    s.steps = Frames(3);  // the third one's present fails
    s.steps.insert(s.steps.end(), {{Act::Click, 5, 5}, {Act::Click, 300, 230}, {Act::Frame},
                                   {Act::Click, 160, 100}, {Act::Frame}});
    s.recovery = s.steps.size();
    s.steps.insert(s.steps.end(), {{Act::Resize, 320, 240}, {Act::Frame}});
    return s;
}

TEST_F(FailureSweep, AClickRightAfterAFailedPresentFollowsTheFaultFreeColours) {
    const Scenario scenario = PresentFailureThenClicks();
    const Outcome clean = RunScenario(scenario, Plan{});
    ASSERT_EQ(clean.problem, "");
    ASSERT_EQ(clean.hitColors.size(), 1u);
    for (const Plan& plan : {Plan{{{Op::Present, 1, 2}}}, Plan{{{Op::Present, 1, 2}, {Op::Reset, 1, 0}}}}) {
        const Outcome run = RunScenario(scenario, plan, &clean.hitColors);
        EXPECT_EQ(run.problem, "") << plan.Name();
        EXPECT_EQ(run.hitColors, clean.hitColors) << plan.Name();
        EXPECT_TRUE(run.finalFrame == clean.finalFrame) << plan.Name();
        EXPECT_GT(run.checkedFrames, 0) << plan.Name();
    }
}

// Start-up through CD3DBase::Create and its own loop, ended by a scripted
// close; a resize after the first frames, then one past the failures.
struct StartUp {
    int result = 0;
    bool shown = false;
    int presents = 0;
    bool windowLeft = false;
    std::vector<std::uint32_t> finalFrame;
    Calls atFirstPump{};
    Calls atRecovery{};
    int pumps = 0;
};

StartUp RunCreate(const Plan& plan) {
    StartUp out;
    win32::ResetForTesting();
    d3d9fault::Clear();
    scene::SeedRand(1);
    HWND window = nullptr;
    auto backend = std::make_unique<ScriptedBackend>([&](int pump, HWND hwnd) {
        window = hwnd;
        if (pump == 1) out.atFirstPump = Snapshot();
        if (pump == 10) win32::NotifyResize(hwnd, SIZE_RESTORED, 400, 300);
        if (pump == 20) {
            out.atRecovery = Snapshot();
            win32::NotifyResize(hwnd, SIZE_RESTORED, 320, 240);
        }
        if (pump >= 30) win32::NotifyCloseRequest(hwnd);
    });
    ScriptedBackend* scripted = backend.get();
    win32::InstallBackend(std::move(backend));
    for (const Fault& f : plan.faults) d3d9fault::FailCalls(f.op, f.count, f.skip);
    {
        CMainFrame frame;
        out.result = frame.Create(GetModuleHandleA(nullptr));
    }
    out.shown = scripted->shown;
    out.presents = scripted->presents;
    out.finalFrame = scripted->lastFrame;
    out.pumps = scripted->pumps;
    out.windowLeft = window != nullptr && IsWindow(window);
    d3d9fault::Clear();
    win32::ResetForTesting();
    return out;
}

TEST_F(FailureSweep, EachCallFailedOnceThroughStartUpInCreatesOwnLoop) {
    const StartUp clean = RunCreate(Plan{});
    ASSERT_EQ(clean.result, D3D_OK);
    ASSERT_FALSE(clean.windowLeft);
    ASSERT_FALSE(clean.finalFrame.empty());
    int runs = 0, refused = 0;
    for (const OpInfo& info : kAllOps) {
        const int k = static_cast<int>(info.op);
        for (int skip = 0; skip < static_cast<int>(clean.atRecovery[k]); ++skip, ++runs) {
            const Plan plan{{{info.op, 1, skip}}};
            const StartUp run = RunCreate(plan);
            EXPECT_EQ(d3d9fault::Live().devices + d3d9fault::Live().direct3d + d3d9fault::Live().vertexBuffers, 0)
                << plan.Name();
            const bool beforeTheLoop = static_cast<std::uint64_t>(skip) < clean.atFirstPump[k];
            if (run.result != D3D_OK) {
                ++refused;
                EXPECT_EQ(run.result, E_FAIL) << plan.Name();
                EXPECT_TRUE(beforeTheLoop) << plan.Name() << ": start-up failed for a failure inside the loop";
                EXPECT_FALSE(run.shown) << plan.Name();
                EXPECT_EQ(run.presents, 0) << plan.Name();
                continue;
            }
            EXPECT_FALSE(run.windowLeft) << plan.Name() << ": the loop ended without closing the window";
            EXPECT_TRUE(run.finalFrame == clean.finalFrame) << plan.Name() << ": the last frame differs";
        }
    }
    std::printf("start-up sweep: %d runs, %d refused to start\n", runs, refused);
    EXPECT_GT(runs, 20);
    EXPECT_GT(refused, 0) << "a failure of the first Direct3DCreate9 must stop start-up";
}

}  // namespace
}  // namespace reliability
