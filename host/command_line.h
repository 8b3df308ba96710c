// The game program's command line: read once, left to right, into requests
// that later start-up phases weigh against the configuration files.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

// The netplay start record (psx_netplay_config.h). These builds carry no
// netplay library: the record is filled so that the start can report why it
// cannot run.
#include "psx_netplay_config.h"


struct HostVariant;

struct HostCommandLine {
    std::string bios_path = "bios/ZazeRAZI.BIN";
    bool bios_chosen = false;
    bool positional_taken = false;
    std::optional<std::string> disc;
    std::optional<std::string> game;
    std::optional<std::string> memcard_dir;
    int debug_port = -1;  // -1 not given; 0 the default port
    int renderer = -1;  // -1 none, 0 software, 1 OpenGL, 2 Vulkan
    std::optional<std::string> window_title;
    bool launcher_requested = false;
    bool launcher_disc_check = false;
    // The disc named after --launcher-disc-check, and one named with --disc
    // too when it is another: the check then says it has two.
    std::optional<std::string> disc_check_file;
    std::optional<std::string> disc_check_other;
    bool skip_launcher = false;
    int game_mode = -1;  // -1 automatic, 0 off, 1 on
    PsxNetplayConfig netplay;
    // The --net- values and PSX_NET_ variables the record could not take,
    // each "what: expected ...": the launch ends with them.
    std::vector<std::string> netplay_refusals;
    // Joined path values; a deque so that handed-out texts never move.
    std::deque<std::string> kept_paths;
};

// Host-unit switches the command line sets (g_headless and g_hidden_window
// live with the platform layer, which refuses dialogs when they are set).
extern bool g_headless_opengl;

// The option loop and the environment switches after it. Never fails:
// unexpected positional arguments are reported on stderr, netplay values it
// could not take are kept in netplay_refusals for the caller to end with.
// --setup-selfcheck is an option only of a program with the code generation
// host (selfcheck_known); another program names it as unknown.
void host_parse_command_line(int argc, char** argv, HostCommandLine& out, bool selfcheck_known = true);

// "--help" or "-h" anywhere on the line: the options are printed on stdout
// and the program ends with 0 before anything else happens.
bool host_print_help_if_asked(int argc, char** argv, const HostVariant& variant);

// A switch in the environment: set, not empty, and not beginning with '0'.
bool host_env_switch(const char* name);
