// On-screen display: a timed message, a status line and the volume gauge, built into small ARGB8888 images for the present
// paths; and the host master volume the audio output applies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/notice_text.h"

// Every word the game window shows comes through one of the two typed doors
// below, its text made by notice_text from a listed psx::Notice:
// host_osd_show for a passing message (a key's answer, a menu's result)
// that stands for ms and replaces the one up, host_osd_notice for what a
// player loses or what is ignored. host_osd_push is their own untyped way
// in (and the OSD's tests'); no other object of the product calls it
// (Build.OnlyTheNoticeDoorPutsWordsOnScreen).
void host_osd_push(const char* text, int ms);
void host_osd_show(const psx::NoticeText& text, int ms);
// What a player loses or what is ignored (a notice, platform/notice_text.h):
// written to the log at once, and shown on screen (one after another,
// wrapped to the window) from the next present on.
void host_osd_notice(const psx::NoticeText& notice);
// The window the text image is drawn into, width pixels wide at scale
// pixels per image pixel: messages are wrapped so that each line fits it.
void host_osd_fit_window(int width, int scale);
// The lines of text the last text image was drawn with (empty when none).
std::string host_osd_image_text();
// The notices that have been put on screen, oldest first (the last 32).
std::vector<std::string> host_osd_notices_shown();
void host_osd_set_status(const char* text);
uint32_t host_osd_show_volume(int percent, int ms);
int host_volume_adjust(int delta);
int host_osd_needs_present();
// The images stay valid until the next call that rebuilds them; callers on
// another thread copy them under host_osd_image_lock (see osd.cpp).
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
void host_osd_present_done();
// Copies of the current images (safe from any thread); 0 when none.
int host_osd_copy_image(uint32_t* out, int capacity, int* width, int* height);
int host_osd_copy_volume_image(uint32_t* out, int capacity, int* width, int* height);

// The SDL 2D present path: every overlay over the finished picture.
struct SDL_Renderer;
void host_osd_draw_sdl(SDL_Renderer* renderer);
// The timed messages and the volume gauge alone: what may be drawn away
// from the emulation thread (their images are copied under the OSD's lock).
void host_osd_draw_sdl_messages(SDL_Renderer* renderer);
// The rewind strip, the savestate menu or the host menu is up (emulation
// thread only: their images are rebuilt on demand).
bool host_osd_sdl_menus_shown();
void sdl_blit_argb(SDL_Renderer* renderer, int slot, const uint32_t* pixels, int w, int h, int x, int y, int dw, int dh);

extern "C" {
int host_volume_get(void);
void host_volume_set(int percent);
}

// The OSD's 8x8 font: row r of glyph c is byte r, bit 0 the leftmost pixel.
const uint8_t* host_osd_font8(unsigned char c);
