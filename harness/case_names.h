// Parameterised test cases print as their name: a case struct with a `name`
// field shows it in the test log rather than its raw bytes. A test file
// brings this in with `using testsupport::PrintTo;` beside its cases, where
// the printer's lookup finds it.
#pragma once

#include <concepts>
#include <ostream>
#include <string_view>

namespace testsupport {

template <class Case>
concept NamedCase = requires(const Case& c) {
    { c.name } -> std::convertible_to<std::string_view>;
};

template <NamedCase Case>
void PrintTo(const Case& c, std::ostream* out) {
    *out << std::string_view(c.name);
}

}  // namespace testsupport
