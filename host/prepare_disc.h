// The launcher's disc-preparation hook: converts a 2448-byte-per-sector dump
// into a MODE2/2352 cue sheet and image with the script shipped beside the
// program (tools/prepare_disc.py), when there is one.
#pragma once
#include <cstddef>
#include <filesystem>

// Searches for the script upward from program_folder and runs it; 1 when a
// disc was made (out holds its path), else 0 with a sentence in msg.
int prepare_disc_near(const std::filesystem::path& program_folder, const char* source, char* out, size_t out_size,
                      char* msg, size_t msg_size);

// True when tools/prepare_disc.py lies in program_folder or a folder above it.
bool prepare_disc_script_found(const std::filesystem::path& program_folder);
