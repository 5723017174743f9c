/*
 * Starts a program, samples its processor time, wake-ups and memory from /proc, and ends it. Spawn
 * makes the program a child of this process, which is what lets Stop wait for it and collect its
 * status. Times and wake-ups are running totals, so a rate needs two samples.
 */
#include "process_watch.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchsupport {
namespace {

// A file that cannot be opened gives an empty string, which the callers turn into zero or false.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The first match counts: "voluntary_ctxt_switches:" also occurs inside the nonvoluntary line,
// which the kernel prints later. strtol skips the padding and stops at the unit, so "VmRSS:   5120
// kB" gives 5120. A missing field gives 0.
long StatusField(const std::string& status, const char* name) {
    const std::size_t at = status.find(name);
    if (at == std::string::npos) return 0;
    return std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace

bool ReadTaskTimes(pid_t pid, TaskTimes* out) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    TaskTimes t;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        // Run time is the first number in schedstat, and parsing stops at the space after it. A
        // thread that ends during the walk adds zero.
        t.runNs += std::strtoll(ReadWhole(task + "/schedstat").c_str(), nullptr, 10);
        t.wakeups += StatusField(ReadWhole(task + "/status"), "voluntary_ctxt_switches:");
    }
    closedir(dir);
    *out = t;
    return true;
}

bool ReadProc(pid_t pid, ProcStat* out) {
    const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
    // The process name may itself hold spaces or brackets, so the split starts after the last ')'.
    // That makes f[0] field 3 and f[11] field 14.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    if (f.size() < 13) return false;
    // Fields 14 and 15 of the file (utime, stime), counted after the name.
    const double ticks = std::stod(f[11]) + std::stod(f[12]);
    out->cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));

    const std::string status = ReadWhole("/proc/" + std::to_string(pid) + "/status");
    out->wakeups = StatusField(status, "voluntary_ctxt_switches:");
    out->rssKb = StatusField(status, "VmRSS:");
    out->anonKb = StatusField(status, "RssAnon:");
    out->fileKb = StatusField(status, "RssFile:");
    out->shmemKb = StatusField(status, "RssShmem:");
    return true;
}

pid_t Spawn(const std::string& program) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    return pid;
}

int Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL cannot be caught, so the blocking wait that follows ends and leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

}  // namespace benchsupport
