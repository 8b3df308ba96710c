// Overlay start-up: capture location, the loader on the cache beside the
// program, the native block list, the compiler backend and the autocompile
// command (an argument vector: every path one argument, whatever it holds).
#include "psx_overlay_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

#include "overlay/overlay_internal.h"
#include "psx_dispatch.h"
#include "psx_overlay.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_autocompile.h"
#include "platform/found_above.h"
#include "platform/move_aside.h"
#include "platform/regular_file.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"

namespace fs = std::filesystem;

namespace overlay {
char s_backend_msg[256];
}  // namespace overlay

namespace {

// A settings file of a few lines.
constexpr uint64_t kMaxEnvFileBytes = 64 * 1024;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool env_on(const char* name) {
    const std::string v = env(name);
    return !v.empty() && v[0] != '0';
}

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n\v\f");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n\v\f") - a + 1);
}

// One .env file: true when it set either key.
bool read_env_file(const fs::path& file, std::string* captures, std::string* root) {
    // A few lines of settings: through the door, so that a FIFO there never
    // blocks the start and a huge file is never read; what stands there and
    // cannot be read is said in the log, and its settings are not used.
    const psx::StartFile f = psx::read_start_file(file, kMaxEnvFileBytes);
    if (f.status == psx::StartFile::Missing) return false;
    if (!f) {
        const std::string kind = psx::not_a_file(file);
        if (psx::first_report_of(file))
            std::fprintf(stderr, "kestrune: %s cannot be read (%s); the overlay settings in it are not used\n", file.c_str(),
                     kind.empty() ? f.why.c_str() : ("it is " + kind).c_str());
        return false;
    }
    bool set = false;
    for (std::string line : psx::split_lines(f.text)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") {
            *captures = value;
            set = true;
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            *root = value;
            set = true;
        }
    }
    return set;
}

// A C++ compiler on PATH (shards are C++), looked for once.
bool compiler_on_path() {
    static int found = -1;
    if (found < 0) {
        found = 0;
        const std::string p = env("PATH");
        for (size_t a = 0; a <= p.size() && !found;) {
            const size_t e = std::min(p.find(':', a), p.size());
            const std::string dir = p.substr(a, e - a);
            if (!dir.empty() && dir.size() < 480)
                for (const char* name : {"g++", "c++", "clang++"})
                    if (::access((dir + "/" + name).c_str(), X_OK) == 0) found = 1;
            a = e + 1;
        }
    }
    return found == 1;
}

}  // namespace

std::vector<std::string> overlay_split_command(const std::string& line) {
    std::vector<std::string> words;
    std::string w;
    bool in_word = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                w += line[++i];
            else w += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            w += line[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) words.push_back(w);
            w.clear();
            in_word = false;
        } else {
            w += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(w);
    return words;
}

int overlay_backend_resolve(const char* choice, int gcc_available) {
    const std::string c = choice ? choice : "";
    const int want = c == "gcc" ? 1 : c == "tcc" ? 3 : c == "auto-no-gcc" ? 4 : 0;
    int r = want == 4 ? 3 : want == 1 || want == 3 ? want : gcc_available ? 1 : 3;
    const std::string o = env("PSX_OVERLAY_BACKEND");
    if (o == "gcc") r = 1;
    else if (o == "tcc" || o == "auto-no-gcc") r = 3;
    else if (o == "auto") r = gcc_available ? 1 : 3;
    std::snprintf(overlay::s_backend_msg, sizeof overlay::s_backend_msg,
                  "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", want == 1 ? "gcc" : want == 3 ? "tcc" : want == 4 ? "auto-no-gcc" : "auto", r == 1 ? "gcc" : "tcc",
                  gcc_available ? 1 : 0);
    return r;
}


const char* overlay_backend_name(int value) {
    switch (value) {
        case 1: return "gcc";
        case 3: return "tcc";
        case 4: return "auto-no-gcc";
        default: return "auto";
    }
}

std::string resolve_overlay_capture_path(const std::string& base, const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    return (fs::path(base) / path).string();
}

bool overlay_env_search(const std::string& game_root, const std::string& program_dir, std::string* captures,
                        std::string* capture_root, std::string* base) {
    // It moves where the program writes: one outside the install that
    // another user owns or may write is left aside (said).
    const fs::path program = program_dir.empty() ? fs::path(".") : fs::path(program_dir);
    auto take = [&](const fs::path& f) {
        if (!read_env_file(f, captures, capture_root)) return false;
        *base = f.parent_path().string();
        return true;
    };
    if (!game_root.empty())
        for (const char* name : {".kestrune.env", ".env"}) {
            const fs::path f = fs::path(game_root) / name;
            std::error_code ec;
            if (fs::symlink_status(f, ec).type() == fs::file_type::not_found || ec) continue;
            if (psx::found_file_usable(f, program) && take(f)) return true;
        }
    return !psx::each_above(program, ".kestrune.env", 7, [&](const fs::path& folder) {
                return take(folder / ".kestrune.env");
            }).empty();
}

OverlayStartupResult overlay_startup_run(const OverlayStartupInputs& in) {
    OverlayStartupResult out;
    std::error_code ec;
    const fs::path program_dir = fs::path(in.program).has_parent_path() ? fs::path(in.program).parent_path() : fs::path(".");
    // Capture file.
    std::string captures = env("PSX_OVERLAY_CAPTURES"), root = env("PSX_OVERLAY_CAPTURE_ROOT"), base = in.game_root;
    if (captures.empty() && root.empty()) overlay_env_search(in.game_root, program_dir.string(), &captures, &root, &base);
    fs::path cap;
    if (!captures.empty()) cap = resolve_overlay_capture_path(base, captures);
    else if (!root.empty()) cap = fs::path(resolve_overlay_capture_path(base, root)) / in.game_id / "overlay_captures.json";
    else cap = program_dir / "overlay_captures.json";
    const fs::path folder = cap.has_parent_path() ? cap.parent_path() : fs::path(".");
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder)) {
        std::fprintf(stderr, "kestrune: cannot create overlay capture store %s: %s\n", folder.string().c_str(),
                     ec ? ec.message().c_str() : "not a folder");
        cap = program_dir / "overlay_captures.json";
    } else {
        cap = cap.lexically_normal();
    }
    out.captures = cap.string();
    if (!overlay_capture_set_path(out.captures.c_str())) {
        out.captures = (program_dir / "overlay_captures.json").string();
        if (!overlay_capture_set_path(out.captures.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    std::printf("kestrune: additive overlay capture store = %s (+ .d history)\n", out.captures.c_str());
    std::string persist;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path h = resolve_overlay_capture_path(in.game_root, in.capture_persist_dir);
        fs::create_directories(h, ec);
        if (ec || !fs::is_directory(h))
            std::fprintf(stderr, "kestrune: cannot create overlay capture history %s: %s\n", h.string().c_str(),
                         ec ? ec.message().c_str() : "not a folder");
        else
            persist = h.string();
    }
    overlay_capture_configure_history(in.capture_history, persist.empty() ? nullptr : persist.c_str(), in.game_id.c_str());

    out.cache_root = (program_dir / "cache").string();
    overlay_loader_init(out.cache_root.c_str(), in.game_id.c_str(), in.config_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        std::printf("kestrune: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");

    overlay_autocapture_set_enabled(0);  // on again below once an autocompile is configured

    // The toolchain folder beside the program: the generator and the headers
    // shards compile against; "compiler.txt" may name the C++ compiler.
    const fs::path tc = program_dir / "overlay_toolchain";
    const fs::path generator = tc / "psx_codegen";
    const bool present = ::access(generator.c_str(), X_OK) == 0;
    // A stale toolchain sets the degraded reason even when allowed.
    const bool hash_ok = !present || autocompile_check_toolchain_hash((tc / "include").string().c_str(), PSX_OVERLAY_CODEGEN_HASH);
    const bool usable = present && (hash_ok || env_on("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"));
    std::string named;
    {
        std::string first;
        if (psx::read_file_head(tc / "compiler.txt", first, 4096)) {
            first = first.substr(0, first.find('\n'));
            while (!first.empty() && (first.back() == ' ' || first.back() == '\r' || first.back() == '\n')) first.pop_back();
            if (!first.empty() && fs::exists(first, ec)) named = first;
        }
    }
    const bool gcc = (usable || in.has_cmd_gcc) && (compiler_on_path() || !named.empty());
    out.backend = overlay_backend_resolve(in.backend.c_str(), gcc);

    char tag[1024] = "";
    overlay_loader_tag_dir(overlay_backend_name(out.backend), tag, sizeof tag);
    auto built = [&](const char* tier) {
        std::vector<std::string> c = {generator.string(), "--overlay-autocompile", out.captures,
                                      "--game-toml", in.game_toml.empty() ? "game.toml" : in.game_toml,
                                      "--runtime-include", (tc / "include").string(), "--out-dir", tag};
        if (g_psx_cps_mode == 1) c.push_back("--cps");
        c.insert(c.end(), {"--compiler", tier});
        if (std::string(tier) == "gcc") c.insert(c.end(), {"--gcc", named.empty() ? "g++" : named});
        return c;
    };
    if (out.backend == 3) {
        if (in.has_cmd_tcc) {
            out.command = in.cmd_tcc;
        } else {
            // Debian's tcc compiles C only; shards are C++, so the tcc tier
            // needs a command of its own.
            std::printf("kestrune: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        tc.string().c_str());
        }
    } else if (in.has_cmd_gcc) {
        out.command = in.cmd_gcc;
    } else if (usable) {
        out.command = built("gcc");
        std::printf("kestrune: gcc tier using bundled toolchain (%s) with %s\n", tc.string().c_str(),
                    named.empty() ? "gcc from PATH" : named.c_str());
    }
    const std::string override_cmd = env("PSX_OVERLAY_AUTOCOMPILE_CMD");
    if (!override_cmd.empty()) {
        out.command = overlay_split_command(override_cmd);
        std::printf("kestrune: overlay autocompile command overridden by environment\n");
    }
    if (env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("kestrune: overlay autocompile disabled by environment\n");
    } else if (!out.command.empty()) {
        autocompile_set_cache_paths(out.cache_root.c_str(), out.captures.c_str());
        const std::string cwd = env("PSX_OVERLAY_AUTOCOMPILE_CWD");
        autocompile_configure(out.command, cwd.empty() ? in.game_root : cwd);
        out.autocompile = true;
        overlay_autocapture_set_enabled(1);
        std::printf("kestrune: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(out.backend),
                    out.cache_root.c_str(), out.captures.c_str());
    }
    std::fflush(stdout);
    return out;
}
