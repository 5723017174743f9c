/*
 * Judges a script's output name purely as text, without looking at the disk, and returns the first
 * objection found or an empty string when there is none.
 */
#include "output_path.h"

namespace replay {
namespace {

constexpr std::size_t kMaxNameBytes = 1024;

// Compares whole components, so "a/../b.png" is caught while "a..b.png" passes. An empty
// component, as in "a//b.png", is just skipped over.
bool HasDotDotComponent(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string CheckOutputName(std::string_view name, std::string_view extension) {
    if (name.empty()) return "missing file name";
    if (name.size() > kMaxNameBytes) return "file name longer than 1024 bytes";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return "file name contains a control character";
        if (c == '\\') return "file name contains a backslash; separate folders with /";
    }
    if (name.front() == '/') return "absolute file names are not allowed; name a file inside the output folder";
    if (HasDotDotComponent(name)) return "'..' is not allowed in file names; name a file inside the output folder";
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // The `<=` demands at least one character before the extension: "shots/.png" is refused,
    // "shots/a.png" passes. The comparison is case-sensitive, so "a.PNG" fails for ".png".
    if (base.size() <= extension.size() || base.substr(base.size() - extension.size()) != extension) {
        return "file name must end in " + std::string(extension) + " after a name";
    }
    return {};
}

}  // namespace replay
