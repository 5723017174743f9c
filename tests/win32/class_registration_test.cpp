/*
 * Checks how window classes are registered, looked up and removed. Each test fills a WNDCLASSA,
 * usually through ClassNamed, passes it to RegisterClassA and judges the outcome by the atom or by
 * making a window from the class. The tests count on kClassName being registered under the
 * program's module before they start, so it serves both as the name that is taken and as the class
 * to remove.
 */
#include "recording_window.h"

namespace win32test {
namespace {

// Its address is what matters: it differs from RecordingProc, so a test can tell which
// registration a window was made from.
LRESULT CALLBACK OtherProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// Fields not set here stay zero. The struct holds only a pointer to the name, so the string must
// outlive it.
WNDCLASSA ClassNamed(LPCSTR name, WNDPROC proc = OtherProc) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return wc;
}

struct BadClass {
    const char* what;
    WNDCLASSA wc;
    bool nameStaysFree;  // a failed registration must not take the name
};

void PrintTo(const BadClass& c, std::ostream* os) { *os << c.what; }

class RegisterClassRejects : public WindowTest, public ::testing::WithParamInterface<BadClass> {};

TEST_P(RegisterClassRejects, ReturnsZeroAndRegistersNothing) {
    const WNDCLASSA wc = GetParam().wc;
    EXPECT_EQ(RegisterClassA(&wc), 0) << GetParam().what;
    // Of the cases below only the null procedure gets here; the other names are null, empty, an
    // atom or already taken, and would fail again for that reason.
    if (GetParam().nameStaysFree) {
        WNDCLASSA good = ClassNamed(wc.lpszClassName);
        EXPECT_NE(RegisterClassA(&good), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadDescriptions, RegisterClassRejects,
    ::testing::Values(BadClass{"null name", ClassNamed(nullptr), false},
                      BadClass{"empty name", ClassNamed(""), false},
                      BadClass{"null procedure", ClassNamed("NoProc", nullptr), true},
                      BadClass{"already registered", ClassNamed(kClassName), false},
                      BadClass{"already registered, other case", ClassNamed("recordingWINDOW"), false},
                      BadClass{"an atom for a name", ClassNamed(MAKEINTRESOURCEA(0xC001)), false}));

TEST_F(WindowTest, RegisterClassRejectsNullPointer) { EXPECT_EQ(RegisterClassA(nullptr), 0); }

TEST_F(WindowTest, EachClassGetsItsOwnAtom) {
    WNDCLASSA a = ClassNamed("A");
    WNDCLASSA b = ClassNamed("B");
    const ATOM atomA = RegisterClassA(&a);
    const ATOM atomB = RegisterClassA(&b);
    EXPECT_NE(atomA, 0);
    EXPECT_NE(atomB, 0);
    EXPECT_NE(atomA, atomB);
}

TEST_F(WindowTest, SameNameIsFreeForAnotherInstance) {
    WNDCLASSA wc = ClassNamed(kClassName);
    // Never used as a real module; it only has to differ from the handle kClassName is already
    // registered under.
    wc.hInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t{0x7000000});
    EXPECT_NE(RegisterClassA(&wc), 0);
    // And each instance's windows use that instance's procedure.
    HWND w = CreateWindowExA(0, kClassName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetWindowLongA(w, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&OtherProc));
}

TEST_F(WindowTest, AWindowCanBeMadeFromTheClassAtom) {
    WNDCLASSA wc = ClassNamed("ByAtom", RecordingProc);
    const ATOM atom = RegisterClassA(&wc);
    ASSERT_NE(atom, 0);
    // MAKEINTRESOURCEA carries the atom in the pointer value itself, so there is no string to read
    // here.
    HWND w = CreateWindowExA(0, MAKEINTRESOURCEA(atom), "", WS_POPUP, 0, 0, 10, 10, nullptr,
                             nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(MessagesFor(w).front(), static_cast<UINT>(WM_NCCREATE));
}

TEST_F(WindowTest, UnregisterUnknownClassFails) {
    EXPECT_FALSE(UnregisterClassA("NeverRegistered", GetModuleHandleA(nullptr)));
    EXPECT_FALSE(UnregisterClassA(nullptr, GetModuleHandleA(nullptr)));
    // The name exists, but under another instance: both parts must match.
    EXPECT_FALSE(UnregisterClassA(kClassName, reinterpret_cast<HINSTANCE>(std::uintptr_t{0x7000000})));
}

// Nothing blocks here: unregistering is refused while a window of the class exists and has to be
// called again afterwards.
TEST_F(WindowTest, UnregisterWaitsUntilTheLastWindowIsGone) {
    HWND w = MakeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    ASSERT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    // Gone: no more windows of it, and a second unregister fails.
    EXPECT_EQ(MakeWindow(), nullptr);
    EXPECT_FALSE(UnregisterClassA(kClassName, GetModuleHandleA(nullptr)));
    // The name can be registered again.
    WNDCLASSA again = ClassNamed(kClassName, RecordingProc);
    EXPECT_NE(RegisterClassA(&again), 0);
    EXPECT_NE(MakeWindow(), nullptr);
}

TEST_F(WindowTest, NullInstanceMeansTheProgramsModule) {
    WNDCLASSA wc = ClassNamed("NullInstance");
    // Replaces the handle ClassNamed filled in. The window below names the module explicitly, so
    // it is found only if null was taken to mean that module.
    wc.hInstance = nullptr;
    ASSERT_NE(RegisterClassA(&wc), 0);
    EXPECT_NE(CreateWindowExA(0, "NullInstance", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr),
              nullptr);
}

}  // namespace
}  // namespace win32test
