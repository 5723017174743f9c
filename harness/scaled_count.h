// The long forms of the tests (`make soak`) ask for larger counts through
// the environment; the quick count stands when the variable is unset, empty
// or not a whole positive number.
#pragma once

#include <cstdlib>

namespace testsupport {

inline long long Scaled(const char* variable, long long quick) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return quick;
    char* end = nullptr;
    const long long n = std::strtoll(value, &end, 10);
    return end != nullptr && *end == '\0' && n > 0 ? n : quick;
}

}  // namespace testsupport
