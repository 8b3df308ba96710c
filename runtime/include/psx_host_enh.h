/* Host looks and features a mod feature may ask for in place of the player's
 * settings (CRT filter, image filtering, enhanced audio, rewind, internal
 * resolution), and the parsers that turn option texts into request values.
 * A field of -1 keeps the player's setting. */
#ifndef PSX_HOST_ENH_H
#define PSX_HOST_ENH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHostEnhRequests {
    int32_t crt_requested;
    int32_t crt_screen_kind;       /* 1 crt, 2 composite, 3 trinitron */
    int32_t crt_scanlines;         /* 1 on, 0 off */
    int32_t crt_scanline_strength; /* 1..100 percent */
    int32_t image_requested;
    int32_t image_smoothing;       /* 1 smooth, 0 sharp */
    int32_t image_texture_filter;  /* 0 nearest, 1 bilinear, 3 xbr */
    int32_t image_fmv_filter;      /* 0 nearest, 1 bilinear, 2 sharp, 3 bicubic */
    int32_t audio_requested;
    int32_t rewind_requested;
    int32_t rewind_depth;
    int32_t rewind_interval;
    int32_t resolution_requested;
    int32_t resolution_lines;      /* 0 none, 1 native, -1 display, -2 dynamic */
} PsxHostEnhRequests;

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength);
void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int depth, int interval);
void psx_host_enh_request_resolution(int lines);
void psx_host_enh_requests(PsxHostEnhRequests* out);

void psx_host_enh_set_live_applier(void (*fn)(int, int, int));
int psx_host_enh_apply_live(int a, int b, int c);
void psx_host_enh_set_resolution_applier(int (*fn)(int));
int psx_host_enh_apply_resolution_live(int lines);

int psx_host_enh_parse_screen_kind(const char* text);
int psx_host_enh_parse_tristate(const char* text);
int psx_host_enh_parse_smoothing(const char* text);
int psx_host_enh_parse_texture_filter(const char* text);
int psx_host_enh_parse_fmv_filter(const char* text);
int psx_host_enh_parse_strength(const char* text);
int psx_host_enh_parse_rewind_depth(const char* text);
int psx_host_enh_parse_rewind_interval(const char* text);
int psx_host_enh_parse_internal_resolution(const char* text);

#ifdef __cplusplus
}
#endif

#endif
