#include "host/prepare_disc.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "host/disc_launch.h"
#include "platform/child_process.h"
#include "platform/found_above.h"

namespace fs = std::filesystem;

namespace {

const char kScript[] = "tools/prepare_disc.py";

void say(char* msg, size_t msg_size, const std::string& text) {
    if (msg && msg_size) std::snprintf(msg, msg_size, "%s", text.c_str());
}

// The folder that holds the script: the program's own install, or the
// project checkout that built the program (it too passes the rule of what
// is found outside the install); never one found on a walk up the tree.
fs::path script_root(const fs::path& program_folder) {
    if (program_folder.empty()) return {};
    std::error_code ec;
    for (const fs::path& root : {program_folder, fs::path(PSX_CHECKOUT_DIR)}) {
        if (root.empty() || !fs::is_regular_file(root / kScript, ec)) continue;
        if (psx::found_file_usable(root / kScript, program_folder)) return root;
    }
    return {};
}

}  // namespace

bool prepare_disc_script_found(const fs::path& program_folder) { return !script_root(program_folder).empty(); }

int prepare_disc_near(const fs::path& program_folder, const fs::path& interpreter, const char* source, char* out,
                      size_t out_size, char* msg, size_t msg_size) {
    if (!source || !*source || !out || !out_size) return 0;
    out[0] = 0;
    if (msg && msg_size) msg[0] = 0;
    std::error_code ec;
    const fs::path src = fs::u8path(source);
    if (!fs::is_regular_file(src, ec)) {
        say(msg, msg_size, "Source dump not found.");
        return 0;
    }
    const fs::path root = script_root(program_folder);
    if (root.empty()) {
        say(msg, msg_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path script = root / "tools" / "prepare_disc.py";
    const fs::path out_dir = root / "halq";
    fs::create_directories(out_dir, ec);

    // The system's interpreter by its full path (never one found first on
    // PATH); each path is one argument and no shell sees them.
    std::string output;
    const int status =
        psx::run_process({interpreter.string(), script.string(), src.string(), "--out-dir", out_dir.string()}, &output);
    if (status != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      status);
        say(msg, msg_size, text);
        return 0;
    }
    // The script names its image after the dump: <dump name>.cue, else .bin.
    const std::string stem = src.stem().string();
    fs::path result = out_dir / (stem + ".cue");
    if (!fs::exists(result, ec)) result = out_dir / (stem + ".bin");
    if (!fs::exists(result, ec)) {
        say(msg, msg_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    std::snprintf(out, out_size, "%s", normalize_disc_path_for_launch(result).string().c_str());
    return 1;
}
