// The render-pass generation slots and their bookkeeping, for the
// generation code and for tests that look into the slots.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>

#include "gpu_gl/gl_render_pass.h"
#include "psx_render_pass.h"

namespace glr {

constexpr int kPassSlots = 3, kPassImages = 17;  // generation slots, images per generation

struct PassGeneration {
    int valid = 0, shown = 0;
    uint64_t order = 0, cycle = 0;
    int cap_x = 0, cap_y = 0, cap_w = 0, cap_h = 0;
    int pass_x = 0, pass_y = 0, pass_w = 0, pass_h = 0;
    int img_w = 0, img_h = 0, path = 0, count = 0;
    uint32_t phase[kPassImages] = {};
    int span = 1, flip_shown = 0;
    double start_tick = 0, span_ticks = 0;
};

struct PassGenerations {
    PassGeneration slot[kPassSlots];
    GLuint tex[kPassSlots][kPassImages] = {};
    int alloc_n[kPassSlots] = {}, alloc_w[kPassSlots] = {}, alloc_h[kPassSlots] = {};
    int cur = 0, write = 1, promote = -1;
    uint64_t order = 0;
    int flip_shown = 0;
    uint64_t promotions = 0, presents = 0, blends = 0, expired = 0, late = 0, unmatched = 0, early = 0;
    // pass-image dump
    char dump_dir[400] = {};
    int dump_left = 0;
    uint64_t dump_gen = 0;
    // planning and cost
    RenderPassCostModel cost{};
    int cost_w = 0, cost_h = 0;
    uint64_t pass_ticks = 0, allocs_begin = 0;
    double present_cost_ema = 0;
    int budget_pct = -1;
    uint64_t rewarms = 0;
    RenderPassPlanDiag plan_diag{};
};

extern PassGenerations pass_generations;

}  // namespace glr
