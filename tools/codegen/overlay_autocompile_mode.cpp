// The generator as the overlay autocompile's command: every region of the
// capture file (and of the snapshots in its history folder) that has no
// shard yet becomes one (the generator, this program, and the compiler as
// children), each announced as soon as its library and manifest are
// complete, then one result line.
//
//   psx_codegen --overlay-autocompile CAPTURES.json --out-dir TAG_DIR --gcc CC
//               [--runtime-include DIR]... [--game-toml FILE] [--cps] [--compiler gcc] [--opt -O3]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "codegen_host/overlay_compile.h"
#include "platform/terminal_text.h"

int overlay_autocompile_mode(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string captures, out_dir, compiler = "g++", tier = "gcc", opt = "-O3", game_toml;
    std::vector<std::string> includes;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has = i + 1 < argc;
        if (a == "--out-dir" && has) out_dir = argv[++i];
        else if (a == "--gcc" && has) compiler = argv[++i];
        else if (a == "--runtime-include" && has) includes.push_back(argv[++i]);
        else if (a == "--compiler" && has) tier = argv[++i];
        else if (a == "--opt" && has) opt = argv[++i];
        else if (a == "--game-toml" && has) game_toml = argv[++i];  // its widescreen sites go into the shards
        else if (a == "--cps") continue;
        else if (captures.empty() && a.compare(0, 2, "--") != 0) captures = a;
        else {
            std::fprintf(stderr, "psx_codegen --overlay-autocompile: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (captures.empty() || out_dir.empty() || tier != "gcc") {
        std::fprintf(stderr, "psx_codegen --overlay-autocompile: needs a capture file, --out-dir and the gcc tier\n");
        return 2;
    }
    codegen_host::OverlayCompileTools t;
    std::error_code ec;
    t.generator = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) t.generator = argv[0];
    t.compiler = compiler;
    t.include_dirs = includes;
    // The loader's cache, which the autocompile names for its children.
    if (const char* cache = std::getenv("PSX_OVERLAY_CACHE_DIR"); cache && *cache && out_dir.rfind(std::string(cache) + "/", 0) == 0)
        t.cache_root = cache;
    t.opt = opt;
    t.game_toml = game_toml;
    const codegen_host::OverlayCompileCounts n = codegen_host::overlay_compile_captures(
        t, captures, out_dir,
        [](const std::string& shard) {
            std::printf("PSX_SHARD_PUBLISHED %s\n", shard.c_str());
            std::fflush(stdout);
        },
        [](const std::string& error) {
            std::printf("%s\n", error.c_str());
            std::fflush(stdout);
        });
    const unsigned ok = n.ok, failed = n.failed, skipped = n.skipped;
    std::printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
    return psx_answer_end("psx_codegen", 0);
}
