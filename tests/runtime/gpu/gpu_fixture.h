#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "gpu_sw/sw_renderer.h"
#include "psx_gpu.h"

// A freshly reset GPU with the whole VRAM as drawing area and no offset.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(0);
        gr_set_scale(1);
        gpu_set_power_on_video_mode(0);
        gpu_init();
        gp0({0xE3000000, 0xE4000000 | 1023 | 511 << 10, 0xE5000000});
    }
    void TearDown() override { gr_set_scale(1); }

    // Feeds words as CPU stores to the port.
    static void gp0(std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) {
            gpu_set_gp0_source(PSX_GPU_GP0_ADDR);
            gpu_write_gp0(w);
        }
    }
    // Feeds words the way DMA channel 2 does: each with its guest address.
    static void gp0_dma(const std::vector<uint32_t>& words, uint32_t base = 0x80100000u) {
        for (size_t i = 0; i < words.size(); ++i) {
            gpu_set_gp0_source(base + uint32_t(4 * i));
            gpu_write_gp0(words[i]);
        }
    }
    static uint16_t px(int x, int y) { return gpu_get_vram()[size_t(y & 511) * 1024 + (x & 1023)]; }
    static void upload(int x, int y, int w, int h, const std::vector<uint16_t>& pixels) {
        gp0({0xA0000000, uint32_t(y) << 16 | uint32_t(x), uint32_t(h) << 16 | uint32_t(w)});
        for (size_t i = 0; i < pixels.size(); i += 2) {
            const uint32_t lo = pixels[i], hi = i + 1 < pixels.size() ? pixels[i + 1] : 0;
            gp0({lo | hi << 16});
        }
    }
    static uint32_t xy(int x, int y) { return uint32_t(y & 0xFFFF) << 16 | uint32_t(x & 0xFFFF); }
    static int count_nonzero(int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) n += px(x, y) != 0;
        return n;
    }
};

inline uint16_t rgb15(int r, int g, int b) { return uint16_t(r | g << 5 | b << 10); }
// A GP0 colour whose 15-bit form is (r, g, b).
inline uint32_t c24(int r, int g, int b) { return uint32_t(r << 3 | g << 11 | b << 19); }
