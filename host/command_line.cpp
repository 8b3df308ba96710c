/*
 * Reads the program's arguments in two separate passes. The first looks through the whole line for
 * options that only print something, and its true result tells the caller that the answer is
 * already out. The second walks left to right and fills a HostCommandLine, while the headless and
 * hidden-window choices go into globals shared with the platform layer. Helpers that take a value
 * move the loop's index themselves, so the next turn starts after what they used. Netplay
 * variables are applied before the options and the PSX_ window switches after them, and that order
 * decides which source wins.
 */
#include "host/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "host/host_session.h"
#include "host/menu/builtin_menu.h"
#include "host/present_settings.h"
#include "host/renderer_choice.h"
#include "platform/host_paths.h"
#include "platform/notice_text.h"
#include "platform/removed_trees.h"
#include "psx_fatal.h"
#include "ui/menu_keys.h"

// Goes up together with g_headless when --headless-opengl is read; PSX_HEADLESS alone leaves it
// false.
bool g_headless_opengl = false;

// Only the first character is looked at: "0", "01" and "0x1" are off, while "1", "no" and "false"
// are all on.
bool host_env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

namespace {

// The error_code form turns a failing lookup into a plain false instead of an exception. Folders
// count as well as files, which --memcard-dir needs.
bool entry_exists(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(p), ec) && !ec;
}

// A path value: the longest run of following arguments (joined by blanks)
// that names an existing entry, so that an unquoted path with blanks works.
const char* join_path(int argc, char** argv, int& i, HostCommandLine& out) {
    // argv[first] is read without a bounds check, so callers must know that an argument follows
    // the option.
    const int first = i + 1;
    std::string candidate = argv[first];
    int consumed = first;
    bool found = entry_exists(candidate);
    std::string best = found ? candidate : std::string();
    // A miss does not end the search, because the parts of a split path rarely exist by
    // themselves. For "--disc /g/My Disc 1.cue" the candidates are "/g/My", "/g/My Disc" and
    // "/g/My Disc 1.cue", and the last hit wins. Only a word starting with two dashes stops it, so
    // a lone "-" inside a file name is joined too.
    for (int j = first + 1; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j) {
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[j];
        if (entry_exists(candidate)) {
            best = candidate;
            consumed = j;
            found = true;
        }
    }
    // With no hit only the first argument is used up, so the words after it are still read as
    // arguments of their own and the caller gets a path it can report as missing.
    if (!found) {
        best = argv[first];
        consumed = first;
    }
    // Left on the last word used, not after it, since the loop's own ++i makes the final step.
    i = consumed;
    // The returned pointer is into this record, so it is good only as long as out keeps the entry.
    out.kept_paths.push_back(best);
    return out.kept_paths.back().c_str();
}

// Whole names are compared with case, so "--Disc" or "--disc=x" matches nothing.
bool listed(const char* a, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(a, n) == 0) return true;
    return false;
}

// Options of the loop below that take the next argument as their value.
bool takes_value(const char* a) {
    // Asked only when an option's own branch did not run because it stood last on the line. An
    // option left out here would be called unknown instead of short of a value.
    // --launcher-disc-check is absent because its file is optional.
    return listed(a, {"--bios", "--game", "--disc", "--debug-port", "--memcard-dir", "--renderer", "--window-title",
                      "--netplay-query", "--net-slot", "--net-input-player", "--net-bind", "--net-peer", "--net-delay",
                      "--net-session-id"});
}

// Options read before this loop (the plugin audit, the code generation
// self-check, the regional hand-off); here they are no longer news.
bool handled_elsewhere(const char* a, bool selfcheck_known) {
    if (std::strcmp(a, "--setup-selfcheck") == 0) return selfcheck_known;
    // A match only keeps the unknown-option message quiet; nothing is stored for these.
    return listed(a, {"--audit-mod-plugins", "--regional-select-only", "--regional-probe", "--regional-exec-probe",
                      "--regional-ui-route-probe", "--list-menus", "--list-notices", "--list-picture-settings", "--list-removed-trees"});
}

// The --net- options that take a value, and the record value each sets.
struct NetOption {
    // Matched against the argument exactly as typed.
    const char* name;
    // Tells psx_netplay_set_value which part of the record the text is for.
    PsxNetValue which;
};
// One row is enough for a new option of this kind: the loop finds both its value branch and its
// "needs a value" refusal through this table, before takes_value is asked.
constexpr NetOption kNetOptions[] = {
    {"--net-slot", PSX_NET_VALUE_SLOT},   {"--net-input-player", PSX_NET_VALUE_INPUT_PLAYER},
    {"--net-bind", PSX_NET_VALUE_BIND},   {"--net-peer", PSX_NET_VALUE_PEER},
    {"--net-delay", PSX_NET_VALUE_DELAY}, {"--net-session-id", PSX_NET_VALUE_SESSION_ID},
};

// Returns a pointer into the constant table, or null for other words, "--netplay" among them.
const NetOption* net_option(const char* a) {
    for (const NetOption& o : kNetOptions)
        if (std::strcmp(a, o.name) == 0) return &o;
    return nullptr;
}

// Only reports: the setting keeps what it had, either the default or an earlier option's value.
void ignored(const char* option, const char* value, const char* expected) {
    std::fprintf(stderr, "kestrune: %s %s ignored (expected %s)\n", option, value, expected);
}

}  // namespace


bool host_print_help_if_asked(int argc, char** argv, const HostVariant& variant) {
    // All flags are gathered before anything is printed, so the order of the options does not
    // matter. Values are not told apart from options: "--window-title --version" also asks for the
    // version.
    bool asked = false, version = false, menus = false, notices = false, pictures = false, trees = false;
    for (int i = 1; i < argc; ++i) {
        asked = asked || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
        menus = menus || std::strcmp(argv[i], "--list-menus") == 0;
        notices = notices || std::strcmp(argv[i], "--list-notices") == 0;
        pictures = pictures || std::strcmp(argv[i], "--list-picture-settings") == 0;
        trees = trees || std::strcmp(argv[i], "--list-removed-trees") == 0;
    }
    // Help beats every listing, and the first of the blocks below that applies is the only one to
    // print. "--version --list-menus" therefore prints the menus and no version.
    if (trees && !asked) {
        std::printf("%s\n", psx::removed_trees_json().c_str());
        // Flushed here so that the text is out however the caller then ends the program.
        std::fflush(stdout);
        return true;
    }
    if (pictures && !asked) {
        std::printf("%s\n", psx_picture_settings_json().c_str());
        std::fflush(stdout);
        return true;
    }
    if (notices && !asked) {
        std::printf("%s\n", psx::notices_json().c_str());
        std::fflush(stdout);
        return true;
    }
    if (menus && !asked) {
        // Each surface's keys as the renderer a run would use draws them.
        rui_psx::list_as_drawn_by(host_renderer_for_listing(argc, argv, variant) == 1);
        std::printf("%s\n", psx_menu_surfaces_json(nullptr, nullptr).c_str());
        std::fflush(stdout);
        return true;
    }
    if (version && !asked) {
        std::printf("%s %s, %s release, commit %s\n", variant.default_title, psx_build_string(), variant.region,
                    variant.commit);
        std::fflush(stdout);
        return true;
    }
    if (!asked) return false;
    // argc may be 0 and argv[0] null, so a fixed name stands in for the usage line.
    const char* self = argc > 0 && argv[0] ? argv[0] : "Marrowgate_Recompiled";
    // The bundled BIOS follows the disc's region (bios_launch.cpp): each
    // program names the one its own release's disc boots with.
    const bool pal = std::strcmp(variant.region, "PAL") == 0;
    // Kept in a named string because printf gets its c_str(). A state folder "saves" reads "saves/
    // beside the program"; null or empty means the program's own folder.
    const std::string state_folder = variant.state_folder && *variant.state_folder
                                         ? std::string(variant.state_folder) + "/ beside the program"
                                         : std::string("beside the program");
    // The values after the text fill its %s marks by position, so a new mark needs its value at
    // the same place in the list. The self-check line is itself such a value, and is empty for a
    // program without the code generation host.
    std::printf(
        "Usage: %s [options] [BIOS image]\n"
        "\n"
        "Runs the game from your disc image (the %s release; %s plays the other);\n"
        "without --no-launcher the launcher window comes first.\n"
        "\n"
        "  --disc PATH          the disc image (.cue/.bin, .iso, .img, .car, .chd)\n"
        "  --bios PATH          the BIOS image (the bundled %s otherwise; %s for a %s disc)\n"
        "  --game PATH          the game configuration (%s beside the program otherwise)\n"
        "  --memcard-dir PATH   the folder for memory cards, save states and game options (%s otherwise)\n"
        "  --renderer NAME      software or opengl\n"
        "  --window-title TEXT  the window's title\n"
        "  --debug-port PORT    serve the debug protocol on 127.0.0.1:PORT (0..65535)\n"
        "  --launcher           open the launcher window first\n"
        "  --no-launcher        start the game at once\n"
        "  --game-mode          full screen, launcher only when no disc is set up\n"
        "  --no-game-mode       never game mode\n"
        "  --headless           run without a window (no display needed)\n"
        "  --headless-opengl    run without a window, drawing with OpenGL off screen\n"
        "  --hidden-window      run with a window that is not shown\n"
        "  --launcher-disc-check [FILE]  check the disc (FILE, --disc or the remembered one) as the launcher\n"
        "                       would, say why it is refused, then exit\n"
        "  --audit-mod-plugins FOLDER...  check mod manifests against the built-in plugins\n"
        "%s"
        "  --regional-probe     with a regional catalog: name the program that plays the disc, then exit\n"
        "  --regional-select-only  the same, and remember that choice for the next start\n"
        "  --list-menus         every menu, strip, question and box of the game window and the launcher,\n"
        "                       with the keys each shows, as JSON\n"
        "  --list-notices       every notice the program shows on screen, with the labels of the paths\n"
        "                       it names after its cause, as JSON\n"
        "  --list-picture-settings  every setting of the picture, with each way to choose it and the words\n"
        "                       the start says where a renderer cannot draw it, as JSON\n"
        "  --list-removed-trees  every folder tree the program removes, with the names it makes there, as JSON\n"
        "  --version            the program's version, release and commit\n"
        "  --help, -h           this text\n"
        "\n"
        "Settings are read from %s beside the program; the command line\n"
        "wins over it, PSX_ environment variables over both.\n",
        self, variant.region, variant.other_program, pal ? "bios/zazerazi_pal.bin" : "bios/zazerazi.bin",
        pal ? "bios/zazerazi.bin" : "bios/zazerazi_pal.bin", pal ? "non-PAL" : "PAL", variant.config_name,
        state_folder.c_str(), variant.codegen_host
            ? "  --setup-selfcheck    print the set-up state as JSON (exit 0 ready, 2 sources missing, 1 no project)\n"
            : "",
        variant.settings_name ? variant.settings_name : "settings.toml");
    std::fflush(stdout);
    return true;
}

void host_parse_command_line(int argc, char** argv, HostCommandLine& out, bool selfcheck_known) {
    // Must come first: the variables and options change only what they name, and the rest of the
    // record has to hold its defaults by then.
    psx_netplay_config_defaults(&out.netplay);
    // The variables are weighed like the options; the options, read after
    // them, win.
    char refused[1024];
    if (psx_netplay_apply_env_checked(&out.netplay, refused, sizeof refused) > 0) {
        // Splits the newline-separated refusals into one entry each. The last line may lack its
        // newline; the step then stops on the terminator instead of running past it.
        for (const char* line = refused; *line;) {
            const char* end = std::strchr(line, '\n');
            if (!end) end = line + std::strlen(line);
            out.netplay_refusals.emplace_back(line, end);
            line = *end ? end + 1 : end;
        }
    }
    // Tells a BIOS named by a bare argument from one given with --bios, because only the bare one
    // may turn out to be the disc of a disc check.
    bool positional_bios = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A value option standing last fails its own branch and falls through to the dash branch,
        // which names what is missing. The value itself may begin with a dash: "--window-title
        // --headless" sets a title and does not go headless.
        const bool has_value = i + 1 < argc;
        if (has_value && std::strcmp(a, "--bios") == 0) {
            out.bios_path = join_path(argc, argv, i, out);
            out.bios_chosen = true;
            // Closes the place for a bare BIOS argument, so a later one is reported instead of
            // replacing this choice.
            out.positional_taken = true;
        } else if (has_value && std::strcmp(a, "--game") == 0) {
            out.game = join_path(argc, argv, i, out);
        } else if (has_value && std::strcmp(a, "--disc") == 0) {
            out.disc = join_path(argc, argv, i, out);
        } else if (has_value && std::strcmp(a, "--debug-port") == 0) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            // The whole text has to be a number: "8080x" stops at the x and is refused. A number
            // too large for long is clamped by strtol and so fails the range test as well.
            if (end && *end == 0 && port >= 0 && port <= 65535) out.debug_port = int(port);
            else std::fprintf(stderr, "kestrune: --debug-port %s ignored (expected 0..65535)\n", argv[i]);
        } else if (has_value && std::strcmp(a, "--memcard-dir") == 0) {
            out.memcard_dir = join_path(argc, argv, i, out);
        } else if (has_value && std::strcmp(a, "--renderer") == 0) {
            const char* v = argv[++i];
            if (std::strcmp(v, "software") == 0) out.renderer = 0;
            else if (std::strcmp(v, "opengl") == 0) out.renderer = 1;
            else if (std::strcmp(v, "vulkan") == 0) out.renderer = 2;
            else ignored(a, v, "software or opengl");
        } else if (has_value && std::strcmp(a, "--window-title") == 0) {
            out.window_title = argv[++i];
        } else if (has_value && std::strcmp(a, "--netplay-query") == 0) {
            // The value is stepped over without being kept; left in place it would be read as the
            // BIOS image. The option's effect here is to ask for the launcher.
            ++i;
            out.launcher_requested = true;
        } else if (std::strcmp(a, "--launcher-disc-check") == 0) {
            // has_value is no part of this condition, so the option also works at the end of the
            // line. A following word that begins with a dash is left for the next turn.
            out.launcher_disc_check = true;
            // The disc to check may follow the option (never a BIOS: the
            // check starts none).
            if (has_value && argv[i + 1][0] != '-') out.disc_check_file = join_path(argc, argv, i, out);
        } else if (std::strcmp(a, "--launcher") == 0) {
            // The request is put both in the record and in an environment variable, replacing any
            // value that variable had.
            out.launcher_requested = true;
            ::setenv("RECOMP_LAUNCHER_PREGAME", "1", 1);
        } else if (std::strcmp(a, "--no-launcher") == 0) {
            // Does not clear launcher_requested: with both options given both flags are set, and
            // the caller has to weigh them.
            out.skip_launcher = true;
        } else if (std::strcmp(a, "--game-mode") == 0) {
            // The later of the two game-mode options wins; with neither the value stays -1.
            out.game_mode = 1;
        } else if (std::strcmp(a, "--no-game-mode") == 0) {
            out.game_mode = 0;
        } else if (std::strcmp(a, "--headless-opengl") == 0) {
            // Off-screen drawing is still a run without a window, so the general switch is set as
            // well. out.renderer is not touched.
            g_headless = true;
            g_headless_opengl = true;
            out.skip_launcher = true;
        } else if (std::strcmp(a, "--headless") == 0) {
            g_headless = true;
            out.skip_launcher = true;
        } else if (std::strcmp(a, "--hidden-window") == 0) {
            g_hidden_window = true;
            out.skip_launcher = true;
        } else if (std::strcmp(a, "--netplay") == 0) {
            out.netplay.enabled = 1;
        } else if (const NetOption* o = has_value ? net_option(a) : nullptr) {
            // A player who asked for an online game is not given an offline one:
            // a value the record cannot take is kept as the launch's refusal.
            const char* v = argv[++i];
            // Null means the value was taken; otherwise the result is the text of what was
            // expected. A value that is taken switches netplay on by itself, so "--net-slot" with
            // a good value needs no "--netplay" beside it.
            if (const char* expected = psx_netplay_set_value(&out.netplay, o->which, v))
                out.netplay_refusals.push_back(std::string(a) + " " + v + ": expected " + expected);
            else
                out.netplay.enabled = 1;
        } else if (a[0] == '-') {
            // The run goes on without it, but the player learns why it had no effect.
            if (net_option(a))
                out.netplay_refusals.push_back(std::string(a) + " needs a value");
            else if (takes_value(a))
                std::fprintf(stderr, "kestrune: option %s needs a value; ignored\n", a);
            else if (!handled_elsewhere(a, selfcheck_known))
                std::fprintf(stderr, "kestrune: ignoring unknown option: %s\n", a);
        } else if (!out.positional_taken) {
            // Taken as it stands, without join_path: an unquoted "My Bios.bin" gives "My" here,
            // and "Bios.bin" is reported as unexpected.
            out.bios_path = a;
            out.bios_chosen = true;
            out.positional_taken = true;
            positional_bios = true;
        } else {
            std::fprintf(stderr, "kestrune: ignoring unexpected positional argument after BIOS selection: %s\n", a);
        }
    }
    // A disc check starts no BIOS: a file named alone on its line, with no
    // --disc, is the disc to check, never a BIOS beside the remembered disc.
    // The disc after the option is the one checked; a --disc that names
    // another as well is kept to say so.
    if (out.disc_check_file) {
        // With ec, equivalent answers false instead of throwing when a file is missing, so such a
        // pair counts as two discs. "/a/x.cue" and "/a/./x.cue" differ as text but are one
        // existing file, and no second disc is noted.
        std::error_code ec;
        if (out.disc && *out.disc != *out.disc_check_file &&
            !std::filesystem::equivalent(std::filesystem::u8path(*out.disc),
                                         std::filesystem::u8path(*out.disc_check_file), ec))
            out.disc_check_other = out.disc;
        // Has to follow the comparison, which still needs the --disc value overwritten here.
        out.disc = out.disc_check_file;
    }
    if (out.launcher_disc_check && positional_bios && !out.disc) {
        // For "game.cue --launcher-disc-check" the loop took game.cue as the BIOS; here it becomes
        // the disc. The BIOS default is read from a fresh record, so its text stands only in the
        // header.
        out.disc = out.bios_path;
        out.bios_path = HostCommandLine().bios_path;
        out.bios_chosen = false;
    }
    // A disc check prints its answer, and what it could not read, on the
    // terminal it was started from: it shows no window and no box.
    if (out.launcher_disc_check) g_headless = true;
    // The environment can only switch this on: PSX_HEADLESS=0 does not undo --headless.
    if (host_env_switch("PSX_HEADLESS")) {
        g_headless = true;
        out.skip_launcher = true;
    }
    // Unlike the --hidden-window option, the variable leaves skip_launcher as it is.
    if (host_env_switch("PSX_HIDDEN_WINDOW")) g_hidden_window = true;
}
