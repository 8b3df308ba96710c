// HD texture mode: while it is on, the CPU copy of VRAM (the software
// rasteriser, faithfully) is the authority, so VRAM reads never read the
// GPU back and give the console's own words; switching it off hands the
// CPU copy to the GPU surfaces whole.
#include "hd_textures/gpu_hd_textures_api.h"
#include "psx_mod_texture_banks.h"
#include "tests/runtime/gpu_gl/gl_fixture.h"

namespace {

struct Read {
    std::vector<uint16_t> vram;
    uint64_t read_backs = 0;  // coherence journal records of kind 7
};

Read vram_after(int backend, bool hd) {
    reset_gpu(backend);
    if (hd) gl_renderer_set_hd_texture_mode(1);
    common_scene();
    scene_prims();
    const uint64_t from = backend == 1 ? gl_renderer_coh_total() : 0;
    Read r;
    r.vram.assign(1024 * 512, 0);
    gr_vram_transfer_out(0, 0, 1024, 512, r.vram.data());
    if (backend == 1) {
        GlCohRecord rec{};
        for (uint64_t n = from; n < gl_renderer_coh_total(); ++n)
            if (gl_renderer_coh_get(n, &rec) && rec.kind == 7) ++r.read_backs;
    }
    return r;
}

size_t differing(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

TEST(GlHdTextureMode, TheCpuCopyIsTheAuthorityWhileItIsOn) {
    GL_TEST_UP(2);
    const Read sw = vram_after(0, false);
    const Read gpu = vram_after(1, false);
    EXPECT_GT(gpu.read_backs, 0u) << "outside the mode VRAM is read back from the GPU";
    const Read hd = vram_after(1, true);
    EXPECT_EQ(hd.read_backs, 0u);
    EXPECT_EQ(differing(sw.vram, hd.vram), 0u) << "VRAM reads give the software rasteriser's words";

    // Off again: the GPU surfaces take the CPU copy whole.
    gl_renderer_set_hd_texture_mode(0);
    int32_t count = -1, box[4] = {}, pos[16] = {};
    uint16_t val[16] = {};
    ASSERT_GE(gl_renderer_vram_diff(&count, box, pos, val), 1);
    EXPECT_EQ(count, 0) << "box " << box[0] << "," << box[1] << "-" << box[2] << "," << box[3];
    // Texture banks wait for the mode to end; plugins ask the same through
    // the mod interface, which also wants the OpenGL renderer in use.
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
    gr_set_backend(0);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0) << "the software renderer samples no banks";
}

}  // namespace
