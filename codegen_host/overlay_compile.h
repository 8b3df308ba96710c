// The autocompile of overlay shards: a capture file written by the overlay
// loader goes through the code generator and the system compiler, each a
// child process with its own argument vector and environment, and the shard
// with its manifest lands in the loader's cache folder.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace codegen_host {

struct OverlayCompileTools {
    std::string generator;    // psx_codegen
    std::string compiler;     // a C++ compiler (absolute path)
    std::vector<std::string> include_dirs;  // runtime/include and the runtime folder
    std::string opt = "-O3";  // as the program's own generated code
    // The loader's cache folder: every folder from it down to the tag folder
    // is made private (the loader opens shards only from such folders).
    // Empty: the missing folders are created private, the rest left alone.
    std::string cache_root;
    // The game's game.toml, whose widescreen sites the generator compiles
    // into the shard (empty: none).
    std::string game_toml;
};

// Compiles one capture into `tag_dir`: NAME.so and NAME.ranges, where NAME
// is the capture's file name without ".cap". The manifest records the
// shard's SHA-256, which the loader checks before it opens the file.
bool overlay_compile_capture(const OverlayCompileTools& tools, const std::string& capture, const std::string& tag_dir,
                             std::string* shard, std::string* error);

// One compile unit of a capture file: a region's bytes and the entries
// calls reached in it, in the generator's unit form, and its name.
struct OverlayCaptureUnit {
    uint32_t base = 0;
    std::vector<uint32_t> entries;
    std::string koc1, stem;
};
// The units of a capture file's text (objects without an entry are left
// out); false on a damaged object.
bool overlay_capture_units(const std::string& text, std::vector<OverlayCaptureUnit>& out, std::string* error);

struct OverlayCompileCounts {
    unsigned ok = 0, failed = 0, skipped = 0;
};
// Every unit of the capture file and of the snapshots in its history
// folder ("FILE.d") that has no shard in `tag_dir` yet; `published` is
// called with each shard written, `failure` with each error.
OverlayCompileCounts overlay_compile_captures(const OverlayCompileTools& tools, const std::string& captures,
                                              const std::string& tag_dir,
                                              const std::function<void(const std::string&)>& published,
                                              const std::function<void(const std::string&)>& failure);

}  // namespace codegen_host
