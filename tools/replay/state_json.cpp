/*
 * Builds the JSON by hand, appending to one string from left to right, so key order is the order
 * of the statements. Each float goes through one number helper, which keeps non-finite values from
 * breaking the syntax. Nothing needs escaping, because the snapshot holds only numbers and flags.
 */
#include "state_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace replay {
namespace {

void AppendNumber(std::string* out, float value) {
    if (!std::isfinite(value)) {
        *out += "null";  // JSON has no NaN or infinity
        return;
    }
    char text[32];
    // to_chars ignores the locale, so the decimal mark stays a dot, and it writes no terminator,
    // so the append must stop at result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    out->append(text, result.ptr);
}

void AppendVec(std::string* out, const Vec3f& v) {
    *out += "{\"x\":";
    AppendNumber(out, v.x);
    *out += ",\"y\":";
    AppendNumber(out, v.y);
    *out += ",\"z\":";
    AppendNumber(out, v.z);
    *out += '}';
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string FormatStateJson(const StateSnapshot& s) {
    std::string out = "{\"line\":" + std::to_string(s.line) + ",\"frames\":" + std::to_string(s.frames);
    out += ",\"client\":{\"width\":" + std::to_string(s.clientWidth) +
           ",\"height\":" + std::to_string(s.clientHeight) + "},\"eye\":";
    AppendVec(&out, s.eye);
    out += ",\"distance\":";
    AppendNumber(&out, s.distance);
    out += ",\"angle\":";
    AppendNumber(&out, s.angle);
    out += ",\"dragging\":";
    out += Bool(s.dragging);
    out += ",\"colors\":";
    if (s.haveColors) {
        out += '[';
        for (std::size_t i = 0; i < s.colors.size(); ++i) {
            // Quotes, '#', eight digits and the terminator take 12 bytes; 0x00FF0000 keeps its
            // leading zeros as "#00FF0000".
            char text[16];
            std::snprintf(text, sizeof text, "\"#%08X\"", static_cast<unsigned>(s.colors[i]));
            if (i != 0) out += ',';
            out += text;
        }
        out += ']';
    } else {
        out += "null";
    }
    // The click fields are written even when hit is false, so readers must check hit first.
    out += ",\"click\":{\"clicks\":" + std::to_string(s.clicks) + ",\"hit\":" + Bool(s.hit) +
           ",\"triangle\":" + std::to_string(s.triangle) + ",\"point\":";
    AppendVec(&out, s.point);
    out += ",\"distance\":";
    AppendNumber(&out, s.rayDistance);
    out += "}}";
    return out;
}

}  // namespace replay
