// The measuring programs' view of the program as a separate process: start
// it, read what the kernel counts for it, and ask it to end.
#pragma once

#include <string>
#include <sys/types.h>

namespace benchsupport {

struct ProcStat {
    double cpuSeconds = 0;  // utime + stime
    long wakeups = 0;       // voluntary context switches
    long rssKb = 0, anonKb = 0, fileKb = 0, shmemKb = 0;
};

// Reads /proc/PID/stat and /proc/PID/status; false when the process is gone.
bool ReadProc(pid_t pid, ProcStat* out);

// Run time and wake-ups of every thread of a process, from
// /proc/PID/task/*/schedstat (nanoseconds, where clock ticks are too coarse
// for a tenth of a percent) and each thread's voluntary context switches.
struct TaskTimes {
    long long runNs = 0;
    long wakeups = 0;
};
// False when the process is gone.
bool ReadTaskTimes(pid_t pid, TaskTimes* out);

// Starts `program` with no arguments in this process's environment; -1 on failure.
pid_t Spawn(const std::string& program);

// SIGTERM is the program's close request: waits up to 5 s for it to end by
// itself and returns its exit status; -1 when a signal ended it, -2 when it
// had to be killed.
int Stop(pid_t pid);

}  // namespace benchsupport
