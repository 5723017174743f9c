// raster::Draw and the clears on arbitrary vertices, matrices, viewports,
// states and targets, straight into buffers with guard rows above and below
// and padding at the end of each row. Whatever the input, nothing outside
// the part of the targets a call may touch changes: not the guards, not the
// padding, not the pixels outside the viewport, not the depth buffer when
// depth writes are off.
#include "fuzz_bytes.h"
#include "harnesses.h"

#include <raster.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvfuzz {
namespace {

// Each round builds a colour and a depth target from the input, draws into them, then clears them,
// and around each call compares the whole allocation with a copy taken just before. The stages
// share one Round: targets made first are used by the later stages, and the rectangles read for
// the colour clear serve the depth clear too. A changed byte must map back to a pixel the call was
// allowed to touch, and cleared pixels must hold the expected value. The first problem ends the
// run and comes back as text. This count of guard rows applies above and again below.
constexpr int kGuardRows = 2;

// A target inside a larger allocation filled with a pattern.
struct Guarded {
    // The pixel pointers in ct and dt point into this vector, so it must not be reassigned or
    // resized once they are taken.
    std::vector<std::uint8_t> storage;
    std::size_t first = 0;  // offset of row 0
    std::size_t pitch = 0;
    int width = 0;
    int height = 0;
    int bpp = 0;

    // Both sides must be at least 1, as Side gives, because PixelOf divides by pitch. Width 3 at 4
    // bytes a pixel with 1 pad pixel gives a pitch of 16; height 2 then takes 16 * 6 = 96 bytes.
    void Make(int w, int h, int bytesPerPixel, int padPixels, std::uint8_t seed) {
        width = w;
        height = h;
        bpp = bytesPerPixel;
        pitch = static_cast<std::size_t>(w + padPixels) * bpp;
        storage.assign(pitch * static_cast<std::size_t>(h + 2 * kGuardRows), 0);
        // A linear congruential sequence, so the same seed gives the same bytes. Varied bytes make
        // a stray write of a constant likely to show as a difference, where one fill value could
        // hide it.
        std::uint32_t s = seed * 2654435761u + 1;
        for (std::uint8_t& b : storage) {
            s = s * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(s >> 24);
        }
        first = pitch * kGuardRows;
    }
    std::uint8_t* Row0() { return storage.data() + first; }

    // Where in the target a byte lies; false for guards and padding.
    bool PixelOf(std::size_t offset, int* x, int* y) const {
        // With pitch 16, width 3 and 4 bytes a pixel, row 0 starts at byte 32. Offset 54 is 22
        // bytes further: row 1, column byte 6, so pixel 1,1. Offset 60 gives column byte 12, which
        // is padding. A row at or past height is the lower guard. x and y are set only on success.
        if (offset < first) return false;
        const std::size_t rel = offset - first;
        const std::size_t row = rel / pitch;
        const std::size_t col = rel % pitch;
        if (row >= static_cast<std::size_t>(height) || col >= static_cast<std::size_t>(width) * bpp) return false;
        *y = static_cast<int>(row);
        *x = static_cast<int>(col / bpp);
        return true;
    }
};

struct Rect {
    // 64-bit, so the sum of two 32-bit viewport values fits without wrapping. An end at or below
    // its start makes the rectangle empty.
    long long x0, y0, x1, y1;  // half-open
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Every byte that differs lies in a pixel `allowed` accepts.
template <class Allowed>
QV_FUZZ_NO_COVERAGE std::string Unchanged(const char* what, const std::vector<std::uint8_t>& before, const Guarded& after,
                      Allowed allowed) {
    // `before` must be a copy of the same storage, so that index i names the same byte in both.
    // Bytes in accepted pixels may change or not; this check only limits where writes land.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after.storage[i]) continue;
        int x = 0, y = 0;
        if (!after.PixelOf(i, &x, &y)) return std::string(what) + ": wrote outside the target at byte " + std::to_string(i);
        if (!allowed(x, y)) return std::string(what) + ": wrote pixel " + std::to_string(x) + "," + std::to_string(y);
    }
    return {};
}

// 1 to 40, never 0: a target always has a pixel, and stays small enough to compare byte by byte
// after every call.
int Side(Bytes& in) { return 1 + static_cast<int>(in.U8() % 40); }

// Mostly values around the target's edge: for side 10, picks below 160 give 0 to 13. The values
// from 0xFFFFFFFC up and 0x80000000 make x + width pass 32 bits.
std::uint32_t ViewportValue(Bytes& in, int side) {
    const std::uint8_t pick = in.U8();
    if (pick < 160) return static_cast<std::uint32_t>(pick % (side + 4));
    if (pick < 200) return static_cast<std::uint32_t>(side);
    if (pick < 220) return 0xFFFFFFFFu - pick % 4;
    if (pick < 230) return 0x80000000u;
    return in.U32();
}

void Identity(raster::Matrix* m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m->m[r][c] = r == c ? 1.0f : 0.0f;
}

// Starts from the identity so that each case needs to write only the entries it changes.
void MakeMatrix(Bytes& in, raster::Matrix* m) {
    Identity(m);
    switch (in.Below(5)) {
        case 0:
            return;
        case 1:  // a few entries replaced
            for (unsigned k = in.Below(4) + 1; k > 0; --k) {
                const unsigned at = in.Below(16);
                // Entry 14, for example, is row 3, column 2.
                m->m[at / 4][at % 4] = in.Float();
            }
            return;
        case 2:
            for (auto& row : m->m)
                for (float& e : row) e = in.Float();
            return;
        case 3: {  // a left-handed perspective projection from wild parameters
            const float fov = in.Float(), aspect = in.Float(), zn = in.Float(), zf = in.Float();
            // Nothing is checked here: zn equal to zf divides by zero, and the infinities or NaNs
            // go on to the draw. With ordinary values depth runs from 0 at zn to 1 at zf: for 1
            // and 5 the entries are 1.25 and -1.25, so z = 5 gives 5 over a w of 5.
            const float ys = 1.0f / std::tan(fov / 2.0f);
            m->m[0][0] = ys / aspect;
            m->m[1][1] = ys;
            m->m[2][2] = zf / (zf - zn);
            m->m[2][3] = 1.0f;
            m->m[3][2] = -zn * zf / (zf - zn);
            m->m[3][3] = 0.0f;
            return;
        }
        default:  // a translation
            m->m[3][0] = in.Float();
            m->m[3][1] = in.Float();
            m->m[3][2] = in.Float();
            return;
    }
}

raster::VertexLayout Layout(Bytes& in) {
    static const std::uint32_t kFvfs[] = {0x002, 0x042, 0x012, 0x052, 0x0D2, 0x0C2, 0x082};
    raster::VertexLayout layout;
    if (in.Below(4) != 0) {
        raster::DecodeFvf(kFvfs[in.Below(7)], &layout);
        layout.stride += in.Below(3) * 4;  // a stream stride beyond the format's
        return layout;
    }
    // One layout in four is raw: the stride may be 0 and the offsets may overlap or lie past it.
    // MakeCall decides whether vertices can be built for it. A diffuseOffset of -1 means no
    // colour.
    layout.stride = in.U8();
    layout.positionOffset = in.U8();
    layout.diffuseOffset = in.Bool() ? -1 : in.U8();
    return layout;
}

// Bytes the pipeline may read of the last vertex.
std::size_t LastVertexBytes(const raster::VertexLayout& l) {
    // Position is three floats and colour four bytes. With position at 0 and colour at 12 this is
    // 16, whatever the stride.
    std::size_t need = std::size_t{l.positionOffset} + 12;
    if (l.diffuseOffset >= 0) need = std::max<std::size_t>(need, static_cast<std::size_t>(l.diffuseOffset) + 4);
    return need;
}

// One round: the targets, a draw into them and clears of them, each stage
// reading its own bytes in turn.
struct Round {
    raster::ColorFormat format = raster::ColorFormat::X8R8G8B8;
    int bpp = 4;
    int cw = 0, ch = 0;  // the colour target
    int dw = 0, dh = 0;  // the depth buffer
    unsigned depthKind = 0;  // 0 none, 1 same size, 2 other size, 3 unusable
    // False once ct has a pitch too short for its width; draws and colour clears must then change
    // nothing.
    bool colorUsable = true;
    Guarded color;
    Guarded depth;
    raster::ColorTarget ct;
    raster::DepthTarget dt;
    raster::DrawCall call;
    std::vector<std::uint8_t> vertices;
    std::vector<raster::Rect> rects;  // of the clears; none clears all

    // A rectangle with left >= right or top >= bottom covers nothing but still counts as a
    // rectangle, so a clear given only such ones must leave the target alone.
    bool Covered(int x, int y) const {
        if (rects.empty()) return true;
        for (const raster::Rect& r : rects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }
};

std::string MakeTargets(Bytes& in, Round& r) {
    static const raster::ColorFormat kFormats[] = {raster::ColorFormat::X8R8G8B8, raster::ColorFormat::A8R8G8B8,
                                                   raster::ColorFormat::R5G6B5};
    r.format = kFormats[in.Below(3)];
    r.bpp = r.format == raster::ColorFormat::R5G6B5 ? 2 : 4;
    r.cw = Side(in), r.ch = Side(in);
    r.color.Make(r.cw, r.ch, r.bpp, static_cast<int>(in.Below(4)), in.U8());
    r.depthKind = in.Below(4);
    r.dw = r.cw, r.dh = r.ch;
    if (r.depthKind == 2) r.dw = Side(in), r.dh = Side(in);
    // Made even when depthKind is 0, so that DrawAndCheck can compare it in every case; dt is then
    // left as constructed.
    r.depth.Make(r.dw, r.dh, 2, static_cast<int>(in.Below(3)), in.U8());

    r.ct.pixels = r.color.Row0();
    r.ct.width = r.cw;
    r.ct.height = r.ch;
    r.ct.pitchBytes = r.color.pitch;
    r.ct.format = r.format;
    if (in.Below(16) == 0) {  // a pitch too short for the width: refused
        // One byte short of a row: width 3 at 4 bytes gives 11. color.pitch keeps the real value,
        // so PixelOf still maps bytes correctly.
        r.ct.pitchBytes = static_cast<std::size_t>(r.cw) * r.bpp - 1;
        r.colorUsable = false;
    }
    if (r.depthKind != 0) {
        // Row 0 starts at an even offset, since the pitch is a multiple of 2, so the 16-bit
        // pointer is aligned.
        r.dt.pixels = reinterpret_cast<std::uint16_t*>(r.depth.Row0());
        r.dt.width = r.dw;
        r.dt.height = r.dh;
        // A pitch of 1 cannot hold even one 2-byte depth value.
        r.dt.pitchBytes = r.depthKind == 3 ? 1 : r.depth.pitch;
    }
    return {};
}

std::string MakeCall(Bytes& in, Round& r) {
    raster::DrawCall& call = r.call;
    MakeMatrix(in, &call.world);
    MakeMatrix(in, &call.view);
    MakeMatrix(in, &call.projection);
    call.viewport.x = ViewportValue(in, r.cw);
    call.viewport.y = ViewportValue(in, r.ch);
    call.viewport.width = ViewportValue(in, r.cw);
    call.viewport.height = ViewportValue(in, r.ch);
    call.viewport.minZ = in.Bool() ? 0.0f : in.Float();
    call.viewport.maxZ = in.Bool() ? 1.0f : in.Float();
    const std::uint8_t flags = in.U8();
    call.states.zEnable = (flags & 1) != 0;
    call.states.zWrite = (flags & 2) != 0;
    call.states.lighting = (flags & 4) != 0;
    call.states.zFunc = static_cast<raster::Compare>(in.Below(8));
    call.states.cull = static_cast<raster::Cull>(in.Below(3));
    call.states.ambient = in.U32();
    call.layout = Layout(in);
    call.primitive = in.Bool() ? raster::Primitive::TriangleStrip : raster::Primitive::TriangleList;
    const std::uint32_t count = in.U8() % 49;
    // Chosen apart from the vertex count, so a call may ask for far more primitives than its
    // vertices can form.
    call.primitiveCount = in.Below(8) == 0 ? in.U32() : in.U8();

    // Exactly the readable vertices, in an allocation of their own, so a read
    // past them is caught.
    const bool usableLayout = call.layout.stride >= 12 && call.layout.positionOffset + 12 <= call.layout.stride &&
                              (call.layout.diffuseOffset < 0 ||
                               static_cast<std::uint32_t>(call.layout.diffuseOffset) + 4 <= call.layout.stride);
    if (count > 0 && usableLayout) {
        // The last vertex gets only the bytes that may be read, not a whole stride: 3 vertices of
        // stride 20 needing 16 bytes take 2 * 20 + 16 = 56. The usableLayout test ensures that the
        // writes below stay inside this.
        r.vertices.resize(static_cast<std::size_t>(count - 1) * call.layout.stride + LastVertexBytes(call.layout));
        for (std::uint32_t v = 0; v < count; ++v) {
            std::uint8_t* p = r.vertices.data() + static_cast<std::size_t>(v) * call.layout.stride;
            for (int k = 0; k < 3; ++k) {
                const float f = in.Float();
                std::memcpy(p + call.layout.positionOffset + 4 * k, &f, 4);
            }
            if (call.layout.diffuseOffset >= 0) {
                const std::uint32_t c = in.U32();
                std::memcpy(p + call.layout.diffuseOffset, &c, 4);
            }
        }
        call.vertices = r.vertices.data();
        call.vertexCount = count;
    } else {
        static const std::uint8_t kOne[64] = {};
        call.vertices = in.Bool() ? kOne : nullptr;  // nothing drawable either way
        call.vertexCount = 0;
    }
    return {};
}

std::string DrawAndCheck(Bytes&, Round& r) {
    const raster::DrawCall& call = r.call;
    // Whole allocations are copied, guards and padding included, and the copies must be taken
    // before the draw.
    const std::vector<std::uint8_t> colorBefore = r.color.storage;
    const std::vector<std::uint8_t> depthBefore = r.depth.storage;
    raster::Draw(call, r.ct, r.dt);

    // The documented limits of a draw: viewport within the colour target
    // and, when depth is tested, within the depth target.
    const bool depthTest = call.states.zEnable && r.dt.pixels != nullptr;
    // Widened before adding: x = 0xFFFFFFFF with width 5 would wrap to 4 in 32 bits, but here ends
    // past the target and leaves an empty clip. With cw 10, x 8 and width 5, columns 8 and 9
    // remain.
    long long x1 = std::min<long long>(r.cw, static_cast<long long>(call.viewport.x) + call.viewport.width);
    long long y1 = std::min<long long>(r.ch, static_cast<long long>(call.viewport.y) + call.viewport.height);
    if (depthTest) {
        x1 = std::min<long long>(x1, r.dw);
        y1 = std::min<long long>(y1, r.dh);
    }
    const Rect clip{call.viewport.x, call.viewport.y, x1, y1};
    // Without a depth test the compare function does not apply.
    const bool nothing =
        !r.colorUsable || (depthTest && (r.depthKind == 3 || call.states.zFunc == raster::Compare::Never));
    auto inClip = [&](int x, int y) { return !nothing && clip.Contains(x, y); };
    // Adds the sizes and viewport to a failure; an empty string must stay empty, as it means
    // success.
    auto described = [&](std::string p) {
        if (p.empty()) return p;
        return p + " (target " + std::to_string(r.cw) + "x" + std::to_string(r.ch) + ", depth " +
               std::to_string(r.depthKind) + " " + std::to_string(r.dw) + "x" + std::to_string(r.dh) +
               ", viewport " + std::to_string(call.viewport.x) + "," + std::to_string(call.viewport.y) + " " +
               std::to_string(call.viewport.width) + "x" + std::to_string(call.viewport.height) +
               (call.states.zEnable ? ", z on" : ", z off") + ")";
    };
    if (std::string p = described(Unchanged("draw, colour", colorBefore, r.color, inClip)); !p.empty()) return p;
    const bool depthWrites = depthTest && call.states.zWrite;
    // Depth may change only where colour may, and only when the test and writes are both on.
    auto depthAllowed = [&](int x, int y) { return depthWrites && inClip(x, y); };
    return described(Unchanged("draw, depth", depthBefore, r.depth, depthAllowed));
}

// Clears of the same targets, by arbitrary rectangles.
std::string ClearColorAndCheck(Bytes& in, Round& r) {
    r.rects.resize(in.Below(6));
    for (raster::Rect& rect : r.rects) {
        auto edge = [&](int side) -> int {
            const std::uint8_t pick = in.U8();
            // For side 10 this gives -3 to 12, so edges fall just outside as well as inside, and a
            // rectangle may come out inverted.
            if (pick < 200) return static_cast<int>(pick % (side + 6)) - 3;
            if (pick < 220) return INT_MIN;
            if (pick < 240) return INT_MAX;
            return in.I32();
        };
        rect.left = edge(r.cw), rect.top = edge(r.ch), rect.right = edge(r.cw), rect.bottom = edge(r.ch);
    }
    const std::uint32_t argb = in.U32();
    const std::vector<std::uint8_t> beforeClear = r.color.storage;
    raster::ClearColor(r.ct, argb, r.rects.data(), static_cast<int>(r.rects.size()));
    auto clearable = [&](int x, int y) { return r.colorUsable && r.Covered(x, y); };
    if (std::string p = Unchanged("clear, colour", beforeClear, r.color, clearable); !p.empty()) return p;
    if (!r.colorUsable) return {};
    const std::uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    // The 32-bit formats must store argb unchanged, top byte included. For R5G6B5 each channel
    // drops its low bits: red 255, green 128, blue 64 give 0xF800 | 0x0400 | 0x0008 = 0xFC08.
    const std::uint32_t want = r.bpp == 2 ? ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3) : argb;
    for (int y = 0; y < r.ch; ++y) {
        for (int x = 0; x < r.cw; ++x) {
            if (!r.Covered(x, y)) continue;
            std::uint32_t got = 0;
            std::memcpy(&got, r.color.Row0() + y * r.color.pitch + static_cast<std::size_t>(x) * r.bpp, r.bpp);
            if (got != want) return "clear: pixel " + std::to_string(x) + "," + std::to_string(y) + " not the colour";
        }
    }
    return {};
}

std::string ClearDepthAndCheck(Bytes& in, Round& r) {
    // Leaves before reading z, so a round without a depth buffer uses fewer input bytes.
    if (r.depthKind == 0) return {};
    const float z = in.Float();
    const std::vector<std::uint8_t> beforeDepth = r.depth.storage;
    raster::ClearDepth(r.dt, z, r.rects.data(), static_cast<int>(r.rects.size()));
    // The clear is still called for depthKind 3, and must then change nothing.
    auto depthClearable = [&](int x, int y) { return r.depthKind != 3 && r.Covered(x, y); };
    if (std::string p = Unchanged("clear, depth", beforeDepth, r.depth, depthClearable); !p.empty()) return p;
    if (r.depthKind == 3) return {};
    // round(z * 65535) of z clamped to [0, 1], NaN as 0; one step of slack
    // for float rounding.
    const double clamped = std::isnan(z) ? 0.0 : std::clamp<double>(z, 0.0, 1.0);
    // z = 0.5 gives 32767.5, which rounds to 32768, so 32767 to 32769 pass below. NaN is replaced
    // first because clamp would let it through.
    const long want = std::lround(clamped * 65535.0);
    for (int y = 0; y < r.dh; ++y) {
        for (int x = 0; x < r.dw; ++x) {
            if (!r.Covered(x, y)) continue;
            std::uint16_t got = 0;
            std::memcpy(&got, r.depth.Row0() + y * r.depth.pitch + static_cast<std::size_t>(x) * 2, 2);
            if (std::labs(got - want) > 1) return "clear: depth " + std::to_string(got) + " for z " + std::to_string(z);
        }
    }
    return {};
}

// The stages of a round, in the order they read the input.
using Stage = std::string (*)(Bytes&, Round&);
// The order matters beyond the input bytes: each stage relies on what earlier ones left in the
// Round.
constexpr Stage kStages[] = {MakeTargets, MakeCall, DrawAndCheck, ClearColorAndCheck, ClearDepthAndCheck};

// A fresh Round each time, so no targets, vertices or rectangles carry over.
std::string DrawOnce(Bytes& in) {
    Round round;
    for (Stage stage : kStages) {
        if (std::string problem = stage(in, round); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace

std::string RunRaster(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    // At most four rounds, each continuing where the last stopped reading; empty input runs none
    // and passes.
    for (int i = 0; i < 4 && !in.Empty(); ++i) {
        if (std::string problem = DrawOnce(in); !problem.empty()) return problem;
    }
    return {};
}

}  // namespace qvfuzz
