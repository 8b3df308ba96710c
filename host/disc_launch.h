// Turning a disc path from the command line, settings, disc.cfg or a dialog
// into the image the session mounts, and checking it belongs to this game.
#pragma once
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "disc/disc_identity.h"

struct DiscImageCheck {
    bool opened = false;
    bool header_found = false;
    bool serial_ok = false;
    std::string message;
};

// Upper-cased file stem of a configured disc -> its serial / netplay fingerprint.
extern std::unordered_map<std::string, std::string> g_disc_serials;
extern std::unordered_map<std::string, std::string> g_disc_netplay_fps;
extern KestruneV4::NetplayDiscExpect g_netplay_disc_expect;

std::string disc_stem_key(const std::filesystem::path& p);
std::filesystem::path resolve_selected_disc(const std::vector<std::filesystem::path>& roster, int n,
                                            const std::filesystem::path& current);
int roster_index_for_disc(const std::vector<std::filesystem::path>& roster, const std::filesystem::path& path);
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);
std::string expected_serial_for_disc(const std::filesystem::path& path, const std::string& fallback);
// The game's other release: its serial from the other program's game
// configuration beside this one's (other_config), and the program that plays
// it. Noted once the configuration is known; a disc of that release is then
// pointed to that program.
void note_other_release(const std::filesystem::path& config, const char* other_config, const char* other_program);
// The program that plays a disc with this serial when it is the other
// release's; null otherwise.
const char* other_release_program(const std::string& serial);
KestruneV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& path);
DiscImageCheck validate_disc_image(const std::filesystem::path& path, const std::string& fallback);
// Checks the disc a launch is about to use: false (reported) when it cannot
// be opened; true otherwise. A disc that opened but looks wrong or damaged
// gets its warning once the launch's fate is known (disc_warning_report).
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& fallback);
// Reports the warning of the disc validated last, if it had one: with
// "The runtime will try to run it anyway." when the launch goes on, without
// it when the launch was refused.
void disc_warning_report(bool launching);
std::string session_disc_path(const std::filesystem::path& path);
// A file chosen by the player; never shown in headless or hidden-window runs.
// filter: NUL-separated description/pattern pairs ending in an empty string.
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out, const char* option);
std::string region_label_from_serial(const std::string& serial);

// A start-up problem: "title: text" on stderr, and a message box unless the
// run is headless or the window hidden.
void host_report(bool warning, const char* title, const std::string& text);
