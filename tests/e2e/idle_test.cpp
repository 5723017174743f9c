// The real executable left alone in a visible window under Xvfb: nothing
// wakes it (its voluntary context switches, counted by the kernel, stay at
// or near 0 over seconds), and after such a spell each kind of event still
// wakes it at once: a click recolours the square, a resize redraws it, a
// close, SIGTERM, SIGINT or SIGHUP end it with status 0, and the X server
// going away ends it with status 1.
#include "e2e_support.h"
#include <x11_client.h>
#include <xvfb_session.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <dirent.h>

namespace {

using e2e::Pause;

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// More than a few would mean a timer: the old idle wait woke 4 times a second.
constexpr long kMostWakeUpsIdle = 2;

// The voluntary context switches of every thread of `pid` so far: each time
// one of them went to sleep, so each wake-up that ended a wait.
long VoluntarySwitches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + entry->d_name + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
        }
    }
    closedir(dir);
    return total;
}

// Public: the table of events below acts on it.
class IdleWindow : public ::testing::Test {
public:
    void SetUp() override {
        xvfb = std::make_unique<testsupport::XvfbSession>();
        ASSERT_TRUE(xvfb->Running()) << xvfb->Error();
        x11 = std::make_unique<x11test::X11Client>();
        ASSERT_TRUE(x11->Connected());
        program = std::make_unique<x11test::Program>(QUORVALENE_EXE,
                                                     std::vector<std::string>{"SDL_VIDEODRIVER=x11"});
        ASSERT_GT(program->pid(), 0);
        window = x11->FindWindow(program->pid(), "Quorvalene");
        ASSERT_NE(window, 0ul) << "no visible window titled Quorvalene";
        ASSERT_TRUE(WaitFor([](const x11test::Image& i) { return i.Count(kWhite) > 1000; }));
        Pause(500);  // its first frames shown: from here on it has nothing to do
    }
    void TearDown() override {
        if (program != nullptr && program->Alive()) {
            if (x11 != nullptr && window != 0) x11->RequestClose(window);
            program->Wait(10000);
        }
        program.reset();
        x11.reset();
        xvfb.reset();
    }

    bool WaitFor(const std::function<bool(const x11test::Image&)>& ok, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const x11test::Image i = x11->Capture(window);
            if (!i.rgb.empty() && ok(i)) return true;
            Pause(30);
        }
        return false;
    }

    // The wake-ups of the program over `ms` of being left alone.
    long WakeUpsOver(int ms) {
        const long before = VoluntarySwitches(program->pid());
        Pause(ms);
        const long after = VoluntarySwitches(program->pid());
        return before < 0 || after < 0 ? -1 : after - before;
    }

    std::unique_ptr<testsupport::XvfbSession> xvfb;
    std::unique_ptr<x11test::X11Client> x11;
    std::unique_ptr<x11test::Program> program;
    unsigned long window = 0;
};

TEST_F(IdleWindow, NothingWakesIt) {
    const long wakeUps = WakeUpsOver(3000);
    ASSERT_GE(wakeUps, 0) << "cannot read /proc/" << program->pid() << "/task/*/status";
    EXPECT_LE(wakeUps, kMostWakeUpsIdle) << "an idle window was woken " << wakeUps << " times in 3 s";
    EXPECT_TRUE(program->Alive());
}

// What happens to an idle window, and what it must do then.
struct Event {
    const char* what;
    std::function<void(IdleWindow&)> act;
    std::function<void(IdleWindow&)> check;
};
void PrintTo(const Event& e, std::ostream* os) { *os << e.what; }

class IdleWindowWokenBy : public IdleWindow, public ::testing::WithParamInterface<Event> {};

TEST_P(IdleWindowWokenBy, TheEventAtOnce) {
    // Asleep with no timer first, so what ends the wait is the event.
    const long wakeUps = WakeUpsOver(1500);
    ASSERT_GE(wakeUps, 0);
    ASSERT_LE(wakeUps, kMostWakeUpsIdle);
    GetParam().act(*this);
    GetParam().check(*this);
}

void EndsWith(IdleWindow& t, int status) {
    EXPECT_EQ(t.program->Wait(5000), status);
    t.window = 0;
}
std::function<void(IdleWindow&)> Signal(int sig) {
    return [sig](IdleWindow& t) { ASSERT_EQ(kill(t.program->pid(), sig), 0); };
}

const Event kEvents[] = {
    {"Click",
     [](IdleWindow& t) {
         ASSERT_TRUE(t.x11->FakeInputAvailable());
         ASSERT_TRUE(t.x11->MovePointerInto(t.window, 160, 100));
         ASSERT_TRUE(t.x11->Button(1, true));
         ASSERT_TRUE(t.x11->Button(1, false));
     },
     [](IdleWindow& t) {
         EXPECT_TRUE(t.WaitFor([](const x11test::Image& i) { return i.At(160, 100) != kWhite && i.At(160, 100) != kBlue; }));
     }},
    {"Resize", [](IdleWindow& t) { t.x11->Resize(t.window, 400, 300); },
     [](IdleWindow& t) {
         EXPECT_TRUE(t.WaitFor([](const x11test::Image& i) {
             return i.width == 400 && i.height == 300 && i.At(397, 297) == kBlue && i.Count(kWhite) > 1000;
         }));
     }},
    {"Close", [](IdleWindow& t) { t.x11->RequestClose(t.window); }, [](IdleWindow& t) { EndsWith(t, 0); }},
    {"SIGTERM", Signal(SIGTERM), [](IdleWindow& t) { EndsWith(t, 0); }},
    {"SIGINT", Signal(SIGINT), [](IdleWindow& t) { EndsWith(t, 0); }},
    {"SIGHUP", Signal(SIGHUP), [](IdleWindow& t) { EndsWith(t, 0); }},
    {"LostDisplay", [](IdleWindow& t) { t.x11.reset(); t.xvfb.reset(); },
     [](IdleWindow& t) { EndsWith(t, 1); }},
};

INSTANTIATE_TEST_SUITE_P(Events, IdleWindowWokenBy, ::testing::ValuesIn(kEvents),
                         [](const auto& p) { return std::string(p.param.what); });

}  // namespace
