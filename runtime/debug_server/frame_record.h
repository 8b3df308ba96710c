// The one-frame memory-access recorder: armed for a frame number, it keeps
// the guest RAM reads of that frame (kind 4); the other kinds are named for
// the dumps but nothing in this program writes them.
#pragma once
#include <cstdint>

#include "psx_debug_hooks.h"

// Arms recording of frame (negative: off) and empties the buffer; false when
// the buffer cannot be had.
bool frame_record_arm(int64_t frame);
int64_t frame_record_frame();
uint32_t frame_record_count();
uint32_t frame_record_overflow();
const DebugRecord* frame_record_get(uint32_t i);
const char* frame_record_kind_name(unsigned kind);
