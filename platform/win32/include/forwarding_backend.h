// A backend that hands every call on to another one. Wrappers derive from it
// and override only what they watch or change (the session recorder, the
// measuring programs, test backends), so a call added to the interface is
// forwarded everywhere at once instead of being forgotten in one copy.
#pragma once

#include <win32_backend.h>

#include <memory>
#include <string>
#include <utility>

namespace win32 {

class ForwardingBackend : public Backend {
public:
    explicit ForwardingBackend(std::unique_ptr<Backend> inner) : inner_(std::move(inner)) {}

    const char* Name() const override { return inner_->Name(); }
    bool CreateNativeWindow(HWND hwnd, const char* title, int clientWidth, int clientHeight) override {
        return inner_->CreateNativeWindow(hwnd, title, clientWidth, clientHeight);
    }
    std::string LastError() const override { return inner_->LastError(); }
    void DestroyNativeWindow(HWND hwnd) override { inner_->DestroyNativeWindow(hwnd); }
    void ShowNativeWindow(HWND hwnd, int cmdShow) override { inner_->ShowNativeWindow(hwnd, cmdShow); }
    void SetNativeCapture(HWND hwnd, bool captured) override { inner_->SetNativeCapture(hwnd, captured); }
    void PumpEvents(int timeoutMs) override { inner_->PumpEvents(timeoutMs); }
    bool CanWaitForEvents() const override { return inner_->CanWaitForEvents(); }
    bool Present(HWND hwnd, const FrameImage& frame) override { return inner_->Present(hwnd, frame); }
    bool NativeWindowVisible(HWND hwnd) override { return inner_->NativeWindowVisible(hwnd); }
    DisplayInfo Display() const override { return inner_->Display(); }
    PresentPacing Pacing() const override { return inner_->Pacing(); }
    bool WaitForEvent(std::int64_t timeoutNs) override { return inner_->WaitForEvent(timeoutNs); }
    // CompletesPartialFrames is the one question not handed on: a wrapper
    // that reads a frame's pixels in Present would read past the damage, so
    // each wrapper that reads none says so itself (Inner()'s answer).

protected:
    Backend& Inner() const { return *inner_; }

private:
    std::unique_ptr<Backend> inner_;
};

}  // namespace win32
