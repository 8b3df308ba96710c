// Present thumbnails: sizing, the 600-entry ring, box averaging and the
// switch that keeps the ring off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "psx_present_image_ring.h"

namespace {

std::vector<uint8_t> rgb_of(int sequence, int* w, int* frame) {
    uint8_t* p = nullptr;
    int h = 0;
    if (!present_image_ring_get_sequence_rgb(sequence, &p, w, &h, frame)) return {};
    std::vector<uint8_t> v(p, p + size_t(*w) * size_t(h) * 3);
    std::free(p);
    return v;
}

}  // namespace

TEST(PresentImageRing, ThumbnailWidth) {
    const struct {
        int w, h, thumb;
    } cases[] = {{640, 480, 160}, {1920, 1080, 213}, {4000, 100, 720}, {1, 1000, 1}, {0, 480, 0}, {640, -1, 0}};
    for (const auto& c : cases) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.thumb) << c.w << "x" << c.h;
}

// One process, one ring: the steps run in order.
TEST(PresentImageRing, RingOrderFreezeAndAveraging) {
    ::unsetenv("PSX_PRESENT_IMAGE_RING");
    int lo = -1, hi = -1, n = -1;
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 0);
    uint8_t* none = nullptr;
    EXPECT_EQ(present_image_ring_get_rgb(0, &none, nullptr, nullptr), 0) << "never prepared";
    ASSERT_EQ(present_image_ring_accepting(), 1);

    // A 2-pixel-wide thumbnail: red 0xF8 on the left, blue 0xF8 on the right.
    std::vector<uint8_t> thumb(size_t(PRESENT_IMAGE_RING_ROWS) * 2 * 4, 0);
    for (int r = 0; r < PRESENT_IMAGE_RING_ROWS; ++r) thumb[size_t(r) * 8 + 0] = 0xF8, thumb[size_t(r) * 8 + 6] = 0xF8;
    for (int i = 0; i < 601; ++i) present_image_ring_push(1000 + i, thumb.data(), 2, 8, 0);
    EXPECT_EQ(present_image_ring_span(&lo, &hi, &n), 600);
    EXPECT_EQ(lo, 1001);
    EXPECT_EQ(hi, 1600);
    EXPECT_EQ(present_image_ring_sequence_span(&lo, &hi), 601);
    EXPECT_EQ(lo, 2);
    int w = 0, frame = 0;
    EXPECT_TRUE(rgb_of(1, &w, &frame).empty()) << "the oldest entry is gone";
    const auto px = rgb_of(601, &w, &frame);
    ASSERT_EQ(px.size(), 2u * PRESENT_IMAGE_RING_ROWS * 3);
    EXPECT_EQ(frame, 1600);
    EXPECT_EQ(px[0], 0xF8);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[5], 0xF8);

    // Refused pushes use no sequence number.
    present_image_ring_push(7, thumb.data(), 721, 8, 0);
    present_image_ring_set_frozen(1);
    EXPECT_EQ(present_image_ring_accepting(), 0);
    present_image_ring_push(7, thumb.data(), 2, 8, 0);
    present_image_ring_set_frozen(0);
    EXPECT_EQ(present_image_ring_sequence_span(nullptr, &hi), 601);

    // Two entries of one frame: the one in the lower slot answers. Slot 0
    // (sequence 601) now gets frame 5; slot 1 gets frame 5 too, flipped.
    std::vector<uint8_t> rows(size_t(PRESENT_IMAGE_RING_ROWS) * 4, 0);
    rows[0] = 0x80;  // only row 0 is red
    present_image_ring_push(5, rows.data(), 1, 4, 1);  // sequence 602, slot 1
    uint8_t* p = nullptr;
    int h = 0;
    ASSERT_EQ(present_image_ring_get_rgb(5, &p, &w, &h), 1);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, PRESENT_IMAGE_RING_ROWS);
    EXPECT_EQ(p[0], 0) << "flipped: thumbnail row 0 comes from source row 119";
    EXPECT_EQ(p[size_t(PRESENT_IMAGE_RING_ROWS - 1) * 3], 0x80);
    std::free(p);

    // A 4 x 240 image averaged to 2 x 120: each thumbnail pixel is the mean
    // of a 2 x 2 block.
    std::vector<uint32_t> img(4 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 4; ++x) img[size_t(y) * 4 + x] = 0xFF000000u | uint32_t((y & 1) ? 0x30 : 0x10) << (x < 2 ? 16 : 0);
    present_image_ring_push_argb(77, img.data(), 4, 240, 4);
    ASSERT_EQ(present_image_ring_get_rgb(77, &p, &w, &h), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(p[0], 0x20);  // red mean of 0x10 and 0x30
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[5], 0x20);  // blue
    std::free(p);
}

TEST(PresentImageRing, SwitchedOffStoresNothing) {
    // The switch is read once per process: each case starts a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {"0", "0ff"}) {
        EXPECT_EXIT(
            {
                ::setenv("PSX_PRESENT_IMAGE_RING", value, 1);
                uint32_t px = 0xFFFFFFFFu;
                present_image_ring_push_argb(1, &px, 1, 1, 1);
                int n = 0;
                present_image_ring_span(nullptr, nullptr, &n);
                std::exit(present_image_ring_accepting() == 0 && n == 0 ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << value;
    }
}
