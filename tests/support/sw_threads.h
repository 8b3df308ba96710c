// The software rasteriser's drawing-thread count as tests and benchmarks
// read it: the one configured, else the default the first primitive takes.
#pragma once
#include "gpu_sw/sw_threads.h"

inline int sw_renderer_default_threads() { return swr::default_threads(); }

inline int sw_renderer_threads() { return swr::draw_threads ? swr::draw_threads : swr::default_threads(); }
