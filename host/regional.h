// The regional selection among PAL programs: a catalog next to the programs
// says which disc dump belongs to which backend program; each backend that
// finds one hands the session to the owner of the player's disc.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestruneV4::regional {

struct Profile {
    std::string id;
    std::string sha256;
    int64_t size = 0;
    std::filesystem::path backend;
};

extern std::filesystem::path self;
extern std::filesystem::path root;
extern std::vector<Profile> profiles;
extern bool disc_selection_locked;
extern std::string selected_disc;
extern const Profile* pending;
extern std::string pending_disc;
extern std::vector<std::string> launch_flags;

int startup(int argc, char** argv);
// What startup could not use (a damaged catalog, an unreadable selection
// record), said once the log and the boxes are set up.
void report_start_problems();
void load(const char* argv0);
std::filesystem::path inside(const std::filesystem::path& backend);
const Profile* identify(const std::filesystem::path& disc, bool need_backend);
int picked(const std::string& disc);
void remember(const Profile& profile, const std::string& disc);
int spawn(const Profile& profile, const std::string& disc);
int handoff();

}  // namespace KestruneV4::regional
