// XA-ADPCM decoding and the drive's audio output to the sound unit.
#pragma once
#include <cstdint>

// Decodes one real-time audio sector (2,352 raw bytes) to 44,100 Hz stereo
// frames and hands them to the sound unit.
void cd_xa_play_sector(const uint8_t* raw, int32_t lba);
// Decodes the sector's sound groups to interleaved stereo frames at the
// sector's own rate; returns the frame count. Exposed for tests.
int cd_xa_decode(const uint8_t* raw, int16_t* out_stereo);
// Linear resampling to 44,100 Hz restarting at phase 0; returns frames.
int cd_xa_resample(const int16_t* in, int in_frames, int rate, int16_t* out, int max_out);
// Applies the drive's volume matrix in place (skipped at unity).
void cd_apply_volume(int16_t* frames, int count);
