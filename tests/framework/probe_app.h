// An application for the framework's tests: every hook records its call,
// and a script runs at each rendered frame (it can resize, fail device calls
// or close the window).
#pragma once

#include <d3d9_faults.h>
#include <d3d_base.h>
#include <headless.h>

#include <functional>
#include <string>
#include <vector>

class ProbeApp : public CD3DBase {
public:
    std::vector<std::string> log;
    std::vector<UINT> messages;  // what reached HandleMessage
    std::function<void(ProbeApp&, int frame)> onFrame;
    int frames = 0;
    BOOL createAnswer = TRUE;

    ~ProbeApp() override = default;
    void ReleaseDevice() override {
        log.push_back("ReleaseDevice");
        CD3DBase::ReleaseDevice();
    }
    void InitResources() override {
        log.push_back("InitResources");
        CD3DBase::InitResources();
    }
    void ReleaseResources() override {
        log.push_back("ReleaseResources");
        CD3DBase::ReleaseResources();
    }
    void Render() override {
        log.push_back("Render");
        ++frames;
        if (onFrame) onFrame(*this, frames);
    }
    LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(msg);
        return CD3DBase::HandleMessage(hwnd, msg, wParam, lParam);
    }
    BOOL OnCreate(HWND hwnd, LPARAM lParam) override {
        log.push_back("OnCreate");
        CD3DBase::OnCreate(hwnd, lParam);
        return createAnswer;
    }
    void OnDestroy(HWND hwnd) override {
        log.push_back("OnDestroy");
        CD3DBase::OnDestroy(hwnd);
    }
    void OnSize(HWND hwnd, WPARAM sizeType, int width, int height) override {
        log.push_back("OnSize " + std::to_string(width) + "x" + std::to_string(height));
        CD3DBase::OnSize(hwnd, sizeType, width, height);
    }
};

// Closes the window after `frames` rendered frames, as a user would.
inline std::function<void(ProbeApp&, int)> CloseAfter(int frames) {
    return [frames](ProbeApp& app, int frame) {
        if (frame >= frames) headless::Close(app.m_hWnd);
    };
}
