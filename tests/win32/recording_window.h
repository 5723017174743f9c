// A fixture for tests of the window layer on the headless backend: one
// window class whose procedure writes every message it gets into a journal,
// then lets a per-test hook answer it (or DefWindowProcA when there is none).
#pragma once

#include <headless.h>
#include <win32_testing.h>
#include <win32_backend.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace win32test {

struct Received {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

using Hook = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

inline std::vector<Received>& Journal() {
    static std::vector<Received> journal;
    return journal;
}

inline Hook& CurrentHook() {
    static Hook hook;
    return hook;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Journal().push_back({hwnd, msg, wParam, lParam});
    if (CurrentHook()) {
        // A copy: the hook may replace itself.
        Hook hook = CurrentHook();
        if (std::optional<LRESULT> answer = hook(hwnd, msg, wParam, lParam)) return *answer;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Messages the procedure got for `hwnd`, in order.
inline std::vector<UINT> MessagesFor(HWND hwnd) {
    std::vector<UINT> out;
    for (const Received& r : Journal()) {
        if (r.hwnd == hwnd) out.push_back(r.msg);
    }
    return out;
}

// Every time the procedure got `msg`.
inline std::vector<Received> Sent(UINT msg) {
    std::vector<Received> out;
    for (const Received& r : Journal()) {
        if (r.msg == msg) out.push_back(r);
    }
    return out;
}

inline constexpr char kClassName[] = "RecordingWindow";

class WindowTest : public ::testing::Test {
protected:
    // The shared test main has installed a fresh headless backend.
    void SetUp() override {
        Journal().clear();
        CurrentHook() = nullptr;
        WNDCLASSA wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassA(&wc), 0);
    }

    void TearDown() override {
        CurrentHook() = nullptr;
        Journal().clear();
    }

    // A window whose client area is exactly width x height.
    static HWND MakeWindow(int width = 320, int height = 240, void* param = nullptr) {
        RECT r;
        SetRect(&r, 0, 0, width, height);
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        return CreateWindowExA(0, kClassName, "test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                               GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), param);
    }

    // Removes and returns everything queued, without dispatching.
    static std::vector<MSG> TakeQueue() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }

    // Dispatches everything queued; returns the WM_QUIT code if one came.
    static std::optional<int> DispatchAll() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) return static_cast<int>(m.wParam);
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return std::nullopt;
    }
};

}  // namespace win32test
