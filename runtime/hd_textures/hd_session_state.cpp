// The session's module state and the draw query, shared by acquisition
// and dump observation.
#include "hd_textures/hd_session.h"

#include <algorithm>

namespace hdsess {

// Holds the one process-wide Module, turns raw draw parameters into the query used for matching
// and dumping, and offers draws to the dumping pack. build_query reads the VRAM pointer from the
// module, so that must be set before a draw can yield a query. offer_dump stops for the session
// after its first failure and keeps that message in last_error.
Module& M() {
    static Module m;
    return m;
}

Session::~Session() {
    compositions.clear();
    duck_texture_pack_destroy(duck_pack);
    hd_texture_pack_destroy(hash_pack);
}

bool build_query(int texpage, int clut_x, int clut_y, const int uv[4], unsigned tw, HdTextureDrawQuery& q) {
    q = HdTextureDrawQuery{};
    const int depth = (texpage >> 7) & 3;
    if (!M().native_vram || !uv || depth == 3) return false;
    if (uv[0] < 0 || uv[1] < 0 || uv[2] > 255 || uv[3] > 255 || uv[0] > uv[2] || uv[1] > uv[3]) return false;
    const unsigned mx = tw & 31, my = (tw >> 5) & 31, ox = (tw >> 10) & 31, oy = (tw >> 15) & 31;
    // Each coordinate goes through the texture window and the lowest and highest results are kept.
    // With mask 1 and offset 1, inputs 0 to 15 give 8 to 15, because bit 3 is cleared and then
    // set.
    auto map_range = [](int lo, int hi, unsigned mask, unsigned off, uint8_t& a, uint8_t& b) {
        int s = 255, e = 0;
        for (int c = lo; c <= hi; ++c) {
            const int m = int((unsigned(c) & ~(mask * 8)) | ((off & mask) * 8)) & 255;
            s = std::min(s, m), e = std::max(e, m);
        }
        a = uint8_t(s), b = uint8_t(e);
    };
    map_range(uv[0], uv[2], mx, ox, q.u_start, q.u_end);
    map_range(uv[1], uv[3], my, oy, q.v_start, q.v_end);
    q.page_x = uint16_t((texpage & 15) * 64);
    // Bit 4 of texpage picks the lower half: 16 * 16 is row 256.
    q.page_y = uint16_t((texpage & 16) * 16);
    q.depth = uint8_t(depth);
    q.clut_x = uint16_t(clut_x), q.clut_y = uint16_t(clut_y);
    q.vram = M().native_vram;
    q.vram_len = 524288;
    return true;
}

void offer_dump(Session& s, const HdTextureDrawQuery& q, int semi) {
    if (s.dump != 1 || s.dump_failed || M().dumps_suppressed) return;
    char msg[256];
    if (duck_texture_pack_dump_draw(s.duck_pack, &q, semi, msg, sizeof msg) < 0) {
        s.dump_failed = 1;
        s.last_error = msg;
    }
}

}  // namespace hdsess
