// What the measuring programs that drive the real program from a second
// thread share: a backend wrapper that knows the program's window and closes
// it, from the loop's own thread, once the driver says so; and the run
// itself (the SDL backend wrapped, the program's loop here, the driver on a
// thread of its own).
#pragma once

#include <forwarding_backend.h>
#include <win32_backend.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace benchsupport {

class ClosingBackend : public win32::ForwardingBackend {
public:
    ClosingBackend(std::unique_ptr<win32::Backend> inner, const std::atomic<bool>& quit)
        : ForwardingBackend(std::move(inner)), quit_(quit) {}

    bool CreateNativeWindow(HWND hwnd, const char* title, int w, int h) override {
        hwnd_ = hwnd;
        return ForwardingBackend::CreateNativeWindow(hwnd, title, w, h);
    }

    // After the pump, a close request the first time the driver has asked.
    void PumpEvents(int timeoutMs) override {
        ForwardingBackend::PumpEvents(timeoutMs);
        if (quit_.load() && !closing_) {
            closing_ = true;
            win32::NotifyCloseRequest(hwnd_);
        }
    }

private:
    const std::atomic<bool>& quit_;
    HWND hwnd_ = nullptr;
    bool closing_ = false;
};

// The SDL backend, or null after one line on stderr: "PROGRAM: why".
std::unique_ptr<win32::Backend> SdlBackendOrSay(const char* program);

// Installs `backend`, runs the program (a Frame, a CMainFrame) to its end on
// this thread while `drive` runs on another, then uninstalls the backend.
template <class Frame>
void RunDriven(std::unique_ptr<win32::Backend> backend, const std::function<void()>& drive) {
    win32::InstallBackend(std::move(backend));
    std::thread driver(drive);
    {
        Frame frame;
        frame.Create(GetModuleHandleA(nullptr));
    }
    driver.join();
    win32::InstallBackend(nullptr);
}

}  // namespace benchsupport
