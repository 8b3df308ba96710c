// printf-style formatting that is safe inside a signal handler: no locale,
// no allocation, no locks. Knows the conversions the reports use: d i u x X
// s p c and %, with the flag 0, a width, and the sizes l, ll and z.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Writes at most size - 1 characters and a NUL (when size > 0); returns the
// length the whole text has, as vsnprintf does.
int psx_sig_vformat(char* out, size_t size, const char* fmt, va_list ap);
int psx_sig_format(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// "YYYY-MM-DDTHH:MM:SSZ" of the real-time clock (21 bytes with the NUL);
// false, and an empty text, when the clock cannot be read.
bool psx_sig_utc_stamp(char out[21]);
