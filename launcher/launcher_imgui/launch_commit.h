// Committing the player's mod selection for the chosen disc before play,
// synchronously inside the frame of the press (or of the window's close over
// a running game).
#pragma once
#include "psx_launcher_records.h"

struct LauncherModel;

struct LauncherModPreparation {
    bool failed;
    char error_text[1024];

    // 1 done (committed, or nothing to commit), 3 failed (error_text holds why).
    int launch(const RecompLauncherCModProvider* provider, bool resume_mode, const char* disc_path);
};

// True when there was nothing to commit or the commit succeeded; a failure
// leaves its text in the model's mods status line.
bool mod_commit_launch(LauncherModel* model);
// The provider's last error, or the generic sentence when it gives none.
const char* mod_provider_error_text(const RecompLauncherCModProvider* provider);
