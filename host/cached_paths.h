// disc.cfg, bios.cfg and rom.cfg: one remembered path each, on line 1, next
// to the program.
#pragma once
#include <filesystem>
#include <string>

std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
// The first line anchored on the program folder; empty when none.
std::filesystem::path read_cached_path(const char* argv0, const char* name);
// Stores p (relative to the program folder when it lies inside it, with '/'
// separators) atomically; false (and why, when asked) when the file cannot
// be written.
bool write_cached_path(const char* argv0, const char* name, const std::filesystem::path& p,
                       std::string* why = nullptr);
