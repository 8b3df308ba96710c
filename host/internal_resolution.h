// Internal resolution: from a line count, a preset or the display's height
// to the renderer's integer scale, with optional supersampling, and the
// live change of that scale.
#pragma once
#include <cstdint>

struct SDL_Window;

extern int32_t g_video_internal_res_env;

// "1.5", "2x", "4.0": thousandths in 1000..4000, or 0 when not a factor.
int psx_ss_parse_milli(const char* text);
const char* psx_ir_label_for(int value);
int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale, int ss_milli,
                                      int cap_lines);

int display_px_h(SDL_Window* window);
int display_supersample(SDL_Window* window);
int match_display_px_h(SDL_Window* window);
void apply_internal_resolution(int display_lines);
bool video_resolution_apply_live(int value, int dynamic, int ss_milli);
// The request in force: environment, then the title plugin, then the choice.
int internal_resolution_request();
