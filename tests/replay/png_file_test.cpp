// PNG files: what is written reads back pixel for pixel as 8-bit RGB, and a
// write that fails says why and leaves nothing behind.
#include "temp_dir.h"

#include <png_file.h>

#include <png.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using replay::Image;
using replay_test::TempDir;

// Every byte value in every channel somewhere, and neighbours that differ.
Image Pattern(int width, int height) {
    Image image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Example: pixel (1, 1) gets r = 8, g = 16 and b = 0, stored as 0xFF081000. Alpha is
            // set to FF so that the picture compares equal to the one read back, which comes out
            // opaque.
            const std::uint32_t r = static_cast<std::uint32_t>(x * 7 + y) & 0xFF;
            const std::uint32_t g = static_cast<std::uint32_t>(y * 13 + x * 3) & 0xFF;
            const std::uint32_t b = static_cast<std::uint32_t>(x ^ y) & 0xFF;
            image.argb.push_back(0xFF000000u | (r << 16) | (g << 8) | b);
        }
    }
    return image;
}

TEST(PngFileTest, WrittenPixelsReadBackExactlyAsRgb) {
    TempDir dir;
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{256, 17}, std::pair{320, 240}}) {
        const Image image = Pattern(w, h);
        const std::string path = dir / "p.png";
        ASSERT_EQ(replay::WritePng(path, image), "");
        Image back;
        ASSERT_EQ(replay::ReadPng(path, &back), "");
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_EQ(back.argb, image.argb);

        // A second look with libpng itself, independent of ReadPng. version must be set before the
        // call, or libpng refuses the structure. Only the header is read, so png_image_free is
        // needed to release what the call opened.
        png_image info{};
        info.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(&info, path.c_str()), 0);
        EXPECT_EQ(info.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));  // no alpha, 8 bits
        png_image_free(&info);
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"p.png"});  // no temporary left over
}

TEST(PngFileTest, AlphaOfTheFrameDoesNotReachTheFile) {
    TempDir dir;
    Image opaque = Pattern(8, 8);
    Image clear = opaque;
    // Same colours, alpha 0 instead of FF. If alpha were stored or multiplied in, the two files
    // would read back differently.
    for (std::uint32_t& p : clear.argb) p &= 0x00FFFFFFu;
    ASSERT_EQ(replay::WritePng(dir / "a.png", opaque), "");
    ASSERT_EQ(replay::WritePng(dir / "b.png", clear), "");
    Image a, b;
    ASSERT_EQ(replay::ReadPng(dir / "a.png", &a), "");
    ASSERT_EQ(replay::ReadPng(dir / "b.png", &b), "");
    EXPECT_EQ(a.argb, b.argb);
}

TEST(PngFileTest, RewritingReplacesTheWholeFile) {
    TempDir dir;
    // Large first, then small: comparing the pixel vectors also compares their lengths, 4 against
    // 60000.
    ASSERT_EQ(replay::WritePng(dir / "p.png", Pattern(300, 200)), "");
    const Image small = Pattern(2, 2);
    ASSERT_EQ(replay::WritePng(dir / "p.png", small), "");
    Image back;
    ASSERT_EQ(replay::ReadPng(dir / "p.png", &back), "");
    EXPECT_EQ(back.argb, small.argb);
}

// One write that must fail. The message has to contain both reason and target; image can
// contradict itself, as in the 5 x 5 one with 3 pixels.
struct FailedWrite {
    const char* name;
    const char* target;  // inside the test folder
    bool targetIsFolder;
    Image image;
    const char* reason;
};

TEST(PngFileTest, FailedWritesSayWhyAndLeaveNothing) {
    const FailedWrite cases[] = {
        {"missing folder", "no/such/folder/p.png", false, Pattern(4, 4), "cannot create"},
        {"name taken by a folder", "taken.png", true, Pattern(4, 4), "cannot write"},
        {"empty picture", "empty.png", false, Image{}, "no picture"},
        {"size and pixels disagree", "odd.png", false, Image{5, 5, std::vector<std::uint32_t>(3)}, "no picture"},
    };
    for (const FailedWrite& c : cases) {
        TempDir dir;
        if (c.targetIsFolder) std::filesystem::create_directory(dir / c.target);
        // Taken after the folder of the second case is made, so that folder is allowed to stay
        // while a temporary file or a partial picture is not.
        const std::vector<std::string> before = dir.Entries();
        const std::string error = replay::WritePng(dir / c.target, c.image);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.target), std::string::npos) << c.name << ": the message names the file";
        EXPECT_EQ(dir.Entries(), before) << c.name;
    }
}

// A device that refuses every byte: libpng's own error path (the long jump
// out of the encoder) must turn into a message, not a crash or a leak.
TEST(PngFileTest, StreamErrorsInsideLibpngAreReported) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    // Without buffering, a write fails while libpng is still encoding. A buffered stream could
    // hold data back and report the error only at fclose, past the code under test. setvbuf has to
    // come before the stream is used.
    std::setvbuf(full, nullptr, _IONBF, 0);
    const std::string error = replay::EncodePng(full, Pattern(64, 64));
    std::fclose(full);
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(error.rfind("libpng: ", 0), 0u) << error;
}

TEST(PngFileTest, UnreadableFilesAreErrors) {
    TempDir dir;
    std::ofstream(dir / "junk.png") << "not a png";
    const std::string missing = dir / "missing.png";
    const std::string junk = dir / "junk.png";
    for (const std::string& path : {missing, junk}) {
        // Starts with four pixels, so the last check shows that a failed read empties the image
        // instead of leaving the old one.
        Image image = Pattern(2, 2);
        const std::string error = replay::ReadPng(path, &image);
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_TRUE(image.empty());
    }
}

}  // namespace
