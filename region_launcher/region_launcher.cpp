#include "region_launcher/region_launcher.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "platform/library_files.h"
#include "platform/message_box.h"
#include "platform/regular_file.h"
#include "platform/terminal_text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace region_launcher {

namespace {

const char* const kPalProgram = "Marrowgate_Recompiled";
const char* const kUsaProgram = "Marrowgate_Recompiled_USA";

const char* const kUsaTags[] = {
    "disc/variant_usa.tag",
    "disc/region_usa.txt",
    "disc/SLUS_019.93",
    "build-release/disc/variant_usa.tag",
    "build-release/disc/SLUS_019.93",
    "marrowgate-recomp/disc/variant_usa.tag",
    "marrowgate-recomp/disc/SLUS_019.93",
};
const char* const kPalTags[] = {"disc/variant_pal.tag", "disc/region_pal.txt"};
const char* const kProbeFolders[] = {"build-release", "marrowgate-recomp/build-release", "marrowgate-recomp", ""};
const char* const kProgramFolders[] = {"marrowgate-recomp/build-release", "build-release", "marrowgate-recomp", ""};
const char* const kCandidateImages[] = {
    "disc/Marrowgate.bin",       "disc/Marrowgate.iso",       "disc/Marrowgate.img",
    "Marrowgate.bin",            "Marrowgate.iso",            "disc/Marrowgate (USA).bin",
    "disc/Marrowgate (USA).cue", "Marrowgate (USA).bin",      "Marrowgate (USA).cue",
};
const char* const kMarkers[] = {"SLUS", "USA", "DOBLA", "CASTELLANO", "PELOMBRAX", "DUB"};

constexpr size_t kMarkerChars = 519;
constexpr size_t kLineChars = 259;
constexpr size_t kSettingsHead = 2047;
constexpr size_t kScanBytes = 4u * 1024 * 1024;

std::string join(const std::string& base, const std::string& rel) {
    if (rel.empty()) return base;
    return base + "/" + rel;
}

// Files and folders alike count, as a tag may be either.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool has_prefix4(const unsigned char* p, const char* word) {
    for (int i = 0; i < 4; ++i)
        if (upper(char(p[i])) != word[i]) return false;
    return true;
}

// An input file for reading, only when it is a regular file: a FIFO in a
// disc's or a configuration file's place would block the launcher.
FILE* open_input(const std::string& path) {
    psx::FileHandle fd = psx::open_regular_file(path);
    FILE* f = fd ? ::fdopen(fd.get(), "rb") : nullptr;
    if (f) fd.release();
    return f;
}

// The first line of a disc.cfg, without its line break; false when none.
bool read_first_line(const std::string& path, std::string& line) {
    FILE* f = open_input(path);
    if (!f) return false;
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n' || c == '\r') break;
        if (line.size() < kLineChars) line.push_back(char(c));
    }
    std::fclose(f);
    return any;
}

bool ends_with_cue_ci(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = path.substr(dot);
    return ext.size() == 4 && upper(ext[1]) == 'C' && upper(ext[2]) == 'U' && upper(ext[3]) == 'E';
}

}  // namespace

int check_string_has_usa(const char* text) {
    if (!text || !*text) return 0;
    std::string copy(text, strnlen(text, kMarkerChars));
    for (char& c : copy) c = upper(c);
    for (const char* word : kMarkers) {
        // Whole words only: "usage" or "dubbed" must not read as a USA disc.
        const size_t n = std::strlen(word);
        for (size_t at = copy.find(word); at != std::string::npos; at = copy.find(word, at + 1)) {
            const bool left = at == 0 || !is_letter(copy[at - 1]);
            const bool right = at + n >= copy.size() || !is_letter(copy[at + n]);
            if (left && right) return 1;
        }
    }
    return 0;
}

int check_disc_data_for_usa(const std::string& path) {
    FILE* f = open_input(path);
    if (!f) return -1;
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kScanBytes]);
    if (!block) {
        std::fclose(f);
        return -1;
    }
    const size_t got = std::fread(block.get(), 1, kScanBytes, f);
    std::fclose(f);
    if (got < 4) return -1;
    bool pal = false;
    for (size_t i = 0; i + 4 <= got; ++i) {
        const unsigned char* w = block.get() + i;
        if (has_prefix4(w, "SLUS")) return 1;
        if (has_prefix4(w, "SLES") || has_prefix4(w, "SCES")) pal = true;
    }
    return pal ? 0 : -1;
}

const char* choose_aspect(const std::string& tail, int width, int height) {
    if (tail.find("21:9") != std::string::npos || tail.find("ultrawide") != std::string::npos ||
        tail.find("-uw") != std::string::npos)
        return "21:9";
    if (width > 0 && height > 0 && 10LL * width >= 21LL * height) return "21:9";
    if (tail.find("4:3") != std::string::npos) return "4:3";
    return "16:9";
}

int decide_region(const std::string& base) {
    for (const char* tag : kUsaTags)
        if (exists(join(base, tag))) return 1;
    for (const char* tag : kPalTags)
        if (exists(join(base, tag))) return 0;

    for (const char* folder : kProbeFolders) {
        std::string line;
        if (!read_first_line(join(join(base, folder), "disc.cfg"), line) || line.empty()) continue;
        if (check_string_has_usa(line.c_str())) return 1;
        // A relative line is taken from the base folder, not from the folder
        // that holds the file.
        std::string disc = line[0] == '/' ? line : join(base, line);
        if (ends_with_cue_ci(disc)) disc = disc.substr(0, disc.size() - 4) + ".bin";
        const int r = check_disc_data_for_usa(disc);
        if (r >= 0) return r;
    }

    for (const char* name : kCandidateImages) {
        const std::string path = join(base, name);
        if (!exists(path)) continue;
        if (check_string_has_usa(name)) return 1;
        const int r = check_disc_data_for_usa(path);
        if (r >= 0) return r;
    }

    for (const char* folder : kProbeFolders) {
        FILE* f = open_input(join(join(base, folder), "settings.toml"));
        if (!f) continue;
        char head[kSettingsHead + 1];
        const size_t got = std::fread(head, 1, kSettingsHead, f);
        std::fclose(f);
        head[got] = 0;
        if (got > 0 && check_string_has_usa(head)) return 1;
    }

    return (exists(join(base, kUsaProgram)) && !exists(join(base, kPalProgram))) ? 1 : 0;
}

bool find_program(const std::string& base, int usa, std::string& program, std::string& folder) {
    const char* names[2] = {usa ? kUsaProgram : kPalProgram, usa ? kPalProgram : kUsaProgram};
    for (const char* name : names) {
        for (const char* sub : kProgramFolders) {
            const std::string dir = join(base, sub);
            const std::string path = join(dir, name);
            if (exists(path)) {
                program = path;
                folder = dir;
                return true;
            }
        }
    }
    return false;
}

namespace {

// A launcher that is told to stop passes the request on to the game it
// started and keeps waiting for it, so that no game is left running alone.
const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
volatile sig_atomic_t s_child = 0;
volatile sig_atomic_t s_stopped = 0;

void forward_stop(int) {
    const int saved = errno;
    s_stopped = 1;
    // The game leads its own process group, so helpers it started hear it
    // too; SIGTERM whatever the launcher got, since background helpers may
    // ignore an interrupt.
    if (s_child > 0) ::kill(-pid_t(s_child), SIGTERM);
    errno = saved;
}

void catch_stop_signals() {
    struct sigaction sa{};
    sa.sa_handler = forward_stop;
    sigemptyset(&sa.sa_mask);
    for (int sig : kStopSignals) sigaction(sig, &sa, nullptr);
}

int stop_requested() { return s_stopped; }

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

void screen_size(int& w, int& h) {
    w = h = 0;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!have_display() && !(driver && *driver)) return;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) == 0) {
        w = r.w;
        h = r.h;
    }
    SDL_Quit();
}

void error_box(const char* text) {
    std::fprintf(stderr, "Error: %s\n", text);
    if (!have_display()) return;
    // A stop closes the box and the launcher ends as after a click.
    catch_stop_signals();
    psx_message_box_set_stop_check(stop_requested);
    psx_show_message_box(PSX_MESSAGE_ERROR, "Error", text);
}

std::string self_folder(const char* argv0) {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string self;
    if (n > 0) {
        self.assign(buf, size_t(n));
    } else if (argv0) {
        self = argv0;
    }
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : self.substr(0, slash);
}

bool one_of(const std::string& a, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (a == n) return true;
    return false;
}

}  // namespace

std::vector<std::string> absolute_path_arguments(const std::vector<std::string>& args, const std::string& cwd) {
    const fs::path here = cwd;
    auto absolute = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : (here / p).string(); };
    auto option = [](const std::string& a) { return a.compare(0, 2, "--") == 0; };
    std::vector<std::string> out;
    bool positional_taken = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        out.push_back(a);
        if (one_of(a, {"--bios", "--game", "--disc", "--memcard-dir"}) && i + 1 < args.size()) {
            // The longest run of arguments that names an existing entry.
            size_t last = i + 1;
            std::string joined = args[i + 1], best;
            std::error_code ec;
            if (fs::exists(absolute(joined), ec)) best = joined;
            for (size_t j = i + 2; j < args.size() && !option(args[j]); ++j) {
                joined += " " + args[j];
                if (fs::exists(absolute(joined), ec)) best = joined, last = j;
            }
            out.push_back(absolute(best.empty() ? args[i + 1] : best));
            i = best.empty() ? i + 1 : last;
        } else if (a == "--audit-mod-plugins") {
            for (; i + 1 < args.size() && !option(args[i + 1]); ++i) out.push_back(absolute(args[i + 1]));
        } else if (one_of(a, {"--debug-port", "--renderer", "--window-title", "--netplay-query", "--net-slot",
                              "--net-input-player", "--net-bind", "--net-peer", "--net-delay", "--net-session-id"}) &&
                   i + 1 < args.size()) {
            out.push_back(args[++i]);
        } else if (!a.empty() && a[0] != '-' && !positional_taken) {
            out.back() = absolute(a);
            positional_taken = true;
        }
    }
    return out;
}

// What the launcher is for and how it passes its arguments on: asked with
// --help or -h as its only argument (anything else goes to the game).
int usage() {
    std::printf(
        "Usage: region_launcher [GAME OPTIONS...]\n"
        "Starts the Marrowgate Recompiled program that plays the player's disc: %s for the USA release,\n"
        "%s for the PAL release, chosen from the disc's region (the tag files in disc/, the disc\n"
        "named in disc.cfg or settings.toml, the disc images beside it), and waits until it ends.\n"
        "Every argument is passed on to that program, its paths made absolute; the program's own --help\n"
        "lists them. Unset, the game's render and present threads are on, its internal scale 8, and\n"
        "PSX_ASPECT_RATIO follows the screen (21:9, 16:9, or 4:3 with \"4:3\" among the arguments).\n"
        "  --help, -h  this text\n",
        kUsaProgram, kPalProgram);
    return psx_answer_end("regional launcher", 0);
}

int run(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage();
    static const char* const kSwitches[][2] = {
        {"PSX_RENDER_THREAD", "1"},   {"PSX_PRESENT_THREAD", "1"},       {"PSX_FRAME_GEN", "0"},
        {"PSX_FRAME_INTERPOLATION", "0"}, {"PSX_VSYNC", "0"},            {"PSX_FPS_TELEMETRY", "0"},
        {"PSX_WS_FORCE_FULLSCREEN", "0"}, {"PSX_WS_FORCE_3D", "0"},      {"PSX_WS_FORCE_2D", "0"},
        {"PSX_INTERNAL_SCALE", "8"},  {"PSX_TEXTURE_FILTER", "0"},
    };
    // Defaults only: a value the player set in the environment is theirs.
    for (const auto& s : kSwitches) ::setenv(s[0], s[1], 0);

    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    int w = 0, h = 0;
    screen_size(w, h);
    ::setenv("PSX_ASPECT_RATIO", choose_aspect(tail, w, h), 0);

    // Paths the player gave are taken from where the player started, before
    // anything changes folder.
    std::error_code ec;
    const std::vector<std::string> args =
        absolute_path_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                fs::current_path(ec).string());
    const std::string base = self_folder(argc > 0 ? argv[0] : nullptr);
    if (::chdir(base.c_str()) != 0) {
        // The probes below use absolute paths, so the run goes on.
    }

    const int usa = decide_region(base);
    std::string program, folder;
    if (!find_program(base, usa, program, folder)) {
        // Where it looked, and how the programs come back.
        std::string where;
        for (const char* sub : kProgramFolders) where += "\n" + join(base, sub);
        error_box(("Marrowgate Recompiled was not found: neither " + std::string(kPalProgram) + " nor " + kUsaProgram +
                   " is in any of the folders the region launcher looks in:" + where +
                   "\n\nRun ./tools/setup.sh in the game's source folder to build them, or start this launcher from "
                   "the folder that holds them.")
                      .c_str());
        return 1;
    }

    // The child gets our own arguments, their paths made absolute, after its
    // own path.
    std::vector<char*> child_argv;
    child_argv.push_back(program.data());
    for (const std::string& a : args) child_argv.push_back(const_cast<char*>(a.c_str()));
    child_argv.push_back(nullptr);

    // The stop signals are held back until the child's id is known, so that
    // one arriving during the start still reaches the game.
    sigset_t stops, previous;
    sigemptyset(&stops);
    for (int sig : kStopSignals) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, &previous);
    catch_stop_signals();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigmask(&attr, &previous);
    // The game starts with the stop signals' defaults, and with the default
    // answer to a write into a closed pipe that this launcher ignores.
    sigset_t defaults = stops;
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    psx::give_back_home();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, child_argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) s_child = pid;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) return 1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    // The game's own result, as a shell reports it.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace region_launcher
