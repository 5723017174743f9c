// A headless window with a Direct3D object and a device on it, as the
// program makes them.
#pragma once

#include <d3d9.h>
#include <d3d9_faults.h>
#include <d3d9_present_params.h>
#include <headless.h>
#include <win32_testing.h>
#include <win32_backend.h>
#include <test_vertex.h>

#include <gtest/gtest.h>

using testsupport::Vertex;  // position and diffuse colour, 16 bytes

using d3d9testing::WindowedParams;

// SetUp gives each test a window and a Direct3D object but no device: the test calls MakeDevice
// with the parameters it is about, and again for another device. TearDown releases what the test
// still holds.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "DeviceTest";
        ASSERT_NE(RegisterClassA(&wc), 0);
        RECT rect;
        // The client area is to be 320 x 240, so the window is made larger by its frame.
        SetRect(&rect, 0, 0, 320, 240);
        AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
        hwnd = CreateWindowExA(0, "DeviceTest", "test", WS_OVERLAPPEDWINDOW, 0, 0,
                               rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                               wc.hInstance, nullptr);
        ASSERT_NE(hwnd, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }

    void TearDown() override {
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        // A reference leaked by the test keeps its object alive and fails here.
        EXPECT_EQ(d3d9fault::Live().devices, 0);
        EXPECT_EQ(d3d9fault::Live().direct3d, 0);
    }

    HRESULT MakeDevice(D3DPRESENT_PARAMETERS params = WindowedParams(),
                       D3DDEVTYPE type = D3DDEVTYPE_HAL,
                       DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        // Clearing the pointer keeps a refused creation from leaving a released device behind for
        // TearDown to release again.
        if (device != nullptr) device->Release();
        device = nullptr;
        // CreateDevice fills in the sizes and format it chose, so the copy it gets is a member
        // that tests can read.
        lastParams = params;
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, type, hwnd, flags, &lastParams, &device);
    }

    HWND hwnd = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS lastParams{};
};
