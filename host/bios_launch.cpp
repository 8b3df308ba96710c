/*
 * Finds the BIOS image to run, matches it against the registered backends by size and CRC-32, and
 * activates the backend that fits. resolve_bios_for_runtime drives the start: a named or
 * remembered image comes first, then the bundled ones, and the file picker is reached only where
 * no bundled image may be used. validate_bios_for_launch decides on a player's image and may have
 * a module built for it. The file-scope settings below steer these choices and the messages, so
 * they must be set before the start is resolved.
 */
#include "host/bios_launch.h"
#include "host/menu/osd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>
#include <vector>

#include "host/cached_paths.h"
#include "host/disc_launch.h"
#include "host/launcher_info.h"
#include "host/player_notices.h"
#include "platform/found_above.h"
#include "platform/host_paths.h"
#include "platform/move_aside.h"
#include "platform/notice_text.h"
#include "platform/regular_file.h"
#include "platform/start_file.h"
#include "psx_checksum.h"
#include "psx_program_log.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kBiosMissing("bios_missing", {"Missing"});

}  // namespace

bool s_zazerazi_allowed = true;
const std::string s_bundled_bios_rel = "bios/zazerazi.bin";
const std::string s_bundled_pal_bios_rel = "bios/zazerazi_pal.bin";
// When true, the PAL image is tried before the other one, and bios_accepted_images names it first.
bool g_bundled_bios_pal = false;
// Empty until resolve_bios_for_runtime fills it; while it is empty, bios_accepted_images and
// validate_bios_for_launch treat modules as unsupported.
std::string s_bios_exe_dir;
std::string s_picker_game_name = "Kestrune";
// When false, an image that would need a module is neither listed as accepted nor built.
bool g_bios_preparation_offered = true;

const char* psx_expected_bios_label(void) {
    static char label[16];
    if (!label[0]) std::snprintf(label, sizeof label, "%s", "SCPH1001.BIN");
    return label;
}

namespace {

// The error_code overload does not throw on a filesystem error; p then comes back unchanged, so
// the result may still be relative.
fs::path absolute_of(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// A path that cannot be examined counts as absent.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The bundled image's name differs from the default BIOS path only in
// letter case; look it up the way the player would expect.
fs::path existing_ci(const fs::path& p) {
    // The exact spelling wins. Otherwise only the last component is matched without regard to
    // case, and a bare name with no parent folder gives an empty path.
    if (path_exists(p)) return p;
    if (p.has_parent_path()) {
        fs::path hit = psx::find_file_ci(p.parent_path(), p.filename().string());
        if (!hit.empty()) return hit;
    }
    return {};
}

// The bundled image rel (as "bios/zazerazi.bin") beside the program or in
// a folder above it, its letter case as the folder has it; never the
// working folder's, whatever folder the program was started from.
fs::path bundled_bios_path(const std::string& rel, const char* argv0) {
    const fs::path exe_dir = absolute_of(exe_dir_from_argv(argv0));
    const fs::path found = psx::look_above(exe_dir, -1, [&](const fs::path& l) {
        std::error_code ec;
        // symlink_status looks at the link itself, so a dangling link counts as found here.
        // bundled_bios_problem can then say what is wrong with it instead of the search passing it
        // by.
        if (fs::exists(fs::symlink_status(l / rel, ec))) return l / rel;
        const fs::path ci = psx::resolve_path_ci(l, rel);
        return !ci.empty() && fs::exists(fs::symlink_status(ci, ec)) ? ci : fs::path();
    });
    // With nothing found, the place beside the program is returned, so that callers have a path to
    // show as the expected one.
    return found.empty() ? exe_dir / rel : found;
}

// Why the bundled image at p cannot be played (empty when it can): not
// there, no regular file, unreadable, or not the image this build ships.
std::string bundled_bios_problem(const fs::path& p, const PsxBiosBackend** backend) {
    *backend = nullptr;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(p, ec))) return "it is missing";
    if (const std::string kind = psx::not_a_file(p); !kind.empty()) return "it is " + kind;
    std::string why;
    uint64_t size = 0;
    if (!psx::open_regular_file(p, &why, &size)) return why;
    uint32_t crc = 0;
    uint64_t len = 0;
    const PsxBiosBackend* b = bios_backend_for_file(p, &crc, &len);
    // A file that matches a registered retail image is refused too: under this name only an image
    // marked as bundled will do.
    if (b && b->image && b->image->bundled) {
        *backend = b;
        return {};
    }
    // Tested before the CRC text, since an empty file has no CRC computed and would be shown with
    // a meaningless 00000000.
    if (size == 0) return "it is empty";
    char text[160];
    std::snprintf(text, sizeof text, "it is not the image this program ships (%llu bytes, CRC-32 %08X)",
                  static_cast<unsigned long long>(size), crc);
    return text;
}

}  // namespace

// Tries the path as given, then the ROM lookup, then the folders from the program upward. The
// result is not guaranteed to exist, because an unmatched name comes back as it was given; callers
// must check it.
fs::path resolve_bios_path(const std::string& given, const char* argv0) {
    if (given.empty()) return {};
    const fs::path g(given);
    if (path_exists(g)) return absolute_of(g);
    // A result equal to the input is taken to mean that the lookup found nothing.
    const fs::path rom = KestruneV4::resolve_bios_rom(g);
    if (rom != g) return absolute_of(rom);
    const fs::path exe_dir = absolute_of(exe_dir_from_argv(argv0));
    // An absolute path names one folder, so it is not searched for above the program; only the
    // case of its file name may differ.
    if (KestruneV4::host_path_is_absolute(g)) {
        const fs::path ci = existing_ci(g);
        return ci.empty() ? g : ci;
    }
    // find_upward yields the folder that holds g, not the file, hence the join.
    if (fs::path d = find_upward(exe_dir, g); !d.empty()) return d / g;
    // Relative names are matched without regard to letter case as well.
    const fs::path matched = psx::look_above(exe_dir, -1, [&](const fs::path& l) {
        const fs::path ci = psx::resolve_path_ci(l, g);
        if (!ci.empty() && path_exists(ci)) return ci;
        const fs::path joined = l / g;
        const fs::path r = KestruneV4::resolve_bios_rom(joined);
        return r != joined && path_exists(r) ? r : fs::path();
    });
    if (!matched.empty()) return matched;
    // Last attempt: the same relative name inside a kestrune-v4 folder at or above the program, so
    // "bios/x.bin" is looked for as "kestrune-v4/bios/x.bin".
    if (fs::path d = find_upward(exe_dir, fs::path("kestrune-v4") / g); !d.empty()) return d / "kestrune-v4" / g;
    return g;
}

// Returns the registered backend whose image has both the size and the CRC-32 of the file, or
// null. The outputs are not written on every path: a file that cannot be opened sets neither, and
// a failed read sets the length but not the CRC. Callers therefore start both at 0.
const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* crc_out, uint64_t* len_out) {
    // Only a regular file is read (a FIFO would block the start).
    uint64_t size = 0;
    const psx::FileHandle in = psx::open_regular_file(path, nullptr, &size);
    if (!in) return nullptr;
    const int64_t end = int64_t(size);
    if (end <= 0) {
        if (len_out) *len_out = 0;
        return nullptr;
    }
    if (len_out) *len_out = uint64_t(end);
    // A BIOS is 512 KiB: a file of a size no known image has cannot match
    // and is not read at all.
    const uint32_t images = psx_bios_registry_seeded_count();
    bool sized = false;
    for (uint32_t i = 0; i < images && !sized; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_get(i);
        sized = b && b->image && b->image->size == uint64_t(end);
    }
    // Up to 1 MiB a file is read even if no registered image has its size, because callers use the
    // CRC further: validate_bios_for_launch to look up a module, discover_retail_bios_near when
    // the registry is empty. A 700 MB disc image picked by mistake stops here with a CRC of 0.
    if (!sized && end > (int64_t(1) << 20)) {
        if (crc_out) *crc_out = 0;
        return nullptr;
    }
    // The running value passes from block to block, so the initial all-ones value and the final
    // inversion belong outside the loop. A 524288-byte image takes eight blocks of 65536.
    uint32_t crc = 0xFFFFFFFFu;
    std::vector<char> buf(1 << 16);
    uint64_t left = uint64_t(end), at = 0;
    while (left) {
        const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
        // A short read, as when the file shrinks meanwhile, gives no match rather than the CRC of
        // a part.
        if (psx::read_at(in.get(), buf.data(), n, at) != int64_t(n)) return nullptr;
        crc = crc32_update(crc, reinterpret_cast<const uint8_t*>(buf.data()), n);
        left -= n;
        at += n;
    }
    crc ^= 0xFFFFFFFFu;
    if (crc_out) *crc_out = crc;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_get(i);
        if (b && b->image && b->image->size == uint64_t(end) && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

std::string bios_accepted_images(void) {
    std::string text;
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry_get(i);
        // Bundled images are left out, so a build with nothing else leaves the text empty and
        // reaches the wording at the end.
        if (!b || !b->image || b->image->bundled) continue;
        if (!text.empty()) text += ", ";
        text += std::string(b->image->image_id ? b->image->image_id : "?") + " (" +
                std::to_string(b->image->size / 1024) + " KB)";
    }
    // Images a module could be built for, only where this program builds them.
    if (g_bios_preparation_offered && !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str())) {
        for (const auto& k : psx_known_bios_images) {
            // Skips a known image whose display name is already in the list, so that one built
            // into the program is not also offered as built on first use.
            if (text.find(k.display_name) != std::string::npos) continue;
            if (!text.empty()) text += ", ";
            text += std::string(k.display_name) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)";
        }
    }
    // Only the built-in backend: what matches it is a copy of one of its two
    // images, the one this disc boots named first.
    if (text.empty()) {
        text = g_bundled_bios_pal ? "its own ZazeRAZI only (" + s_bundled_pal_bios_rel + ", the one for this PAL disc, or " +
                                        s_bundled_bios_rel + "; a copy of either)"
                                  : "its own ZazeRAZI only (" + s_bundled_bios_rel + ", or " + s_bundled_pal_bios_rel +
                                        " for a PAL disc; a copy of either)";
    }
    return text;
}

// Looks for a retail image under the usual names in the program's folder and those above it, and
// returns the first one accepted, or an empty path. It activates nothing and reports nothing.
fs::path discover_retail_bios_near(const char* argv0) {
    static const char* const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    // The empty entry stands for the folder itself. With four names for each of the six entries, a
    // folder is tested for up to 24 files.
    static const char* const kSubs[] = {"bios", "", "system", "firmware", "kestrune/bios", "kestrune-v4/bios"};
    const fs::path exe_dir = absolute_of(exe_dir_from_argv(argv0));
    if (exe_dir.empty()) return {};
    const bool registry_empty = psx_bios_registry_seeded_count() == 0;
    return psx::look_above(exe_dir, -1, [&](const fs::path& folder) {
        for (const char* sub : kSubs) {
            for (const char* name : kNames) {
                const fs::path cand = (*sub ? folder / sub : folder) / name;
                std::error_code ec;
                // Judged before it is read: one another user owns or may
                // write is never read.
                if (!fs::is_regular_file(cand, ec) || !psx::found_file_usable(cand, exe_dir)) continue;
                bool accept = false;
                uint32_t crc = 0;
                uint64_t len = 0;
                const PsxBiosBackend* b = bios_backend_for_file(cand, &crc, &len);
                if (!registry_empty) {
                    accept = b && b->image && !b->image->bundled;
                } else {
                    // With no registered backend there is nothing to match, so the first known
                    // image's size and CRC decide. A failed read leaves len at 524288 and crc at
                    // 0; the last test keeps that from matching a table entry of 0.
                    accept = len == 524288 && crc == psx_known_bios_images[0].crc32 && crc != 0;
                }
                if (!accept) continue;
                // Links and dot components are resolved so that the result does not depend on how
                // the folder was reached; on failure the plain absolute path serves.
                fs::path canon = fs::weakly_canonical(cand, ec);
                return ec ? absolute_of(cand) : canon;
            }
        }
        return fs::path();
    });
}

// Returns true only with a backend activated for the image. A registered image is activated at
// once, a known one goes through a module, and anything else is reported as a mismatch.
// zazerazi_follows changes only the closing words of that report.
bool validate_bios_for_launch(const fs::path& path, bool zazerazi_follows) {
    uint32_t crc = 0;
    uint64_t len = 0;
    if (const PsxBiosBackend* b = bios_backend_for_file(path, &crc, &len)) return psx_bios_activate(b) != 0;
    const char* known = nullptr;
    if (g_bios_preparation_offered && !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()))
        known = psx_bios_module_known_id(crc, len);
    if (known) {
        // The notice is shown only when a build lies ahead; a cached module needs no such wait.
        if (!psx_bios_module_is_cached(path.string().c_str(), s_bios_exe_dir.c_str()))
            host_report(false, "Preparing your BIOS",
                        std::string(known) +
                            " is not part of this build, so it will be compiled from your own image now. This "
                            "happens once and can take a minute; the game starts when it finishes.");
        // Zeroed so that the message below has a valid string even if no error text is written.
        char err[256] = {0};
        const PsxBiosBackend* b = psx_bios_module_acquire(path.string().c_str(), s_bios_exe_dir.c_str(), 1, err, sizeof err);
        if (b) return psx_bios_activate(b) != 0;
        host_report(true, "BIOS Not Prepared",
                    std::string("Could not build a backend for this BIOS: ") + err +
                        "\n\nThe details are " + psx_program_log_where() +
                        ". Clear the BIOS field to play on the bundled ZazeRAZI.");
        return false;
    }
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\n%s",
                  static_cast<unsigned long long>(len), crc, bios_accepted_images().c_str(),
                  zazerazi_follows ? "It is not used: the game plays on the bundled ZazeRAZI. Running this BIOS would "
                                     "need its translation, which this build does not have. \"Use ZazeRAZI\" on the "
                                     "launcher's settings page clears the choice."
                                   : "The game cannot start with it: choose an image this build accepts.");
    host_report(true, "BIOS Mismatch", buf);
    return false;
}

// Returns the path of the image whose backend is now active, or an empty string when the start
// cannot go on, which includes a cancelled picker.
std::string resolve_bios_for_runtime(const char* bios, const char* argv0, bool explicit_choice) {
    const PsxBiosBackend* builtin = psx_bios_bundled();
    // Must come before the calls below, since validate_bios_for_launch and bios_accepted_images
    // read this folder to decide whether modules are possible.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const bool modules = !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str());
    const bool cannot_run_retail = !psx_bios_has_selectable() && !modules;
    if (psx_bios_registry_seeded_count() == 0) {
        host_report(true, "Setup host — finish Generate & rebuild",
                    "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & rebuild "
                    "in the launcher. After that succeeds, open this same shortcut again — it starts the game from "
                    "build-release/ (where bios/, mods/, and settings live).\n\nOr run build-release/<game>.exe "
                    "directly.");
        return {};
    }
    fs::path candidate;
    // An image the player named (--bios, [bios] path) is always tried: it may
    // be a copy of the bundled image kept elsewhere. Only the remembered
    // bios.cfg is skipped when no retail BIOS can run.
    if (explicit_choice && bios && *bios) {
        candidate = resolve_bios_path(bios, argv0);
        // A named image that is missing does not lead to bios.cfg, since that lookup is in the
        // other branch. The existence test further down fails as well, and control moves on to the
        // bundled images or the picker.
        if (!path_exists(candidate)) {
            std::fprintf(stderr, "kestrune: BIOS image %s not found; looking for another\n", bios);
            host_osd_notice(psx::notice_text(kBiosMissing, "The BIOS named was not found; another BIOS is used", {bios}));
        }
    } else if (!(s_zazerazi_allowed && builtin && cannot_run_retail)) {
        fs::path cached = read_cached_path(argv0, "bios.cfg");
        if (!cached.empty() && path_exists(cached)) candidate = cached;
    }
    if (!candidate.empty() && path_exists(candidate)) {
        if (validate_bios_for_launch(candidate, s_zazerazi_allowed && builtin)) return candidate.string();
        // Without a bundled image to fall back on, a refused choice ends the start here; the
        // picker is not opened.
        if (!(s_zazerazi_allowed && builtin)) return {};
        candidate.clear();
    }
    if (s_zazerazi_allowed && builtin) {
        // Both bundled images run on one translated backend; the file names
        // the region. A PAL disc falls back on the NTSC image (an install
        // without the PAL one still plays, at 60 Hz).
        std::vector<std::string> rels;
        // Order is preference: a PAL disc tries the PAL image and then the other one, while other
        // discs try a single image.
        if (g_bundled_bios_pal) rels.push_back(s_bundled_pal_bios_rel);
        rels.push_back(s_bundled_bios_rel);
        // An image that is there but cannot be played is named where the
        // player looks, with what the program does instead.
        std::vector<std::pair<fs::path, std::string>> unusable;
        std::vector<fs::path> missing;
        bool any_there = false;
        for (const std::string& rel : rels) {
            const fs::path p = bundled_bios_path(rel, argv0);
            const PsxBiosBackend* b = nullptr;
            const std::string why = bundled_bios_problem(p, &b);
            // Activation is the last test. An image that passes the file checks but does not
            // activate has an empty reason, which is replaced below by "it cannot be started".
            if (b && psx_bios_activate(b)) {
                // Problems are held back until an image works, because the message names the one
                // used instead. If the PAL file is empty and the other plays, the player hears of
                // the PAL file here.
                for (const auto& [bad, reason] : unusable)
                    psx::report_unusable_shipped_file(bad, "Bundled BIOS Not Usable", reason,
                                                      "the program plays on " + rel + " instead", psx::kShippedFilesWayBack);
                // The PAL image gone: said too, for the intro then runs at
                // the other image's 60 Hz.
                for (const fs::path& gone : missing)
                    host_report(true, "Bundled BIOS Missing",
                                "This build's PAL BIOS image is missing, so the program plays on " + rel +
                                    ", whose intro runs at 60 Hz.\n\nExpected next to the executable:\n" +
                                    gone.string() + "\n\n" + psx::kShippedFileMissingWayBack);
                std::printf("kestrune: bundled BIOS %s (%s)\n", b->image->image_id ? b->image->image_id : "?",
                            rel.c_str());
                return p.string();
            }
            std::error_code ec;
            // A file that is present but unusable is kept apart from one that is absent, since the
            // two get different messages.
            if (fs::exists(fs::symlink_status(p, ec))) {
                any_there = true;
                unusable.push_back({p, why.empty() ? "it cannot be started" : why});
            } else {
                missing.push_back(p);
            }
        }
        // One damaged image is enough for this report: with the PAL file damaged and the other
        // absent, only the damaged one is named.
        if (any_there) {
            for (const auto& [bad, reason] : unusable)
                psx::report_unusable_shipped_file(bad, "Bundled BIOS Not Usable", reason,
                                                  "the game cannot start without the BIOS this program ships, so the "
                                                  "program ends",
                                                  psx::kShippedFilesWayBack);
            return {};
        }
        const fs::path expected = bundled_bios_path(s_bundled_bios_rel, argv0);
        host_report(true, "Bundled BIOS Missing",
                    std::string("This build ships its own BIOS (") +
                        (builtin->image && builtin->image->image_id ? builtin->image->image_id : "?") +
                        "), but the bundled image is missing.\n\nExpected next to the executable:\n" +
                        expected.string() + "\n\n" + psx::kShippedFileMissingWayBack);
        return {};
    }
    const std::string accepted = bios_accepted_images();
    const std::string name = s_picker_game_name;
    host_report(false, (name + " — PlayStation BIOS needed").c_str(),
                name + " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
                       "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                    accepted + ". Usually named " + psx_expected_bios_label() +
                    " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT "
                    "the game disc — that is asked for next.)");
    // The list is pairs of label and pattern, each ended by a NUL, and the literal's own
    // terminator adds the closing one. It has to stay a char array: a string built from it would
    // stop at the first NUL.
    static const char kFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    const std::string title = name + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")";
    // A refused image has been reported by validate_bios_for_launch, so the picker simply opens
    // again until an image is accepted or the player cancels.
    for (;;) {
        fs::path picked;
        if (!pick_runtime_file(title.c_str(), kFilter, picked, "--bios")) return {};
        if (validate_bios_for_launch(picked)) {
            // Failing to save the choice does not stop the start: the image is already active, and
            // the player is only told that it was not saved.
            if (std::string why; !write_cached_path(argv0, "bios.cfg", picked, &why))
                notice_choice_unsaved("The BIOS chosen", sidecar_cfg_path(argv0, "bios.cfg"), why);
            return picked.string();
        }
    }
}
