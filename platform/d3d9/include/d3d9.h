// The Direct3D 9 subset Quorvalene draws with, served by our own software
// device. Names and values are Direct3D 9's documented ones; interfaces are
// plain abstract classes with the COM methods the program calls (no
// QueryInterface, no calling-convention decorations).
//
// What the device does, in brief (details where they are implemented):
//   - one software device type serves HAL and REF, hardware and software
//     vertex processing alike;
//   - back buffers X8R8G8B8, A8R8G8B8 or R5G6B5; a D16 depth buffer;
//   - fixed-function pipeline for XYZ positions with optional normal and
//     diffuse colour, triangle lists and strips (raster/raster.h);
//   - Present shows the back buffer in the device window through the window
//     layer and, under D3DPRESENT_INTERVAL_DEFAULT/ONE, waits for the
//     display's next refresh.
#pragma once

#include <windows.h>

#include <cstdint>

#define D3D_SDK_VERSION 32
#define D3DADAPTER_DEFAULT 0

using D3DCOLOR = DWORD;
// Each argument is cut to its low byte, not clamped: 256 becomes 0, and nothing spills into a
// neighbouring channel. D3DCOLOR_ARGB(0xff, 0x12, 0x34, 0x56) gives 0xff123456.
#define D3DCOLOR_ARGB(a, r, g, b) \
    ((D3DCOLOR)((((a) & 0xff) << 24) | (((r) & 0xff) << 16) | (((g) & 0xff) << 8) | ((b) & 0xff)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)

// Results.
#define MAKE_D3DHRESULT(code) ((HRESULT)(0x88760000u | (code)))
#define D3D_OK S_OK
// The codes stay below 0x10000, so the OR leaves the upper half of the result intact. Its top bit
// is set, which makes these HRESULTs negative and lets FAILED() catch them.
#define D3DERR_WRONGTEXTUREFORMAT MAKE_D3DHRESULT(2072)
#define D3DERR_DRIVERINTERNALERROR MAKE_D3DHRESULT(2087)
#define D3DERR_NOTFOUND MAKE_D3DHRESULT(2150)
#define D3DERR_MOREDATA MAKE_D3DHRESULT(2151)
#define D3DERR_DEVICELOST MAKE_D3DHRESULT(2152)
#define D3DERR_DEVICENOTRESET MAKE_D3DHRESULT(2153)
#define D3DERR_NOTAVAILABLE MAKE_D3DHRESULT(2154)
#define D3DERR_OUTOFVIDEOMEMORY MAKE_D3DHRESULT(380)
#define D3DERR_INVALIDDEVICE MAKE_D3DHRESULT(2155)
// 2156 is 0x86C, so the full value is 0x8876086C. ValidatePresentParameters gives this one result
// for every refusal.
#define D3DERR_INVALIDCALL MAKE_D3DHRESULT(2156)

enum D3DFORMAT : DWORD {
    // As a back-buffer format this asks for the display's own format, but only in windowed mode;
    // full screen refuses it.
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_VERTEXDATA = 100,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    // The DWORD underlying type already makes the enum 32 bits wide, so the size does not depend
    // on this member.
    D3DFMT_FORCE_DWORD = 0x7fffffff
};

enum D3DDEVTYPE : DWORD {
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
    D3DDEVTYPE_SW = 3,
    D3DDEVTYPE_NULLREF = 4,
    D3DDEVTYPE_FORCE_DWORD = 0x7fffffff
};

enum D3DMULTISAMPLE_TYPE : DWORD {
    // The one type that validation accepts, and only with a MultiSampleQuality of 0.
    D3DMULTISAMPLE_NONE = 0,
    D3DMULTISAMPLE_NONMASKABLE = 1,
    D3DMULTISAMPLE_FORCE_DWORD = 0x7fffffff
};

// No effect has the value 0, so a zero-filled D3DPRESENT_PARAMETERS is refused until SwapEffect is
// set.
enum D3DSWAPEFFECT : DWORD {
    D3DSWAPEFFECT_DISCARD = 1,
    D3DSWAPEFFECT_FLIP = 2,
    D3DSWAPEFFECT_COPY = 3,
    D3DSWAPEFFECT_FORCE_DWORD = 0x7fffffff
};

enum D3DPOOL : DWORD {
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
    D3DPOOL_SCRATCH = 3,
    D3DPOOL_FORCE_DWORD = 0x7fffffff
};

enum D3DPRIMITIVETYPE : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
    D3DPT_FORCE_DWORD = 0x7fffffff
};

enum D3DTRANSFORMSTATETYPE : DWORD {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_FORCE_DWORD = 0x7fffffff
};
// World matrices start at 256, clear of the named states: index 0 is 256, index 3 is 259. The cast
// to a value without a name is well defined because the enum has a fixed underlying type.
#define D3DTS_WORLDMATRIX(index) ((D3DTRANSFORMSTATETYPE)((index) + 256))
#define D3DTS_WORLD D3DTS_WORLDMATRIX(0)

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_COLORVERTEX = 141,
    D3DRS_FORCE_DWORD = 0x7fffffff
};

enum D3DZBUFFERTYPE : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1, D3DZB_USEW = 2 };

enum D3DCULL : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };

enum D3DFILLMODE : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };

enum D3DSHADEMODE : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };

// Value minus one is a three-bit set: 1 for less, 2 for equal, 4 for greater. LESSEQUAL is 4, so 3
// = 1 + 2; NOTEQUAL is 6, so 5 = 1 + 4. The new depth is the left operand and the stored depth the
// right.
enum D3DCMPFUNC : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8
};

// Flexible vertex format bits.
#define D3DFVF_XYZ 0x002
#define D3DFVF_XYZRHW 0x004
#define D3DFVF_XYZB1 0x006
// Position kinds are codes within this mask, not independent flags: XYZB1 (0x006) contains the
// bits of both XYZ and XYZRHW. Compare (fvf & mask) with a code; testing the D3DFVF_XYZ bit alone
// would also match XYZB1.
#define D3DFVF_POSITION_MASK 0x400E
#define D3DFVF_NORMAL 0x010
#define D3DFVF_PSIZE 0x020
#define D3DFVF_DIFFUSE 0x040
#define D3DFVF_SPECULAR 0x080
// A count in bits 8 to 11, not a set of flags: (fvf & 0xf00) >> 8 is the number of texture
// coordinate sets, so D3DFVF_TEX1 means one.
#define D3DFVF_TEXCOUNT_MASK 0xf00
#define D3DFVF_TEX1 0x100

// Clear flags.
#define D3DCLEAR_TARGET 0x1
#define D3DCLEAR_ZBUFFER 0x2
#define D3DCLEAR_STENCIL 0x4

// Device creation behaviour flags.
#define D3DCREATE_FPU_PRESERVE 0x00000002
#define D3DCREATE_MULTITHREADED 0x00000004
#define D3DCREATE_PUREDEVICE 0x00000010
#define D3DCREATE_SOFTWARE_VERTEXPROCESSING 0x00000020
#define D3DCREATE_HARDWARE_VERTEXPROCESSING 0x00000040
#define D3DCREATE_MIXED_VERTEXPROCESSING 0x00000080

// Presentation intervals.
#define D3DPRESENT_INTERVAL_DEFAULT 0x00000000
#define D3DPRESENT_INTERVAL_ONE 0x00000001
#define D3DPRESENT_INTERVAL_TWO 0x00000002
// From here the values are bits and no longer equal the refresh count: THREE is 4 and FOUR is 8.
// RefreshIntervals therefore maps them by name.
#define D3DPRESENT_INTERVAL_THREE 0x00000004
#define D3DPRESENT_INTERVAL_FOUR 0x00000008
// RefreshIntervals would return 1 for this value through its default case, so a caller must rule
// it out before asking for a count.
#define D3DPRESENT_INTERVAL_IMMEDIATE 0x80000000

// Resource usage and lock flags.
#define D3DUSAGE_WRITEONLY 0x00000008
#define D3DUSAGE_DYNAMIC 0x00000200
#define D3DLOCK_READONLY 0x00000010
#define D3DLOCK_NOSYSLOCK 0x00000800
#define D3DLOCK_NOOVERWRITE 0x00001000
#define D3DLOCK_DISCARD 0x00002000

struct D3DVECTOR {
    float x;
    float y;
    float z;
};

// Row-major 4 x 4; row vectors are multiplied on the left, so the translation
// sits in the fourth row (_41, _42, _43).
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        // The same sixteen floats indexed from 0, row first: _43 is m[3][2].
        float m[4][4];
    };
};

// x2 and y2 are the far corner, not a size, and lie just outside the rectangle: 0, 0, 640, 480
// covers 640 x 480 pixels.
struct D3DRECT {
    LONG x1;
    LONG y1;
    LONG x2;
    LONG y2;
};

// Maps x/w and y/w from -1..1 to pixels: X + (1 + x/w) * Width / 2, and Y + (1 - y/w) * Height / 2
// since screen rows run downwards. With X = 0 and Width = 640, x/w = 0.5 lands on 480.
struct D3DVIEWPORT9 {
    DWORD X;
    DWORD Y;
    DWORD Width;
    DWORD Height;
    float MinZ;
    float MaxZ;
};

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// Both input and output: validation writes the chosen size, format and buffer count back here. A
// struct reused after a window resize therefore keeps the earlier size unless its sides are set to
// 0 again.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    // Null stands for the focus window passed alongside.
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // Looked at only when EnableAutoDepthStencil is set; otherwise any value passes.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    // Must be 0 when Windowed is set.
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};

// A declaration is enough, since Present takes only a pointer to it.
struct RGNDATA;

// With no QueryInterface the virtual table differs from that of a COM object, so these objects
// cannot be passed to code compiled against the system's own Direct3D headers.
class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go away through Release, never through delete on an interface.
    ~IUnknown() = default;
};

class IDirect3DVertexBuffer9 : public IUnknown {
public:
    virtual HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;

protected:
    // Repeated in each derived interface because an implicit destructor would be public, and
    // delete through this type would then compile.
    ~IDirect3DVertexBuffer9() = default;
};

class IDirect3DDevice9 : public IUnknown {
public:
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                            const RGNDATA* dirtyRegion) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** vertexBuffer,
                                       HANDLE* sharedHandle) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    // Counts primitives, not vertices: n triangles read 3n vertices as a list but n + 2 as a
    // strip. The layout comes from SetFVF and the data from SetStreamSource, so both must be set
    // beforehand.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                                  UINT primitiveCount) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD* fvf) = 0;
    // Vertex i starts at offsetInBytes + i * stride. Position, normal and diffuse colour take 12 +
    // 12 + 4 = 28 bytes.
    virtual HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                    UINT offsetInBytes, UINT stride) = 0;

protected:
    ~IDirect3DDevice9() = default;
};

class IDirect3D9 : public IUnknown {
public:
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    // params is not const because defaults are written into it.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                 DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params,
                                 IDirect3DDevice9** device) = 0;

protected:
    ~IDirect3D9() = default;
};

using LPDIRECT3D9 = IDirect3D9*;
using LPDIRECT3DDEVICE9 = IDirect3DDevice9*;
using LPDIRECT3DVERTEXBUFFER9 = IDirect3DVertexBuffer9*;

// Null for any SDK version other than D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
