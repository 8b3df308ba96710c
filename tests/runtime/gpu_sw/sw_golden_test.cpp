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
        {1, 7, 0xc7dccea0, 0, 0x02f709d4},
        {1, 99, 0xa8f5f197, 0, 0x56387b75},
        {2, 7, 0xc7dccea0, 0xb11fb772, 0x8c55d9e8},
        {3, 99, 0xa8f5f197, 0xab32f765, 0x3eec86fe},
        {4, 7, 0xc7dccea0, 0xdbb8491b, 0x7ae7c81e},
    };
    expect_recorded(draw_scene, std::begin(cases), std::end(cases));
}

// The eight-pixel span loops' own cases at every scale: each scaled
// picture has its own texel and colour steps per pixel.
TEST(SwGolden, TheSpanSceneDrawsTheRecordedPixels) {
    const Case cases[] = {
        {1, 5, 0xf995581c, 0, 0x8debbbcd},
        {2, 5, 0xf995581c, 0x2bce6aa7, 0x770337c6},
        {3, 8, 0x46796c53, 0xa1492c5f, 0x45042b99},
        {4, 5, 0xf995581c, 0x1b338609, 0x660e74f5},
    };
    expect_recorded(draw_span_scene, std::begin(cases), std::end(cases));
}
