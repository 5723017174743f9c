/*
 * Plays a script against the program from inside its own message loop, passing window calls on to
 * an inner backend. PumpEvents calls Step, which runs commands until the stepper wants the loop to
 * handle messages or draw; Present keeps the resulting frame in last_, from which shots and GIFs
 * are made. Errors go to Fail, which records the first one, drops unfinished GIFs and asks the
 * window to close. FinishOutputs writes --shot-last and completes --gif-all, so it has to come
 * after the last frame.
 */
#include "replay_backend.h"

#include "image.h"
#include "png_file.h"
#include "scene_state.h"

#include <main_frame.h>
#include <window_dpi.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>

namespace replay {
namespace {

// Looks the name up in the folder held open, so it measures the file there even if the path has
// come to mean another folder. A failed lookup counts as 0 bytes.
std::uint64_t SizeOf(const FilePlace& place) {
    struct stat info {};
    if (fstatat(place.folderFd(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// A frame nobody keeps alive may go away when Present returns: hold a copy.
void KeepPixels(win32::FrameImage* frame) {
    const Image image = ToImage(*frame);
    auto copy = std::make_shared<std::vector<std::uint32_t>>(image.argb);
    frame->pixels = copy->data();
    // The copy has no padding between rows, so the pitch follows from the width: 640 pixels take
    // 2560 bytes.
    frame->pitchBytes = static_cast<std::size_t>(image.width) * 4;
    frame->format = win32::PixelFormat::X8R8G8B8;
    // The pointer shares ownership of the whole vector while pointing at its pixels, so copies of
    // the frame keep them alive.
    frame->keepAlive = std::shared_ptr<const void>(copy, copy->data());
}

}  // namespace

ReplayBackend::ReplayBackend(std::unique_ptr<win32::Backend> inner, std::vector<Command> commands,
                             RunOptions options, const CMainFrame& program)
    : ForwardingBackend(std::move(inner)),
      stepper_(std::move(commands)),
      program_(program),
      options_(std::move(options)),
      progress_(options_.progress, stepper_.totalFrames()) {
    // progress_ above reads options_ and stepper_, so the class must declare both before it. If
    // the GIF cannot be started here there is no window to close yet, and PumpEvents does that
    // later.
    if (!options_.gifAll.empty()) {
        std::string error;
        if (!gifAll_.Start(options_.gifAll, kGifAllDelay, &error)) Fail(0, "--gif-all: " + error);
    }
}

// The picture comes before the GIF: if its size passes the cap, Fail abandons the GIF before it
// gets its final name.
bool ReplayBackend::FinishOutputs() {
    if (failed_) return false;
    std::string error;
    if (!options_.shotLast.empty()) {
        if (last_.pixels == nullptr) {
            Fail(0, "--shot-last: no frame was presented");
            return false;
        }
        error = WritePng(options_.shotLast, ToImage(last_));
        if (!error.empty()) {
            Fail(0, "--shot-last: " + error);
            return false;
        }
        // These count toward --max-bytes as the script's own files do.
        struct stat info {};
        if (stat(options_.shotLast.c_str(), &info) == 0) bytesDone_ += static_cast<std::uint64_t>(info.st_size);
        if (!WithinCap(0)) return false;
    }
    if (gifAll_.active()) {
        // What is held now counts no more: the finished file replaces it.
        if (!gifAll_.Finish(&error)) {
            Fail(0, "--gif-all: " + error);
            return false;
        }
        // An ended recording reports 0 from bytes(), so adding the finished size does not count it
        // twice. A GIF that passes the cap here has already been put in place and stays there.
        bytesDone_ += static_cast<std::uint64_t>(gifAll_.finishedBytes());
        if (!WithinCap(0)) return false;
    }
    return true;
}

ReplayBackend::~ReplayBackend() = default;

bool ReplayBackend::CreateNativeWindow(HWND hwnd, const char* title, int clientWidth,
                                       int clientHeight) {
    if (!Inner().CreateNativeWindow(hwnd, title, clientWidth, clientHeight)) return false;
    if (hwnd_ == nullptr) hwnd_ = hwnd;  // the program's one window
    return true;
}

void ReplayBackend::DestroyNativeWindow(HWND hwnd) {
    Inner().DestroyNativeWindow(hwnd);
    if (hwnd == hwnd_) hwnd_ = nullptr;
}

// The result tells whether the inner backend showed the frame. Trouble with recording goes through
// Fail instead, and the program still sees a successful present.
bool ReplayBackend::Present(HWND hwnd, const win32::FrameImage& frame) {
    if (!Inner().Present(hwnd, frame)) return false;
    try {
        last_ = frame;
        if (!last_.keepAlive) KeepPixels(&last_);
        ++presents_;
        if (gif_.active() && !failed_) {
            std::string error;
            // Frames go into the script's own GIF unscaled, so a change of window size during it
            // ends the run, with the gif-start line blamed.
            if (!gif_.Add(ToImage(last_), &error)) Fail(gifLine_, error);
        }
        if (gifAll_.active() && !failed_) {
            // One size for the whole GIF: the first frame's; later sizes are
            // scaled to it.
            Image image = ToImage(last_);
            if (gifAllWidth_ == 0) {
                gifAllWidth_ = image.width;
                gifAllHeight_ = image.height;
            }
            std::string error;
            if (!gifAll_.Add(Resized(image, gifAllWidth_, gifAllHeight_), &error)) {
                Fail(0, "--gif-all: " + error);
            }
        }
        // While a script GIF is open gifLine_ is not 0, and its line is blamed for passing the
        // cap; otherwise it is the line being run.
        if (!failed_) WithinCap(gifLine_ != 0 ? gifLine_ : currentLine());
    } catch (const std::bad_alloc&) {
        Fail(gifLine_ != 0 ? gifLine_ : currentLine(), "out of memory keeping a frame");
    }
    return true;
}

void ReplayBackend::PumpEvents(int /*timeoutMs*/) {
    // Nothing more once the window was asked to close.
    if (closing_ || hwnd_ == nullptr) return;
    if (failed_) {  // before the window existed (an output that cannot be made)
        Close();
        return;
    }
    try {
        Step();
    } catch (const std::exception& e) {
        // Keeps exceptions from a step out of the program's message loop by turning them into an
        // ordinary failure.
        Fail(currentLine(), std::string("internal error: ") + e.what());
    }
}

bool ReplayBackend::QueueBusy() const { return win32::MessageWaiting(); }

// Runs commands back to back within one pump until the stepper has nothing to deliver, a command
// fails or the script ends.
void ReplayBackend::Step() {
    stepper_.Look();
    if (progress_.Due()) progress_.Show(stepper_.framesDone(), BytesWritten());
    for (;;) {
        // The queue is asked again on each turn, since the command just run may have left a
        // message waiting.
        const ScriptStepper::Step step = stepper_.Next(QueueBusy());
        switch (step.kind) {
            case ScriptStepper::StepKind::Idle:
            case ScriptStepper::StepKind::FramePass:
                return;  // nothing delivered: the loop handles messages or draws a frame
            case ScriptStepper::StepKind::Command:
                if (!Run(*step.command)) return;
                break;
            case ScriptStepper::StepKind::End:
                // A GIF without a gif-end is completed here, and an error is reported at its
                // gif-start line.
                if (gif_.active()) {
                    std::string error;
                    if (!gif_.Finish(&error)) {
                        Fail(gifLine_, error);
                        return;
                    }
                    bytesDone_ += static_cast<std::uint64_t>(gif_.finishedBytes());
                    if (!WithinCap(gifLine_)) return;
                }
                // Set once the script's GIF is in place and within the cap; a failure on the way
                // returns before this.
                finished_ = true;
                progress_.Clear();
                Close();
                return;
        }
    }
}

// False means that Fail has been called and Step must stop; true lets it fetch the next command.
bool ReplayBackend::Run(const Command& command) {
    switch (command.kind) {
        case CommandKind::Shot:
            return Shot(command);
        case CommandKind::State:
            return State(command);
        case CommandKind::GifStart: {
            std::string error;
            FilePlace place;
            // OutPlace and Start both leave their reason in error, so one message serves for
            // either. command.a is the delay in hundredths of a second, which Start clamps.
            if (!OutPlace(command.path, &place, &error) || !gif_.Start(place, command.a, &error)) {
                Fail(command.line, "gif-start: " + error);
                return false;
            }
            gifLine_ = command.line;
            return true;
        }
        case CommandKind::GifEnd: {
            std::string error;
            if (!gif_.Finish(&error)) {
                Fail(command.line, "gif-end: " + error);
                return false;
            }
            // Back to 0, so that later errors in Present are blamed on the current line and no
            // longer on this GIF.
            gifLine_ = 0;
            bytesDone_ += static_cast<std::uint64_t>(gif_.finishedBytes());
            return WithinCap(command.line);
        }
        default:
            input_.Deliver(Inner(), hwnd_, command);
            return true;
    }
}

bool ReplayBackend::OutPlace(const std::string& name, FilePlace* place, std::string* error) const {
    return PlaceBeneath(options_.outDir, name, place, error);
}

// Finished files plus what the open GIFs have written so far. With 1000 bytes done and GIFs at 200
// and 300 the sum is 1500. A frame a recorder still holds is not in it.
std::uint64_t ReplayBackend::BytesWritten() const {
    return bytesDone_ + static_cast<std::uint64_t>(gif_.bytes()) +
           static_cast<std::uint64_t>(gifAll_.bytes());
}

// A limit of 0 means none, and reaching it exactly is allowed: with 1000, 1000 bytes pass and 1001
// fail. Ask only while failed_ is false, because Fail would keep the earlier reason but capped_
// would be set all the same.
bool ReplayBackend::WithinCap(int line) {
    if (options_.maxBytes == 0 || BytesWritten() <= options_.maxBytes) return true;
    Fail(line, "stopped: the files written passed --max-bytes " + std::to_string(options_.maxBytes));
    capped_ = true;
    return false;
}

bool ReplayBackend::Shot(const Command& command) {
    if (last_.pixels == nullptr) {
        // Frames ran but none could be shown: the device refused the size.
        if (stepper_.framesDone() > 0 && program_.m_pDevice == nullptr) {
            Fail(command.line, "shot: no frame has been presented: the device refused the window size " +
                                   std::to_string(program_.m_width) + " x " +
                                   std::to_string(program_.m_height));
        } else {
            Fail(command.line, "shot: no frame has been presented yet (put a 'frame' line before it)");
        }
        return false;
    }
    std::string error;
    FilePlace place;
    if (!OutPlace(command.path, &place, &error)) {
        Fail(command.line, "shot: " + error);
        return false;
    }
    error = WritePng(place, ToImage(last_));
    if (!error.empty()) {
        Fail(command.line, "shot: " + error);
        return false;
    }
    // The size is known only after writing, so the picture that passes the cap remains in the
    // folder while the run fails.
    bytesDone_ += SizeOf(place);
    return WithinCap(command.line);
}

bool ReplayBackend::State(const Command& command) {
    // Without a log the command succeeds and the program's state is not read.
    if (options_.log == nullptr) return true;
    StateSnapshot state;
    ReadSceneState(program_, &state);
    state.line = command.line;
    // Counts the frames the inner backend accepted, which can be fewer than the frames the script
    // has run.
    state.frames = presents_;
    const std::string json = FormatStateJson(state);
    // Flushing after each line brings a full disk or closed pipe to light at the command that met
    // it, while errno still tells why.
    if (std::fprintf(options_.log, "%s\n", json.c_str()) < 0 || std::fflush(options_.log) != 0) {
        Fail(command.line, std::string("state: cannot write the log: ") + std::strerror(errno));
        return false;
    }
    return true;
}

int ReplayBackend::currentLine() const { return stepper_.currentLine(); }

int ReplayBackend::pendingLine() const { return stepper_.pendingLine(); }

void ReplayBackend::Fail(int line, std::string reason) {
    if (failed_) return;  // the first failure is the one to report
    failed_ = true;
    progress_.Clear();
    failure_ = RunFailure{line, std::move(reason)};
    // Abandon does nothing on a recorder that is idle or has already cleaned up, so both are
    // called whatever failed. Files finished earlier are kept.
    gif_.Abandon();
    gifAll_.Abandon();
    Close();
}

void ReplayBackend::Close() {
    // Without a window closing_ stays false, so that a failure before its creation can still close
    // it from PumpEvents.
    if (closing_ || hwnd_ == nullptr) return;
    // Set before the notification, so that a PumpEvents or Close reached while it is handled
    // returns at once.
    closing_ = true;
    // As the title bar's close button would: WM_CLOSE, then the window goes
    // and the loop ends.
    win32::NotifyCloseRequest(hwnd_);
}

}  // namespace replay
