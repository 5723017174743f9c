// The browser entry: the page's canvas is the window and WinMain runs as on
// the desktop. Its loop never returns while the page is open; Present hands
// control back to the browser until there is something to show (an event,
// or the animation frame a waiting change may go at).
//
// The page's session: what the window layer receives is recorded from the
// start (app/session_recorder, into memory), and the page's controls save it
// as a replay script or play one. To play, the program starts afresh (a new
// CMainFrame, the colours' sequence from its start), as a replay does, with
// the player (app/session_player) in place of the page's input until the
// script ends; the recording starts afresh with it. The page's half
// (session_web.js) only moves bytes: a file's in, the recording's out.
#include <random.h>
#include <script.h>
#include <session_player.h>
#include <session_recorder.h>
#include <web_backend.h>
#include <win32_backend.h>
#include <windows.h>

#include <emscripten.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// The page's half of the session (session_web.js).
extern "C" {
void qv_session_init(int maxScriptBytes);
// 0: nothing asked; 1: save; 2: play a file, info = {file size, name bytes, bytes read}.
int qv_session_request(int* info);
void qv_session_take(char* name, char* bytes);  // the file asked to be played
// cut: the recording stopped early (its size limit), so the file ends there.
void qv_session_saved(const char* text, int length, int cut);
void qv_session_say(const char* line);  // a file that cannot be played, and why
void qv_session_playing(int on, const char* name);
void qv_session_rest(int ms);  // suspends (Asyncify) for ms, or until the page asks something
void qv_session_wake_soon();
void qv_session_window_size(int width, int height);
void qv_session_own_size(int* sizeAndHidden);
}

namespace {

constexpr int kRequestSave = 1;
constexpr int kRequestPlay = 2;

// The largest window a script may give the page: an 8K screen's. The page
// holds a frame several times over (the device's surfaces, the canvas's
// copy), so a larger one could take all the memory a page may have.
constexpr std::int64_t kMaxPageWindowPixels = std::int64_t{7680} * 4320;

struct Session {
    win32::Backend* recorder = nullptr;
    const app::MemoryRecording* recording = nullptr;
    app::RecordingOutcome outcome;
    app::SessionPlayer* player = nullptr;
    std::vector<replay::Command> next;  // the script the next run plays
    std::string nextName;
    std::string playingName;
    bool restart = false;
};

Session g_session;

// The page's clock for the recorder: performance.now(), one call into the
// page, as the player's.
std::chrono::steady_clock::time_point PageNow() {
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(emscripten_get_now())));
}

// Why a parsed script cannot play in the page ("" when it can).
std::string PageRefusal(const std::vector<replay::Command>& commands) {
    for (const replay::Command& c : commands) {
        if (c.kind == replay::CommandKind::Size && std::int64_t{c.a} * c.b > kMaxPageWindowPixels) {
            return std::to_string(c.line) + ": size " + std::to_string(c.a) + " " + std::to_string(c.b) +
                   ": a larger window than the page can hold (at most " +
                   std::to_string(kMaxPageWindowPixels) + " pixels)";
        }
    }
    return {};
}

void Say(const std::string& line) { qv_session_say(line.c_str()); }

void Save() {
    if (g_session.recorder == nullptr || g_session.recording == nullptr) return;
    app::FlushRecording(*g_session.recorder);
    const std::string& text = g_session.recording->text();
    qv_session_saved(text.data(), static_cast<int>(text.size()), g_session.outcome.failed ? 1 : 0);
}

// A file asked to be played: checked whole before anything runs, with the
// replay tool's lines; a script that passes starts the program afresh.
void Play(const int* info) {
    const int fileSize = info[0];
    std::string name(static_cast<std::size_t>(info[1]), '\0');
    std::string text(info[2] != 0 ? static_cast<std::size_t>(fileSize) : 0, '\0');
    qv_session_take(name.data(), text.data());
    if (std::string tooLarge = replay::CheckScriptSize(static_cast<std::uint64_t>(fileSize)); !tooLarge.empty()) {
        Say(name + ": " + tooLarge);
        return;
    }
    replay::ParsedScript script = replay::ParseScript(text);
    if (!script.ok) {
        Say(script.error.line > 0 ? name + ":" + std::to_string(script.error.line) + ": " + script.error.reason
                                  : name + ": " + script.error.reason);
        return;
    }
    if (std::string refusal = PageRefusal(script.commands); !refusal.empty()) {
        Say(name + ":" + refusal);
        return;
    }
    if (script.commands.empty()) {
        Say(name + ": no commands to play");
        return;
    }
    g_session.next = std::move(script.commands);
    g_session.nextName = name;
    g_session.restart = true;
    if (g_session.player != nullptr) g_session.player->Close();
}

class PageHost final : public app::PlayerHost {
public:
    std::int64_t NowMs() override { return static_cast<std::int64_t>(emscripten_get_now()); }
    void Rest(int ms) override { qv_session_rest(ms); }
    void Look() override {
        int info[3] = {};
        const int request = qv_session_request(info);
        if (request == kRequestSave) Save();
        else if (request == kRequestPlay) Play(info);
    }
    void WakeSoon() override { qv_session_wake_soon(); }
    void WindowSize(int width, int height) override { qv_session_window_size(width, height); }
    void Playing(bool on) override { qv_session_playing(on ? 1 : 0, g_session.playingName.c_str()); }
    bool OwnSize(int* width, int* height, bool* hidden) override {
        int state[3] = {};
        qv_session_own_size(state);
        *width = state[0];
        *height = state[1];
        *hidden = state[2] != 0;
        return true;
    }
};

PageHost g_host;

}  // namespace

int main() {
    qv_session_init(static_cast<int>(replay::kMaxScriptBytes));
    for (;;) {
        // The last run's recorder stops watching before the next one starts,
        // and the quit message that ended its loop (a loop looks at it
        // without taking it) goes, or the next loop would end at once.
        win32::InstallBackend(nullptr);
        MSG leftover{};
        while (PeekMessageA(&leftover, nullptr, 0, 0, PM_REMOVE)) {
        }
        scene::SeedRand(1);  // every run starts the colours' sequence afresh
        g_session.playingName = std::move(g_session.nextName);
        auto player = std::make_unique<app::SessionPlayer>(web::MakeBackend(), std::move(g_session.next), &g_host);
        g_session.next.clear();
        g_session.player = player.get();
        auto recording = std::make_unique<app::MemoryRecording>();
        g_session.recording = recording.get();
        g_session.outcome = app::RecordingOutcome{};
        std::unique_ptr<win32::Backend> recorder =
            app::RecordSession(std::move(player), std::move(recording), &g_session.outcome,
                               replay::kMaxScriptBytes, PageNow);
        g_session.recorder = recorder.get();
        win32::InstallBackend(std::move(recorder));
        g_session.restart = false;
        char commandLine[] = "";
        WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
        if (!g_session.restart) break;
    }
    // Only a window that could not be made (or a device) ends the loop here;
    // the page shows this line.
    std::fprintf(stderr, "quorvalene: the program stopped: no canvas or no device for the window\n");
    return 1;
}
