// The game programs' entry. Both programs build this file; the USA program
// differs only in the names below and carries no code generation host.
#include "host/host_session.h"

int main(int argc, char** argv) {
#ifdef PSX_RELEASE_USA
    static const HostVariant kVariant{"game_usa.toml", "Marrowgate Recompiled (USA)", false, "settings_usa.toml", "usa"};
#else
    static const HostVariant kVariant{"game.toml", "Marrowgate Recompiled", true, "settings.toml", ""};
#endif
    return host_main(argc, argv, kVariant);
}
