// A fresh folder per test, removed afterwards, and what is in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace replay_test {

// Makes a uniquely named folder under the test framework's temporary directory and deletes it with
// all its contents when the object goes out of scope. Tests build paths in it with the / operator
// and list what a run left behind with Entries.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "quorvalene-replay-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp replaces the X characters in place, so it needs a writable buffer ending in a
        // zero byte.
        if (mkdtemp(name.data()) != nullptr) path_ = name.data();
        EXPECT_FALSE(path_.empty()) << "cannot make a temporary folder";
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same folder when it is destroyed.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Every file and folder below, relative, sorted; temporary files included.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            names.push_back(std::filesystem::relative(it->path(), path_).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

}  // namespace replay_test
