// A window backend that hands every call on to another one (the real SDL
// backend), so a measuring program can override the calls it watches and
// timestamp them without touching the program's code.
#pragma once

#include <win32_backend.h>

#include <memory>

namespace benchsupport {

class WatchedBackend : public win32::Backend {
public:
    explicit WatchedBackend(std::unique_ptr<win32::Backend> inner) : inner_(std::move(inner)) {}

    const char* Name() const override { return inner_->Name(); }
    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) override {
        return inner_->CreateNativeWindow(hwnd, title, clientWidth, clientHeight);
    }
    void DestroyNativeWindow(HWND hwnd) override { inner_->DestroyNativeWindow(hwnd); }
    void ShowNativeWindow(HWND hwnd, int cmdShow) override { inner_->ShowNativeWindow(hwnd, cmdShow); }
    void SetNativeCapture(HWND hwnd, bool captured) override { inner_->SetNativeCapture(hwnd, captured); }
    void PumpEvents(int timeoutMs) override { inner_->PumpEvents(timeoutMs); }
    bool CanWaitForEvents() const override { return inner_->CanWaitForEvents(); }
    bool Present(HWND hwnd, const win32::FrameImage& frame) override { return inner_->Present(hwnd, frame); }
    win32::DisplayInfo Display() const override { return inner_->Display(); }
    bool PacesPresents() const override { return inner_->PacesPresents(); }

private:
    std::unique_ptr<win32::Backend> inner_;
};

}  // namespace benchsupport
