// The region launcher's decisions, kept apart from its entry so that tests
// can drive them with a base folder of their own.
#pragma once
#include <string>
#include <vector>

namespace region_launcher {

// 1 when the text holds one of the marker words as a whole word, else 0.
int check_string_has_usa(const char* text);
// 1 USA serial prefix seen, 0 only a PAL one, -1 undecided.
int check_disc_data_for_usa(const std::string& path);
// "21:9", "16:9" or "4:3" from the command-line tail and the screen size.
const char* choose_aspect(const std::string& tail, int width, int height);
// 1 USA, 0 PAL, decided from what lies in and below the base folder.
int decide_region(const std::string& base);
// The program to start and the folder to start it in; false when neither
// region's program exists.
bool find_program(const std::string& base, int usa, std::string& program, std::string& folder);
// The game's arguments with every path the player gave (the values of
// --bios, --game, --disc, --memcard-dir and --audit-mod-plugins, and the BIOS
// named without an option) made absolute against cwd, the folder the player
// started in: the game starts in its own folder. A value given over several
// arguments (a path with blanks, unquoted) becomes one argument when they
// name an existing entry together, as the game reads them.
std::vector<std::string> absolute_path_arguments(const std::vector<std::string>& args, const std::string& cwd);
// The whole run; returns the exit code.
int run(int argc, char** argv);

}  // namespace region_launcher
