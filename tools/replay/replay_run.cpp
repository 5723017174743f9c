#include "replay_run.h"

#include <headless.h>
#include <main_frame.h>

namespace replay {

RunResult RunReplay(std::vector<Command> commands, const RunOptions& options) {
    RunResult result;
    std::unique_ptr<win32::Backend> previous;
    {
        CMainFrame program;
        auto owned = std::make_unique<ReplayBackend>(headless::MakeBackend(), std::move(commands), options, program);
        ReplayBackend* backend = owned.get();
        previous = win32::InstallBackend(std::move(owned));
        const HRESULT created = program.Create(GetModuleHandleA(nullptr));

        // The program's window is gone; what it showed last is final.
        if (backend->finished()) backend->FinishOutputs();
        result.presents = backend->presents();
        result.capped = backend->capped();
        if (backend->failed()) {
            result.line = backend->failure().line;
            result.reason = backend->failure().reason;
        } else if (FAILED(created) && !backend->finished()) {
            result.reason = "the program did not start (no window or no Direct3D device)";
        } else if (!backend->finished()) {
            result.line = backend->pendingLine();
            result.reason = "the program ended before this line ran";
        } else {
            result.ok = true;
        }
    }  // the program goes first, while the backend it ran on is still installed
    win32::InstallBackend(std::move(previous));  // ours is deleted here
    return result;
}

}  // namespace replay
