// The JSON form of a `state` line: one line, valid JSON, the documented keys
// in order, numbers that read back as the same floats.
#include "json_reader.h"

#include <state_json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using replay_test::Json;
using replay_test::JsonReader;

replay::StateSnapshot Sample() {
    replay::StateSnapshot s;
    s.line = 12;
    s.frames = 34;
    s.clientWidth = 640;
    s.clientHeight = 360;
    s.eye = {0.5f, -1.25f, 3.0f};
    s.distance = -2.5f;
    s.angle = 0.75f;
    s.dragging = true;
    s.haveColors = true;
    s.colors = {0xFF0A0B0Cu, 0x01ABCDEFu, 0xFFFFFFFFu, 0x00000000u};
    s.clicks = 3;
    s.hit = true;
    s.triangle = 1;
    s.point = {0.25f, 0.0f, 0.875f};
    s.rayDistance = 2.0f;
    return s;
}

TEST(StateJsonTest, DocumentedLayout) {
    const std::string line = replay::FormatStateJson(Sample());
    EXPECT_EQ(line,
              "{\"line\":12,\"frames\":34,\"client\":{\"width\":640,\"height\":360},"
              "\"eye\":{\"x\":0.5,\"y\":-1.25,\"z\":3},\"distance\":-2.5,\"angle\":0.75,"
              "\"dragging\":true,\"colors\":[\"#FF0A0B0C\",\"#01ABCDEF\",\"#FFFFFFFF\",\"#00000000\"],"
              "\"click\":{\"clicks\":3,\"hit\":true,\"triangle\":1,"
              "\"point\":{\"x\":0.25,\"y\":0,\"z\":0.875},\"distance\":2}}");
}

TEST(StateJsonTest, ParsesWithTheDocumentedKeysAndTypes) {
    replay::StateSnapshot s = Sample();
    s.haveColors = false;
    s.hit = false;
    s.dragging = false;
    const std::string line = replay::FormatStateJson(s);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::optional<Json> json = JsonReader::Parse(line);
    ASSERT_TRUE(json.has_value()) << line;
    EXPECT_EQ(json->Keys(), (std::vector<std::string>{"line", "frames", "client", "eye", "distance",
                                                      "angle", "dragging", "colors", "click"}));
    EXPECT_EQ((*json)["click"].Keys(),
              (std::vector<std::string>{"clicks", "hit", "triangle", "point", "distance"}));
    EXPECT_EQ((*json)["colors"].type, Json::Type::Null);  // no square to read
    EXPECT_EQ((*json)["dragging"].type, Json::Type::Bool);
    EXPECT_FALSE((*json)["click"]["hit"].boolean);
    EXPECT_EQ((*json)["eye"].Keys(), (std::vector<std::string>{"x", "y", "z"}));
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every float is written so it reads back bit for bit.
TEST(StateJsonTest, NumbersReadBackAsTheSameFloats) {
    const float values[] = {0.1f, -0.0f, 1e-30f, 3.4028235e38f, 1.17549435e-38f, 1.4e-45f,
                            2.6004355f, -123456.789f, 16777217.0f};
    for (const float v : values) {
        replay::StateSnapshot s;
        s.eye = {v, -v, v * 0.5f};
        s.distance = v;
        const std::optional<Json> json = JsonReader::Parse(replay::FormatStateJson(s));
        ASSERT_TRUE(json.has_value()) << v;
        const auto back = [](const Json& j) { return std::strtof(j.text.c_str(), nullptr); };
        EXPECT_TRUE(SameBits(back((*json)["distance"]), v)) << (*json)["distance"].text;
        EXPECT_TRUE(SameBits(back((*json)["eye"]["x"]), v)) << (*json)["eye"]["x"].text;
        EXPECT_TRUE(SameBits(back((*json)["eye"]["y"]), -v)) << (*json)["eye"]["y"].text;
        EXPECT_TRUE(SameBits(back((*json)["eye"]["z"]), v * 0.5f)) << (*json)["eye"]["z"].text;
    }
}

TEST(StateJsonTest, NonFiniteValuesAreNullAndTheLineStaysValid) {
    replay::StateSnapshot s = Sample();
    s.eye = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()};
    s.distance = std::numeric_limits<float>::quiet_NaN();
    s.rayDistance = std::numeric_limits<float>::infinity();
    const std::string line = replay::FormatStateJson(s);
    const std::optional<Json> json = JsonReader::Parse(line);
    ASSERT_TRUE(json.has_value()) << line;
    EXPECT_EQ((*json)["eye"]["x"].type, Json::Type::Null);
    EXPECT_EQ((*json)["eye"]["y"].type, Json::Type::Null);
    EXPECT_EQ((*json)["eye"]["z"].type, Json::Type::Null);
    EXPECT_EQ((*json)["distance"].type, Json::Type::Null);
    EXPECT_EQ((*json)["click"]["distance"].type, Json::Type::Null);
    EXPECT_EQ((*json)["angle"].type, Json::Type::Number);
}

}  // namespace
