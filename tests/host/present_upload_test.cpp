// The software present's texture upload under Xvfb: a picture uploaded as
// the rows that differ from the one the texture holds ends in the window
// exactly as a full upload of it does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/frame_present.h"
#include "host/present_resources.h"
#include "host/sdl/sdl_host.h"

namespace {

// An odd width: rows end in pixels that do not fill a vector. Wide enough
// that a picture goes up in several pieces of rows.
constexpr int kW = 701, kH = 64;

std::vector<uint32_t> picture(uint32_t seed) {
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | ((uint32_t(i) * 2654435761u + seed) & 0xFFFFFFu);
    return px;
}

class PresentUpload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under Xvfb (CTest starts it so)";
        ASSERT_TRUE(host_sdl_init_video(nullptr));
        window_ = host_sdl_create_window(HostWindowSpec{"present upload", kW, kH, false, false, true});
        ASSERT_NE(window_, nullptr);
        renderer_ = psx_sdl_create_renderer(window_, 1);
        ASSERT_NE(renderer_, nullptr);
        texture_ = host_sdl_create_picture_texture(renderer_, kW, kH, false);
        ASSERT_NE(texture_, nullptr);
    }
    void TearDown() override {
        host_sdl_destroy_texture(texture_);
        host_sdl_destroy_renderer(renderer_);
        host_sdl_destroy_window(window_);
        host_sdl_quit();
    }

    // The window's pixels after drawing the texture 1:1, as 0xRRGGBB.
    std::vector<uint32_t> shown() {
        host_sdl_clear_black(renderer_);
        const HostRect r{0, 0, kW, kH};
        EXPECT_TRUE(host_sdl_render_copy(renderer_, texture_, &r, &r));
        int w = 0, h = 0;
        uint8_t* rgb = nullptr;
        EXPECT_TRUE(host_sdl_read_target_rgb(renderer_, &w, &h, &rgb));
        std::vector<uint32_t> out;
        if (rgb && w == kW && h == kH)
            for (int i = 0; i < w * h; ++i) out.push_back(uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
        host_sdl_free(rgb);
        host_sdl_render_present(renderer_);
        return out;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

TEST_F(PresentUpload, ChangedRowsAloneGiveTheFullUploadsPicture) {
    struct Case {
        const char* name;
        std::vector<int> rows;  // rows of the next picture that differ
    } cases[] = {
        {"none", {}},
        {"one inside", {17}},
        {"first and last", {0, kH - 1}},
        {"runs", {3, 4, 5, 30, 40, 41}},
        {"a long run", {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53}},
        {"all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> before = picture(1);
        std::vector<uint32_t> after = std::strcmp(c.name, "all") == 0 ? picture(2) : before;
        for (int y : c.rows)
            for (int x = 0; x < kW; x += 7) after[size_t(y) * kW + size_t(x)] ^= 0x00FFFFFFu;
        // A single changed pixel at the row's end is a changed row too.
        if (!c.rows.empty()) after[size_t(c.rows.back()) * kW + kW - 1] ^= 0x000101u;

        present_upload_picture(texture_, after.data(), nullptr, kW, kH);
        const std::vector<uint32_t> full = shown();
        ASSERT_EQ(full.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i) ASSERT_EQ(full[i], after[i] & 0xFFFFFFu) << "pixel " << i;

        present_upload_picture(texture_, before.data(), nullptr, kW, kH);
        present_upload_picture(texture_, after.data(), before.data(), kW, kH);
        EXPECT_EQ(shown(), full);
    }
}

}  // namespace
