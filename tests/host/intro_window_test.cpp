// The shipped program on a fresh install, no retail file and no disc: our
// own BIOS boots into its shell and the window shows the intro (under Xvfb,
// which CTest starts). A present shot after a fixed number of frames is
// compared with our own golden picture; the audio device (SDL's disk driver)
// plays the intro's music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

#include "install_tree.h"
#include "tests/support/display.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

struct IntroInstall : InstallTree {
    IntroInstall() : InstallTree(HOST_INTRO_PROGRAM) {
        our_bios();
        file("settings.toml", "[video]\nwindow_width = 640\nrenderer = \"software\"\n");
    }
};

// The shot is taken at this frame: the cube is spinning by then.
constexpr const char* kShotFrame = "150";
// A pixel counts as different when a channel is off by more than this...
constexpr int kChannelTolerance = 8;
// ... and the shot matches when at most this share of its pixels differ.
constexpr double kPixelShare = 0.005;

}  // namespace

TEST(IntroWindow, TheShellIntroShowsInTheWindowAndPlaysItsMusic) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    IntroInstall t;
    const fs::path shot = t.work / "intro.png", audio = t.work / "audio.raw";
    const RunResult r = t.run({}, {"WINDOW_TEST_SHOT=" + shot.string(), std::string("WINDOW_TEST_SHOT_FRAME=") + kShotFrame,
                                   "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string()},
                              true);
    ASSERT_EQ(r.code, 0) << r.output;
    int w = 0, h = 0, n = 0;
    unsigned char* png = stbi_load(shot.string().c_str(), &w, &h, &n, 3);
    ASSERT_NE(png, nullptr) << "no PNG written\n" << r.output;
    const std::string golden = std::string(HOST_GOLDEN_DIR) + "/intro_window.png";
    if (const char* u = std::getenv("PSX_UPDATE_GOLDEN"); u && u[0] == '1') {
        ASSERT_NE(stbi_write_png(golden.c_str(), w, h, 3, png, w * 3), 0);
    }
    int gw = 0, gh = 0;
    unsigned char* g = stbi_load(golden.c_str(), &gw, &gh, &n, 3);
    ASSERT_NE(g, nullptr) << golden;
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    size_t differ = 0, colours = 0;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(png[3 * i + c]) - int(g[3 * i + c])));
        if (worst > kChannelTolerance) ++differ;
        if (i && std::memcmp(png + 3 * i, png + 3 * (i - 1), 3)) ++colours;
    }
    stbi_image_free(png);
    stbi_image_free(g);
    EXPECT_LE(double(differ), kPixelShare * double(w) * double(h)) << differ << " pixels differ from " << golden;
    EXPECT_GT(colours, 100u) << "the intro should not be a flat screen";

    // The music is heard: the disk driver's output is not silent.
    const std::string raw = read_text(audio);
    ASSERT_GT(raw.size(), 44100u * 4) << "less than a second of audio";
    double energy = 0;
    size_t count = 0;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        int16_t s;
        std::memcpy(&s, raw.data() + i, 2);
        energy += double(s) * s;
        ++count;
    }
    EXPECT_GT(std::sqrt(energy / double(count)), 300.0) << "the output is silent";
}

// The disc's region picks the bundled image: a PAL disc (an SLES boot file)
// boots the PAL image, an NTSC disc and no disc the NTSC one.
TEST(IntroWindow, TheDiscsRegionPicksTheBundledImage) {
    ASSERT_TRUE(have_display()) << "runs under xvfb-run (CTest starts it so)";
    struct Case {
        const char* boot;
        const char* want;
    };
    for (const Case& c : {Case{"SLES_123.45", "kestrune: bundled BIOS ZAZERAZI-PAL (bios/zazerazi_pal.bin)"},
                          Case{"SLUS_123.45", "kestrune: bundled BIOS ZAZERAZI (bios/zazerazi.bin)"}}) {
        IntroInstall t;
        write_bytes(t.dir / "disc/game.iso", game_iso(c.boot));
        const RunResult r =
            t.run({"--disc", (t.dir / "disc/game.iso").string()}, {"WINDOW_TEST_QUIT_FRAME=5", "SDL_AUDIODRIVER=dummy"}, true);
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find(c.want), std::string::npos) << c.boot << "\n" << r.output;
    }
}
