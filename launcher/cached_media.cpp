// Remembered media paths: one-line path files next to the program.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "launcher/cached_media_state.h"
#include "launcher/launcher_model.h"
#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/start_file.h"

namespace lm_media {

std::string g_program_folder_override;
bool g_program_folder_overridden = false;

}  // namespace lm_media

using namespace lm_media;

namespace {

std::string lower_file_part(const char* name) {
    const char* a = std::strrchr(name, '/');
    const char* b = std::strrchr(name, '\\');
    const char* s = a > b ? a : b;
    std::string part = s ? s + 1 : name;
    for (char& c : part) c = char(std::tolower(static_cast<unsigned char>(c)));
    return part;
}

// The first line of a path file, when it names a readable file. The file is
// a record of the program's own, read through the one way in: something at
// its name that cannot be read (a FIFO would block the launcher), or a file
// larger than a path file can be, is said once and left; nothing is taken.
bool read_path_file(const char* file, char* out) {
    std::string text;
    if (psx::read_player_record(file, 64 * 1024, "a path file", "no disc is remembered from it", text) != psx::StartFile::Read)
        return false;
    std::string line = text.substr(0, std::min(text.find('\n'), size_t(1023)));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line.find('\0') != std::string::npos || !lm_file_readable(line.c_str())) return false;
    lm_copy(out, 1024, line.c_str());
    return true;
}

}  // namespace

const char* lm_program_folder() {
    static std::string folder;
    if (g_program_folder_overridden) return g_program_folder_override.c_str();
    if (folder.empty()) {
        char exe[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = 0;
            std::string p = exe;
            const size_t slash = p.rfind('/');
            if (slash != std::string::npos && slash < 1024) folder = p.substr(0, slash);
        }
    }
    return folder.c_str();
}

int lm_cache_candidate_path(const char* folder, const char* name, char* out, int size) {
    if (!name || !*name || !out || size <= 0) return 0;
    std::string p;
    const bool as_is = std::strchr(name, '/') || std::strchr(name, '\\') ||
                       (std::strlen(name) >= 3 && name[1] == ':') || !folder || !*folder;
    p = as_is ? std::string(name) : std::string(folder) + "/" + name;
    if (p.empty() || int(p.size()) >= size) return 0;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return 1;
}

int lm_try_cached_rom_name(const char* name, char* out) {
    char candidate[1100];
    // The program's own path files, beside it: the folder the program was
    // started from may hold anyone's (a name with a folder in it is taken as
    // it stands).
    const char* folder = lm_program_folder();
    if (!*folder || std::strlen(folder) >= 1024) return 0;
    if (lm_cache_candidate_path(folder, name, candidate, sizeof candidate) && read_path_file(candidate, out)) return 1;
    return 0;
}

int lm_load_cached_rom_path(const RecompLauncherCGameInfo*, const char* start_path, char* out) {
    if (start_path && *start_path && lm_file_readable(start_path)) return 0;
    // This host names no path file of its own: rom.cfg, then disc.cfg.
    const char* first = "rom.cfg";
    if (lm_try_cached_rom_name(first, out)) return 1;
    if (lower_file_part(first) != "rom.cfg" && lm_try_cached_rom_name("rom.cfg", out)) return 1;
    if (lower_file_part(first) != "disc.cfg" && lm_try_cached_rom_name("disc.cfg", out)) return 1;
    return 0;
}

void lm_write_sidecar_in_dir(const char* folder, const char* name, const char* value) {
    if (!name || !*name) return;
    std::string p;
    if (folder && *folder) {
        p = folder;
        if (p.back() != '/' && p.back() != '\\') p += '/';
    }
    p += name;
    if (p.size() >= 1100) return;
    if (!value || !*value) {
        psx::remove_file(p);
        return;
    }
    // Replaced whole, never half-written.
    psx::atomic_write_file(p, std::string(value) + "\n", nullptr);
}
