// The generate job: reads the boot executable named by the player's disc,
// runs the generator on it with JSON progress lines, and turns those lines
// into launcher progress and failure notes.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psx_program_log.h"
#include "codegen_host/bios_identity.h"
#include "codegen_host/codegen_host.h"
#include "codegen_host/game_module.h"
#include "config/game_config.h"
#include "disc/cue_sheet.h"
#include "disc/disc_boot_check.h"
#include "disc/iso_reader.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/file_removal.h"
#include "platform/found_above.h"

namespace codegen_host {

namespace {

// Runs the generate job from the player's disc to adopted source files. host_prepare_generate
// checks its preconditions, reads the boot executable, starts the generator on a private copy and
// feeds each output line to handle_progress_line for the launcher and to cli_tail_note for the
// failure text. New units are written to a fresh folder and moved into the generated folder only
// after exit code 0. The functions share HostState, chiefly its paths and the chosen BIOS, and a
// time stamp file that lets host_loop_breaker_note recognise a generate that finished without
// effect.
const char* const kBiosNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
// Tried in this order within each folder; the empty entry stands for the folder itself.
const char* const kBiosFolders[] = {"bios", "", "system", "firmware", "kestrune/bios", "kestrune-v4/bios"};

std::string stamp_path() {
    std::string p;
    if (!join_path(p, 1200, state().project_root, ".kestrune_last_generate")) return {};
    return p;
}

std::string fmt(const char* f, const std::string& a) {
    char b[1024];
    std::snprintf(b, sizeof b, f, a.c_str());
    return b;
}

}  // namespace

std::string step_text(int step, const char* what, float share) {
    char b[256];
    // A share below 0, such as the -1 of a missing number, shows as 0 and one above 1 as 100;
    // adding 0.5 rounds, so 0.456 gives 46.
    const int pct = share < 0 ? 0 : share > 1 ? 100 : int(share * 100.0f + 0.5f);
    std::snprintf(b, sizeof b, "Step %d of 3: %s (%d %% done)", step, what, pct);
    return b;
}

// The boot executable as our BIOS finds it and starts it (the disc check's
// own answer: SYSTEM.CNF read and the BOOT path opened as the BIOS does, the
// file a PS-X EXE), its bytes read from its sectors.
bool read_boot_exe(const std::string& disc, std::vector<uint8_t>& exe, std::string& name, std::string& error) {
    const KestruneV4::DiscBootCheck boot = KestruneV4::check_disc_boot(disc);
    if (!boot.problem.empty()) {
        error = boot.problem;
        return false;
    }
    PS1::ISOReader r;
    if (!boot.volume_found || !r.Open(KestruneV4::resolve_disc_path(disc).mount_path.string())) {
        error = "cannot open the disc image" + (r.LastError().empty() ? std::string() : " (" + r.LastError() + ")");
        return false;
    }
    name = boot.boot_name;
    // Checked before the buffer is sized, so a wrong length on the disc cannot ask for an
    // arbitrary amount of memory.
    if (boot.boot_size > 8u * 1024 * 1024) {
        error = "the boot executable " + name + " has an impossible size";
        return false;
    }
    // Sectors are read whole, so the buffer is rounded up first: 5000 bytes become 3 sectors or
    // 6144 bytes, and the resize below cuts the padding back to 5000.
    exe.assign((size_t(boot.boot_size) + 2047) / 2048 * 2048, 0);
    for (size_t at = 0; at < exe.size(); at += 2048)
        if (!r.ReadSector(boot.boot_lba + uint32_t(at / 2048), exe.data() + at)) {
            error = "the boot executable " + name + " cannot be read from the disc image";
            return false;
        }
    exe.resize(boot.boot_size);
    return true;
}

namespace {

// The four hex digits at line[at], or -1.
long hex4(const std::string& line, size_t at) {
    if (at + 4 > line.size()) return -1;
    long v = 0;
    for (size_t k = at; k < at + 4; ++k) {
        const char h = line[k];
        const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Writes one code point as one to four bytes: U+00E9 is below 0x800 and becomes C3 A9. Surrogates
// have to be replaced beforehand, as progress_member_text does, since they would be encoded here
// like other values.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

// A JSON string member, every escape decoded (\uXXXX, surrogate pairs
// too); at most limit bytes are kept, never half a character.
bool progress_member_text(const std::string& line, const char* name, std::string& out, size_t limit) {
    // This is a text search, not a parse: the first match in the line counts, and a space between
    // the colon and the opening quote makes the member count as absent.
    const std::string key = std::string("\"") + name + "\":\"";
    const size_t at = line.find(key);
    out.clear();
    if (at == std::string::npos) return false;
    for (size_t i = at + key.size(); i < line.size(); ++i) {
        std::string piece(1, line[i]);
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            switch (e) {
                case 'n': piece = "\n"; break;
                case 't': piece = "\t"; break;
                case 'r': piece = "\r"; break;
                case 'b': piece = "\b"; break;
                case 'f': piece = "\f"; break;
                case 'u': {
                    // i stands on the u, so the digits begin at i + 1. Bad digits keep the
                    // backslash and the u as text, and what follows is copied as ordinary
                    // characters.
                    long cp = hex4(line, i + 1);
                    if (cp < 0) {
                        piece = "\\u";
                        break;
                    }
                    i += 4;
                    if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < line.size() && line[i + 1] == '\\' && line[i + 2] == 'u') {
                        const long low = hex4(line, i + 3);
                        if (low >= 0xDC00 && low < 0xE000) {
                            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 +
                            // 0x200 = 0x1F600. The six characters of the second escape are then
                            // skipped.
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            i += 6;
                        }
                    }
                    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
                    piece.clear();
                    append_utf8(piece, uint32_t(cp));
                    break;
                }
                default: piece = std::string(1, e); break;  // \" \\ \/
            }
        }
        if (out.size() + piece.size() > limit) break;
        out += piece;
    }
    return true;
}

// Returns -1 both for a missing member and for a value that is no number; step_text shows that as
// 0 %.
double progress_member_number(const std::string& line, const char* name) {
    const std::string key = std::string("\"") + name + "\":";
    const size_t at = line.find(key);
    if (at == std::string::npos) return -1;
    const char* p = line.c_str() + at + key.size();
    while (*p == ' ') ++p;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    return end == p ? -1 : v;
}

void handle_progress_line(const std::string& line, RecompLauncherProgressFn progress, void* user) {
    if (line.empty() || line[0] != '{') return;
    std::string event;
    progress_member_text(line, "event", event, 63);
    if (event == "result") {
        std::string bin;
        std::string dir;
        // Handled before the test for progress, so the toolchain folder is remembered even without
        // a callback. Only an absolute path that resolves to an existing folder is taken; the
        // variable receives the parent of that folder.
        if (progress_member_text(line, "toolchain_bin", bin, 1399) && bin[0] == '/' && resolve_existing_dir(bin, dir)) {
            state().cli_toolchain_bin = dir;
            host_setenv("KESTRUNE_TOOLCHAIN_DIR", parent_of(dir));
        }
    }
    if (!progress) return;
    if (event == "phase") {
        std::string msg, phase;
        progress_member_text(line, "message", msg, 239);
        progress_member_text(line, "phase", phase, 63);
        // Despite its name the value is used as a share from 0 to 1: step_text multiplies it by
        // 100.
        const float pct = float(progress_member_number(line, "pct"));
        // The generator's own phases, in the player's words.
        const char* what = phase == "discover" ? "finding the game's functions"
                           : phase == "emit"   ? "translating the game's code"
                           : phase == "write"  ? "saving the translation"
                                               : nullptr;
        // An unknown phase falls back to the generator's message, then to the phase name; with
        // neither, the callback gets null instead of an empty text.
        const std::string t = what ? step_text(2, what, pct) : msg.empty() ? phase : msg;
        progress(user, pct, t.empty() ? nullptr : t.c_str());
    } else if (event == "log" || event == "error") {
        // The generator's own notes (checksums, table paths) are details for
        // the log; the player's status keeps naming the step.
        std::string msg;
        progress_member_text(line, "message", msg, 239);
        if (!msg.empty()) log_line("generator: " + msg);
    }
}

// Keeps two candidates for the failure text: last, the latest message of either kind of line, and
// last_error, the latest that is marked or worded as an error. host_prepare_generate prefers
// last_error, because the final line of a failed run need not be the reason.
void cli_tail_note(FailureNotes& notes, const std::string& line) {
    if (line.empty()) return;
    std::string note;
    if (line[0] == '{') {
        if (!progress_member_text(line, "message", note, 479) || note.empty()) return;
        notes.last = note;
        if (line.find("\"event\":\"error\"") != std::string::npos) {
            notes.last_error = note;
            return;
        }
    } else {
        note = line.substr(0, 479);
        notes.last = note;
    }
    // The missing first letters make one entry match both Error and error, or Failed and failed.
    // The search is for parts of words, so a plain line or a log message containing one counts as
    // an error as well.
    for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (note.find(w) != std::string::npos) {
            notes.last_error = note;
            break;
        }
}

void host_clear_generate_stamp() {
    const std::string p = stamp_path();
    if (!p.empty()) psx::remove_file(p);
}

const char* host_loop_breaker_note() {
    HostState& s = state();
    const std::string p = stamp_path();
    const std::string line = p.empty() ? std::string() : first_line_of(p, 63);
    if (line.empty()) return nullptr;
    const long long t = std::atoll(line.c_str());
    const long long now = (long long)std::time(nullptr);
    // Only a stamp from the last 21600 seconds, six hours, counts: one 7200 seconds old passes,
    // one 25000 seconds old does not. Text that is no number reads as 0 and is refused too, as is
    // a time ahead of the clock.
    if (t <= 0 || t > now || now - t > 21600) return nullptr;
    const bool game = game_dispatch_missing(), bios = bios_backends_missing();
    if (!game && !bios) return nullptr;
    std::string list;
    std::string gen;
    if (join_path(gen, 1200, s.project_root, "generated"))
        if (DIR* d = ::opendir(gen.c_str())) {
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() < 13 || n.compare(n.size() - 13, 13, "_dispatch.cpp") != 0) continue;
                const std::string add = (list.empty() ? "" : ", ") + n;
                // Stops at whole names, so the list holds at most 511 bytes and leaves room in the
                // 1024-byte note.
                if (list.size() + add.size() > 511) break;
                list += add;
            }
            ::closedir(d);
        }
    if (list.empty()) list = "no *_dispatch.cpp at all";
    char note[1024];
    std::snprintf(note, sizeof note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: "
                  "%s. Running Generate again will very likely loop — %s.",
                  game ? cfg_field(s.cfg, kCfgGameDispatch) : "", game && bios ? " and " : "",
                  bios ? "the BIOS backends under generated/bios/" : "", list.c_str(),
                  game ? "please report this to the port maintainer: the project's boot-EXE names disagree"
                       : "Generate produced the game code but no BIOS backend, which normally means it had no retail "
                         "BIOS to work from. Select the PlayStation BIOS dump this port requires (named in the README; "
                         "it must be exactly 512 KB) in the launcher, then run Generate again");
    // The text is kept in the shared state because the returned pointer has to stay valid after
    // this function ends; the next note overwrites it.
    s.loop_breaker_note = note;
    log_line(s.loop_breaker_note);
    return s.loop_breaker_note.c_str();
}

// Looks in a fixed order: the BIOS staged in the launcher, then a bios.cfg in one of three
// folders, then the known dump in nearby folders. out is left empty when the result is false.
bool resolve_bios_arg(std::string& out) {
    HostState& s = state();
    out.clear();
    std::string full;
    if (!s.wizard_bios.empty() && absolutize_existing_file(full, s.wizard_bios)) {
        s.wizard_bios = out = full;
        return true;
    }
    const std::string exe_dir = s.exe_path.empty() ? std::string() : parent_of(s.exe_path);
    bool any_cfg = false;
    for (const std::string& folder : {s.project_root, exe_dir, s.self_dir}) {
        std::string p;
        if (folder.empty() || !join_path(p, 1200, folder, "bios.cfg") || !is_file(p)) continue;
        any_cfg = true;
        const std::string line = first_line_of(p, 1099);
        if (!line.empty() && absolutize_existing_file(full, line)) {
            out = full;
            return true;
        }
    }
    // An explicit choice or an existing bios.cfg that leads nowhere ends the search here, so that
    // no other BIOS silently takes its place.
    if (s.wizard_bios_explicit || any_cfg) return false;
    // The console's own BIOS beside the project or the program, or in one of
    // the five folders above them: found through the one look above, so a
    // copy in a folder another user may write is left aside.
    for (const std::string& base : {s.project_root, exe_dir}) {
        if (base.empty()) continue;
        const std::filesystem::path found = psx::look_above(base, 5, [&](const std::filesystem::path& folder) {
            for (const char* sub : kBiosFolders)
                for (const char* name : kBiosNames) {
                    std::string dir = folder.string(), p;
                    if (*sub && !join_path(dir, 1200, folder.string(), sub)) continue;
                    if (!join_path(p, 1200, dir, name) || !is_file(p)) continue;
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    // The name alone does not decide: the file has to be exactly 524288 bytes, 512
                    // KiB, and match the known checksum.
                    if (psx_bios_file_identity(p.c_str(), &crc, &size) && size == 524288 &&
                        crc == psx_known_bios_crc("SCPH1001"))
                        return std::filesystem::path(p);
                }
            return std::filesystem::path();
        });
        if (found.empty()) continue;
        absolutize_existing_file(full, found.string());
        out = s.wizard_bios = full;
        // Written to the folders that the bios.cfg lookup above reads, so a later start can find
        // the path there without searching again.
        for (const std::string& w : {s.project_root, s.self_dir, exe_dir}) {
            std::string c;
            if (!w.empty() && join_path(c, 1200, w, "bios.cfg")) write_line_file(c, full);
        }
        log_line("setup adopted retail BIOS " + full);
        return true;
    }
    return false;
}

std::string reference_tables_path() {
    std::string p;
    const HostState& s = state();
    if (s.cli_path.empty() || !join_path(p, 1200, parent_of(s.cli_path), "tables/" + game_module_stem() + ".tables"))
        return {};
    return p;
}

// Best effort: one empty entry, or a command line counted above 4095 bytes, gives up without a
// message, and a failed run only reports that the boot disc alone is used. The caller gets no
// result, as generating goes on in each case.
void host_update_disc_set(RecompLauncherProgressFn progress, void* user) {
    const HostState& s = state();
    if (s.wizard_discs.size() < 2 || s.cli_path.empty() || s.game_toml.empty()) return;
    std::vector<std::string> argv = {s.cli_path, "--record-disc-set", "--game-toml", s.game_toml};
    size_t length = 0;
    for (const std::string& a : argv) length += a.size() + 3;
    for (const std::string& d : s.wizard_discs) {
        if (d.empty()) return;
        argv.push_back(d);
        length += d.size() + 3;
    }
    if (length > 4095) return;
    report(progress, user, 0.03f, "Recording the disc set…");
    int code = 1;
    if (!run_cmdline_wait(argv, &code) || code != 0)
        report(progress, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

namespace {

// Moves the files a generate wrote into the generated folder, after the
// previous generation's units of the same stem are gone.
bool adopt_generated(const std::string& from, const std::string& gen_dir, const std::string& stem, std::string& error) {
    // Uses the same name test as game_module_build. Units left over from an earlier generation
    // with more files would otherwise be compiled into the module next to the new ones.
    if (DIR* d = ::opendir(gen_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.rfind(stem + "_", 0) == 0 && n.size() > 4 && n.compare(n.size() - 4, 4, ".cpp") == 0)
                psx::remove_file(gen_dir + "/" + n);
        }
        ::closedir(d);
    }
    DIR* d = ::opendir(from.c_str());
    if (!d) return error = "cannot read " + from, false;
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (std::string why; !psx::rename_file(from + "/" + n, gen_dir + "/" + n, psx::RenameMode::Replace, &why)) {
            error = "cannot move " + n + " into " + gen_dir + " (" + why + ")";
            ok = false;
        }
    }
    ::closedir(d);
    return ok;
}

void remove_folder(const std::string& dir) {
    std::error_code ec;
    psx::remove_tree(dir, psx::RemovedTree::GenerateWork, ec);
}

}  // namespace

// Returns 1 and puts the disc path in result, or returns 0 and puts the reason in message. The
// first checks come before game.toml or the generated folder is changed, so a missing tool or
// table leaves both alone.
int host_prepare_generate(const char* disc_path, char* result, size_t result_cap, char* message, size_t message_cap,
                          RecompLauncherProgressFn progress, void* user) {
    HostState& s = state();
    auto fail = [&](const std::string& m) {
        put_text(message, message_cap, m);
        return 0;
    };
    if (!s.ready) return fail("Local codegen tools are not available.");
    if (!disc_path || !*disc_path) return fail("No disc selected.");
    // Any folder the player can write to will do (a clone under /tmp is
    // normal): only writability is checked.
    std::string probe;
    if (join_path(probe, 1200, s.project_root, ".kestrune_write_probe") && !psx::atomic_write_possible(probe, nullptr))
        return fail(fmt("The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your "
                        "home folder) or fix its permissions, then retry.",
                        s.project_root));
    activate_toolchain_path();
    if (!tool_path_trusted(s.cli_path))
        return fail(fmt("The generator %s is missing, not executable, or writable by other users.", s.cli_path));
    // Every translation is checked against the game's reference tables.
    const std::string tables = reference_tables_path();
    if (tables.empty() || !is_file(tables))
        return fail(fmt("The game's reference tables are missing (%s): the translation cannot be checked.",
                        tables.empty() ? "tables/" + game_module_stem() + ".tables" : tables));
    report(progress, user, 0.02f, step_text(1, "reading the game's code from your disc", 0.02f).c_str());
    // The disc set goes into game.toml before the generator runs; a generate
    // that fails or is refused puts the file back as it found it.
    struct KeepGameToml {
        psx::KeptFile before;
        bool taken = false;
        ~KeepGameToml() {
            std::string now;
            // Runs on each way out from here on. The file is written back only if it existed and
            // now differs or no longer reads within its former size; taken is set on success and
            // keeps the new contents.
            if (!taken && before.existed &&
                !(psx::read_regular_file(before.path, now, before.text.size()) && now == before.text))
                psx::put_back(before);
        }
    } game_toml_before{psx::keep_file(s.game_toml)};
    // Has to follow the guard above, which holds the text from before this call may change the
    // file.
    host_update_disc_set(progress, user);

    std::string bios;
    if (!s.wizard_bios.empty()) {
        // A staged BIOS that has gone is an error, whereas finding none is not: bios then stays
        // empty and the generator is started without --bios.
        if (!absolutize_existing_file(bios, s.wizard_bios)) return fail("Staged BIOS not found: " + s.wizard_bios);
        s.wizard_bios = bios;
    } else if (!s.wizard_bios_explicit) {
        resolve_bios_arg(bios);
    }
    log_line(std::string("generate disc=") + disc_path + " bios=" + (bios.empty() ? "(ZazeRAZI)" : bios));

    // The boot executable, read from the disc in whatever form it comes
    // (cue sheet, single image, CHD), goes to the generator as a private
    // file; the disc image itself is never changed.
    std::vector<uint8_t> exe;
    std::string boot_name, err;
    if (!read_boot_exe(disc_path, exe, boot_name, err)) return fail("Disc verification failed: " + err);
    std::string gen_dir;
    if (!join_path(gen_dir, 1100, s.project_root, "generated")) return fail("Cannot create " + gen_dir);
    // A generate that fails or is refused leaves the project as it found it:
    // the folder it made for the units goes again when nothing came into it.
    const bool gen_existed = is_dir(gen_dir);
    if (!mkdir_p(gen_dir)) return fail("Cannot create " + gen_dir);
    auto failed = [&](const std::string& out_dir, const std::string& text) {
        // The work folder lies inside gen_dir, so it has to go first for gen_dir to be empty.
        if (!out_dir.empty()) remove_folder(out_dir);
        if (!gen_existed) psx::remove_file(gen_dir);
        return fail(text);
    };
    // The generator writes into a fresh folder: a generate that fails or is
    // refused leaves the previous generation whole.
    std::string out_dir = gen_dir + "/.generate-XXXXXX";
    if (!::mkdtemp(out_dir.data())) return failed("", "Cannot write a temporary folder in " + gen_dir);
    const std::string exe_tmp = out_dir + "/boot.exe";
    if (!psx::atomic_write_file(exe_tmp, std::string(exe.begin(), exe.end()), &err))
        return failed(out_dir, "Cannot write a temporary file in " + gen_dir);
    const std::string stem = game_module_stem();
    // A folder of its own for the units keeps boot.exe out of what adopt_generated moves.
    const std::string units_dir = out_dir + "/units";
    ::mkdir(units_dir.c_str(), 0700);
    std::vector<std::string> argv = {s.cli_path,   "--exe",           exe_tmp,           "--out-dir",
                                     units_dir,    "--stem",          stem,              "--namespace",
                                     "psx_game_module", "--no-install", "--json-progress", "--check-tables",
                                     tables,       "--tail-units",    kGameTailUnits, "--unit-files", kGameUnitFiles,
                                     "--module-tags"};
    if (!bios.empty() && is_file(bios)) {
        argv.push_back("--bios");
        argv.push_back(bios);
    }
    // The game configuration's widescreen sites are compiled into the units,
    // from the configuration the program runs with (the module records it);
    // a configuration that does not read (the program says why when it
    // starts) leaves them out rather than the translation.
    const std::string game_toml = !s.active_game_toml.empty() ? s.active_game_toml : s.game_toml;
    if (!game_toml.empty() && is_file(game_toml)) {
        // The loaded configuration is discarded; the call serves as a test, since a file it throws
        // on would otherwise be passed to the generator.
        try {
            (void)KestruneV4::load_game_config(game_toml);
            argv.push_back("--game-toml");
            argv.push_back(game_toml);
        } catch (const std::exception& e) {
            log_line(std::string("generate without the widescreen sites: ") + e.what());
        }
    }
    psx::SpawnOptions o;
    o.capture_stdout = true;
    // Error output joins the same pipe, so plain text lines reach cli_tail_note and one reader
    // serves both streams.
    o.merge_stderr = true;
    o.working_dir = s.project_root;
    o.extra_env = host_child_env();
    psx::ChildProcess child;
    if (!psx::spawn_process(argv, o, child, &err)) return failed(out_dir, "Failed to spawn psx_codegen generate.");
    FailureNotes notes;
    std::string line;
    char buf[512];
    for (;;) {
        // A read returns up to 512 bytes wherever they fall, so line is kept across reads and
        // handled only at its newline.
        const ssize_t n = ::read(child.stdout_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r') continue;
            if (buf[i] != '\n') {
                // A longer line is cut at 16383 bytes and its remainder skipped up to the newline,
                // so output without line breaks cannot grow the string without bound.
                if (line.size() < 16383) line += buf[i];
                continue;
            }
            handle_progress_line(line, progress, user);
            cli_tail_note(notes, line);
            line.clear();
        }
    }
    // Output that ends without a newline leaves its last line here; it may be the one that tells
    // why the run failed.
    if (!line.empty()) {
        handle_progress_line(line, progress, user);
        cli_tail_note(notes, line);
    }
    ::close(child.stdout_fd);
    child.stdout_fd = -1;
    int code = 1;
    if (!psx::wait_process(child, -1, &code)) code = 1;
    psx::remove_file(exe_tmp);
    // The test of code comes first, so after a failed or refused run adopt_generated is not called
    // and the earlier units stay.
    if (code == 0 && !adopt_generated(units_dir, gen_dir, stem, err))
        return failed(out_dir, "Generate wrote its units but " + err);
    remove_folder(out_dir);
    const std::string detail = !notes.last_error.empty() ? notes.last_error : notes.last;
    if (code == 0) {
        // The disc set, the disc and the BIOS are kept once the disc was
        // taken: a refusal leaves game.toml and the path files as they were.
        game_toml_before.taken = true;
        host_persist_setup(nullptr, disc_path, bios.c_str());
        const std::string sp = stamp_path();
        // Seconds since the epoch, read back by host_loop_breaker_note to recognise a generate
        // that finished but left the launcher without its files.
        if (!sp.empty()) write_line_file(sp, std::to_string((long long)std::time(nullptr)));
        put_text(result, result_cap, disc_path);
        report(progress, user, 1.0f, step_text(2, "translating the game's code", 1.0f).c_str());
        return 1;
    }
    char m[1024];
    // Exit code 3 is taken as the generator's refusal of this disc; other nonzero codes are
    // reported with their number and the noted detail.
    if (code == 3) {
        // The generator's reasons (table paths, identity words) go to the
        // log; the player reads what it means.
        if (!detail.empty()) log_line("generate refused the disc: " + detail);
        std::snprintf(m, sizeof m,
                      "Disc verification failed: the game's code on this disc is not the one %s is made for. Nothing "
                      "was changed; the details are %s.",
                      s.display.c_str(), psx_program_log_where());
    }
    else if (detail.empty())
        std::snprintf(m, sizeof m, "%s failed (exit %d).", "psx_codegen generate", code);
    else
        std::snprintf(m, sizeof m, "%s failed (exit %d): %s", "psx_codegen generate", code, detail.c_str());
    // The work folder is already removed, hence the empty name; gen_dir still goes if this call
    // made it, and game.toml is put back as the guard ends.
    return failed("", m);
}

}  // namespace codegen_host
