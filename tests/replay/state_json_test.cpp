// The JSON form of a `state` line: one line, valid JSON, the documented keys
// in order, numbers that read back as the same floats.
#include <json.h>

#include <state_json.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using replay_test::Json;
using replay_test::Keys;
using replay_test::ParseJson;

// Builds a StateSnapshot by hand, passes it to FormatStateJson and checks the returned line either
// as exact text or after ParseJson has read it back. Most tests start from this fully filled
// snapshot and overwrite the fields they care about, so they share no state and can run in any
// order. The float test starts from a default snapshot instead and also reads the number text
// itself, because parsing loses the sign of zero.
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
    // The second colour starts with a zero digit and the last is all zeros, so output that drops
    // leading zeros fails the layout test.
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
    // The full text pins what parsing would hide: no spaces, the key order, and whole floats
    // without a fraction (3.0f is written as 3). Sample's floats are exact in binary, so their
    // decimal texts are short. A new key or a changed number format has to be matched here.
    EXPECT_EQ(line,
              "{\"line\":12,\"frames\":34,\"client\":{\"width\":640,\"height\":360},"
              "\"eye\":{\"x\":0.5,\"y\":-1.25,\"z\":3},\"distance\":-2.5,\"angle\":0.75,"
              "\"dragging\":true,\"colors\":[\"#FF0A0B0C\",\"#01ABCDEF\",\"#FFFFFFFF\",\"#00000000\"],"
              "\"click\":{\"clicks\":3,\"hit\":true,\"triangle\":1,"
              "\"point\":{\"x\":0.25,\"y\":0,\"z\":0.875},\"distance\":2}}");
}

TEST(StateJsonTest, ParsesWithTheDocumentedKeysAndTypes) {
    replay::StateSnapshot s = Sample();
    // The colours from Sample stay in place, so the null expected below must come from this flag
    // and not from empty values.
    s.haveColors = false;
    s.hit = false;
    s.dragging = false;
    const std::string line = replay::FormatStateJson(s);
    // A line end is refused even at the end of the text.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const std::optional<Json> json = ParseJson(line);
    ASSERT_TRUE(json.has_value()) << line;
    // The expected list is not alphabetical, so Keys has to return members in the order of the
    // line.
    EXPECT_EQ(Keys(*json), (std::vector<std::string>{"line", "frames", "client", "eye", "distance",
                                                      "angle", "dragging", "colors", "click"}));
    // With hit false the triangle, point and distance keys are still written, so a reader finds
    // the same layout for a miss.
    EXPECT_EQ(Keys(json->at("click")),
              (std::vector<std::string>{"clicks", "hit", "triangle", "point", "distance"}));
    EXPECT_TRUE(json->at("colors").is_null());  // no square to read
    EXPECT_TRUE(json->at("dragging").is_boolean());
    EXPECT_FALSE(json->at("click").at("hit").get<bool>());
    EXPECT_EQ(Keys(json->at("eye")), (std::vector<std::string>{"x", "y", "z"}));
}

// Compares the bytes because == calls -0 and 0 equal.
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The text of the number after the first `"key":` of the line. The parsed
// value cannot tell -0 from 0 (the library reads "-0" as the integer 0);
// the text can.
std::string NumberText(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    // Skips the key, its two quotes and the colon. In {"x":0.5,"y":1} the match is at 1, so the
    // number starts at 1 + 1 + 3 = 5 and ends before the comma at 8.
    const std::size_t from = at + key.size() + 3;
    return line.substr(from, line.find_first_of(",}", from) - from);
}

// Every float is written so it reads back bit for bit.
TEST(StateJsonTest, NumbersReadBackAsTheSameFloats) {
    // Covers the edges of the float range: the largest finite value, the smallest normal one and
    // the smallest subnormal one. 16777217 is 2^24 + 1, which a float cannot hold, so v is really
    // 16777216.
    const float values[] = {0.1f, -0.0f, 1e-30f, 3.4028235e38f, 1.17549435e-38f, 1.4e-45f,
                            2.6004355f, -123456.789f, 16777217.0f};
    for (const float v : values) {
        replay::StateSnapshot s;
        // Negating gives each value the other sign, so both zeros are written. Half of 1.4e-45f is
        // too small for a float and rounds to 0.
        s.eye = {v, -v, v * 0.5f};
        s.distance = v;
        const std::string line = replay::FormatStateJson(s);
        const std::optional<Json> json = ParseJson(line);
        ASSERT_TRUE(json.has_value()) << v;
        // The eye comes before the click's point, the top-level distance
        // before the click's, so the first match of each key is the one meant.
        const struct {
            const char* key;
            // Refers into json, which has to outlive this table.
            const Json& parsed;
            float written;
        } numbers[] = {{"distance", json->at("distance"), v},
                       {"x", json->at("eye").at("x"), v},
                       {"y", json->at("eye").at("y"), -v},
                       {"z", json->at("eye").at("z"), v * 0.5f}};
        for (const auto& n : numbers) {
            const std::string text = NumberText(line, n.key);
            // Reads the text straight to a float, so the sign of zero counts. The next check goes
            // through a double, as a JSON reader would, and compares by value only.
            EXPECT_TRUE(SameBits(std::strtof(text.c_str(), nullptr), n.written)) << n.key << ": " << text;
            EXPECT_EQ(static_cast<float>(n.parsed.get<double>()), n.written) << n.key << ": " << text;
        }
    }
}

TEST(StateJsonTest, NonFiniteValuesAreNullAndTheLineStaysValid) {
    replay::StateSnapshot s = Sample();
    // JSON has no spelling for NaN or infinity, so null is what keeps the line parseable.
    s.eye = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
             -std::numeric_limits<float>::infinity()};
    s.distance = std::numeric_limits<float>::quiet_NaN();
    s.rayDistance = std::numeric_limits<float>::infinity();
    const std::string line = replay::FormatStateJson(s);
    const std::optional<Json> json = ParseJson(line);
    ASSERT_TRUE(json.has_value()) << line;
    EXPECT_TRUE(json->at("eye").at("x").is_null());
    EXPECT_TRUE(json->at("eye").at("y").is_null());
    EXPECT_TRUE(json->at("eye").at("z").is_null());
    EXPECT_TRUE(json->at("distance").is_null());
    EXPECT_TRUE(json->at("click").at("distance").is_null());
    // A finite number beside the null ones is still written as a number.
    EXPECT_TRUE(json->at("angle").is_number());
}

}  // namespace
