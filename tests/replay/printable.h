// Test parameters printed on one line of plain ASCII: CTest names its cases
// after them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace replay_test {

inline std::string Printable(std::string_view text, std::size_t limit = 40) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != ';' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

}  // namespace replay_test
