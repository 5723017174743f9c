// A small strict JSON reader for checking the tool's log lines: objects keep
// their key order so the documented layout can be checked too.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace replay_test {

// Parse walks the text once by recursive descent and builds a tree of Json values. Value picks the
// kind from the next character and calls itself for members and items; the helpers share pos_ and
// move it past what they accept. A false from any of them ends the whole parse, so nothing is
// rewound. Lookups on the finished tree never fail hard: an absent key or index reads as Null.
struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;     // a string, or a number's own spelling
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // A linear search in which the first of two equal keys wins. Anything but an object has no
    // members and gives nullptr. The pointer leads into this value and lives no longer than it
    // does.
    const Json* Find(std::string_view key) const {
        for (const auto& [k, v] : members) {
            if (k == key) return &v;
        }
        return nullptr;
    }
    // The member, or a null value when missing (tests then fail on its type).
    const Json& operator[](std::string_view key) const {
        // Static, so the reference outlives the call, and a chain of lookups through a missing key
        // ends in Null.
        static const Json kMissing;
        const Json* found = Find(key);
        return found != nullptr ? *found : kMissing;
    }
    const Json& operator[](std::size_t i) const {
        static const Json kMissing;
        return i < items.size() ? items[i] : kMissing;
    }
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const auto& member : members) keys.push_back(member.first);
        return keys;
    }
};

// Reads through a view, so the text must outlive the call to Parse; the resulting Json holds
// copies and does not depend on it.
class JsonReader {
public:
    // The value, or nothing when `text` is not exactly one JSON value.
    static std::optional<Json> Parse(std::string_view text) {
        JsonReader reader(text);
        Json value;
        if (!reader.Value(&value, 0)) return std::nullopt;
        reader.Space();
        // Only white space may follow the value: "1 2" stops at position 2 of 3 and is refused.
        if (reader.pos_ != text.size()) return std::nullopt;
        return value;
    }

private:
    explicit JsonReader(std::string_view text) : s_(text) {}

    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
    }
    // Skips white space first, and keeps it skipped even when the character is not there.
    bool Eat(char c) {
        Space();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Near the end substr gives a shorter piece, which cannot match. What follows the word is left
    // to the caller: "truex" fails there on the x.
    bool Word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }
    bool String(std::string* out) {
        if (!Eat('"')) return false;
        while (pos_ < s_.size() && s_[pos_] != '"') {
            const char c = s_[pos_++];
            // Raw control characters are refused. Without the cast, UTF-8 bytes from 0x80 up would
            // be negative where char is signed, and be refused too.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (pos_ >= s_.size()) return false;
                const char e = s_[pos_++];
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return false;
                out->push_back(e);
            } else {
                out->push_back(c);
            }
        }
        // The loop also stops at the end of the text; an unclosed string fails here.
        return Eat('"');
    }
    bool Number(Json* out) {
        const std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
        // A leading zero stands alone: "01" reads as 0, and the 1 left over makes the caller fail.
        if (s_[pos_] == '0') {
            ++pos_;
        } else {
            while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
        }
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            // A point needs a digit after it, so "1." is refused, as is "2e+" below.
            if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
            while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (pos_ >= s_.size() || !IsDigit(s_[pos_])) return false;
            while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
        }
        out->type = Json::Type::Number;
        // The spelling is kept because the double cannot tell 1.50 from 1.5; the copy also gives
        // strtod the terminator a view lacks.
        out->text = std::string(s_.substr(start, pos_ - start));
        out->number = std::strtod(out->text.c_str(), nullptr);
        return true;
    }
    bool Value(Json* out, int depth) {
        // Bounds the recursion. The outermost value has depth 0, so 33 nested arrays pass and a
        // value inside the 33rd is refused.
        if (depth > 32) return false;
        Space();
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            out->type = Json::Type::Object;
            // Empty objects must be caught here, since the loop demands a key at its start and
            // after each comma; that is also why a trailing comma fails.
            if (Eat('}')) return true;
            do {
                std::string key;
                Json value;
                if (!String(&key) || !Eat(':') || !Value(&value, depth + 1)) return false;
                // Appended in the order read, and repeated keys are all kept.
                out->members.emplace_back(std::move(key), std::move(value));
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++pos_;
            out->type = Json::Type::Array;
            if (Eat(']')) return true;
            do {
                Json value;
                if (!Value(&value, depth + 1)) return false;
                out->items.push_back(std::move(value));
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') {
            out->type = Json::Type::String;
            return String(&out->text);
        }
        if (Word("true")) {
            out->type = Json::Type::Bool;
            out->boolean = true;
            return true;
        }
        if (Word("false")) {
            out->type = Json::Type::Bool;
            // boolean is already false: out is always a freshly made Json.
            return true;
        }
        if (Word("null")) return true;
        // Whatever is left must be a number; Number refuses it at once unless it starts with a
        // minus or a digit.
        return Number(out);
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace replay_test
