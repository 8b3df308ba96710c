// The launcher's disc-preparation hook: converts a 2448-byte-per-sector dump
// into a MODE2/2352 cue sheet and image with a script placed beside the
// program (tools/prepare_disc.py), when there is one. The script is run as
// `<interpreter> prepare_disc.py <dump> --out-dir <folder>` and leaves
// <dump name>.cue (or .bin) in that folder.
#pragma once
#include <cstddef>
#include <filesystem>

// The interpreter that runs the script: the system's own, by its full path.
inline const char kPrepareDiscInterpreter[] = "/usr/bin/python3";

// Finds the script in program_folder (the install) or in the project
// checkout that built the program, and runs it with the interpreter; 1 when a disc was made (out holds its path), else 0 with a
// sentence in msg.
int prepare_disc_near(const std::filesystem::path& program_folder, const std::filesystem::path& interpreter,
                      const char* source, char* out, size_t out_size, char* msg, size_t msg_size);

// True when tools/prepare_disc.py lies in program_folder or in the checkout
// that built the program (and may be used).
bool prepare_disc_script_found(const std::filesystem::path& program_folder);
