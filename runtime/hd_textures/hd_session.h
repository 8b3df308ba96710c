// The session record, shared by the session's units.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hd_textures/duck_texture_pack.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "hd_textures/hd_texture_pack.h"

namespace hdsess {

struct Composition {
    std::vector<uint64_t> signature;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t key = 0, last_used = 0, mask = 0;
};

struct Session {
    std::string folder;
    HdTexturePack* hash_pack = nullptr;
    DuckTexturePack* duck_pack = nullptr;
    uint8_t replacements = 0, dump = 0, dump_failed = 0, copy_open = 0;
    std::vector<std::shared_ptr<Composition>> compositions;
    uint64_t composition_bytes = 0, use_clock = 0;
    std::string last_error;
    std::deque<std::string> diag_texts;
    struct Rect {
        uint16_t x, y, w, h;
    };
    std::vector<Rect> restage;
    GpuHdTextureDiag counters{};
    ~Session();
};

struct Module {
    std::unique_ptr<Session> session;
    uint16_t* native_vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t composition_serial = 0;
    uint64_t generation = 1;
};

Module& M();
// Builds the query of a draw; false when the draw cannot have one.
bool build_query(int texpage, int clut_x, int clut_y, const int uv[4], unsigned texture_window, HdTextureDrawQuery& q);
// Offers a draw to the DuckStation-layout pack for dumping.
void offer_dump(Session& s, const HdTextureDrawQuery& q, int semi);

}  // namespace hdsess
