// A program that keeps its files in a folder of its own (the USA program's
// usa/ and settings_usa.toml) takes over what an earlier version kept
// beside it: memory cards, save-state slots, game options and settings.
#pragma once

struct HostSession;

// Before the settings are read. Nothing already in the program's own place
// is ever replaced (a blank card excepted, when the earlier one holds this
// game's saves); files the other program beside it shares are copied, not
// moved. What was taken over is said once, in a box in a window and on
// stderr.
void host_take_over_earlier_files(const HostSession& s);
