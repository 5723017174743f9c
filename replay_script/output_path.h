// Names a script may write to. A script is outside input, so its file names
// must stay inside the output folder: relative, no "..", nothing odd.
#pragma once

#include <string>
#include <string_view>

namespace replay {

// Empty when `name` is an acceptable relative file name ending in
// `extension` (e.g. ".png"); otherwise why it is not.
std::string CheckOutputName(std::string_view name, std::string_view extension);

}  // namespace replay
