// The rasteriser's pixels are fixed: the random scene at each scale must
// leave VRAM, the shadow and the wide surface with the recorded checksums,
// so that a faster inner loop that rounds, clips or blends one pixel
// differently is caught. After a deliberate change to the drawing rules, the
// failure message gives the new values to record.
#include "psx_checksum.h"
#include "sw_scene.h"

using namespace sw_scene;

namespace {

template <typename T>
uint32_t crc_of(const std::vector<T>& v) {
    return crc32_compute(v.data(), v.size() * sizeof(T));
}

struct Case {
    int scale;
    uint32_t seed, vram, shadow, wide;
};

void expect_recorded(void (*scene)(uint32_t), const Case* begin, const Case* end) {
    gpu_vram_dirty_set_tracking(1);
    for (const Case* c = begin; c != end; ++c) {
        const Image im = render(1, c->scale, c->seed, scene);
        const uint32_t vram = crc_of(im.vram), shadow = crc_of(im.shadow), wide = crc_of(im.wide);
        EXPECT_TRUE(vram == c->vram && shadow == c->shadow && wide == c->wide)
            << "scale " << c->scale << " seed " << c->seed << " now gives {" << c->scale << ", " << c->seed << std::hex
            << std::showbase << ", " << vram << ", " << shadow << ", " << wide << "}";
    }
    gpu_vram_dirty_set_tracking(0);
    sw_renderer_set_threads(0);
    sw_renderer_set_scale(1);
}

}  // namespace

TEST(SwGolden, TheSceneDrawsTheRecordedPixels) {
    const Case cases[] = {
        {1, 7, 0xc7dccea0, 0, 0x82cc3f21},
        {1, 99, 0xa8f5f197, 0, 0xbefa66c3},
        {2, 7, 0xc7dccea0, 0xb11fb772, 0x954cb61b},
        {3, 99, 0xa8f5f197, 0xab32f765, 0x8388985a},
        {4, 7, 0xc7dccea0, 0xdbb8491b, 0xfa13fdc3},
    };
    expect_recorded(draw_scene, std::begin(cases), std::end(cases));
}

// The eight-pixel span loops' own cases at every scale: each scaled
// picture has its own texel and colour steps per pixel.
TEST(SwGolden, TheSpanSceneDrawsTheRecordedPixels) {
    const Case cases[] = {
        {1, 5, 0xf995581c, 0, 0x997db19f},
        {2, 5, 0xf995581c, 0x2bce6aa7, 0x74ae0128},
        {3, 8, 0x46796c53, 0xa1492c5f, 0x0cf10222},
        {4, 5, 0xf995581c, 0x1b338609, 0x68be7f02},
    };
    expect_recorded(draw_span_scene, std::begin(cases), std::end(cases));
}
