// An idle visible window and the memory of one frame, watched from outside,
// for the program and a second build of it (an earlier one: OLD_PROGRAM)
// and, with --peer, the plain SDL2 program it is held against
// (bench/peer/sdl_peer.c), side by side: for each window size, rounds that
// alternate them, each run a fresh process left alone in its window after
// one resize, measuring
//   - its wake-ups (voluntary context switches of all its threads) and run
//     time (/proc/PID/task/*/schedstat) over S seconds;
//   - its resident memory then (VmRSS), its parts (anonymous: heap, stacks,
//     the device's buffers; file: the program's and the shared libraries'
//     pages; shared memory: the window surface) and the most it ever held
//     (VmHWM).
// Medians of the rounds, and new / old (and new / peer).
//
//   idle_watch [--seconds S] [--rounds N] [--sizes WxH,...] [--peer PEER] PROGRAM OLD_PROGRAM   (needs $DISPLAY)
#include "support/process_watch.h"
#include "support/square_clicks.h"
#include "support/watch_args.h"
#include <x11_client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using XClient = x11test::X11Client;

constexpr const char* kTitle = "Quorvalene";
constexpr std::uint32_t kBlue = 0x0000FF;

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool ShowsBlueCorners(XClient& x, XClient::Window w, int width, int height) {
    std::uint32_t a = 0, b = 0;
    return x.PixelAt(w, 2, 2, &a) && a == kBlue && x.PixelAt(w, width - 3, height - 3, &b) && b == kBlue;
}

struct Memory {
    long rssKb = -1, hwmKb = -1, anonKb = -1, fileKb = -1, shmemKb = -1;
};

// From /proc/PID/status, in KiB; false when it is gone.
bool ReadMemory(pid_t pid, Memory* m) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::pair<const char*, long*> fields[] = {{"VmRSS:", &m->rssKb},     {"VmHWM:", &m->hwmKb},
                                                    {"RssAnon:", &m->anonKb},  {"RssFile:", &m->fileKb},
                                                    {"RssShmem:", &m->shmemKb}};
    for (std::string line; std::getline(status, line);) {
        for (const auto& [name, value] : fields) {
            if (line.rfind(name, 0) == 0) *value = std::atol(line.c_str() + std::strlen(name));
        }
    }
    for (const auto& field : fields) {
        if (*field.second < 0) return false;
    }
    return true;
}

struct Run {
    double wakeups = 0, cpuPercent = 0, rssMib = 0, hwmMib = 0, anonMib = 0, fileMib = 0, shmemMib = 0;
};

bool RunOnce(XClient& x, const std::string& program, benchsupport::WindowSize size, double seconds, Run* out) {
    if (!benchsupport::NoWindowLeft(x)) return false;
    const pid_t pid = benchsupport::Spawn(program);
    if (pid < 0) return false;
    XClient::Window w = 0;
    for (int i = 0; i < 2000 && w == 0; ++i, Sleep(0.005)) w = x.Find(kTitle);
    bool ok = w != 0;
    if (ok && (size.width != 320 || size.height != 240)) x.MoveToCornerAndResize(w, size.width, size.height);
    ok = ok && [&] {
        for (int i = 0; i < 2000; ++i, Sleep(0.005)) {
            if (ShowsBlueCorners(x, w, size.width, size.height)) return true;
        }
        return false;
    }();
    benchsupport::TaskTimes a, b;
    Memory memory;
    if (ok) {
        Sleep(1.5);  // its last frames shown and settled
        ok = benchsupport::ReadTaskTimes(pid, &a);
        Sleep(seconds);
        ok = ok && benchsupport::ReadTaskTimes(pid, &b) && ReadMemory(pid, &memory);
    }
    benchsupport::Stop(pid);
    if (!ok) return false;
    out->wakeups = static_cast<double>(b.wakeups - a.wakeups);
    out->cpuPercent = 100.0 * static_cast<double>(b.runNs - a.runNs) / 1e9 / seconds;
    out->rssMib = memory.rssKb / 1024.0;
    out->hwmMib = memory.hwmKb / 1024.0;
    out->anonMib = memory.anonKb / 1024.0;
    out->fileMib = memory.fileKb / 1024.0;
    out->shmemMib = memory.shmemKb / 1024.0;
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0; }

// a / b for the peer's lines, "n/a" when b is 0 (an idle CPU of 0 % is no ratio).
std::string RatioText(double a, double b) {
    if (!(b > 0)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // --peer is this watcher's own; the rest is the watchers' common line.
    std::string peer;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--peer") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                std::fprintf(stderr, "idle_watch: --peer needs the path of the peer program\n");
                return 2;
            }
            peer = argv[++i];
        } else {
            rest.push_back(argv[i]);
        }
    }
    benchsupport::WatchArgs args;
    args.seconds = 10;
    args.sizes = {{320, 240}, {1920, 1080}};
    args.rounds = 3;
    const int parsed =
        benchsupport::ParseWatchArgs(static_cast<int>(rest.size()), rest.data(), "idle_watch", "OLD_PROGRAM", &args);
    if (parsed >= 0) return parsed;
    if (!benchsupport::DisplayReadyToWatch("idle_watch", kTitle)) return 1;
    XClient x(/*ignoreErrors=*/true);
    std::printf("idle window, %.0f s per run, medians of %d alternating rounds; new = %s, old = %s%s%s\n",
                args.seconds, args.rounds, args.program.c_str(), args.other.c_str(), peer.empty() ? "" : ", peer = ",
                peer.c_str());
    // Each round runs them in this order: new, old and, when given, the peer.
    std::vector<std::string> programs = {args.program, args.other};
    if (!peer.empty()) programs.push_back(peer);
    const std::size_t n = programs.size();
    int status = 0;
    for (const benchsupport::WindowSize& size : args.sizes) {
        std::vector<std::vector<double>> wake(n), cpu(n), rss(n), hwm(n), anon(n), file(n), shmem(n);
        for (int round = 0; round < args.rounds; ++round) {
            for (std::size_t which = 0; which < n; ++which) {
                Run r;
                if (!RunOnce(x, programs[which], size, args.seconds, &r)) {
                    std::fprintf(stderr, "idle_watch: %s showed no %dx%d frame (round %d)\n",
                                 programs[which].c_str(), size.width, size.height, round + 1);
                    status = 1;
                    continue;
                }
                wake[which].push_back(r.wakeups);
                cpu[which].push_back(r.cpuPercent);
                rss[which].push_back(r.rssMib);
                hwm[which].push_back(r.hwmMib);
                anon[which].push_back(r.anonMib);
                file[which].push_back(r.fileMib);
                shmem[which].push_back(r.shmemMib);
            }
        }
        const double w0 = Median(wake[0]), w1 = Median(wake[1]), c0 = Median(cpu[0]), c1 = Median(cpu[1]);
        const double r0 = Median(rss[0]), r1 = Median(rss[1]), h0 = Median(hwm[0]), h1 = Median(hwm[1]);
        std::printf("%4dx%-4d  wake-ups in %.0f s: new %.0f, old %.0f   CPU: new %.3f %%, old %.3f %% of a core\n",
                    size.width, size.height, args.seconds, w0, w1, c0, c1);
        std::printf("           resident: new %.1f MiB, old %.1f MiB (new/old %.2f); peak (VmHWM): new %.1f, "
                    "old %.1f MiB\n",
                    r0, r1, Ratio(r0, r1), h0, h1);
        std::printf("           of it anonymous / file / shared memory: new %.1f / %.1f / %.1f MiB, old %.1f / %.1f / "
                    "%.1f MiB\n",
                    Median(anon[0]), Median(file[0]), Median(shmem[0]), Median(anon[1]), Median(file[1]),
                    Median(shmem[1]));
        if (n == 3) {
            const double w2 = Median(wake[2]), c2 = Median(cpu[2]), r2 = Median(rss[2]), h2 = Median(hwm[2]);
            std::printf("           against the peer: wake-ups new %.0f, peer %.0f   CPU: new %.3f %%, peer %.3f %% "
                        "(new/peer %s)\n",
                        w0, w2, c0, c2, RatioText(c0, c2).c_str());
            std::printf("           resident: new %.1f MiB, peer %.1f MiB (new/peer %.2f, new - peer %+.1f MiB); "
                        "peak: new %.1f, peer %.1f MiB (new/peer %.2f)\n",
                        r0, r2, Ratio(r0, r2), r0 - r2, h0, h2, Ratio(h0, h2));
        }
        std::printf("figure: idle_wakeups_%dx%d new=%.0f old=%.0f seconds=%.0f\n", size.width, size.height, w0, w1,
                    args.seconds);
        std::printf("figure: idle_cpu_%dx%d new=%.3f old=%.3f\n", size.width, size.height, c0, c1);
        std::printf("figure: rss_%dx%d_mib new=%.1f old=%.1f ratio=%.2f hwm_new=%.1f hwm_old=%.1f\n", size.width,
                    size.height, r0, r1, Ratio(r0, r1), h0, h1);
        std::printf("figure: rss_parts_%dx%d_mib anon_new=%.1f file_new=%.1f shmem_new=%.1f anon_old=%.1f "
                    "file_old=%.1f shmem_old=%.1f\n",
                    size.width, size.height, Median(anon[0]), Median(file[0]), Median(shmem[0]), Median(anon[1]),
                    Median(file[1]), Median(shmem[1]));
        if (n == 3) {
            const double w2 = Median(wake[2]), c2 = Median(cpu[2]), r2 = Median(rss[2]), h2 = Median(hwm[2]);
            std::printf("figure: peer_idle_wakeups_%dx%d new=%.0f peer=%.0f seconds=%.0f\n", size.width,
                        size.height, w0, w2, args.seconds);
            std::printf("figure: peer_idle_cpu_%dx%d new=%.3f peer=%.3f ratio=%s\n", size.width, size.height, c0,
                        c2, RatioText(c0, c2).c_str());
            std::printf("figure: peer_rss_%dx%d_mib new=%.1f peer=%.1f ratio=%.2f diff=%+.1f\n", size.width,
                        size.height, r0, r2, Ratio(r0, r2), r0 - r2);
            std::printf("figure: peer_hwm_%dx%d_mib new=%.1f peer=%.1f ratio=%.2f diff=%+.1f\n", size.width,
                        size.height, h0, h2, Ratio(h0, h2), h0 - h2);
        }
        std::fflush(stdout);
    }
    return status;
}
