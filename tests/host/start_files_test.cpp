// Every file the shipped programs look at, found by the programs themselves.
// A start or session of each kind runs with every path it opens, lists,
// moves or looks at recorded from outside it (tests/support/open_recorder,
// preloaded): once in a fresh install, so that it writes what it keeps, and
// once more with an empty file at every name it looked for and did not find,
// so that what it would read there is seen too. The kinds are the plain
// starts (both programs; headless, in a window, through the launcher and its
// PLAY, with a disc chosen and with none), the configurations that make the
// program read more (an HD texture pack with rewind on and a load, a save,
// F7 and F8 used; a post-effect chain; overlay_cache; a two-disc roster;
// save-state slots in the earlier layout; the launcher's every page; Return
// to launcher and PLAY again) and the tool modes of the programs and of
// psx_codegen.
//
// Each path of the install, the working folder and the state folder that a
// kind read, listed or moved is then damaged in every form a disk fault,
// another version or a hand leaves, one start each (what a session reads in
// play from one folder, files of one extension, together): a plain start's files in
// one of the plain starts that read them, a configuration's in the
// configuration, which adds what it reads beyond its plain start (and what it
// reads in play: that is damaged once the game plays, before the player's
// load, F7 or Return to launcher). The start reaches its first frame (the
// guest's frame counter moving, or the launcher's first picture) and the
// session plays on (the counter moving after the player's steps); or, for a
// file the game cannot start without or one it ships, it ends by itself with
// the box, or headless the log line, that names the file. A tool ends by
// itself, naming what it could not use. Nothing hangs, nothing is said
// twice, what stood at the name is kept, and so are the player's other
// files. A file a later change adds to a start is in the recording, so it is
// swept with no change here.
//
// Each CTest entry is one set of kinds and one set of forms.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "debug_request.h"
#include "install_tree.h"
#include "menu_walk.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"
#include <X11/Xlib.h>

#include "tests/support/x11_windows.h"
#include "tests/support/x_keys.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// What a kind does once its program runs.
enum class Session {
    Start,           // the plain start, to its first frame
    HdLoadSaveKeys,  // an HD texture pack and rewind on: a load, a save, F7 (the save-state menu) and F8 (rewind)
    PostChain,       // a post-effect chain with a shader file of its own
    OverlayCache,    // [runtime] overlay_cache = true
    TwoDiscs,        // a roster of two discs
    EarlierSlots,    // save-state slots in the earlier layout, not yet moved
    LauncherPages,   // every page of the launcher, then PLAY
    PlayAgain,       // Return to launcher from the game's menu, and PLAY again
    Tool,            // a tool mode: the program runs to its end
};

// A start of one kind: which program, how the player starts it and what
// they do.
struct Kind {
    const char* name;
    const char* program;
    const char* config;     // the game configuration the program ships
    const char* serial;     // the disc's and the configuration's game
    const char* boot_file;  // on the disc
    bool window;
    bool launcher;
    bool disc;  // a disc chosen (the configuration names one)
    int cost;   // what a start costs, in a tenth of a CPU-second or so
    int base;   // the plain start this configuration reads more than (-1: a plain start)
    Session session;
    std::vector<std::string> args;  // a tool's ("{pkg}": the install's folder, "{out}": one outside it)
};

constexpr int kPlainKinds = 7;

const Kind kKinds[] = {
    {"PAL, headless", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 4, -1, Session::Start, {}},
    {"PAL, in a window", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, false, true, 8, -1, Session::Start, {}},
    {"PAL, launcher and PLAY", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, true, 13, -1, Session::Start, {}},
    {"PAL, launcher, no disc", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, false, 8, -1, Session::Start, {}},
    {"USA, headless", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", false, false, true, 4, -1, Session::Start, {}},
    {"USA, in a window", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", true, false, true, 8, -1, Session::Start, {}},
    {"USA, launcher and PLAY", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", true, true, true, 13, -1, Session::Start, {}},
    // 7..: the configurations that read more.
    {"PAL, HD pack, rewind, load, save, F7, F8", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, false, true, 20, 1,
     Session::HdLoadSaveKeys, {}},
    {"PAL, post-effect chain", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, false, true, 10, 1, Session::PostChain, {}},
    {"PAL, overlay_cache", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 5, 0, Session::OverlayCache, {}},
    {"PAL, two-disc roster", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 5, 0, Session::TwoDiscs, {}},
    {"PAL, earlier save-state slots", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 5, 0,
     Session::EarlierSlots, {}},
    {"PAL, launcher's every page, PLAY", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, true, 25, 2,
     Session::LauncherPages, {}},
    {"PAL, Return to launcher, PLAY again", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, true, 25, 2,
     Session::PlayAgain, {}},
    // The tool modes.
    {"PAL --setup-selfcheck", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1, Session::Tool,
     {"--setup-selfcheck"}},
    {"PAL --launcher-disc-check", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--launcher-disc-check", "{pkg}/disc/game.iso"}},
    {"PAL --audit-mod-plugins", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--audit-mod-plugins", "{pkg}/mods/bundled"}},
    {"psx_codegen --exe --bios --entries", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 3, -1,
     Session::Tool,
     {"--exe", "{pkg}/tool/game.exe", "--bios", "{pkg}/tool/bios.bin", "--entries", "{pkg}/tool/entries.txt", "--game-toml",
      "{pkg}/tool/game.toml", "--out-dir", "{out}/exe"}},
    {"psx_codegen --exe --check-tables", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--exe", "{pkg}/tool/checked.exe", "--check-tables", "{pkg}/tool/game.tables", "--out-dir", "{out}/checked"}},
    {"psx_codegen --rom --entries", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 4, -1, Session::Tool,
     {"--rom", "{pkg}/tool/rom.bin", "--entries", "{pkg}/tool/rom_entries.txt", "--out-dir", "{out}/rom", "--stem", "rom"}},
    {"psx_codegen --overlay-capture", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--overlay-capture", "{pkg}/tool/capture.koc", "--out-dir", "{out}/overlay", "--stem", "shard"}},
    {"psx_codegen --overlay-autocompile", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--overlay-autocompile", "{pkg}/tool/captures.json", "--out-dir", "{out}/tag", "--gcc", "/bin/false"}},
    {"psx_codegen --record-disc-set", HOST_CODEGEN, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 2, -1,
     Session::Tool, {"--record-disc-set", "--game-toml", "{pkg}/tool/discs.toml", "{pkg}/disc/game.iso", "{pkg}/disc/game2.iso"}},
};
constexpr int kKindCount = int(std::size(kKinds));

// The forms of damage: a file takes the first eleven, a folder the last.
enum class Form { Empty, OpenTable, Nul, Bom, LongLine, Random, Folder, Fifo, DevZero, Unreadable, Huge, FileForFolder };

struct FormInfo {
    Form form;
    const char* name;
};

const FormInfo kForms[] = {
    {Form::Empty, "empty"},
    {Form::OpenTable, "[x"},
    {Form::Nul, "a NUL"},
    {Form::Bom, "a lone BOM"},
    {Form::LongLine, "a 5,000-character line"},
    {Form::Random, "random bytes"},
    {Form::Folder, "a folder"},
    {Form::Fifo, "a FIFO"},
    {Form::DevZero, "a link to /dev/zero"},
    {Form::Unreadable, "unreadable (mode 000)"},
    {Form::Huge, "1 GiB, sparse"},
    {Form::FileForFolder, "a file where the folder belongs"},
};
constexpr int kFileForms = 11;

constexpr uint64_t kHuge = uint64_t(1) << 30;

// Frames of the machine after which a game that has not shown its own first
// frame is not coming (the guest's counter moves at frame 43 to 55).
constexpr long long kMachineFrames = 240;

const std::string& random_bytes() {
    static const std::string bytes = [] {
        std::mt19937 gen(111);
        std::string out(1024, '\0');
        for (char& c : out) c = char(gen() & 0xFF);
        return out;
    }();
    return bytes;
}

// What a form writes at a file's name (the forms that are no file's bytes
// write what the file held, or nothing).
std::string form_bytes(Form f, const std::string& held) {
    switch (f) {
        case Form::OpenTable: return "[x";
        case Form::Nul: return std::string(1, '\0');
        case Form::Bom: return "\xEF\xBB\xBF";
        case Form::LongLine: return "# " + std::string(5000, 'x') + "\n";
        case Form::Random: return random_bytes();
        case Form::FileForFolder: return "[x";
        case Form::Unreadable:
        case Form::Huge: return held;
        default: return "";
    }
}

bool refused_form(Form f) {
    return f == Form::Folder || f == Form::Fifo || f == Form::DevZero || f == Form::Unreadable || f == Form::Huge;
}

// One recorded look at a path, in the order of the recording.
struct Look {
    char how;       // r (read), w (written), d (a folder listed), s (looked at), m (moved away)
    int error;      // errno, 0 when it succeeded
    bool in_play;   // after the first frame
};

using Recording = std::vector<std::pair<fs::path, Look>>;

// The looks of the program itself (pid), not of what it starts; those past
// byte in_play_at of the recording are in play.
Recording read_recording(const fs::path& record, size_t in_play_at, const fs::path& top, int pid) {
    Recording out;
    const std::string text = read_text(record);
    std::istringstream in(text);
    const std::string prefix = top.string() + "/";
    size_t at = 0;
    for (std::string line; std::getline(in, line);) {
        const bool in_play = in_play_at && at >= in_play_at;
        at += line.size() + 1;
        std::vector<std::string> f;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            f.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (f.size() != 5 || f[2].size() != 1 || std::atoi(f[0].c_str()) != pid) continue;
        const fs::path p = fs::path(f[4]).lexically_normal();
        if (p.string().rfind(prefix, 0) != 0) continue;
        out.push_back({p.lexically_relative(top), {f[2][0], std::atoi(f[3].c_str()), in_play}});
    }
    return out;
}

// The bytes of every regular file below a folder (paths relative to top),
// but for one left unread (the build's own program, a hundred and more
// megabytes that no start writes).
std::map<fs::path, std::string> files_below(const fs::path& top, const std::vector<fs::path>& folders,
                                            const fs::path& unread) {
    std::map<fs::path, std::string> out;
    for (const fs::path& f : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top / f, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->path() != unread)
                out[it->path().lexically_relative(top)] = read_text(it->path());
    }
    return out;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// How a start went.
struct Outcome {
    bool first_frame = false;  // the guest's frame counter moved, or the launcher drew (a tool: it ended)
    bool played = false;       // and the session played on after the player's steps (a tool: it did its work)
    bool ended = false;        // the program ended by itself first
    bool hung = false;         // neither: the program hung (the tests' waiting rule) on its way
    std::string why;           // the rule's verdict of the wait that ended without its mark
    int code = -1;             // its status once it ended or was stopped
    std::string output;
    size_t record_at_frame = 0;      // bytes of the recording when the first frame was seen
    bool runs_without_game = false;  // the machine runs (the BIOS alone), the game does not
    bool launcher_drew = false;      // the launcher's first picture was taken
    int pid = -1;                    // the program's
    long peak_kib = 0;               // the most memory it held, in KiB
    std::string cards;               // the session's memory cards, as its debug server names them
    double cpu = 0;                  // CPU-seconds of the start
    std::string stuck;               // the player's step that did not come through, when one did not
};

// The damage of one path in one form, and what stood there once it was made.
struct Damage {
    fs::path path;
    Form form;
    std::string held;
    struct stat made{};
};

// The install of one kind, at fixed paths so that every start's recording
// names the same paths.
struct Install {
    const Kind& kind;
    psx_test::TempDir root{"start_files"};
    fs::path top = root.path / "t";  // all the program may see of ours
    fs::path pkg = top / "pkg";
    fs::path work = top / "work";
    fs::path state = top / "state";
    fs::path home = root.path / "home";  // the system libraries' dotfiles, not swept
    fs::path out = root.path / "out";
    fs::path tool_out = root.path / "tool_out";  // what a tool writes: its output, not its input
    fs::path pristine = root.path / "pristine";
    fs::path program;
    std::string name;
    int starts = 0;

    explicit Install(const Kind& k) : kind(k) {
        name = fs::path(kind.program).filename().string();
        program = pkg / name;
        for (const fs::path& p : {pkg, work, state, home, out}) fs::create_directories(p);
        make_tool_out();
        lay_out();
        configure();
    }

    // The install as the build lays it out beside the program (the game
    // options, the bundled packages, the pictures), with the tests' BIOS and
    // a disc of the tests' guest game in place of the player's.
    void lay_out() {
        link_program();
        const fs::path shipped = fs::path(HOST_PROGRAM_PAL).parent_path();
        for (const char* d : {"mods/bundled", "assets"}) {
            fs::create_directories(pkg / d);
            fs::copy(shipped / d, pkg / d, fs::copy_options::recursive);
        }
        // What a player has beside it that the program does not write at
        // every start: a game with an option to keep (so the program keeps
        // its values), a mod choice, a cover of the disc.
        write_text(pkg / "game_options.toml", "[[option]]\nname = \"level\"\naddr = \"0x80100100\"\nsize = 1\nmax = 9\n");
        write_text(pkg / "mods/state.toml", mod_state(""));
        fs::create_directories(pkg / "artwork" / kind.serial);
        fs::copy_file(shipped / "assets/kestrune.png", pkg / "artwork" / kind.serial / "front.png");
        write_bytes(pkg / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(pkg / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_guest_disc(pkg, read_bytes(ENTRY_GUEST_EXE), kind.config, kind.serial, kind.boot_file, kind.disc);
    }

    static std::string mod_state(const std::string& more) {
        return "format_version = 2\n\n[[package]]\nid = \"kept-choice\"\n" + more;
    }

    // What the kind's configuration adds to the install.
    void configure() {
        const fs::path shipped = fs::path(HOST_PROGRAM_PAL).parent_path();
        const std::string config = read_text(pkg / kind.config);
        switch (kind.session) {
            case Session::HdLoadSaveKeys: {
                // A pack of both layouts in one folder: a numbered picture
                // with the key file of the folder above it, and a
                // DuckStation replacement with the pack's config.yaml.
                const fs::path pack = pkg / "hd" / "pack";
                fs::create_directories(pack / "replacements");
                fs::copy_file(shipped / "assets/kestrune.png", pack / "0000ABCD-00000000.png");
                fs::copy_file(shipped / "assets/kestrune.png",
                              pack / "replacements" / "texupload-P4-00000000000000AB-00000000000000CD-16x64-0-0-64x64-P0-15.png");
                write_text(pkg / "hd" / "Hashes.ini", "[hashes]\n0000ABCD-00000000 = cover\n");
                write_text(pack / "config.yaml", "MaxHashCacheEntries: 100\nReplacementScaleLinearFilter: true\n");
                write_text(pkg / "settings.toml", "[video]\nrenderer = \"opengl\"\n");
                write_text(pkg / "mods/state.toml",
                           mod_state("\n[[package]]\nid = \"psx.enhancement.hd-textures\"\n[[feature]]\n"
                                     "package_id = \"psx.enhancement.hd-textures\"\nid = \"hd-textures\"\nenabled = true\n"
                                     "[feature.resources]\npack = \"" + pack.string() + "\"\n"
                                     "\n[[package]]\nid = \"psx.feature.rewind\"\n[[feature]]\n"
                                     "package_id = \"psx.feature.rewind\"\nid = \"rewind\"\nenabled = true\n"));
                break;
            }
            case Session::PostChain:
                write_text(pkg / "settings.toml", "[video]\nrenderer = \"opengl\"\n");
                write_text(pkg / "shaders" / "chain.pfx",
                           "pfx 1\npass tint\nshader tint.glsl\ninput u_tex source\npass smooth\nshader builtin:fxaa\ninput u_tex previous\n");
                write_text(pkg / "shaders" / "tint.glsl", "void main() { o = texture(u_tex, v_uv) * 0.9; }\n");
                write_text(pkg / kind.config, config + "\n[video]\npost_shader = \"shaders/chain.pfx\"\n");
                break;
            case Session::OverlayCache:
                write_text(pkg / kind.config, config + "\n[runtime]\noverlay_cache = true\n");
                write_text(pkg / ".kestrune.env", "PSX_OVERLAY_CAPTURES=overlays.json\n");
                break;
            case Session::TwoDiscs:
            case Session::PlayAgain: {
                // (Return to launcher is reached in the menu of a game of two
                // discs as a player of this one reaches it.)
                std::string toml = config;
                const std::string one = "discs = [\"disc/game.iso\"]";
                toml.replace(toml.find(one), one.size(), "discs = [\"disc/game.iso\", \"disc/game2.iso\"]");
                write_text(pkg / kind.config, toml);
                fs::copy_file(pkg / "disc/game.iso", pkg / "disc/game2.iso");
                break;
            }
            case Session::Tool: {
                const std::vector<uint8_t> exe = read_bytes(ENTRY_GUEST_EXE);
                // Each mode's own files, so that each file's forms meet the
                // mode that reads it.
                write_bytes(pkg / "tool" / "game.exe", exe);
                write_bytes(pkg / "tool" / "checked.exe", exe);
                write_bytes(pkg / "tool" / "bios.bin", read_bytes(ZAZERAZI_ROM));
                write_bytes(pkg / "tool" / "rom.bin", read_bytes(ZAZERAZI_ROM));
                char entry[16];
                std::snprintf(entry, sizeof entry, "%08X\n",
                              uint32_t(exe[0x10]) | uint32_t(exe[0x11]) << 8 | uint32_t(exe[0x12]) << 16 |
                                  uint32_t(exe[0x13]) << 24);
                write_text(pkg / "tool" / "entries.txt", entry);
                write_text(pkg / "tool" / "rom_entries.txt", "BFC00000\n");
                write_text(pkg / "tool" / "game.tables", read_text(CODEGEN_TABLES));
                write_text(pkg / "tool" / "game.toml", config);
                write_text(pkg / "tool" / "discs.toml", config);
                fs::copy_file(pkg / "disc/game.iso", pkg / "disc/game2.iso");
                // An overlay capture: two words (jr ra; nop) at 0x80100000.
                std::string koc = "KOC1";
                for (uint32_t w : {0x80100000u, 8u, 1u, 0x80100000u, 0x03E00008u, 0u})
                    for (int b = 0; b < 4; ++b) koc += char((w >> (8 * b)) & 0xFF);
                write_text(pkg / "tool" / "capture.koc", koc);
                break;
            }
            default: break;
        }
    }

    // Before every start: save-state slots in the earlier layout, as an
    // install that has not moved them yet holds them (the first start
    // marks the folder it moved them from).
    void before_each() {
        if (kind.session != Session::EarlierSlots) return;
        std::error_code ec;
        std::vector<fs::path> markers;
        for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == ".pst_bios_isolated") markers.push_back(it->path());
        for (const fs::path& m : markers) {
            fs::remove(m, ec);
            if (!fs::exists(fs::symlink_status(m.parent_path() / "state_80010000_slot01.pst", ec)))
                write_text(m.parent_path() / "state_80010000_slot01.pst", "KSTB" + std::string(60, '\x01'));
        }
    }

    // The program itself is never damaged: a link to the built one (a copy
    // where the build lies on another file system).
    void link_program() {
        std::error_code ec;
        fs::create_hard_link(kind.program, program, ec);
        if (ec) install_program(kind.program, program);
    }

    // The tree as the first start left it, laid out again before each start.
    void keep_pristine() {
        fs::copy(top, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        fs::remove(pristine / "pkg" / name);
    }
    void restore() {
        give_back(top);
        fs::remove_all(top);
        fs::copy(pristine, top, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        link_program();
        std::error_code ec;
        fs::remove_all(tool_out, ec);
        make_tool_out();
    }
    // The folders a tool writes into, there before it runs.
    void make_tool_out() const {
        fs::create_directories(tool_out);
        for (const std::string& arg : kind.args)
            if (arg.rfind("{out}/", 0) == 0) fs::create_directories(tool_out / arg.substr(6));
    }
    // What a damaged start took away (read permissions), given back so that
    // the tree can be removed and laid out again; the program is the
    // build's own file, never touched.
    void give_back(const fs::path& at) const {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(at, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_symlink(ec) || it->path() == program) continue;
            ::chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
        }
    }
    // Everything ours made the program's, for a start as "nobody" (root
    // reads any file, so only another user finds mode 000 unreadable); the
    // program itself stays the build's.
    void hand_to_nobody() {
        for (const fs::path& p : {root.path, top, home, out, tool_out}) ::chown(p.c_str(), 65534, 65534);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path() != program) ::lchown(it->path().c_str(), 65534, 65534);
        for (const fs::path& p : {home, out, tool_out})
            for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                ::lchown(it->path().c_str(), 65534, 65534);
    }

    // The server's token is in the state folder, or beside the program when
    // that folder cannot be made.
    std::string ask(const std::string& body) const {
        std::string reply = ask_debug_server(state / name, body);
        return reply.empty() ? ask_debug_server(pkg, body) : reply;
    }
    long long frame() const {
        return debug_guest_word([&](const std::string& b) { return ask(b); }, 0x80100000);
    }
    // The running program, as the waits watch it (its processes, its log,
    // the guest's frame counter), and the verdict of the first of its waits
    // that ended without its mark.
    psx_test::Progress running;
    std::string why;
    // Waits for done() for as long as the program moves; false when it
    // ended or hung first.
    template <class F>
    bool wait(F done, std::chrono::milliseconds every = std::chrono::milliseconds(50)) {
        psx_test::Patience p;
        p.every = every;
        const psx_test::Waited w = psx_test::wait_for(running, [&] { return bool(done()); }, p);
        if (!w && why.empty()) why = w.why;
        return bool(w) || done();
    }
    // The guest's frame counter moves on by at least n frames.
    bool plays_on(long long n = 5) {
        const long long from = frame();
        return from >= 0 && wait([&] { return frame() >= from + n; });
    }

    // Keys from the X server into the program's shown window.
    bool keys(int pid, const std::vector<const char*>& names) const {
        const unsigned long w = psx_test::shown_window_of(pid);
        if (!w) return false;
        psx_test::XKeys k(w);
        if (!k.ok()) return false;
        for (const char* n : names) {
            if (!k.tap(n)) return false;
            psx_test::pause_for(std::chrono::milliseconds(150));  // a hand's pace
        }
        return true;
    }

    // The save-state machine's count of finished requests.
    long generation() const {
        std::smatch m;
        const std::string st = ask(R"("cmd":"savestate_status","id":5)");
        static const std::regex settled_pattern("\"generation\":(\\d+),\"pending\":0");
        return std::regex_search(st, m, settled_pattern) ? std::stol(m[1]) : -1;
    }
    // The save-state menu (F7) shown, the slot chosen and the action taken
    // (l: load, s: save); true once the machine has finished the request,
    // done or refused, or the menu refused it (an empty slot, said in the
    // log and on screen: the menu is closed then).
    bool menu(int pid, const char* slot, const char* action) {
        const unsigned long w = psx_test::shown_window_of(pid);
        Display* d = psx_test::open_x_display();
        if (!w || !d) {
            if (d) psx_test::close_x_display(d);
            return false;
        }
        auto shown = [&] { return psx_test::pixels_like(d, Window(w), 0xFFD24D) > 200; };
        auto notices = [&] { return count_of(read_text(out / (current_tag + ".log")), "savestate: "); };
        const long before = generation();
        // The menu takes its keys once the window shows it (its accent colour).
        bool ok = keys(pid, {"F7"}) && wait(shown);
        const size_t said = notices();
        ok = ok && keys(pid, {slot, action}) &&
             wait(
                 [&] {
                     const long now = generation();
                     return (now >= 0 && now != before) || notices() > said;
                 },
                 std::chrono::milliseconds(20));
        if (ok && shown()) ok = keys(pid, {"Escape"}) && wait([&] { return !shown(); });
        psx_test::close_x_display(d);
        return ok;
    }

    // What the player does once the game plays; damage (when given) is done
    // first, for what the session reads in play. The step that did not come
    // through, or empty.
    std::string play(Outcome& o, const std::function<void()>& damage) {
        if (damage) damage();
        auto ask_ok = [&](const std::string& body) { return ask(body).find("\"ok\":true") != std::string::npos; };
        switch (kind.session) {
            case Session::HdLoadSaveKeys: {
                // Slot 2 of the save-state menu loaded (refused or done, the
                // game plays on either way), then saved again, as a player
                // does it: F7, the slot's key, L or S.
                if (!menu(o.pid, "2", "l")) return "the load through F7";
                if (!plays_on()) return "the game after the load";
                if (!menu(o.pid, "2", "s")) return "the save through F7";
                if (!plays_on()) return "the game after the save";
                // The rewind browser: a step back, and closed again.
                if (!keys(o.pid, {"F8"})) return "F8";
                psx_test::pause_for(std::chrono::milliseconds(500));  // the browser opens
                if (!keys(o.pid, {"Left", "Escape"})) return "Escape out of the rewind browser";
                return plays_on() ? "" : "the game after F8";
            }
            case Session::PlayAgain: {
                // The game's menu (F10), System, Return to launcher; the
                // launcher's script then presses PLAY again.
                const std::string not_taken = walk_back_to_launcher(
                    psx_test::shown_window_of(o.pid), [&](const std::string& body) { return ask(body); }, running);
                if (!not_taken.empty()) return "Return to launcher: " + not_taken;
                const bool again = wait([&] {
                    siginfo_t info{};
                    if (::waitid(P_PID, id_t(o.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == o.pid)
                        return true;
                    return count_of(read_text(out / (current_tag + ".log")), "executing from PC=") >= 2 && frame() > 0;
                });
                if (!again) return "PLAY again";
                return plays_on() ? "" : "the game after PLAY again";
            }
            default: return plays_on() ? "" : "the game after its first frame";
        }
    }

    std::string current_tag;

    // One start, up to its first frame (or its end, or its hang by the tests'
    // waiting rule: a start that is slow but moves is waited for), then the
    // player's steps.
    Outcome run(const std::string& tag, const fs::path& record, bool as_nobody,
                const std::function<void()>& damage_in_play = nullptr) {
        ++starts;
        current_tag = tag;
        before_each();
        Outcome o;
        struct rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        const fs::path log = out / (tag + ".log");
        // The launcher's words of a frame, written as it draws the frame:
        // its first picture, and what it says there.
        const fs::path shot = out / (tag + ".texts");
        std::error_code ec;
        fs::remove(shot, ec);
        std::vector<std::string> a = {program.string()};
        if (kind.session == Session::Tool) {
            for (std::string arg : kind.args) {
                for (const auto& [from, to] : {std::pair<std::string, std::string>{"{pkg}", pkg.string()}, {"{out}", tool_out.string()}})
                    if (const size_t at = arg.find(from); at != std::string::npos) arg.replace(at, from.size(), to);
                a.push_back(arg);
            }
        } else {
            a.insert(a.end(), {"--debug-port", std::to_string(loopback::free_port())});
            a.push_back(!kind.window ? "--headless" : kind.launcher ? "--launcher" : "--no-launcher");
        }
        if (as_nobody) a.insert(a.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        // The log holds both streams, in the order they were written.
        a.insert(a.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
        psx::SpawnOptions so;
        so.working_dir = work.string();
        so.stdin_null = true;
        // Mesa's rasteriser draws on the program's own thread: a start
        // costs the same on two cores or fifteen.
        so.extra_env = {"XDG_STATE_HOME=" + state.string(), "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy",
                        "RECOMP_UI_PICKER_ANSWER=cancel", "PSX_NO_LAUNCHER=1", "LP_NUM_THREADS=0",
                        "LIBGL_ALWAYS_SOFTWARE=1"};
        if (!record.empty()) {
            so.extra_env.push_back("LD_PRELOAD=" OPEN_RECORDER);
            so.extra_env.push_back("OPEN_RECORD=" + record.string());
            // A sanitizer build's runtime would refuse to come after it.
            const char* asan = std::getenv("ASAN_OPTIONS");
            so.extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                   "verify_asan_link_order=0");
        }
        if (!kind.window) so.extra_env.insert(so.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        if (kind.launcher) {
            // The launcher's first picture; then PLAY at the bottom right of
            // the launcher at 1100 x 880, or with no disc it is closed.
            const std::string play = "size:1100x880;wait:5;click:971,819;wait:5;";
            std::string script = "wait:3;texts:" + shot.string() + ";";
            if (kind.session == Session::LauncherPages)
                for (const char* page : {"settings", "controller", "mods", "assist_tools", "credits", "netplay_mode", "netplay",
                                         "lobby", "dashboard"})
                    script += std::string("view:") + page + ";wait:3;";
            script += kind.disc ? play : "wait:2;quit";
            // Back in the launcher, its words are taken again before PLAY.
            if (kind.session == Session::PlayAgain) script += "wait:3;texts:" + (out / (tag + ".again.texts")).string() + ";" + play;
            so.extra_env.push_back("ZOV_SCRIPT=" + script);
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (as_nobody) ::fchown(fd, 65534, 65534);
        so.stdout_to_fd = fd;
        psx::ChildProcess child;
        std::string error;
        const bool started = psx::spawn_process(a, so, child, &error);
        ::close(fd);
        if (!started) {
            o.output = error;
            return o;
        }
        o.pid = child.pid;
        const bool drawn_by_launcher = kind.launcher && !kind.disc;
        auto ended = [&] {
            siginfo_t info{};
            return ::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid;
        };
        running = psx_test::Progress(child.pid).output(log).frames([this] { return frame(); });
        why.clear();
        wait(
            [&] {
                if (ended()) return o.ended = true;
                if (kind.session == Session::Tool) return false;
                if (kind.launcher && !o.launcher_drew && fs::exists(shot, ec) && fs::file_size(shot, ec) > 0)
                    o.launcher_drew = true;
                o.first_frame = drawn_by_launcher ? o.launcher_drew : frame() > 0;
                if (o.first_frame && !record.empty()) o.record_at_frame = size_t(fs::file_size(record, ec));
                if (o.first_frame && !drawn_by_launcher && !record.empty())
                    o.cards = ask(R"("cmd":"mc_status","id":3)");
                if (o.first_frame || drawn_by_launcher) return o.first_frame;
                // The machine runs, but not the game (no disc, or no game
                // configuration to name it): the BIOS alone, frame after frame.
                const std::string mark = ask(R"("cmd":"capture_mark","id":9)");
                const size_t at = mark.find("\"frame\":");
                o.runs_without_game = at != std::string::npos && std::atoll(mark.c_str() + at + 8) >= kMachineFrames;
                return o.runs_without_game;
            },
            std::chrono::milliseconds(50));
        if (o.first_frame && !drawn_by_launcher) {
            o.stuck = play(o, damage_in_play);
            o.played = o.stuck.empty();
            if (!o.played && ended()) o.ended = true;
        } else if (drawn_by_launcher) {
            o.played = o.first_frame;
        }
        o.hung = !o.first_frame && !o.ended && !o.runs_without_game;
        // In play: the player's step did not come through and the program
        // did not end by itself either.
        if (o.first_frame && !o.played && !o.ended) o.hung = true;
        if (o.ended) {
            // Its status and the most memory it held.
            int status = 0;
            struct rusage used{};
            if (::wait4(child.pid, &status, 0, &used) == child.pid) {
                o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                o.peak_kib = used.ru_maxrss;
            }
            child.pid = -1;
            if (kind.session == Session::Tool) o.first_frame = o.played = true;
        } else {
            std::istringstream status(read_text("/proc/" + std::to_string(child.pid) + "/status"));
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0) o.peak_kib = std::atol(line.c_str() + 6);
            o.code = stop_program(child);
        }
        o.output = read_text(log);
        if (o.hung) o.why = why;
        struct rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        o.cpu = secs(after.ru_utime) + secs(after.ru_stime) - secs(before.ru_utime) - secs(before.ru_stime);
        return o;
    }
};

// A path of a start and what the sweep does with it.
struct Target {
    fs::path path;                     // relative to the install's top
    bool folder = false;               // a folder stood there (or one was listed)
    bool read = false;                 // its bytes were read by some kind of start
    std::set<std::string> written_by;  // the programs that write it (a record of their own)
    bool card = false;                 // a memory card (which keeps its own rule)
    std::set<int> read_by;             // the kinds that read its bytes
    std::vector<int> kinds;            // the kinds that met it
    bool in_play = false;              // damaged once the game plays (what the session reads then)
};

// What the recording says of each kind: which paths it read, listed or
// moved (written-only files, such as the log and the temporaries of atomic
// writes, are the program's output, not its input).
struct KindRecord {
    Recording looks;
    std::map<fs::path, std::string> after_first;  // the files as the first start left them
    std::set<fs::path> volatile_files;             // those a start changes anyway
    std::set<std::string> clean_lines;             // what the first start said
    std::set<fs::path> cards;                      // the memory cards the session plays with
    int clean_code = 0;                            // a tool's status on its own files
};

// The paths a kind met, with how ("rwdsm" letters), and whether in play.
struct Met {
    std::string hows;
    bool read_in_play = false;
    bool read_at_start = false;
};

std::map<fs::path, Met> met_by(const KindRecord& r) {
    std::map<fs::path, Met> out;
    for (const auto& [p, l] : r.looks) {
        Met& m = out[p];
        m.hows += l.how;
        if (l.how == 'r' || l.how == 'd' || l.how == 'm') (l.in_play ? m.read_in_play : m.read_at_start) = true;
    }
    return out;
}

// The targets of the kinds swept (kinds; the records hold every kind
// recorded, bases included): a plain start's, every path it read, listed or
// moved; a configuration's, what it read beyond its plain start, and what it
// read in play.
std::vector<Target> targets_of(const std::vector<int>& kinds, const std::map<int, KindRecord>& records,
                               const std::map<int, std::unique_ptr<Install>>& installs) {
    std::map<fs::path, Target> all;
    for (const int k : kinds) {
        const Install& in = *installs.at(k);
        const std::map<fs::path, Met> mine = met_by(records.at(k));
        std::map<fs::path, Met> base;
        if (kKinds[k].base >= 0) base = met_by(records.at(kKinds[k].base));
        for (const auto& [p, m] : mine) {
            const bool written = m.hows.find('w') != std::string::npos;
            const bool read = m.hows.find('r') != std::string::npos;
            const bool listed = m.hows.find('d') != std::string::npos;
            const bool moved = !written && m.hows.find('m') != std::string::npos;
            if (!read && !listed && !moved) continue;
            // The folders we give the program, and the program itself.
            if (p == "pkg" || p == "work" || p == "state" || p == fs::path("pkg") / in.name) continue;
            bool in_play = false;
            if (kKinds[k].base >= 0) {
                const auto b = base.find(p);
                const bool base_met = b != base.end() && b->second.hows.find_first_of("rdm") != std::string::npos;
                if (base_met && !m.read_in_play) continue;  // the plain start's sweep has it
                in_play = m.read_in_play && kKinds[k].session != Session::LauncherPages;
            }
            Target& t = all[p];
            t.path = p;
            t.read = t.read || read;
            t.in_play = t.in_play || in_play;
            if (written) t.written_by.insert(kKinds[k].program);
            t.card = t.card || records.at(k).cards.count(p);
            if (read) t.read_by.insert(k);
            std::error_code ec;
            t.folder = t.folder || listed || fs::is_directory(fs::symlink_status(in.pristine / p, ec));
            if (std::find(t.kinds.begin(), t.kinds.end(), k) == t.kinds.end()) t.kinds.push_back(k);
        }
    }
    std::vector<Target> out;
    for (auto& [p, t] : all) out.push_back(t);
    return out;
}

// What a form leaves at a path (before a start, or in play).
void make_damage(Damage& d) {
    std::error_code ec;
    fs::remove_all(d.path, ec);
    fs::create_directories(d.path.parent_path(), ec);
    switch (d.form) {
        case Form::Folder:
            fs::create_directories(d.path / "inside");
            write_text(d.path / "inside" / "kept", "kept");
            break;
        case Form::Fifo: ::mkfifo(d.path.c_str(), 0644); break;
        case Form::DevZero: fs::create_symlink("/dev/zero", d.path, ec); break;
        default: write_text(d.path, form_bytes(d.form, d.held));
    }
    if (d.form == Form::Huge) ::truncate(d.path.c_str(), off_t(kHuge));
    if (d.form == Form::Unreadable) ::chmod(d.path.c_str(), 0);
    ::lstat(d.path.c_str(), &d.made);
}

}  // namespace

// The kinds and forms one CTest entry sweeps.
struct SweepSet {
    const char* name;
    std::vector<int> kinds;  // indexes into kKinds
    std::vector<int> forms;  // indexes into kForms
};

void PrintTo(const SweepSet& set, std::ostream* os) { *os << set.name; }

class DamagedFile : public ::testing::TestWithParam<SweepSet> {};

TEST_P(DamagedFile, NothingHangsThePlayerIsToldOnceAndWhatCanBeReadIsKept) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const SweepSet& set = GetParam();
    const bool root_runs = ::geteuid() == 0;

    // Each kind of start, recorded, with the plain start a configuration
    // reads more than: a first start in the fresh install (which writes the
    // player's files), then one with an empty file at every name the first
    // looked for in vain.
    std::vector<int> recorded;
    for (const int k : set.kinds) {
        if (kKinds[k].base >= 0 && std::find(recorded.begin(), recorded.end(), kKinds[k].base) == recorded.end())
            recorded.push_back(kKinds[k].base);
        if (std::find(recorded.begin(), recorded.end(), k) == recorded.end()) recorded.push_back(k);
    }
    std::map<int, std::unique_ptr<Install>> installs;
    std::map<int, KindRecord> records;
    for (const int k : recorded) {
        SCOPED_TRACE(kKinds[k].name);
        installs[k] = std::make_unique<Install>(kKinds[k]);
        Install& in = *installs[k];
        KindRecord rec;
        const fs::path first_record = in.out / "first.rec";
        const Outcome first = in.run("first", first_record, false);
        ASSERT_TRUE(first.played) << (first.stuck.empty() ? "" : "stuck at " + first.stuck + "\n") << first.output;
        rec.clean_code = first.code;
        in.keep_pristine();
        rec.after_first = files_below(in.top, {"pkg", "work", "state"}, in.program);
        // What is kept is judged against this record: it holds every file
        // the tree each damaged start begins from has (the kept copy,
        // without the program).
        for (const auto& [p, bytes] : files_below(in.pristine, {"pkg", "work", "state"}, {})) {
            const auto kept = rec.after_first.find(p);
            EXPECT_TRUE(kept != rec.after_first.end() && kept->second == bytes) << "the first start's record lacks " << p << ", or holds other bytes of it";
        }
        for (const std::string& line : lines_of(first.output)) rec.clean_lines.insert(line);
        // Memory cards keep their own rule (refused by name, never moved or
        // rewritten): which files they are, the program says.
        const std::regex card_path("\"path\":\"([^\"]+)\"");
        for (std::sregex_iterator it(first.cards.begin(), first.cards.end(), card_path), end; it != end; ++it)
            rec.cards.insert(fs::path((*it)[1].str()).lexically_normal().lexically_relative(in.top));
        std::set<fs::path> absent;
        for (const auto& [p, l] : read_recording(first_record, first.record_at_frame, in.top, first.pid))
            if (l.error == ENOENT && l.how != 'w') absent.insert(p);
        std::vector<fs::path> made;
        for (const fs::path& p : absent) {
            // A regional catalog there that is none (an empty one) ends the
            // start, as a damaged one does: the regional tests sweep it.
            if (p.filename() == "regional-launch.toml") continue;
            std::error_code ec;
            // Only where nothing stands now (a parent of one is a name too).
            if (fs::exists(fs::symlink_status(in.top / p, ec))) continue;
            fs::create_directories((in.top / p).parent_path(), ec);
            if (ec || !fs::is_directory(fs::status((in.top / p).parent_path(), ec))) continue;
            write_text(in.top / p, "");
            made.push_back(p);
        }
        const fs::path record = in.out / "recorded.rec";
        // An empty file at a name the program looks for may change what it
        // shows first (a set-up project beside it): the launcher's own first
        // picture is as far as such a start is taken.
        const Outcome second = in.run("recorded", record, false);
        std::string empties;
        for (const fs::path& p : made) empties += "\n  " + p.string();
        ASSERT_TRUE(second.first_frame || second.launcher_drew)
            << "with empty files at the names looked for:" << empties << "\n" << second.output;
        rec.looks = read_recording(first_record, first.record_at_frame, in.top, first.pid);
        const Recording more = read_recording(record, second.record_at_frame, in.top, second.pid);
        rec.looks.insert(rec.looks.end(), more.begin(), more.end());
        for (const auto& [p, bytes] : files_below(in.top, {"pkg", "work", "state"}, in.program))
            if (rec.after_first.count(p) && rec.after_first[p] != bytes) rec.volatile_files.insert(p);
        records[k] = std::move(rec);
        // The second start's empty files go: each damaged start begins from
        // the first start's tree.
    }

    const std::vector<Target> targets = targets_of(set.kinds, records, installs);
    ASSERT_FALSE(targets.empty());
    double cpu_before = 0;
    {
        struct rusage r{};
        ::getrusage(RUSAGE_CHILDREN, &r);
        cpu_before = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    }
    int swept = 0;
    std::map<int, double> cpu_by_kind;
    std::map<int, int> starts_by_kind;
    std::map<std::pair<int, fs::path>, bool> plays_without;  // (kind, path): the start plays with the path gone
    // One row: what a start with the damage said, kept and did. A row that
    // shares its start with others of its batch (below) takes only what
    // names its own file.
    auto check_row = [&](const FormInfo& form, const Target& t, int k, const Damage& d, const Outcome& o,
                         bool batched, const std::set<fs::path>& together) {
        Install& in = *installs.at(k);
        const KindRecord& rec = records.at(k);
        const Kind& kind = kKinds[k];
        SCOPED_TRACE(t.path.string() + ", " + form.name + ", " + kind.name + (batched ? ", in a batch" : ""));
        EXPECT_FALSE(o.hung) << "the start hangs" << (o.stuck.empty() ? "" : " at " + o.stuck) << ": " << o.why
                             << "the whole log:\n" << o.output;
        EXPECT_LT(o.code, 128) << "the program died of a signal\n" << o.output;

        // What was said (the table's columns): the log's lines naming the file (by its path,
        // or its name beside its folder's), the boxes and the notices on
        // screen naming it or its folder, the launcher's own words.
        const fs::path& path = d.path;
        const std::string folder = path.parent_path().string(), name = path.filename().string();
        // (A tool names what it was given as it was given, or by its name.)
        auto names_it = [&](const std::string& line) {
            return line.find(path.string()) != std::string::npos ||
                   (line.find(name) != std::string::npos &&
                    (line.find(folder) != std::string::npos || kind.session == Session::Tool));
        };
        std::vector<std::string> said, boxes, notices;
        std::map<std::string, int> twice;
        for (const std::string& line : lines_of(o.output)) {
            const bool notice = line.rfind("kestrune: on screen: ", 0) == 0;
            // In play, the feature that met it says so on screen in its
            // own words (a load's notice names the slot): a notice the
            // undamaged session never showed.
            const bool new_in_play = notice && t.in_play && !batched && !rec.clean_lines.count(line);
            if (!names_it(line) && !(notice && !batched && line.find(folder) != std::string::npos) && !new_in_play) continue;
            if (rec.clean_lines.count(line)) continue;  // said of it undamaged too
            const size_t quote = line.find('"');
            if (line.find("answered by the dialog stub") != std::string::npos)
                boxes.push_back(line.substr(quote, line.find('"', quote + 1) - quote + 1));
            else if (notice)
                notices.push_back(line.substr(21));
            else
                said.push_back(line);
            ++twice[line];
        }
        const std::string launcher_words = read_text(in.out / "swept.texts") + read_text(in.out / "swept.again.texts");
        const bool in_launcher = kind.launcher && launcher_words.find(name) != std::string::npos;
        for (const auto& [line, n] : twice) EXPECT_EQ(n, 1) << "said " << n << " times: " << line << "\n" << o.output;
        EXPECT_LE(boxes.size(), 1u) << o.output;
        if (!kind.window) {
            EXPECT_EQ(count_of(o.output, "answered by the dialog stub"), 0u) << o.output;
        }
        const bool told = !boxes.empty() || !notices.empty() || in_launcher;
        // What is said is true: something that is no file, or that
        // cannot be read, is never said to be too large.
        if (form.form == Form::Folder || form.form == Form::Fifo || form.form == Form::DevZero ||
            form.form == Form::Unreadable)
            for (const std::string& line : said)
                for (const char* size_words : {"exceeds", "too large", "larger than"})
                    EXPECT_EQ(line.find(size_words), std::string::npos) << "an untrue reason: " << line << "\n" << o.output;
        // A 1 GiB file is never read whole, whatever the reader (a disc
        // image may be that large; a record of the program's own never is).
        if (form.form == Form::Huge) {
            EXPECT_LT(uint64_t(o.peak_kib) * 1024, kHuge / 2) << "read whole: " << o.peak_kib << " KiB\n" << o.output;
        }
        // A record of the program's own (one it writes) that the start
        // reads and finds no file, unreadable or larger than it writes is
        // named in the log and where the player looks (a memory card
        // keeps its own rule: the table says what was said of it).
        const bool record = t.written_by.count(kind.program) && !t.card;
        // In play, the log or the feature's own notice is where the
        // player is told (a slot shown without its picture, a load's
        // notice).
        if (record && t.read_by.count(k) && refused_form(form.form)) {
            EXPECT_TRUE(!said.empty() || !notices.empty()) << "the log does not name it\n" << o.output;
            if (kind.window && !t.in_play) {
                EXPECT_TRUE(told) << "no box or notice names it\n" << o.output;
            }
        }
        // A tool that cannot use what it was given says so, naming it.
        // (A folder replaced by a file leaves the tool without what was
        // in it: it says what it misses.)
        if (kind.session == Session::Tool && o.ended && o.code != rec.clean_code && form.form != Form::FileForFolder) {
            EXPECT_FALSE(said.empty()) << "the tool ends (status " << o.code << ") without naming it\n" << o.output;
        }

        // What stood at the name is kept: there, set aside or moved by
        // the program (the same file, found by its inode), with its bytes.
        // (Damage in play is made once the game plays: a start that never
        // got there left the name as it was, which its hang says.)
        const bool made = d.made.st_ino != 0;
        std::string where;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(in.top, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator() && where.empty(); it.increment(ec)) {
            struct stat now{};
            if (::lstat(it->path().c_str(), &now) != 0 || now.st_ino != d.made.st_ino || now.st_dev != d.made.st_dev)
                continue;
            bool same = true;
            if (S_ISREG(now.st_mode)) {
                ::chmod(it->path().c_str(), 0644);
                same = form.form == Form::Huge ? uint64_t(now.st_size) == kHuge
                                               : read_text(it->path()) == form_bytes(form.form, d.held);
            } else if (form.form == Form::Folder) {
                same = read_text(it->path() / "inside" / "kept") == "kept";
            }
            if (same) where = it->path() == path ? "at its name" : "kept as " + it->path().lexically_relative(in.top).string();
        }
        // What a gone file's name holds now, and whether the look was
        // cut short, for the verdict.
        std::string at_name_now;
        {
            struct stat now{};
            std::ostringstream said_now;
            if (::lstat(path.c_str(), &now) != 0)
                said_now << "nothing stands at its name";
            else
                said_now << "its name holds inode " << now.st_ino << " (made: " << d.made.st_ino << "), mode "
                         << std::oct << (now.st_mode & 07777) << std::dec << ", " << now.st_size << " bytes";
            if (ec) said_now << "; the look through the install stopped: " << ec.message();
            at_name_now = said_now.str();
        }
        const bool shipped = !t.written_by.count(kind.program) && t.path.begin() != t.path.end() &&
                             *t.path.begin() == "pkg";
        const bool played = o.played;
        // The program's own game configuration that cannot be used ends
        // it with 1 (named as below), never a start without it.
        if (t.path == fs::path("pkg") / kind.config) {
            EXPECT_TRUE(o.ended && o.code == 1) << "a damaged " << kind.config << " ends the program\n" << o.output;
        }
        if (!played && !o.hung) {
            // A file the game cannot start without, or one it ships: the
            // start ends by itself, naming it where the player looks; and
            // a file it can do without it would not start without either.
            EXPECT_TRUE(!said.empty() || !notices.empty() || in_launcher || kind.session == Session::Tool)
                << "it ends without a word naming it\n" << o.output;
            if (kind.window) {
                EXPECT_TRUE(told) << "it ends without a box naming it\n" << o.output;
            }
            // (The game configuration ends it by rule: a start without
            // one goes as far as it can.)
            const auto key = std::make_pair(k, t.path);
            if (!shipped && kind.session != Session::Tool && !plays_without.count(key)) {
                in.restore();
                fs::remove_all(in.top / t.path, ec);
                plays_without[key] = in.run("without", {}, false).played;
            }
            if (!shipped && kind.session != Session::Tool) {
                EXPECT_FALSE(plays_without[key]) << "the game starts without it, not with it damaged\n" << o.output;
            }
        }

        // Kept, that is, whenever the program could not take it as it
        // stood (it is no regular file, it is too large, or the program
        // said something of it); what it took (an empty settings file, a
        // long comment) it may write anew, as it writes its files.
        if (made && !rec.volatile_files.count(t.path) && (refused_form(form.form) || !said.empty() || told)) {
            EXPECT_FALSE(where.empty()) << "what stood there is gone (" << at_name_now << ")\n" << o.output;
        }
        // The player's other files the start reads are as the start
        // before left them.
        if (played)
            for (const Target& other : targets) {
                if (together.count(other.path) || !other.read || rec.volatile_files.count(other.path) ||
                    !rec.after_first.count(other.path))
                    continue;
                if (!fs::is_regular_file(in.top / other.path, ec)) continue;
                ::chmod((in.top / other.path).c_str(), 0644);
                EXPECT_EQ(read_text(in.top / other.path), rec.after_first.at(other.path))
                    << other.path << " changed\n" << o.output;
            }

        // The sweep's row.
        std::string log_said = said.empty() ? "nothing" : said.front();
        for (size_t a; (a = log_said.find(in.top.string() + "/")) != std::string::npos;)
            log_said.erase(a, in.top.string().size() + 1);
        std::string box_said;
        for (const std::string& b : boxes) box_said += b;
        for (const std::string& n : notices) box_said += (box_said.empty() ? "on screen: " : "; on screen: ") + n;
        if (in_launcher) box_said += box_said.empty() ? "the launcher names it" : "; the launcher names it";
        if (form.form == Form::Huge) where += ", the program's peak " + std::to_string(o.peak_kib / 1024) + " MiB";
        const std::string ran = kind.session == Session::Tool
                                    ? (o.hung ? "HUNG" : "ended, status " + std::to_string(o.code) + " (" +
                                                             std::to_string(rec.clean_code) + " on its own files)")
                                : played              ? std::string("played")
                                : o.hung              ? "HUNG" + (o.stuck.empty() ? std::string() : " at " + o.stuck)
                                : o.runs_without_game ? std::string("runs the BIOS alone, no game")
                                                      : "ended, status " + std::to_string(o.code);
        std::printf("| %s | %s | %s%s | %s | %s | %s | %s |\n", t.path.c_str(), kind.name, form.name,
                    t.in_play ? " (in play)" : "", log_said.c_str(),
                    box_said.empty() ? (kind.window ? "none" : "none (headless)") : box_said.c_str(),
                    where.empty() ? (made ? "gone" : "not made: the start did not reach play") : where.c_str(),
                    ran.c_str());
        std::fflush(stdout);
    };
    // One start with each target of a batch damaged in the form; the
    // outcome, and each target's damage.
    auto start_with = [&](const FormInfo& form, const std::vector<const Target*>& batch, int k,
                          std::vector<Damage>& ds) {
        Install& in = *installs.at(k);
        const KindRecord& rec = records.at(k);
        in.restore();
        ds.clear();
        for (const Target* t : batch)
            ds.push_back({in.top / t->path, form.form,
                          rec.after_first.count(t->path) ? rec.after_first.at(t->path) : std::string()});
        const bool as_nobody = form.form == Form::Unreadable && root_runs;
        const bool in_play_damage = batch.front()->in_play;
        if (!in_play_damage)
            for (Damage& d : ds) make_damage(d);
        if (as_nobody) in.hand_to_nobody();
        std::function<void()> in_play;
        if (in_play_damage)
            in_play = [&] {
                for (Damage& d : ds) {
                    make_damage(d);
                    if (as_nobody) ::lchown(d.path.c_str(), 65534, 65534);
                }
            };
        Outcome o = in.run("swept", {}, as_nobody, in_play);
        ++swept;
        cpu_by_kind[k] += o.cpu;
        starts_by_kind[k] += 1;
        return o;
    };
    for (const int fi : set.forms) {
        const FormInfo& form = kForms[fi];
        // What the session reads in play from one folder, files of one
        // extension (the save-state slots' pictures, the launcher's images
        // read again after Return to launcher), is damaged together: one
        // start for the batch, each read on its own by the same reader. A
        // batch whose start does not play on is swept again file by file,
        // so that a file that ends or holds the game is its own row.
        std::vector<std::vector<const Target*>> order;
        std::map<std::string, size_t> batch_at;
        for (const Target& t : targets) {
            if ((form.form == Form::FileForFolder) != t.folder) continue;
            if (!t.in_play || t.folder || t.card) {
                order.push_back({&t});
                continue;
            }
            const std::string key = t.path.parent_path().string() + "/*" + t.path.extension().string();
            const auto it = batch_at.find(key);
            if (it != batch_at.end()) {
                order[it->second].push_back(&t);
                continue;
            }
            batch_at[key] = order.size();
            order.push_back({&t});
        }
        for (const std::vector<const Target*>& batch : order) {
            // Each form in one of the kinds that read it (those that only
            // listed or moved it when none read it), which one varying from
            // form to form and file to file (a batch: its first file).
            const Target& first = *batch.front();
            const std::vector<int> turns =
                first.read_by.empty() ? first.kinds : std::vector<int>(first.read_by.begin(), first.read_by.end());
            int k = turns[(size_t(fi) + std::hash<std::string>()(first.path.string())) % turns.size()];
            bool together = batch.size() > 1;
            for (const Target* t : batch) together = together && t->read_by.count(k);
            std::vector<Damage> ds;
            if (together) {
                const Outcome o = start_with(form, batch, k, ds);
                if (o.played && !o.hung && !o.ended) {
                    std::set<fs::path> paths;
                    for (const Target* t : batch) paths.insert(t->path);
                    for (size_t i = 0; i < batch.size(); ++i) check_row(form, *batch[i], k, ds[i], o, true, paths);
                    continue;
                }
            }
            for (const Target* t : batch) {
                const std::vector<int> own =
                    t->read_by.empty() ? t->kinds : std::vector<int>(t->read_by.begin(), t->read_by.end());
                const int kt = own[(size_t(fi) + std::hash<std::string>()(t->path.string())) % own.size()];
                const Outcome o = start_with(form, {t}, kt, ds);
                check_row(form, *t, kt, ds.front(), o, false, {t->path});
            }
        }
    }
    struct rusage r{};
    ::getrusage(RUSAGE_CHILDREN, &r);
    const double cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    std::printf("%s: %zu paths recorded, %d damaged starts, %.1f CPU-s for them\n", set.name, targets.size(), swept,
                cpu - cpu_before);
    for (const auto& [k, n] : starts_by_kind)
        std::printf("  %s: %d starts, %.2f CPU-s each\n", kKinds[k].name, n, cpu_by_kind[k] / n);
}

namespace {

std::vector<int> plain_kinds() {
    std::vector<int> v;
    for (int k = 0; k < kPlainKinds; ++k) v.push_back(k);
    return v;
}

int kind_of(Session s, int nth = 0) {
    for (int k = 0; k < kKindCount; ++k)
        if (kKinds[k].session == s && nth-- == 0) return k;
    return -1;
}

std::vector<int> tools() {
    std::vector<int> v;
    for (int k = 0; k < kKindCount; ++k)
        if (kKinds[k].session == Session::Tool) v.push_back(k);
    return v;
}

// Every form of a file, three a CTest entry for the kinds that take a second
// or more a start (folders take theirs with the last), or in halves for the
// cheap ones. Each entry records its kinds before it sweeps them (two
// starts a kind, and its plain start's two), so fewer entries record less:
// in threes the sweep's recordings are a third of those of one form an
// entry. The forms that take longest (unreadable, 1 GiB) are in entries
// of their own; on two loaded cores an entry takes a third of its time-out
// or less.
const std::vector<std::pair<const char*, std::vector<int>>> kFormThrees = {
    {"Empty_OpenTable_Unreadable", {0, 1, 9}},
    {"Nul_Bom_Huge", {2, 3, 10}},
    {"LongLine_Random_Folder", {4, 5, 6}},
    {"Fifo_DevZero_FileForFolder", {7, 8, 11}},
};
const std::vector<int> kAllForms = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const std::vector<std::pair<const char*, std::vector<int>>> kFormHalves = {
    {"Empty_OpenTable_Nul_Bom_LongLine_Random", {0, 1, 2, 3, 4, 5}},
    {"Folder_Fifo_DevZero_Unreadable_Huge_FileForFolder", {6, 7, 8, 9, 10, 11}},
};

std::vector<SweepSet> sweep_sets() {
    static std::vector<std::string> names;  // the sets' names live as long as the sets
    std::vector<SweepSet> sets;
    names.reserve(64);
    auto add = [&](const std::string& name, std::vector<int> kinds, std::vector<int> forms) {
        names.push_back(name);
        sets.push_back({names.back().c_str(), std::move(kinds), std::move(forms)});
    };
    for (const auto& [forms_name, forms] : kFormThrees) add(std::string("Starts_") + forms_name, plain_kinds(), forms);
    // The configurations: what each reads more, in every form.
    for (const auto& [forms_name, forms] : kFormThrees)
        add(std::string("HdPackRewindLoadSaveF7F8_") + forms_name, {kind_of(Session::HdLoadSaveKeys)}, forms);
    for (const auto& [forms_name, forms] : kFormThrees) add(std::string("PlayAgain_") + forms_name, {kind_of(Session::PlayAgain)}, forms);
    add("PostChain_OverlayCache_TwoDiscs_EarlierSlots_LauncherPages",
        {kind_of(Session::PostChain), kind_of(Session::OverlayCache), kind_of(Session::TwoDiscs),
         kind_of(Session::EarlierSlots), kind_of(Session::LauncherPages)},
        kAllForms);
    for (const auto& [forms_name, forms] : kFormHalves) add(std::string("ToolModes_") + forms_name, tools(), forms);
    return sets;
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Sweep, DamagedFile, ::testing::ValuesIn(sweep_sets()),
                         [](const ::testing::TestParamInfo<SweepSet>& info) { return std::string(info.param.name); });
