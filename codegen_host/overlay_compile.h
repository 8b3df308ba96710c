// The autocompile of overlay shards: a capture file written by the overlay
// loader goes through the code generator and the system compiler, each a
// child process with its own argument vector and environment, and the shard
// with its manifest lands in the loader's cache folder.
#pragma once
#include <string>
#include <vector>

namespace codegen_host {

struct OverlayCompileTools {
    std::string generator;    // psx_codegen
    std::string compiler;     // a C++ compiler (absolute path)
    std::vector<std::string> include_dirs;  // runtime/include and the runtime folder
    std::string opt = "-O2";
};

// Compiles one capture into `tag_dir`: NAME.so and NAME.ranges, where NAME
// is the capture's file name without ".cap". The manifest records the
// shard's SHA-256, which the loader checks before it opens the file.
bool overlay_compile_capture(const OverlayCompileTools& tools, const std::string& capture, const std::string& tag_dir,
                             std::string* shard, std::string* error);

// Every capture file of a folder; the number of shards written.
int overlay_compile_folder(const OverlayCompileTools& tools, const std::string& folder, const std::string& tag_dir,
                           std::string* error);

}  // namespace codegen_host
