// Animated GIFs: a viewer shows exactly the frames that were added (each
// with its time on screen), in a file that appears only when finished.
#include "gif_reader.h"
#include "temp_dir.h"

#include <gif_recorder.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using replay::Image;
using replay_test::GifMovie;
using replay_test::TempDir;

constexpr std::uint32_t kBlue = 0xFF0000FFu;

// The scene's kind of frame: a background and a rectangle of one colour.
Image Scene(int width, int height, int left, int top, int size, std::uint32_t color) {
    Image image{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, kBlue)};
    for (int y = top; y < top + size && y < height; ++y) {
        for (int x = left; x < left + size && x < width; ++x) image.argb[static_cast<std::size_t>(y) * width + x] = color;
    }
    return image;
}

TEST(GifRecorderTest, ViewerSeesEachFrameForItsTime) {
    TempDir dir;
    const Image a = Scene(40, 30, 5, 5, 10, 0xFFFFFFFFu);
    const Image b = Scene(40, 30, 12, 8, 10, 0xFFBE2329u);
    const Image c = Scene(40, 30, 12, 8, 10, 0xFF112233u);
    replay::GifRecorder gif;
    std::string error;
    ASSERT_TRUE(gif.Start(dir / "m.gif", 5, &error)) << error;
    // a, a, b, c, c, c, a: repeats lengthen the frame before them.
    for (const Image* frame : {&a, &a, &b, &c, &c, &c, &a}) ASSERT_TRUE(gif.Add(*frame, &error)) << error;
    EXPECT_EQ(dir.Entries().size(), 1u);  // only the temporary file so far
    ASSERT_TRUE(gif.Finish(&error)) << error;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"m.gif"});

    GifMovie movie;
    ASSERT_EQ(replay_test::ReadGif(dir / "m.gif", &movie), "");
    EXPECT_TRUE(movie.loops);
    EXPECT_EQ(movie.width, 40);
    EXPECT_EQ(movie.height, 30);
    ASSERT_EQ(movie.frames.size(), 4u);
    EXPECT_EQ(movie.delays, (std::vector<int>{10, 5, 15, 5}));
    EXPECT_EQ(movie.frames[0].argb, a.argb);
    EXPECT_EQ(movie.frames[1].argb, b.argb);
    EXPECT_EQ(movie.frames[2].argb, c.argb);
    EXPECT_EQ(movie.frames[3].argb, a.argb);
    EXPECT_EQ(gif.framesWritten(), 4);
}

// More colours than a palette holds: the frame still shows, each pixel at
// most half a step of the 6-level colour cube away from the original.
TEST(GifRecorderTest, FramesWithManyColoursComeOutClose) {
    TempDir dir;
    Image gradient{64, 64, {}};
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            gradient.argb.push_back(0xFF000000u | (static_cast<std::uint32_t>(x * 4) << 16) |
                                    (static_cast<std::uint32_t>(y * 4) << 8) | static_cast<std::uint32_t>((x + y) * 2));
        }
    }
    replay::GifRecorder gif;
    std::string error;
    ASSERT_TRUE(gif.Start(dir / "g.gif", 4, &error)) << error;
    ASSERT_TRUE(gif.Add(gradient, &error)) << error;
    ASSERT_TRUE(gif.Finish(&error)) << error;
    GifMovie movie;
    ASSERT_EQ(replay_test::ReadGif(dir / "g.gif", &movie), "");
    ASSERT_EQ(movie.frames.size(), 1u);
    for (std::size_t i = 0; i < gradient.argb.size(); ++i) {
        for (const int shift : {0, 8, 16}) {
            const int want = static_cast<int>((gradient.argb[i] >> shift) & 0xFF);
            const int got = static_cast<int>((movie.frames[0].argb[i] >> shift) & 0xFF);
            ASSERT_LE(std::abs(want - got), 26) << "pixel " << i;
        }
    }
}

TEST(GifRecorderTest, FailuresLeaveNoFile) {
    TempDir dir;
    std::string error;
    {
        replay::GifRecorder gif;
        ASSERT_TRUE(gif.Start(dir / "empty.gif", 4, &error));
        EXPECT_FALSE(gif.Finish(&error));
        EXPECT_NE(error.find("no frame"), std::string::npos) << error;
    }
    {
        replay::GifRecorder gif;
        ASSERT_TRUE(gif.Start(dir / "resized.gif", 4, &error));
        ASSERT_TRUE(gif.Add(Scene(20, 20, 0, 0, 5, 0xFFFFFFFFu), &error));
        ASSERT_TRUE(gif.Add(Scene(20, 20, 3, 0, 5, 0xFFFFFFFFu), &error));
        EXPECT_FALSE(gif.Add(Scene(30, 20, 0, 0, 5, 0xFFFFFFFFu), &error));
        EXPECT_NE(error.find("20 x 20 to 30 x 20"), std::string::npos) << error;
        gif.Abandon();
    }
    {
        replay::GifRecorder gif;  // dropped half-way: the destructor cleans up
        ASSERT_TRUE(gif.Start(dir / "dropped.gif", 4, &error));
        ASSERT_TRUE(gif.Add(Scene(20, 20, 0, 0, 5, 0xFFFFFFFFu), &error));
        ASSERT_TRUE(gif.Add(Scene(20, 20, 5, 0, 5, 0xFFFFFFFFu), &error));
    }
    {
        replay::GifRecorder gif;
        EXPECT_FALSE(gif.Start(dir / "no/folder/x.gif", 4, &error));
        EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
        EXPECT_FALSE(gif.Add(Scene(20, 20, 0, 0, 5, 0xFFFFFFFFu), &error));
    }
    EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
