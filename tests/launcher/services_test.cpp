// The launcher's small services: mod listing rules, and emoji scanning with
// the flag sheet.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "launcher/emoji.h"
#include "launcher/mod_listing.h"
#include "launcher_test_util.h"
#include "tests/support/launcher_state.h"

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {
struct FakeMods {
    std::vector<RecompLauncherCModFeature> features;
    int calls = 0;
};
int count(void* ctx) {
    ++static_cast<FakeMods*>(ctx)->calls;
    return int(static_cast<FakeMods*>(ctx)->features.size());
}
int get(void* ctx, int i, RecompLauncherCModFeature* out) {
    *out = static_cast<FakeMods*>(ctx)->features[size_t(i)];
    return 1;
}
RecompLauncherCModFeature feature(const char* package, int hidden, int enabled) {
    RecompLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}
}  // namespace

TEST(ModListing, HiddenFeaturesAndPackages) {
    FakeMods mods;
    mods.features = {feature("p", 0, 1), feature("p", 1, 0), feature("q", 1, 1), feature("h", 1, 0), feature("h", 1, 1)};
    RecompLauncherCModProvider provider{};
    provider.ctx = &mods;
    provider.feature_count = count;
    provider.feature_get = get;
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), 3) << "hidden and enabled counts only without hiding";
    EXPECT_EQ(launcher_mod_package_listed(&provider, "h"), 1);
    EXPECT_EQ(mods.calls, 1) << "with hiding off no callback runs";
    provider.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), 1);
    EXPECT_EQ(launcher_mod_package_listed(&provider, "p"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&provider, "h"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&provider, "none"), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&provider, &mods.features[2]), 1);
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &mods.features[2]), 1);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

TEST(Emoji, ScanFindsSequences) {
    struct Case {
        std::string text;
        int found, start, length;
    } cases[] = {
        {"a\xF0\x9F\x98\x80" "b", 1, 1, 4},
        {"\xE2\x9D\xA4", 0, 0, 0},
        {"\xE2\x9D\xA4\xEF\xB8\x8F", 1, 0, 6},
        {"#\xE2\x83\xA3", 1, 0, 4},
        {"#\xEF\xB8\x8F\xE2\x83\xA3", 1, 0, 7},
        {"#", 0, 0, 0},
        {"\xF0\x9F\x87\xA9x", 1, 0, 4},
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1, 0, 8},
        // Three people joined by two joiners, and a trailing joiner left out.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D", 1, 0, 18},
        // A tag run without its end is not part of the flag.
        {"\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 1, 0, 4},
    };
    for (const Case& c : cases) {
        int start = -1, length = -1;
        EXPECT_EQ(recomp_emoji_scan(c.text.data(), int(c.text.size()), 0, &start, &length), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.text;
            EXPECT_EQ(length, c.length) << c.text;
        }
    }
}

TEST(Emoji, FlagSheetCellsRenderAtTheAskedHeight) {
    psx_test::TempDir dir("launcher_flags");
    const int cw = 20, ch = 15;
    std::vector<uint8_t> sheet(size_t(cw * 26) * size_t(ch * 26) * 4, 0);
    // The flag for "DE": cell row 3, column 4, opaque red.
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            uint8_t* p = &sheet[(size_t(3 * ch + y) * size_t(cw * 26) + size_t(4 * cw + x)) * 4];
            p[0] = 200;
            p[3] = 255;
        }
    const fs::path png = dir.path / "flags.png";
    ASSERT_NE(stbi_write_png(png.c_str(), cw * 26, ch * 26, 4, sheet.data(), cw * 26 * 4), 0);
    const fs::path bad = dir.path / "bad.png";
    ASSERT_NE(stbi_write_png(bad.c_str(), 500, 390, 4, sheet.data(), 500 * 4), 0);
    EXPECT_EQ(recomp_emoji_flags_load(bad.c_str()), 0);
    ASSERT_EQ(recomp_emoji_flags_load(png.c_str()), 1);
    EXPECT_EQ(recomp_emoji_flags_has('d', 'e'), 1);
    EXPECT_EQ(recomp_emoji_flags_has('D', 'F'), 0);
    RecompEmojiBitmap bmp{};
    ASSERT_EQ(recomp_emoji_render("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 8, 30, &bmp), 1);
    EXPECT_EQ(bmp.width, 40);
    EXPECT_EQ(bmp.height, 30);
    EXPECT_EQ(bmp.pixels[0], 200);
    EXPECT_EQ(bmp.pixels[3], 255);
    recomp_emoji_free(&bmp);
    EXPECT_EQ(bmp.pixels, nullptr);
}

// The sheet the build draws: the flags it holds, in their colours.
TEST(Emoji, TheBuiltFlagSheetHoldsItsFlags) {
    ASSERT_EQ(recomp_emoji_flags_load(FLAG_SHEET_PNG), 1) << FLAG_SHEET_PNG;
    for (const char* code : {"FR", "DE", "IT", "SE", "JP", "CH", "US", "CZ", "GR"})
        EXPECT_EQ(recomp_emoji_flags_has(code[0], code[1]), 1) << code;
    EXPECT_EQ(recomp_emoji_flags_has('Z', 'Z'), 0);
    RecompEmojiBitmap bmp{};
    ASSERT_EQ(recomp_emoji_render("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 8, 20, &bmp), 1);  // FR
    ASSERT_EQ(bmp.width, 30);
    const uint8_t* left = bmp.pixels + (10 * 30 + 2) * 4;
    const uint8_t* right = bmp.pixels + (10 * 30 + 27) * 4;
    EXPECT_GT(left[2], left[0]) << "blue at the hoist";
    EXPECT_GT(right[0], right[2]) << "red at the fly";
    EXPECT_EQ(left[3], 255);
    recomp_emoji_free(&bmp);
}

namespace {
const char* kColourFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
std::vector<uint8_t> render(const std::string& seq, int h, int* w = nullptr) {
    RecompEmojiBitmap b{};
    if (!recomp_emoji_render(seq.data(), int(seq.size()), h, &b)) return {};
    std::vector<uint8_t> out(b.pixels, b.pixels + size_t(b.width) * size_t(b.height) * 4);
    if (w) *w = b.width;
    EXPECT_EQ(b.height, h);
    recomp_emoji_free(&b);
    return out;
}
}  // namespace

// Everything but sheet flags comes from the colour emoji font (tools/setup.sh
// installs it); sequences become the font's single glyph for them.
TEST(Emoji, TheColourFontDrawsEmojiAndWholeSequences) {
    ::setenv("RECOMP_EMOJI_FONT", kColourFont, 1);
    ASSERT_TRUE(fs::exists(kColourFont)) << "fonts-noto-color-emoji is not installed (tools/setup.sh)";
    EXPECT_STREQ(recomp_emoji_backend_name(), "freetype");
    EXPECT_EQ(recomp_emoji_backend_available(), 1);
    int w = 0;
    const std::vector<uint8_t> grin = render("\xF0\x9F\x98\x80", 32, &w);
    ASSERT_FALSE(grin.empty());
    EXPECT_GE(w, 28);
    EXPECT_LE(w, 40);
    // The face is yellow in the middle and opaque.
    const uint8_t* mid = &grin[(size_t(16) * size_t(w) + size_t(w / 2 - 6)) * 4];
    EXPECT_EQ(mid[3], 255);
    EXPECT_GT(mid[0], 180);
    EXPECT_GT(mid[1], 120);
    EXPECT_LT(mid[2], 100);
    // A family joined by ZWJ is one glyph, not the first person's.
    const std::string man = "\xF0\x9F\x91\xA8", woman = "\xF0\x9F\x91\xA9", girl = "\xF0\x9F\x91\xA7";
    const std::string zwj = "\xE2\x80\x8D";
    const std::vector<uint8_t> family = render(man + zwj + woman + zwj + girl, 32);
    ASSERT_FALSE(family.empty());
    EXPECT_NE(family, render(man, 32));
    // A flag pair without a sheet cell: the font's flag, not a letter.
    const std::string j = "\xF0\x9F\x87\xAF", p = "\xF0\x9F\x87\xB5";
    const std::vector<uint8_t> flag = render(j + p, 24);
    ASSERT_FALSE(flag.empty());
    EXPECT_NE(flag, render(j, 24));
    // A skin tone changes the glyph; a keycap is one.
    const std::string wave = "\xF0\x9F\x91\x8B";
    EXPECT_NE(render(wave + "\xF0\x9F\x8F\xBD", 24), render(wave, 24));
    EXPECT_FALSE(render("#\xEF\xB8\x8F\xE2\x83\xA3", 24).empty());
}

// Without the font the back end is "none" and nothing but sheet flags draws
// (its own process: the probe is asked once).
TEST(Emoji, WithoutAColourFontTheBackEndIsNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("RECOMP_EMOJI_FONT", "/nonexistent/emoji.ttf", 1);
            RecompEmojiBitmap b{};
            const bool none = std::string(recomp_emoji_backend_name()) == "none" &&
                              recomp_emoji_backend_available() == 0 &&
                              recomp_emoji_render("\xF0\x9F\x98\x80", 4, 16, &b) == 0 && b.pixels == nullptr;
            std::_Exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
