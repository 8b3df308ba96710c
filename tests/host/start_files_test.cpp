// Every file the shipped programs look at on their way to the first frame,
// found by the programs themselves. A start of each kind (both programs;
// headless, in a window, through the launcher and its PLAY, with a disc
// chosen and with none) runs with every path it opens, lists, moves or looks
// at recorded from outside it (tests/support/open_recorder, preloaded): once
// in a fresh install, so that it writes what it keeps, and once more with an
// empty file at every name it looked for and did not find, so that what it
// would read there is seen too. Each path of the install, the working folder
// and the state folder that a start read, listed or moved is then damaged in
// every form a disk fault, another version or a hand leaves, one start each.
// The start reaches its first frame (the guest's frame counter moving, or
// the launcher's first picture); or, for a file the game cannot start
// without (its absence stops the start too), it ends by itself with the box,
// or headless the log line, that names the file. Nothing hangs, nothing is
// said twice, what stood at the name is kept, and so are the player's other
// files. A file a later change adds to the start is in the recording, so it
// is swept with no change here.
//
// Each CTest entry is one set of forms; within it every path takes each
// form once, in one of the kinds of start that read it (the kinds take turns
// form by form), and files one reader takes in a row (the packages'
// manifests, the launcher's pictures, the two memory cards) share the forms
// among them.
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
#include <memory>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "debug_request.h"
#include "install_tree.h"
#include "tests/support/display.h"
#include "tests/support/loopback_client.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// A start of one kind: which program, and how the player starts it.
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
};

const Kind kKinds[] = {
    {"PAL, headless", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", false, false, true, 4},
    {"PAL, in a window", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, false, true, 8},
    {"PAL, launcher and PLAY", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, true, 13},
    {"PAL, launcher, no disc", HOST_PROGRAM_PAL, "game.toml", "SLES-12345", "SLES_123.45", true, true, false, 8},
    {"USA, headless", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", false, false, true, 4},
    {"USA, in a window", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", true, false, true, 8},
    {"USA, launcher and PLAY", HOST_PROGRAM_USA, "game_usa.toml", "SLUS-12345", "SLUS_123.45", true, true, true, 13},
};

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

// One recorded look at a path, in the order of the recording.
struct Look {
    char how;   // r (read), w (written), d (a folder listed), s (looked at), m (moved away)
    int error;  // errno, 0 when it succeeded
};

using Recording = std::vector<std::pair<fs::path, Look>>;

// The looks of the program itself (pid), not of what it starts.
Recording read_recording(const fs::path& record, size_t upto, const fs::path& top, int pid) {
    Recording out;
    std::string text = read_text(record);
    if (upto && upto < text.size()) text.resize(text.rfind('\n', upto) == std::string::npos ? 0 : text.rfind('\n', upto) + 1);
    std::istringstream in(text);
    const std::string prefix = top.string() + "/";
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        if (f.size() != 5 || f[2].size() != 1 || std::atoi(f[0].c_str()) != pid) continue;
        const fs::path p = fs::path(f[4]).lexically_normal();
        if (p.string().rfind(prefix, 0) != 0) continue;
        out.push_back({p.lexically_relative(top), {f[2][0], std::atoi(f[3].c_str())}});
    }
    return out;
}

// The bytes of every regular file below a folder (paths relative to top).
std::map<fs::path, std::string> files_below(const fs::path& top, const std::vector<fs::path>& folders) {
    std::map<fs::path, std::string> out;
    for (const fs::path& f : folders) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top / f, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) out[it->path().lexically_relative(top)] = read_text(it->path());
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
    bool first_frame = false;  // the guest's frame counter moved, or the launcher drew
    bool ended = false;        // the program ended by itself first
    bool hung = false;         // neither within the bound
    int code = -1;             // its status once it ended or was stopped
    std::string output;
    size_t record_at_frame = 0;  // bytes of the recording when the frame was seen
    bool runs_without_game = false;  // the machine runs (the BIOS alone), the game does not
    bool launcher_drew = false;     // the launcher's first picture was taken
    size_t record_at_launcher = 0;  // and the recording's bytes then
    int pid = -1;                   // the program's
    long peak_kib = 0;              // the most memory it held, in KiB
    std::string cards;              // the session's memory cards, as its debug server names them
    double cpu = 0;                 // CPU-seconds of the start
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
    fs::path pristine = root.path / "pristine";
    fs::path program;
    std::string name;
    int starts = 0;

    explicit Install(const Kind& k) : kind(k) {
        name = fs::path(kind.program).filename().string();
        program = pkg / name;
        for (const fs::path& p : {pkg, work, state, home, out}) fs::create_directories(p);
        lay_out();
    }

    // The install as the build lays it out beside the program (the game
    // options, the bundled packages, the pictures), with the tests' BIOS and
    // a disc of the tests' guest game in place of the player's.
    void lay_out() {
        link_program();
        const fs::path shipped = fs::path(kind.program).parent_path();
        for (const char* d : {"mods/bundled", "assets"}) {
            fs::create_directories(pkg / d);
            fs::copy(shipped / d, pkg / d, fs::copy_options::recursive);
        }
        // What a player has beside it that the program does not write at
        // every start: a game with an option to keep (so the program keeps
        // its values), a mod choice, a cover of the disc.
        write_text(pkg / "game_options.toml", "[[option]]\nname = \"level\"\naddr = \"0x80100100\"\nsize = 1\nmax = 9\n");
        write_text(pkg / "mods/state.toml", "format_version = 2\n\n[[package]]\nid = \"kept-choice\"\n");
        fs::create_directories(pkg / "artwork" / kind.serial);
        fs::copy_file(shipped / "assets/kestrune.png", pkg / "artwork" / kind.serial / "front.png");
        write_bytes(pkg / "bios/zazerazi.bin", read_bytes(ZAZERAZI_ROM));
        write_bytes(pkg / "bios/zazerazi_pal.bin", read_bytes(ZAZERAZI_PAL_ROM));
        install_guest_disc(pkg, read_bytes(ENTRY_GUEST_EXE), kind.config, kind.serial, kind.boot_file, kind.disc);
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
        for (const fs::path& p : {root.path, top, home, out}) ::chown(p.c_str(), 65534, 65534);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path() != program) ::lchown(it->path().c_str(), 65534, 65534);
        for (const fs::path& p : {home, out})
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

    // One start, up to its first frame (or its end, or the bound).
    Outcome run(const std::string& tag, const fs::path& record, bool as_nobody,
                std::chrono::milliseconds bound = std::chrono::seconds(60)) {
        ++starts;
        Outcome o;
        struct rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        const fs::path log = out / (tag + ".log");
        // The launcher's words of a frame, written as it draws the frame:
        // its first picture, and what it says there.
        const fs::path shot = out / (tag + ".texts");
        std::error_code ec;
        fs::remove(shot, ec);
        std::vector<std::string> a = {program.string(), "--debug-port", std::to_string(loopback::free_port())};
        a.push_back(!kind.window ? "--headless" : kind.launcher ? "--launcher" : "--no-launcher");
        if (as_nobody) a.insert(a.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        // The log holds both streams, in the order they were written.
        a.insert(a.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
        psx::SpawnOptions so;
        so.working_dir = work.string();
        so.stdin_null = true;
        // Mesa's rasteriser draws on the program's own thread: a start
        // costs the same on two cores or fifteen.
        so.extra_env = {"XDG_STATE_HOME=" + state.string(), "HOME=" + home.string(), "SDL_AUDIODRIVER=dummy",
                        "RECOMP_UI_PICKER_ANSWER=cancel", "PSX_NO_LAUNCHER=1", "LP_NUM_THREADS=0"};
        if (!record.empty()) {
            so.extra_env.push_back("LD_PRELOAD=" OPEN_RECORDER);
            so.extra_env.push_back("OPEN_RECORD=" + record.string());
            // A sanitizer build's runtime would refuse to come after it.
            const char* asan = std::getenv("ASAN_OPTIONS");
            so.extra_env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                                   "verify_asan_link_order=0");
        }
        if (!kind.window) so.extra_env.insert(so.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy"});
        if (kind.launcher)
            // The launcher's first picture; then PLAY at the bottom right of
            // the launcher at 1100 x 880, or with no disc it is closed.
            so.extra_env.push_back("ZOV_SCRIPT=wait:3;texts:" + shot.string() +
                                   (kind.disc ? ";size:1100x880;wait:5;click:971,819;wait:5;" : ";wait:2;quit"));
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
        psx_test::wait_until(
            [&] {
                siginfo_t info{};
                if (::waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid)
                    return o.ended = true;
                if (kind.launcher && !o.launcher_drew && fs::exists(shot, ec) && fs::file_size(shot, ec) > 0) {
                    o.launcher_drew = true;
                    if (!record.empty()) o.record_at_launcher = size_t(fs::file_size(record, ec));
                }
                o.first_frame = drawn_by_launcher
                                    ? o.launcher_drew
                                    : debug_guest_word([&](const std::string& b) { return ask(b); }, 0x80100000) > 0;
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
            std::chrono::milliseconds(50), bound);
        o.hung = !o.first_frame && !o.ended && !o.runs_without_game;
        if (o.ended) {
            // Its status and the most memory it held.
            int status = 0;
            struct rusage used{};
            if (::wait4(child.pid, &status, 0, &used) == child.pid) {
                o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                o.peak_kib = used.ru_maxrss;
            }
            child.pid = -1;
        } else {
            std::istringstream status(read_text("/proc/" + std::to_string(child.pid) + "/status"));
            for (std::string line; std::getline(status, line);)
                if (line.rfind("VmHWM:", 0) == 0) o.peak_kib = std::atol(line.c_str() + 6);
            o.code = stop_program(child, 30000);
        }
        o.output = read_text(log);
        struct rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        o.cpu = secs(after.ru_utime) + secs(after.ru_stime) - secs(before.ru_utime) - secs(before.ru_stime);
        return o;
    }
};

// A path of the start and what the sweep does with it.
struct Target {
    fs::path path;             // relative to the install's top
    bool folder = false;       // a folder stood there (or one was listed)
    bool read = false;         // its bytes were read by some kind of start
    std::set<std::string> written_by;  // the programs that write it (a record of their own)
    bool card = false;         // a memory card (which keeps its own rule)
    std::set<int> read_by;     // the kinds of start that read its bytes
    std::vector<int> kinds;    // the kinds of start that met it
    std::vector<fs::path> group;  // the files one reader took in a row with it (itself included)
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
};

// The name a listing gives p: each part of it that a listing of a folder
// below the top ones found becomes "*" (the last keeps its extension, or
// "/" for a folder), so that what one listing found shares one name.
fs::path listed_name(const fs::path& p, bool folder, const std::map<fs::path, std::string>& hows) {
    std::vector<fs::path> parts(p.begin(), p.end());
    fs::path prefix, name;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto it = hows.find(prefix);
        const bool found_by_listing = i >= 2 && it != hows.end() && it->second.find('d') != std::string::npos;
        const bool last = i + 1 == parts.size();
        name /= !found_by_listing ? parts[i]
                : last            ? fs::path("*" + (folder ? std::string("/") : parts[i].extension().string()))
                                  : fs::path("*");
        prefix /= parts[i];
    }
    return name;
}

std::vector<Target> targets_of(const std::vector<KindRecord>& records,
                               const std::vector<std::unique_ptr<Install>>& installs) {
    std::map<fs::path, Target> all;
    // Groups: two files of one folder with one extension that a start read
    // one right after the other are one reader's.
    std::map<fs::path, fs::path> group_of;
    std::function<fs::path(const fs::path&)> find = [&](const fs::path& p) {
        auto it = group_of.find(p);
        if (it == group_of.end() || it->second == p) return p;
        return it->second = find(it->second);
    };
    for (size_t k = 0; k < records.size(); ++k) {
        const Install& in = *installs[k];
        std::map<fs::path, std::string> hows;
        for (const auto& [p, l] : records[k].looks) hows[p] += l.how;
        fs::path last_read;
        for (const auto& [p, l] : records[k].looks) {
            const std::string& h = hows[p];
            const bool written = h.find('w') != std::string::npos;
            const bool read = h.find('r') != std::string::npos;
            const bool listed = h.find('d') != std::string::npos;
            const bool moved = !written && h.find('m') != std::string::npos;
            if (!read && !listed && !moved) continue;
            // The folders we give the program, and the program itself.
            if (p == "pkg" || p == "work" || p == "state" || p == fs::path("pkg") / in.name) continue;
            Target& t = all[p];
            t.path = p;
            t.read = t.read || read;
            if (written) t.written_by.insert(kKinds[k].program);
            t.card = t.card || records[k].cards.count(p);
            if (read) t.read_by.insert(int(k));
            std::error_code ec;
            t.folder = t.folder || listed || fs::is_directory(fs::symlink_status(in.pristine / p, ec));
            if (std::find(t.kinds.begin(), t.kinds.end(), int(k)) == t.kinds.end()) t.kinds.push_back(int(k));
            if (!group_of.count(p)) group_of[p] = p;
            // One reader's files: those listings found alike (the packages'
            // manifests, their folders, the cards of a folder of their own),
            // and those of one folder below the top ones with one extension
            // that a start read one right after the other (the launcher's
            // pictures).
            const fs::path key = listed_name(p, t.folder, hows);
            if (key != p) {
                if (!group_of.count(key)) group_of[key] = key;
                group_of[find(p)] = find(key);
            }
            if (l.how == 'r' && l.error == 0) {
                const bool top_level = p.parent_path().parent_path().empty();
                if (!top_level && !last_read.empty() && last_read != p && last_read.parent_path() == p.parent_path() &&
                    last_read.extension() == p.extension())
                    group_of[find(p)] = find(last_read);
                last_read = p;
            }
        }
    }
    std::map<fs::path, std::vector<fs::path>> members;
    for (const auto& [p, t] : all) members[find(p)].push_back(p);
    // A group's key (a listed folder's "*") is no path of its own.
    std::vector<Target> out;
    for (auto& [p, t] : all) {
        t.group = members[find(p)];
        out.push_back(t);
    }
    return out;
}

// Whether the file at index at of a group of n takes form fi: the forms go
// round the group, so that each takes one at least and each form is taken.
bool takes_form(size_t at, size_t n, int fi) {
    if (n <= size_t(kFileForms)) return at == size_t(fi) % n;
    return at % size_t(kFileForms) == size_t(fi);
}

}  // namespace

// The forms one CTest entry sweeps.
struct FormSet {
    const char* name;
    std::vector<int> forms;  // indexes into kForms
};

void PrintTo(const FormSet& set, std::ostream* os) { *os << set.name; }

class DamagedRecord : public ::testing::TestWithParam<FormSet> {};

TEST_P(DamagedRecord, TheGameReachesItsFirstFrameAndThePlayerIsToldOnce) {
    if (!have_display()) GTEST_SKIP() << "runs under xvfb-run (CTest starts it so)";
    const FormSet& set = GetParam();
    const bool root_runs = ::geteuid() == 0;

    // Each kind of start, recorded: a first start in the fresh install
    // (which writes the player's files), then one with an empty file at
    // every name the first looked for in vain.
    std::vector<std::unique_ptr<Install>> installs;
    std::vector<KindRecord> records;
    std::vector<int> kinds;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        SCOPED_TRACE(kKinds[k].name);
        installs.push_back(std::make_unique<Install>(kKinds[k]));
        Install& in = *installs.back();
        KindRecord rec;
        const fs::path first_record = in.out / "first.rec";
        const Outcome first = in.run("first", first_record, false);
        ASSERT_TRUE(first.first_frame) << first.output;
        in.keep_pristine();
        rec.after_first = files_below(in.top, {"pkg", "work", "state"});
        rec.after_first.erase(fs::path("pkg") / in.name);  // the build's own file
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
        const Recording more =
            read_recording(record, second.first_frame ? second.record_at_frame : second.record_at_launcher, in.top,
                           second.pid);
        rec.looks.insert(rec.looks.end(), more.begin(), more.end());
        for (const auto& [p, bytes] : files_below(in.top, {"pkg", "work", "state"}))
            if (rec.after_first.count(p) && rec.after_first[p] != bytes) rec.volatile_files.insert(p);
        records.push_back(std::move(rec));
        kinds.push_back(int(k));
    }

    std::vector<Target> targets = targets_of(records, installs);
    ASSERT_FALSE(targets.empty());
    for (const Target& t : targets)
        if (t.group.size() > 1 && t.group.front() == t.path)
            std::printf("one reader's %zu files: %s ...\n", t.group.size(), t.path.c_str());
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
    for (const int fi : set.forms) {
        const FormInfo& form = kForms[fi];
        for (const Target& t : targets) {
            if ((form.form == Form::FileForFolder) != t.folder) continue;
            // One reader's files share the forms; the kinds that met a file
            // take turns.
            const size_t at = size_t(std::find(t.group.begin(), t.group.end(), t.path) - t.group.begin());
            if (!takes_form(at, t.group.size(), fi)) continue;
            // Each kind of start that reads it takes one of its forms (those
            // that only listed or moved it when none read it), which one
            // varying from file to file; the cheapest of them takes the rest.
            const std::vector<int> turns = t.read_by.empty() ? t.kinds : std::vector<int>(t.read_by.begin(), t.read_by.end());
            const size_t turn = (size_t(fi) + std::hash<std::string>()(t.group.front().string())) % size_t(kFileForms);
            const int k = turn < turns.size() ? turns[turn] : *std::min_element(turns.begin(), turns.end(), [](int a, int b) {
                return kKinds[a].cost < kKinds[b].cost;
            });
            Install& in = *installs[size_t(k)];
            const KindRecord& rec = records[size_t(k)];
            const Kind& kind = kKinds[k];
            const fs::path path = in.top / t.path;
            SCOPED_TRACE(t.path.string() + ", " + form.name + ", " + kind.name);

            in.restore();
            const std::string held = rec.after_first.count(t.path) ? rec.after_first.at(t.path) : std::string();
            std::error_code ec;
            fs::remove_all(path, ec);
            fs::create_directories(path.parent_path(), ec);
            const bool as_nobody = form.form == Form::Unreadable && root_runs;
            switch (form.form) {
                case Form::Folder:
                    fs::create_directories(path / "inside");
                    write_text(path / "inside" / "kept", "kept");
                    break;
                case Form::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
                case Form::DevZero: fs::create_symlink("/dev/zero", path); break;
                default: write_text(path, form_bytes(form.form, held));
            }
            if (form.form == Form::Huge) ::truncate(path.c_str(), off_t(kHuge));
            if (form.form == Form::Unreadable) ::chmod(path.c_str(), 0);
            if (as_nobody) in.hand_to_nobody();
            struct stat made{};
            ::lstat(path.c_str(), &made);

            const Outcome o = in.run("swept", {}, as_nobody);
            ++swept;
            cpu_by_kind[k] += o.cpu;
            starts_by_kind[k] += 1;
            EXPECT_FALSE(o.hung) << "the start hangs\n" << o.output;
            EXPECT_LT(o.code, 128) << "the program died of a signal\n" << o.output;

            // What was said (the table's columns): the log's lines naming the file (by its path,
            // or its name beside its folder's), the boxes and the notices on
            // screen naming it or its folder, the launcher's own words.
            const std::string folder = path.parent_path().string(), name = path.filename().string();
            auto names_it = [&](const std::string& line) {
                return line.find(path.string()) != std::string::npos ||
                       (line.find(name) != std::string::npos && line.find(folder) != std::string::npos);
            };
            std::vector<std::string> said, boxes, notices;
            std::map<std::string, int> twice;
            for (const std::string& line : lines_of(o.output)) {
                const bool notice = line.rfind("kestrune: on screen: ", 0) == 0;
                if (!names_it(line) && !(notice && line.find(folder) != std::string::npos)) continue;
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
            const std::string launcher_words = read_text(in.out / "swept.texts");
            const bool in_launcher = kind.launcher && launcher_words.find(name) != std::string::npos;
            for (const auto& [line, n] : twice) EXPECT_EQ(n, 1) << "said " << n << " times: " << line << "\n" << o.output;
            EXPECT_LE(boxes.size(), 1u) << o.output;
            if (!kind.window) {
                EXPECT_EQ(count_of(o.output, "answered by the dialog stub"), 0u) << o.output;
            }
            const bool told = !boxes.empty() || !notices.empty() || in_launcher;
            // A file the start reads that is no file, or larger than any the
            // program writes, is named in the log and where the player looks.
            // A 1 GiB file is never read whole, whatever the reader (a disc
            // image may be that large; a record of the program's own never is).
            if (form.form == Form::Huge) {
                EXPECT_LT(uint64_t(o.peak_kib) * 1024, kHuge / 2) << "read whole: " << o.peak_kib << " KiB\n" << o.output;
            }
            // A record of the program's own (one it writes) that the start
            // reads and finds no file, unreadable or larger than it writes is
            // named in the log and where the player looks (a memory card
            // keeps its own rule: the table says what was said of it).
            const bool refused_form = form.form == Form::Folder || form.form == Form::Fifo || form.form == Form::DevZero ||
                                      form.form == Form::Unreadable || form.form == Form::Huge;
            const bool record = t.written_by.count(kind.program) && !t.card;
            if (record && t.read_by.count(k) && refused_form) {
                EXPECT_TRUE(!said.empty() || !notices.empty()) << "the log does not name it\n" << o.output;
                if (kind.window) {
                    EXPECT_TRUE(told) << "no box or notice names it\n" << o.output;
                }
            }

            // What stood at the name is kept: there, set aside or moved by
            // the program (the same file, found by its inode), with its bytes.
            std::string where;
            for (auto it = fs::recursive_directory_iterator(in.top, fs::directory_options::skip_permission_denied, ec);
                 !ec && it != fs::recursive_directory_iterator() && where.empty(); it.increment(ec)) {
                struct stat now{};
                if (::lstat(it->path().c_str(), &now) != 0 || now.st_ino != made.st_ino || now.st_dev != made.st_dev)
                    continue;
                bool same = true;
                if (S_ISREG(now.st_mode)) {
                    ::chmod(it->path().c_str(), 0644);
                    same = form.form == Form::Huge ? uint64_t(now.st_size) == kHuge
                                                   : read_text(it->path()) == form_bytes(form.form, held);
                } else if (form.form == Form::Folder) {
                    same = read_text(it->path() / "inside" / "kept") == "kept";
                }
                if (same) where = it->path() == path ? "at its name" : "kept as " + it->path().lexically_relative(in.top).string();
            }
            const bool played = o.first_frame;
            // The program's own game configuration that cannot be used ends
            // it with 1 (named as below), never a start without it.
            if (t.path == fs::path("pkg") / kind.config) {
                EXPECT_TRUE(o.ended && o.code == 1) << "a damaged " << kind.config << " ends the program\n" << o.output;
            }
            if (!played && !o.hung) {
                // A file the game cannot start without: the start ends by
                // itself, naming it where the player looks; and it would not
                // start without the file either.
                EXPECT_TRUE(!said.empty() || !notices.empty() || in_launcher) << "it ends without a word naming it\n"
                                                                              << o.output;
                if (kind.window) {
                    EXPECT_TRUE(told) << "it ends without a box naming it\n" << o.output;
                }
                // (The game configuration ends it by rule: a start without
                // one goes as far as it can.)
                const auto key = std::make_pair(k, t.path);
                if (t.path != fs::path("pkg") / kind.config) {
                    if (!plays_without.count(key)) {
                        in.restore();
                        fs::remove_all(path, ec);
                        plays_without[key] = in.run("without", {}, false).first_frame;
                    }
                    EXPECT_FALSE(plays_without[key]) << "the game starts without it, not with it damaged\n" << o.output;
                }
            }

            // Kept, that is, whenever the program could not take it as it
            // stood (it is no regular file, it is too large, or the program
            // said something of it); what it took (an empty settings file, a
            // long comment) it may write anew, as it writes its files.
            if (!rec.volatile_files.count(t.path) && (refused_form || !said.empty() || told)) {
                EXPECT_FALSE(where.empty()) << "what stood there is gone\n" << o.output;
            }
            // The player's other files the start reads are as the start
            // before left them.
            if (played)
                for (const Target& other : targets) {
                    if (other.path == t.path || !other.read || rec.volatile_files.count(other.path) ||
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
            std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", t.path.c_str(), kind.name, form.name, log_said.c_str(),
                        box_said.empty() ? (kind.window ? "none" : "none (headless)") : box_said.c_str(),
                        where.empty() ? "gone" : where.c_str(),
                        played              ? "played"
                        : o.hung            ? "HUNG"
                        : o.runs_without_game ? "runs the BIOS alone, no game"
                                              : ("ended, status " + std::to_string(o.code)).c_str());
            std::fflush(stdout);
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

INSTANTIATE_TEST_SUITE_P(Sweep, DamagedRecord,
                         ::testing::Values(FormSet{"Empty_OpenTable_Nul", {0, 1, 2}},
                                           FormSet{"Bom_LongLine_Random", {3, 4, 5}},
                                           FormSet{"Folder_Fifo_DevZero_FileForFolder", {6, 7, 8, 11}},
                                           FormSet{"Unreadable_Huge", {9, 10}}),
                         [](const ::testing::TestParamInfo<FormSet>& info) { return std::string(info.param.name); });
