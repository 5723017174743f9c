/*
 * Holds one shared state: for each operation a call counter and a plan of calls to pass and then
 * fail, besides blocked device kinds, call records and live object counts. Tests set the plans,
 * and the device consults them through ShouldFail and CreateDeviceBlocked as it works. Clear
 * resets everything but the live counts.
 */
#include "fault_points.h"

#include <array>

namespace d3d9fault {
namespace {

struct Plan {
    int skip = 0;
    int fail = 0;
};

struct Blocked {
    D3DDEVTYPE type;
    DWORD flag;
};

struct State {
    std::array<Plan, static_cast<int>(Op::Count)> plans{};
    std::array<std::uint64_t, static_cast<int>(Op::Count)> calls{};
    std::vector<Blocked> blocked;
    std::vector<CreateDeviceAttempt> attempts;
    std::vector<D3DPRESENT_PARAMETERS> resets;
    LiveCounts live;
};

// The device runs on one thread, like the program; so do the tests.
State& S() {
    static State state;
    return state;
}

}  // namespace

// Replaces the operation's earlier plan and counts from the next call: count 2 with skip 1 lets
// one call pass, fails two, then passes the rest.
void FailCalls(Op op, int count, int skip) {
    Plan& plan = S().plans[static_cast<int>(op)];
    plan.skip = skip < 0 ? 0 : skip;
    plan.fail = count < 0 ? 0 : count;
}

void FailCreateDevice(D3DDEVTYPE type, DWORD vertexProcessingFlag) {
    S().blocked.push_back({type, vertexProcessingFlag});
}

void Clear() {
    LiveCounts live = S().live;  // objects outlive plans
    S() = State{};
    S().live = live;
}

std::uint64_t Calls(Op op) { return S().calls[static_cast<int>(op)]; }

// Refers to the growing list itself, so a later record or Clear can invalidate its elements.
const std::vector<CreateDeviceAttempt>& CreateDeviceAttempts() { return S().attempts; }
const std::vector<D3DPRESENT_PARAMETERS>& ResetCalls() { return S().resets; }
LiveCounts Live() { return S().live; }

bool ShouldFail(Op op) {
    const int i = static_cast<int>(op);
    // Counted before the plan is read, so Calls includes the calls that fail.
    ++S().calls[i];
    Plan& plan = S().plans[i];
    if (plan.skip > 0) {
        --plan.skip;
        return false;
    }
    if (plan.fail > 0) {
        --plan.fail;
        return true;
    }
    return false;
}

// Records are for tests; a long-running program must not grow them forever.
constexpr std::size_t kMaxRecords = 4096;

template <typename T>
void Append(std::vector<T>& records, const T& item) {
    // At 4096 records the oldest 2048 go and the new one makes 2049; dropping half at once spares
    // a shift on every append.
    if (records.size() >= kMaxRecords) records.erase(records.begin(), records.begin() + kMaxRecords / 2);
    records.push_back(item);
}

void RecordCreateDevice(const CreateDeviceAttempt& attempt) { Append(S().attempts, attempt); }

bool CreateDeviceBlocked(D3DDEVTYPE type, DWORD behaviorFlags) {
    for (const Blocked& b : S().blocked) {
        // One shared bit is enough to match, and a match uses nothing up: the block holds until
        // Clear.
        if (b.type == type && (behaviorFlags & b.flag) != 0) return true;
    }
    return false;
}

void RecordReset(const D3DPRESENT_PARAMETERS& params) { Append(S().resets, params); }

void CountLive(int LiveCounts::*field, int delta) { S().live.*field += delta; }

}  // namespace d3d9fault
