// A guest program draws through the GPU ports and DMA; the runner dumps
// VRAM and the display as PNG and the picture is checked against a
// hand-drawn fixture.
#define STB_IMAGE_IMPLEMENTATION
#include "tests/runtime/gpu/gpu_guest_runner.h"

namespace {

const std::string kExpected = std::string(PSX_SOURCE_DIR) + "/tests/runtime/gpu/expected/";

TEST(GpuGuest, DrawsThroughThePortsAndDma) {
    gpu_guest_reset();
    CPUState cpu;
    guest_load(cpu, GPU_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 20000000), 1u);
    const std::string prefix = gpu_guest_dump("gpu_guest");
    // The triangle's corner, with the cleared background around it.
    EXPECT_TRUE(vram_matches_png(kExpected + "triangle_fill_rule.png", 0, 0));
    EXPECT_EQ(gpu_vram_peek(10, 10), 0x7FFF);
    EXPECT_EQ(gpu_vram_peek(13, 13), 0x7FFF);
    EXPECT_EQ(gpu_vram_peek(14, 10), 0x1084);
    int w, h, n;
    uint8_t* img = stbi_load((prefix + "_display.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(img[0], 248);                      // red corner, widened by 8
    EXPECT_EQ(img[3 * (10 * 320 + 10)], 248);    // white texel
    stbi_image_free(img);
    // The whole displayed picture, as the display read-out widens 5-bit
    // channels (c << 3): the fill-rule corner, the texels, the grey clear.
    EXPECT_TRUE(psx_test::png_matches(prefix + "_display.png", kExpected + "gpu_guest_display.png"));
}

}  // namespace
