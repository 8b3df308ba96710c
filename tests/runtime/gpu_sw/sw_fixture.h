#pragma once
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/support/vram_dirty.h"
#include "gpu_sw/sw_renderer.h"
#include "tests/support/sw_shadow.h"

// A fresh rasteriser over a private VRAM with the whole VRAM drawable.
class SwTest : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
    void SetUp() override {
        sw_renderer_set_scale(1);
        sw_wide_configure(0, 0);
        sw_set_faithful_authority(0);
        sw_renderer_init(vram.data());
        gpu_vram_dirty_set_tracking(0);
    }
    void TearDown() override { sw_renderer_set_scale(1); }
    // Direct reads of the VRAM array wait for the drawing threads.
    uint16_t& at(int x, int y) {
        sw_renderer_finish();
        return vram[size_t(y) * 1024 + x];
    }
    // Coordinates of non-zero words inside a window.
    std::set<std::pair<int, int>> covered(int w = 64, int h = 64) {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y)) s.insert({x, y});
        return s;
    }
};

inline uint16_t rgb15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
