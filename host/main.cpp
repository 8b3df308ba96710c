// The game programs' entry. Both programs build this file; the USA program
// differs only in the names below and carries no code generation host.
#include "host/host_session.h"
#include "platform/broken_pipe.h"
#include "platform/process_end.h"
#include "psx_build_commit.h"

int main(int argc, char** argv) {
    // Output into a pipe whose reader has left (`| head -1`) must not end
    // the game: from here on such a write fails and play goes on.
    psx_ignore_broken_pipes();
#ifdef PSX_RELEASE_USA
    static const HostVariant kVariant{"game_usa.toml", "Marrowgate Recompiled (USA)", false,
                                      "USA",           "game.toml",                   "Marrowgate_Recompiled",
                                      PSX_BUILD_COMMIT, "settings_usa.toml",         "usa"};
#else
    static const HostVariant kVariant{"game.toml", "Marrowgate Recompiled", true,
                                      "PAL",       "game_usa.toml",         "Marrowgate_Recompiled_USA",
                                      PSX_BUILD_COMMIT, "settings.toml",      ""};
#endif
    psx_end_process(host_main(argc, argv, kVariant));
}
