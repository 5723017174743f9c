// The tool's log lines read back with nlohmann's JSON: `ordered_json` keeps
// the keys in the order they were written, so the documented layout can be
// checked too. Use at() for members: a missing one throws, failing the test.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace replay_test {

using Json = nlohmann::ordered_json;

// The value, or nothing when `text` is not exactly one JSON value.
inline std::optional<Json> ParseJson(std::string_view text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// An object's keys in the order they were written.
inline std::vector<std::string> Keys(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

}  // namespace replay_test
